#!/usr/bin/env bash
# What the dialler says about a call that does not connect, through the built-in modem: a
# refused connection is BUSY ("Ocupado"), a number nobody answers NO ANSWER ("Sem resposta"),
# and with result codes limited to X0 the same call is NO CARRIER ("Sem portadora"); each
# redials. The dial prefix shortens the modem's carrier wait (S7) to two seconds.
source "$(dirname "$0")/tmux_lib.bash"
cp "$BUILD/data/vl.hlp" "$BUILD/data/vorli.doc" "$WORK/"
write_setup
# The dial prefix sits at offset 44 of setup.cin, a length byte and up to 30 characters.
prefix() {
  python3 - "$WORK/setup.cin" "$1" <<'PY'
import sys
path, prefix = sys.argv[1], sys.argv[2].encode()
rec = bytearray(open(path, "rb").read())
rec[44:75] = bytes([len(prefix)]) + prefix + bytes(30 - len(prefix))
open(path, "wb").write(rec)
PY
}
REFUSED=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
printf 'com1 = modem\nnumber 5550001 = 127.0.0.1:%s raw\n' "$REFUSED" > "$WORK/vorlink.ini"

# Dials the entry holding $1 and waits for $2 after " Ultima mensagem:", then stops.
dial_expect() {
  choose "$1"
  wait_for "Discando para"
  wait_long "Ultima mensagem:$2" 15
  keys Escape
  wait_for "Discagem"
}

prefix "ATS7=2DT"
open_directory
add_entry "Ocupada" "5550001"
add_entry "Muda" "5550002"
dial_expect "Ocupada" "Ocupado"
dial_expect "Muda" "Sem resposta"
keys M-x
wait_for "EXIT="

prefix "ATS7=2X0DT"
start "'$BUILD/vorlink'"
wait_for "Pressione Enter para continuar"
keys Enter
wait_for "Muda"
dial_expect "Muda" "Sem portadora"
echo PASS
