#!/usr/bin/env bash
# Alt-S in the terminal: the leaving message, the user's COMSPEC (here a short script) on the
# real terminal in its normal mode, the program's screen exactly as it was afterwards, and
# the bytes the BBS sent while the shell ran shown once the terminal is back. Then a COMSPEC
# that does not exist: "Erro:2", a key, and the terminal again.
for tool in tmux python3; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 0; }
done
source "$(dirname "$0")/tmux_lib.bash"
source "$(dirname "$0")/far_side_lib.bash"
cp "$BUILD/data/vl.hlp" "$BUILD/data/vorli.doc" "$WORK/"
write_setup

# The BBS: a welcome, then, once the shell runs, one more line.
start_far_side <<'PY'
conn = accept()
conn.sendall(b"\x1b[2J\x1b[5;20HBEM-VINDO A BBS LOCAL\r\n")
for _ in range(600):
    if os.path.exists(os.path.join(work, "in-shell")):
        break
    time.sleep(0.05)
conn.sendall(b"\x1b[12;1HENVIADO DURANTE O SHELL")
time.sleep(30)
PY
printf 'com1 = modem\nnumber 5550000 = 127.0.0.1:%s raw\n' "$(cat "$WORK/port")" > "$WORK/vorlink.ini"

cat > "$WORK/shell.sh" <<SH
#!/bin/sh
echo "SHELL DE TESTE PRONTO"
touch "$WORK/in-shell"
read line
echo "\$line" > "$WORK/shell-got"
SH
chmod +x "$WORK/shell.sh"

start "COMSPEC='$WORK/shell.sh' '$BUILD/vorlink' 2>'$WORK/vorlink.err'"
wait_for "Pressione Enter para continuar"
keys Enter
wait_for "Quiriba BBS"
add_entry "BBS Local" "5550000"
choose "BBS Local"
wait_for "BEM-VINDO A BBS LOCAL"
wait_until "$WAIT" "the terminal screen does not hold still" steady
before=$STEADY

keys M-s
wait_for "SHELL DE TESTE PRONTO"
# The shell has the terminal in its normal mode: typed text echoes and a line ends it.
wait_for "Saindo para o DOS - digite EXIT para voltar para o Vorlink"
keys "exit" Enter
shell_read_exit() { [ "$(cat "$WORK/shell-got" 2>/dev/null)" = "exit" ]; }
wait_until "$WAIT" "the shell did not read its line" shell_read_exit
wait_for "BEM-VINDO A BBS LOCAL"
wait_for "ENVIADO DURANTE O SHELL"
# Row 12 holds what came during the shell; the rest is as it was.
as_before() { [ "$(pane | sed '12d')" = "$(printf '%s\n' "$before" | sed '12d')" ]; }
within "$WAIT" as_before || fail "the screen is not as it was; before: $(printf '\n%s' "$before")"

# A COMSPEC that names nothing cannot start: the code, a key, the terminal again.
rm -f "$WORK/shell.sh"
keys M-s
wait_for "Erro:2"
keys Enter
wait_gone "Erro:2"
wait_for "BEM-VINDO A BBS LOCAL"
echo PASS
