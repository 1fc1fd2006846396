#!/usr/bin/env bash
# "/MANUAL" (in any case) in an empty directory: the Modem menu comes before the opening
# picture, starts on COM 1, 2400 and pulse dialling, and writes a setup.cin with the
# defaults; the start then goes on to the main menu without the first-run setup.
source "$(dirname "$0")/tmux_lib.bash"
cp "$BUILD/data/vl.hlp" "$WORK/"

start "'$BUILD/vorlink' /Manual 2>vorlink.err"
wait_for "Em que serial"
keys Enter
wait_for "Bauds?"
keys Enter
wait_for "Discagem por pulso"
keys Enter
wait_for "Irq do modem?"
keys Enter
wait_for "Pressione Enter para continuar"
[ "$(stat -c %s "$WORK/setup.cin")" -eq 217 ] || fail "setup.cin is not 217 bytes"
record=$(od -An -tx1 -v "$WORK/setup.cin" | tr -d ' \n')
[ "${record:0:4}" = "0100" ] || fail "port: ${record:0:4}"
[ "${record:4:8}" = "60090000" ] || fail "speed: ${record:4:8}"          # 2400
[ "${record:20:4}" = "0400" ] || fail "interrupt line: ${record:20:4}"   # COM 1: line 4
[ "${record:86:2}" = "23" ] || fail "dial time: ${record:86:2}"          # 35
[ "${record:88:12}" = "054154204450" ] || fail "dial prefix: ${record:88:12}"  # "AT DP"
keys Enter
# The dialling directory comes first (not the main menu); its last line, "Menu Principal",
# leads to the main menu.
wait_for "Quiriba BBS"
on_pane "Sair do Vorlink" && fail "the main menu came before the directory"
main_menu
leave_main_menu
echo PASS
