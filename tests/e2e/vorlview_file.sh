#!/usr/bin/env bash
# vorlview on a 30-line file: the first page, Ctrl+PgDn, the key help, Esc; the argument
# checks and the missing file.
source "$(dirname "$0")/tmux_lib.bash"
for i in $(seq 1 30); do printf 'linha %02d do arquivo\r\n' "$i"; done > "$WORK/trinta.txt"

start "'$BUILD/vorlview' TRINTA.TXT"
wait_for "linha 01 do arquivo"
expect_row 1 "linha 01 do arquivo"
expect_row 24 "linha 24 do arquivo"
[ -z "$(row 25 | tr -d ' ')" ] || fail "row 25 is not empty"
keys C-PageDown
wait_for "linha 30 do arquivo"
expect_row 1 "linha 07 do arquivo"
expect_row 24 "linha 30 do arquivo"
keys F1
wait_for "^end         - vai para o final da tela"
keys a
wait_gone "^end         - vai para o final da tela"
expect_row 1 "linha 07 do arquivo"
keys Escape
wait_for "EXIT=0"

# Without a terminal both programs say so and end instead of waiting for keys forever.
for prog in "vorlview TRINTA.TXT" vorlink; do
  set +e
  (cd "$WORK" && timeout 10 $BUILD/$prog < /dev/null > "$WORK/noterm.out" 2>&1)
  rc=$?
  set -e
  [ "$rc" -eq 1 ] || fail "$prog without a terminal: exit $rc"
  grep -qF "precisam ser um terminal" "$WORK/noterm.out" || fail "$prog without a terminal: $(cat "$WORK/noterm.out")"
done

start "'$BUILD/vorlview'"
wait_for "Parametros insuficientes"
wait_for "EXIT=0"

start "'$BUILD/vorlview' a b"
wait_for "Parametros insuficientes"
wait_for "EXIT=0"

start "'$BUILD/vorlview' nada.txt"
wait_for "Arquivo nada.txt não encontrado"
keys x
wait_for "EXIT=0"
echo PASS
