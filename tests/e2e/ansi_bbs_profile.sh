#!/usr/bin/env bash
# The two emulations end to end, against a local BBS on the built-in modem that probes the
# screen size the way BBS software does (ESC[255;255H ESC[6n). Its number with "ansi-bbs"
# on its vorlink.ini line: the probe gets the real corner, a screen drawn with IL/DL/ED/EL
# shows as meant, arrows arrive as ESC[A..., and the scrollback (Alt-B) holds the lines
# that scrolled off. The same BBS on a plain number line: the program's own emulation,
# whose report is always ESC[01;01R.
source "$(dirname "$0")/tmux_lib.bash"
source "$(dirname "$0")/far_side_lib.bash"
cp "$BUILD/data/vl.hlp" "$BUILD/data/vorli.doc" "$WORK/"
write_setup

# The BBS: each call probes, draws, then answers "cem" with a hundred numbered lines; all it
# receives goes to got.N (N counts the calls), the probe's answer to probe.N.
start_far_side <<'PY'
for call in (1, 2):
    conn = accept(120)
    conn.settimeout(5)
    conn.sendall(b"\x1b[255;255H\x1b[6n")
    answer = b""
    try:
        while not answer.endswith(b"R"):
            answer += conn.recv(1)
    except socket.timeout:
        pass
    open(os.path.join(work, "probe.%d" % call), "wb").write(answer)
    conn.sendall(b"\x1b[2J\x1b[HLINHA A\r\nLINHA B\r\nLINHA C\r\nLINHA D"
                 b"\x1b[2;1H\x1b[LNOVA"                    # insert a line above B
                 b"\x1b[4;1H\x1b[M"                        # delete C
                 b"\x1b[1;6H\x1b[K"                        # cut row 1 after LINHA
                 b"\x1b[6;1HXXXXXXXX\x1b[6;4H\x1b[1K"      # row 6 cleared up to column 4
                 b"\x1b[10;1HABAIXO\x1b[12;1HAPAGAR\x1b[11;1H\x1b[0J"  # all below row 11 cleared
                 b"\x1b[14;1HPRONTO ")
    conn.settimeout(60)
    seen = b""
    with open(os.path.join(work, "got.%d" % call), "ab") as got:
        while True:
            try:
                data = conn.recv(4096)
            except socket.timeout:
                break
            if not data:
                break
            got.write(data)
            got.flush()
            seen += data
            if b"cem\r" in seen:
                seen = b""
                conn.sendall(b"\x1b[2J\x1b[H" + b"".join(b"linha %d\r\n" % i for i in range(1, 101)) + b"FIM")
    conn.close()
PY
PORT=$FAR_PORT
printf 'com1 = modem\nnumber 5550001 = 127.0.0.1:%s raw ansi-bbs\nnumber 5550002 = 127.0.0.1:%s raw\n' \
  "$PORT" "$PORT" > "$WORK/vorlink.ini"

# Whether file $1 holds the bytes $2 (printf notation); file_has waits for it.
holds_bytes() {
  local want
  want=$(printf "$2" | od -An -tx1 | tr -d ' \n')
  [ -e "$1" ] && od -An -tx1 "$1" | tr -d ' \n' | grep -q "$want"
}
file_has() {
  within "$WAIT" holds_bytes "$1" "$2" ||
    fail "$1 does not hold $(printf "$2" | od -c | head -2): $(od -c "$1" 2>/dev/null | head -5)"
}

open_directory
add_entry "BBS Moderna" 5550001
add_entry "BBS Antiga" 5550002

# ansi-bbs.
choose "BBS Moderna"
wait_for "PRONTO"
file_has "$WORK/probe.1" '\033[24;80R'
expect_row 1 "LINHA"
row_has 1 "LINHA A" && fail "EL left the end of row 1"
expect_row 2 "NOVA"
expect_row 3 "LINHA B"
expect_row 4 "LINHA D"
expect_row_is 6 "    XXXX"  # cleared up to column 4
expect_row 10 "ABAIXO"
expect_row_is 12 ""  # ED 0
expect_row 25 "Pressione F1 para HELP"

keys Up Down Right Left Home End
file_has "$WORK/got.1" '\033[A\033[B\033[C\033[D\033[H\033[K'

keys cem Enter
wait_for "FIM"
expect_row 24 "FIM"
expect_row 23 "linha 100"
keys M-b
wait_for "Histórico: linhas 54-77 de 77"
expect_row 24 "linha 77"
keys Home
wait_for "Histórico: linhas 1-24 de 77"
expect_row_is 1 "linha 1"  # the first page starts with line 1
expect_row 24 "linha 24"
keys Escape
wait_gone "Histórico"
expect_row 24 "FIM"
expect_row 1 "linha 78"
expect_row 25 "Pressione F1 para HELP"

# F1 names the emulation in force.
keys F1
wait_for "VL Help - Terminal"
wait_for "Emulação: ansi-bbs"
keys Space
wait_gone "VL Help - Terminal"

keys M-h
wait_for "BBS Antiga"

# The program's own emulation.
choose "BBS Antiga"
wait_for "PRONTO"
file_has "$WORK/probe.2" '\033[01;01R'
keys Up
file_has "$WORK/got.2" '\000H'
keys F1
wait_for "Emulação: vorlink"
keys Space
wait_gone "VL Help - Terminal"
keys M-h
wait_for "BBS Antiga"
echo PASS
