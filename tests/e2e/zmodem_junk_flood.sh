#!/usr/bin/env bash
# A BBS that starts an automatic Zmodem download and then floods junk as fast as the line
# takes it: Esc ends the download at once (it used to wait for the flood to stop), and the
# outcome line says it was cancelled.
source "$(dirname "$0")/tmux_lib.bash"
source "$(dirname "$0")/far_side_lib.bash"
cp "$BUILD/data/vl.hlp" "$BUILD/data/vorli.doc" "$WORK/"
write_setup

start_far_side <<'PY'
conn = accept()
conn.sendall(b"Bem-vindo\r\n**\x18B00000000000000\r\x8a\x11")
import random
rng = random.Random(5)
junk = bytes(b if b != 0x18 else 0x78 for b in rng.randbytes(65536))
conn.setblocking(False)
end = time.time() + 60
while time.time() < end:  # a minute of junk, whatever the other side says
    try:
        conn.send(junk)
    except BlockingIOError:
        time.sleep(0.001)
    except OSError:
        break
    try:
        conn.recv(65536)
    except (BlockingIOError, OSError):
        pass
PY
PORT=$FAR_PORT
printf 'com1 = modem\nnumber 5550000 = 127.0.0.1:%s raw\n' "$PORT" > "$WORK/vorlink.ini"

open_directory
add_entry "BBS Lixo" "5550000"
choose "BBS Lixo"
wait_for "Zmodem - Recebendo"
sleep 2  # the flood runs for a while: part of what is tried, not a wait for anything
keys Escape
# The flood goes on: the discard after the cancel ends at its limit (10 s outside a file) or
# at a second Esc.
sleep 1
keys Escape
wait_for "Erro na transferência : 9902"
