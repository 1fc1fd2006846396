#!/usr/bin/env bash
# A telnet BBS on a port other than 23 (inetutils telnetd on loopback, which negotiates first):
# dialled from the terminal as ATDT 127.0.0.1:PORT, the call turns into telnet and the BBS's
# text arrives clean (no negotiation bytes on the screen) and answers what is typed. Then a
# directory entry added with the address (longer than the 15 characters the file keeps)
# gets a short number and a line in vorlink.ini, and still dials after a restart.
source "$(dirname "$0")/bbs_lib.bash"
write_setup
cat > "$WORK/bbs.sh" <<'SH'
#!/bin/bash
stty raw -echo 2>/dev/null
printf '\033[2J\033[H\033[1mBBS TELNET NA PORTA ALTA\033[0m\r\nSua tecla: '
IFS= read -r -s -n1 c
printf 'recebi [%s]\r\n' "$c"
exec sleep 120
SH
start_bbs
PORT=$(cat "$WORK/port")
printf 'com1 = modem\n' > "$WORK/vorlink.ini"

start "'$BUILD/vorlink'"
wait_for "Pressione Enter para continuar"
keys Enter
wait_for "Quiriba BBS"
# The directory's Terminal line, then the dial typed by hand.
choose "Terminal"
wait_for "Pressione F1 para HELP"
keys "ATDT127.0.0.1:$PORT" Enter
wait_long "BBS TELNET NA PORTA ALTA" 15
wait_for "Sua tecla:"
grep -q '√\|²' <<<"$(pane)" && fail "telnet negotiation bytes on the screen"
keys x
wait_for "recebi [x]"
keys M-h
wait_for "Discagem"

# An entry by address: stored as 555-0100, its line in vorlink.ini names the entry.
keys a
wait_for "Nome:"
keys "Por Endereco" Enter "telnet://127.0.0.1:$PORT" Enter Enter
wait_for "555-0100"
grep -q "^number 5550100 = 127.0.0.1:$PORT telnet   # directory: Por Endereco$" "$WORK/vorlink.ini" ||
  fail "no number line: $(cat "$WORK/vorlink.ini")"
keys M-x
wait_for "EXIT="

start "'$BUILD/vorlink'"
wait_for "Pressione Enter para continuar"
keys Enter
wait_for "Por Endereco"
choose "Por Endereco"
wait_long "BBS TELNET NA PORTA ALTA" 15
keys M-h
wait_for "Discagem"
echo PASS
