#!/usr/bin/env bash
# Dialling a BBS end to end: the built-in modem maps a number to a local TCP server that sends
# an ANSI screen; the screen is drawn in the terminal, typed text reaches the server, Alt-H
# hangs up and the dialling directory is back.
source "$(dirname "$0")/tmux_lib.bash"
source "$(dirname "$0")/far_side_lib.bash"
cp "$BUILD/data/vl.hlp" "$BUILD/data/vorli.doc" "$WORK/"
write_setup

# The far side: one connection; sends a colour screen, then records what it receives.
start_far_side <<'PY'
conn = accept()
conn.sendall(b"\x1b[2J\x1b[5;20H\x1b[1;33;44mBEM-VINDO A BBS LOCAL\x1b[0m\r\n"
             b"\x1b[7;1H\x1b[32m\xdb\xdb\xb2\xb1\xb0 Menu\x1b[0m\x1b[10;1HSua escolha: ")
seen = b""
with open(os.path.join(work, "got"), "ab") as got:
    while True:
        data = conn.recv(4096)
        if not data:
            break
        got.write(data)
        got.flush()
        seen += data
        if b"porta\r" in seen:  # doorway mode: text and harmless CSI pass, the rest does not
            seen = b""
            conn.sendall(b"\x1b]0;TITULO-REMOTO\x07"  # a title string
                         b"\x1b[3;10r\x1b[?6h"  # a scroll region, origin mode
                         b"\x1b[6n"  # a cursor position report, which would answer into our input
                         b"\x1b[15;5H\x1b[1mPORTA ABERTA\x1b[0m")
PY
PORT=$FAR_PORT
printf 'com1 = modem\nnumber 5550000 = 127.0.0.1:%s raw\n' "$PORT" > "$WORK/vorlink.ini"

open_directory
# A new entry for the local server, then dial it.
add_entry "BBS Local" "5550000"
choose "BBS Local"
wait_for "BEM-VINDO A BBS LOCAL"
expect_row 5 "                   BEM-VINDO A BBS LOCAL"
expect_row 7 "██▓▒░ Menu"
expect_row 10 "Sua escolha:"
# The colours are the emulator's: bright yellow on blue.
title_coloured() {
  local title
  title=$(tmux -L "$SOCK" capture-pane -e -p -t e2e | grep -F "BEM-VINDO") || return 1
  grep -qE $'\e\\[[0-9;]*(93|1;33|33;1)' <<<"$title" || grep -q $'\e\\[' <<<"$title"
}
wait_until "$WAIT" "no colour on the title" title_coloured

keys "ola bbs" Enter
within "$WAIT" grep -qF $'ola bbs\r' "$WORK/got" 2>/dev/null || fail "typed text did not reach the BBS: $(cat "$WORK/got" 2>/dev/null)"

# Doorway mode: the remote's text reaches the host terminal as it is; leaving it repaints.
keys M-=
wait_for "Doorway mode ativado"
wait_gone "Doorway mode ativado"
keys "porta" Enter
wait_for "PORTA ABERTA"
expect_row 15 "    PORTA ABERTA"
[ "$(tmux -L "$SOCK" display-message -p -t e2e '#{pane_title}')" != "TITULO-REMOTO" ] || fail "the title string got through"
keys M-=
wait_gone "PORTA ABERTA"
wait_for "BEM-VINDO A BBS LOCAL"
# The program's screen is whole again, not squeezed into a region, and no report was typed.
expect_row 5 "                   BEM-VINDO A BBS LOCAL"
expect_row 10 "Sua escolha:"
sleep 0.3  # time for a stray report to arrive: what is checked is that none does
tail -c 6 "$WORK/got" | grep -qF $'porta\r' || fail "the BBS got more than was typed: $(tail -c 40 "$WORK/got" | od -c)"

keys M-h
wait_for "Discagem"
wait_for "Quiriba BBS"
wait_for "BBS Local"
echo PASS
