#!/usr/bin/env bash
# vorlink from the shell: parameter help, a changed program file, the opening picture and
# the way out with the farewell window.
source "$(dirname "$0")/tmux_lib.bash"
cp "$BUILD/data/vl.hlp" "$BUILD/data/vorli.doc" "$WORK/"

# Any unknown first parameter: the nine help rows, exit code 0, no setup.cin.
out=$(cd "$WORK" && "$BUILD/vorlink" /? < /dev/null)
echo "$out" | head -1 | grep -qF "Ajuda de parâmetros do Vorlink" || { echo "FAIL: help: $out"; exit 1; }
[ "$(echo "$out" | wc -l)" -eq 9 ] || { echo "FAIL: help rows: $out"; exit 1; }
[ ! -e "$WORK/setup.cin" ] || { echo "FAIL: help created setup.cin"; exit 1; }

# A program file that was altered after the build ends at once.
cp "$BUILD/vorlink" "$WORK/altered"
printf '\x55' | dd of="$WORK/altered" bs=1 seek=4096 conv=notrunc status=none
set +e
(cd "$WORK" && ./altered < /dev/null > "$WORK/altered.out" 2>&1)
rc=$?
set -e
[ "$rc" -ne 0 ] || { echo "FAIL: altered program ran"; exit 1; }
rm -f "$WORK/altered" "$WORK/altered.out"

# The opening picture, then the way out.
start "'$BUILD/vorlink'"
wait_for "Pressione Enter para continuar"
expect_row 17 "Versão 2.0B"
expect_row 22 "- Pressione Enter para continuar -"
keys Enter
wait_gone "Pressione Enter para continuar"
wait_for "Obrigado por usar o Vorlink!"
wait_for "EXIT=0"
echo PASS
