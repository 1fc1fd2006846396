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

# A setup.cin shorter than its record ends the start with the input/output error report.
head -c 100 /dev/zero > "$WORK/setup.cin"
start "'$BUILD/vorlink'"
wait_for "Pressione Enter para continuar"
keys Enter
wait_for "EXIT=100"
wait_for "Runtime error 100"  # the input/output error report
[ "$(stat -c %s "$WORK/setup.cin")" -eq 100 ] || fail "setup.cin was rewritten"

# The opening picture, the main menu with its help, and the way out.
write_setup
start "'$BUILD/vorlink' 2>vorlink.err"
wait_for "Pressione Enter para continuar"
expect_row 17 "Versão 2.0B"
expect_row 22 "- Pressione Enter para continuar -"
keys Enter
wait_gone "Pressione Enter para continuar"
# The dialling directory comes first (not the main menu); its last line, "Menu Principal",
# leads to the main menu.
wait_for "Quiriba BBS"
on_pane "Sair do Vorlink" && fail "the main menu came before the directory"
main_menu
wait_for "-=≡ Vorlink ≡=-"
wait_for "Pressione F1 para ajuda"
keys F1
wait_for "MENU PRINCIPAL DO VORLINK"
wait_for "PGUP e PGDOWN para movimentacao"
keys Escape
wait_for "Sair do Vorlink"
# Configuração -> Modem: same port and speed, pulse dialling, the usual line; the port is
# reopened and the record saved.
choose "Configuração"
wait_for "Arquivos"
choose "Modem"
wait_for "Em que serial"
keys Enter
wait_for "Bauds?"
keys Enter
wait_for "Discagem por pulso"
choose "Discagem por pulso" Up
wait_for "Irq do modem?"
keys Enter
wait_for "Arquivos"
choose "Menu Principal" Up
wait_for "Sair do Vorlink"
pulse_saved() { [ "$(head -c 50 "$WORK/setup.cin" | tail -c 6)" = "$(printf '\005AT DP')" ]; }
within "$WAIT" pulse_saved || fail "pulse dialling not saved"
leave_main_menu
[ "$(stat -c %s "$WORK/setup.cin")" -eq 217 ] || fail "setup.cin changed size"
echo PASS
