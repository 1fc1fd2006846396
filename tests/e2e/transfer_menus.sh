#!/usr/bin/env bash
# The transfer menus as a BBS user meets them: a local telnet BBS with lrzsz and cat on keys,
# called through the built-in modem. PgUp sends with Zmodem (one name, a wildcard mask, a name
# that matches nothing), ASCII, Xmodem and Ymodem-G; PgDn receives with Zmodem, Ymodem-G and
# Xmodem; every file is byte-compared. Also: the progress window while a transfer runs, the
# outcome line, Esc aborting both ways with 9902, and the terminal screen as it was before the
# menu once the transfer is over.
source "$(dirname "$0")/bbs_lib.bash"
mkdir "$WORK/bbs" "$WORK/down" "$WORK/up"
python3 - "$WORK" <<'PY'
import os, random, sys
random.seed(11)
w = sys.argv[1]
def put(name, data):
    open(os.path.join(w, name), "wb").write(data)
every = bytes(range(256)) * 32  # IAC, CR NUL, ZDLE, XON/XOFF, CAN among them
put("up/envio.bin", random.randbytes(70001) + every)
put("up/lote1.txt", b"linha um\r\nlinha dois\r\n")
put("up/lote2.dat", every + random.randbytes(5000))
put("up/lote3.bin", b"")
put("up/outro.bin", b"not part of the mask")
# Text as a message editor takes it: CR LF, a lone LF, tabs, CP860 letters and a ^Z inside.
put("up/texto.asc", b"".join(b"Linha %d\tcom acentua\x87\x84o \x1a e fim\r\n" % i for i in range(600))
    + b"sem CR\nfim\r\n")
put("up/xup.bin", random.randbytes(1000))
put("up/gup.bin", random.randbytes(30000))
put("up/enorme.bin", random.randbytes(20 * 1000 * 1000))
put("bbs/zdown.bin", every + random.randbytes(200000))
put("bbs/gdown1.bin", random.randbytes(1000))
put("bbs/gdown2.bin", every + random.randbytes(100000))
put("bbs/xdown.bin", random.randbytes(1000))
os.link(os.path.join(w, "up/enorme.bin"), os.path.join(w, "bbs/grande.bin"))
os.link(os.path.join(w, "up/enorme.bin"), os.path.join(w, "bbs/imenso.bin"))
PY

# The BBS: each key draws its own screen (rows 1-15, which the terminal must show again after
# a menu) and then runs the far side of a transfer; "FIM <key> <code>" when it is over. Other
# bytes (a receiver's late 'G' or 'C') get no answer. rx and rb start once the test has seen
# the sender's window (it touches ../go) so that their first 'C' reaches the sender and not
# the terminal (else rx's next try is 10 s away), and their banner goes nowhere (a sender
# counts each such character as a failed start). lrzsz flushes its terminal on exit, dropping
# its last bytes on the way (sb's end of batch): a pipe through cat (keep) takes them. rx's
# last ACK, written just before it exits, could still be dropped from the pty on the way out
# (the sender then took the BBS's next text as the reply and failed with 9920), so rx reads
# and writes pipes (piped) and only the relay touches the pty.
cat > "$WORK/bbs.sh" <<'SH'
#!/bin/bash
cd "$(dirname "$0")/bbs" || exit 1
stty raw -echo 2>/dev/null
# lrzsz makes CAN its terminal's interrupt character: a cancel is a SIGINT to the whole group.
# The BBS lives on; the cat after a program outlives it so the program's last bytes still go out.
trap : INT
keep() { (trap '' INT; exec cat); }
draw() {
  printf '\033[2J\033[H\033[1;37;44m BBS de Transferencias \033[0m'
  printf '\033[4;6H\033[1;33mArea de arquivos: %s\033[0m' "$1"
  printf '\033[10;30H\033[32m-- marca %s --\033[0m\033[16;1H' "$1"
}
# Our Zmodem receiver speaks first when started from the menu; sz starts after its ZRINIT, so
# the download is the menu's and not the automatic one.
wait_zrinit() {
  python3 -c '
import os, select
seen = b""
while b"\x18B01" not in seen:
    if not select.select([0], [], [], 30)[0]:
        break
    seen = (seen + os.read(0, 1024))[-64:]'
}
# cat takes the ASCII upload as it comes; it stops once the line is quiet after the last byte.
ascii_receive() {
  local want last=-1 now i
  want=$(stat -c %s ../up/texto.asc)
  : > ascii.rx
  cat <&0 > ascii.rx &
  for i in $(seq 1 300); do
    now=$(stat -c %s ascii.rx)
    [ "$now" -ge "$want" ] && [ "$now" = "$last" ] && break
    last=$now
    sleep 0.2
  done
  kill $!
  wait $! 2>/dev/null
  return 0
}
sender_ready() {
  local i
  for i in $(seq 1 1200); do
    [ -e ../go ] && break
    sleep 0.05
  done
  rm -f ../go
}
piped() {
  python3 -c '
import os, select, signal, subprocess, sys
signal.signal(signal.SIGINT, signal.SIG_IGN)
p = subprocess.Popen(sys.argv[1:], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                     stderr=subprocess.DEVNULL)
out, inp = p.stdout.fileno(), p.stdin.fileno()
reading = True
while True:
    ready = select.select([out] + ([0] if reading else []), [], [])[0]
    if out in ready:
        data = os.read(out, 65536)
        if not data:
            break
        while data:
            data = data[os.write(1, data):]
    if 0 in ready:
        data = os.read(0, 65536)
        try:
            os.write(inp, data) if data else p.stdin.close()
        except BrokenPipeError:
            pass
        reading = bool(data)
sys.exit(p.wait())' "$@"
}
# What a sender still had on the way after the far side gave up is not a command.
drain() {
  python3 -c '
import os, select
while select.select([0], [], [], 1.0)[0]:
    if not os.read(0, 4096):
        break'
}
draw inicio
printf 'Comando: '
while :; do
  IFS= read -r -s -n1 c || { [ $? -gt 128 ] && continue; exit 0; }
  draw "$c"
  case "$c" in
    u) rz -q -y ;;                          # Zmodem upload (one file or a batch)
    a) printf 'Pronto para o texto\r\n'; ascii_receive ;;
    r) sender_ready; piped rx -q -c xup.rx ;;              # Xmodem upload
    b) sender_ready; rb -q -y 2>/dev/null | keep ;;         # Ymodem upload
    z) wait_zrinit; sz -q zdown.bin ;;
    s) sb -q gdown1.bin gdown2.bin | keep ;; # the receiver's 'G' makes sb stream
    x) sx -q xdown.bin | keep ;;
    g) wait_zrinit; sz -q grande.bin ;;
    i) sb -q imenso.bin | keep ;;
    *) continue ;;
  esac
  code=${PIPESTATUS[0]}
  [ "$c" = a ] || drain
  printf '\r\nFIM %s %s\r\nComando: ' "$c" "$code"
done
SH
write_setup "$WORK/down" "$WORK/up/"
start_bbs

# Rows 1-15 of the terminal: the BBS's screen, which a menu and its transfer must leave as it was.
top() { pane | sed -n 1,15p; }
# Sends a key to the BBS and waits for its screen; remembers that screen.
bbs_key() {
  keys "$1"
  wait_long "Area de arquivos: $1" 10
  wait_for "-- marca $1 --"
  BEFORE=$(top)
}
screen_as_before() { [ "$(top)" = "$BEFORE" ]; }
same_screen() {
  within "$WAIT" screen_as_before || fail "the terminal screen is not as before the menu: $(top | cat -A | head -15)"
}
# Waits up to $2 s for the BBS to report the end of its side ("FIM key code"), with code $3
# when given.
bbs_done() { wait_long "FIM $1 ${3:-}" "$2"; }
# The same for a send that has no success line: no error line may show meanwhile (the terminal
# shows the BBS's "FIM" only after the outcome line's time).
done_clean() {
  on_pane "Erro na transferência" && fail "the send reported an error"
  on_pane "FIM $1 ${2:-}"
}
bbs_done_clean() { wait_until "$(($2 > WAIT ? $2 : WAIT))" "no \"FIM $1 ${3:-}\" on the screen" done_clean "$1" "${3:-}"; }
# The first number on the pane's "$1" line (the bytes done of the progress window).
progress_bytes() { pane | grep -F -- "$1" | sed -n '1s/^[^0-9]*\([0-9]*\).*/\1/p'; }
# Waits until the progress window shows more than $2 bytes on its "$1" line; notes a CPS
# figure that left letters of a longer one behind.
STRAY_CPS=0
bytes_past() {
  local n
  on_pane "CPSS" && STRAY_CPS=1
  n=$(progress_bytes "$1")
  [ -n "$n" ] && [ "$n" -gt "$2" ]
}
wait_bytes() { wait_until "$WAIT" "the progress window never passed $2 bytes" bytes_past "$1" "$2"; }
upload() {  # menu item, name typed after the upload path
  keys PPage
  wait_for "Upload em ZMODEM"
  choose "$1"
  wait_for "Nome: $WORK/up/"
  keys "$2" Enter
}
download() {  # menu item
  keys NPage
  wait_for "Download em YMODEM-G"
  choose "$1"
}

open_directory "" " 2>vorlink.err"
add_entry "BBS Menus" "5550000"
choose "BBS Menus"
wait_long "Area de arquivos: inicio" 20

# PgUp, Zmodem, one name: the file at rz, the outcome, the screen as before.
bbs_key u
wait_for "B0100000023be50"
upload "Upload em ZMODEM" envio.bin
same_file "$WORK/up/envio.bin" "$WORK/bbs/envio.bin" 30
wait_long "Transferência completada" 10
bbs_done u 15 0
same_screen

# A wildcard mask: every match, and nothing else, arrives.
bbs_key u
upload "Upload em ZMODEM" "lote*.*"
for f in lote1.txt lote2.dat lote3.bin; do same_file "$WORK/up/$f" "$WORK/bbs/$f" 30; done
bbs_done u 15 0
[ -e "$WORK/bbs/outro.bin" ] && fail "a file outside the mask was sent"
same_screen

# A name that matches nothing: the menu says so before anything is sent; a key goes back.
keys PPage
wait_for "Upload em ZMODEM"
choose "Upload em ZMODEM"
wait_for "Nome: $WORK/up/"
keys "nada*.xyz" Enter
wait_for "Arquivo não encontrado"
keys Space
wait_gone "Arquivo não encontrado"
same_screen

# ASCII: cat on the far side gets the file byte for byte (^Z and CR LF untouched).
bbs_key a
wait_for "Pronto para o texto"
upload "Upload em ASCII" texto.asc
bbs_done_clean a 30
cmp "$WORK/up/texto.asc" "$WORK/bbs/ascii.rx" || fail "cat did not get the ASCII upload byte for byte"
same_screen

# Xmodem to rx: the file padded to whole 128-byte blocks.
bbs_key r
upload "Upload em XMODEM" xup.bin
wait_for "XModem - Transmitindo"
touch "$WORK/go"
bbs_done_clean r 60 0
[ "$(stat -c %s "$WORK/bbs/xup.rx")" = 1024 ] || fail "rx got $(stat -c %s "$WORK/bbs/xup.rx") bytes, not 1024"
cmp -n 1000 "$WORK/up/xup.bin" "$WORK/bbs/xup.rx" || fail "the Xmodem upload differs"
same_screen

# Ymodem-G to rb: rb asks with 'C' and cannot stream; the streaming sender must not leave a
# different file behind as a success.
bbs_key b
upload "Upload em YModem-G" gup.bin
wait_for "YModem-G - Transmitindo"
touch "$WORK/go"
wait_long "Erro na transferência : " 40
bbs_done b 30
# (rb may still be removing the part it got when the look comes.)
no_other_gup() { [ ! -e "$WORK/bbs/gup.bin" ] || cmp -s "$WORK/up/gup.bin" "$WORK/bbs/gup.bin"; }
within "$WAIT" no_other_gup || fail "rb kept a different gup.bin"
on_pane "FIM b 0" && fail "rb reported success"
same_screen

# PgDn, Zmodem: the receiver starts, sz answers; the file in the download directory.
bbs_key z
download "Download em ZMODEM(automático)"
same_file "$WORK/bbs/zdown.bin" "$WORK/down/ZDOWN.BIN" 30
wait_long "Transferência completada" 10
bbs_done z 15 0
same_screen

# Ymodem-G from sb: starts at once (no name is typed); a batch of two, cut to their sizes.
bbs_key s
download "Download em YMODEM-G"
same_file "$WORK/bbs/gdown1.bin" "$WORK/down/GDOWN1.BIN" 30
same_file "$WORK/bbs/gdown2.bin" "$WORK/down/GDOWN2.BIN" 30
bbs_done s 30 0
same_screen

# Xmodem from sx: asks for the name (the field opens with the upload path, which the user
# deletes); a bare name lands in the download directory.
bbs_key x
download "Download em XMODEM"
wait_for "Nome: $WORK/up/"
for i in $(seq 1 $((${#WORK} + 4))); do keys DC; done
keys "xdown.bin" Enter
bbs_done x 60 0
[ "$(stat -c %s "$WORK/down/XDOWN.BIN")" = 1024 ] || fail "XDOWN.BIN holds $(stat -c %s "$WORK/down/XDOWN.BIN") bytes, not 1024"
cmp -n 1000 "$WORK/bbs/xdown.bin" "$WORK/down/XDOWN.BIN" || fail "the Xmodem download differs"
same_screen

# Esc during a large Zmodem upload: the progress window while it runs, then 9902.
bbs_key u
upload "Upload em ZMODEM" enorme.bin
wait_for "Zmodem - Transmitindo"
wait_for "Arquivo: ENORME.BIN"
wait_bytes "Bytes enviados:" 300000
wait_for "de   20000000"  # the file's size
wait_for "Pressione ESC para abortar a transferência"
keys Escape
wait_long "Erro na transferência : 9902" 10
gone_long "Zmodem - Transmitindo" 15
bbs_done u 30
same_screen

# Esc during a large Zmodem download from the menu: 9902, the part kept (crash recovery); the
# BBS's text after sz shows.
bbs_key g
download "Download em ZMODEM(automático)"
wait_for "Zmodem - Recebendo"
wait_bytes "Bytes recebidos:" 300000
wait_for "Tempo estimado:"
wait_for "CPS"
wait_for "0%│"  # the bar
[ "$STRAY_CPS" = 0 ] || fail "a shorter CPS figure left letters of the longer one (\"CPSS\")"
keys Escape
wait_long "Erro na transferência : 9902" 10
gone_long "Zmodem - Recebendo" 15
bbs_done g 30
part=$(stat -c %s "$WORK/down/GRANDE.BIN")
[ "$part" -gt 0 ] && [ "$part" -lt 20000000 ] || fail "Esc did not leave a part of the file ($part bytes)"
same_screen

# Esc in a Ymodem-G download ends it, and what sb still had on the way is not shown. (sb takes
# the cancel as an interrupt and then waits on its line, here until the hang-up.)
bbs_key i
download "Download em YMODEM-G"
wait_for "YModem-G - Recebendo"
wait_bytes "Bytes recebidos:" 300000
keys Escape
wait_long "Erro na transferência : 9902" 10
gone_long "YModem-G - Recebendo" 15
[ "$(stat -c %s "$WORK/down/IMENSO.BIN")" -lt 20000000 ] || fail "the whole file arrived despite Esc"
gone_long "Erro na transferência : 9902" 10
same_screen

keys M-h
wait_for "Discagem"
keys M-x
wait_for "Obrigado por usar o Vorlink!"
wait_for "EXIT=0"
echo PASS
