#!/usr/bin/env bash
# The whole path from the line to a real terminal: vorlink in tmux dials (through the
# built-in modem) a local server that streams BBS colour screens, once at full speed and once
# paced at 115200 bit/s. Prints the bytes per second that reached the screen, the CPU the
# program used, and how many writes (frames) and bytes it sent to the terminal.
#   tools/bench_terminal_tmux.sh <build-dir> [megabytes]
source "$(dirname "$0")/../tests/e2e/tmux_lib.bash"
MB=${2:-4}
cp "$BUILD/data/vl.hlp" "$BUILD/data/vorli.doc" "$WORK/"

run() {  # pacing speed bytes [server rate in bytes/s, 0 = as fast as it can]
  local pacing=$1 speed=$2 bytes=$3 rate=${4:-0}
  rm -f "$WORK/port" "$WORK/setup.cin" "$WORK/vorlbook.fon"
  python3 - "$WORK/setup.cin" "$speed" <<'PY'
import struct, sys
def text(s, cap):
    b = s.encode("ascii"); return bytes([len(b)]) + b + bytes(cap - len(b))
rec = struct.pack("<HiiH", 1, int(sys.argv[2]), 28800, 4) + text("Teste", 30) + bytes([35]) + text("AT DT", 30) \
    + text("AT ZE0", 30) + bytes([0]) + text("", 50) + text("", 50) + bytes([2, 1, 1, 0]) + bytes(4)
open(sys.argv[1], "wb").write(rec)
PY
  python3 - "$WORK" "$bytes" "$rate" <<'PY' &
import os, socket, sys, time
work, total, rate = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
colours = [b"\x1b[0;1;31m", b"\x1b[33m", b"\x1b[1;44m", b"\x1b[0;36m", b"\x1b[37;40m", b"\x1b[1;32m", b"\x1b[35m", b"\x1b[0m"]
screen = b"\x1b[2J\x1b[H"
for row in range(24):
    for i in range(10):
        screen += colours[(row + i) % 8] + b"\xdb\xdb\xb2\xb1 Menu "
    screen += b"\x1b[K\r\n"
srv = socket.socket(); srv.bind(("127.0.0.1", 0)); srv.listen(1)
open(os.path.join(work, "port.tmp"), "w").write(str(srv.getsockname()[1]))
os.rename(os.path.join(work, "port.tmp"), os.path.join(work, "port"))
conn, _ = srv.accept()
sent = 0
stream = screen * (total // len(screen) + 1)
start = time.monotonic()
while sent < total:
    chunk = stream[sent:sent + (rate // 100 if rate else 65536)]
    conn.sendall(chunk); sent += len(chunk)
    if rate:  # the far side holds the line speed itself, in 10 ms steps
        time.sleep(max(0.0, start + sent / rate - time.monotonic()))
conn.sendall(b"\x1b[0m\x1b[2J\x1b[12;30HFIM DO TESTE")
conn.recv(1)
PY
  local server=$!
  for i in $(seq 1 100); do [ -e "$WORK/port" ] && break; sleep 0.05; done
  printf 'com1 = modem\npacing = %s\nnumber 5550000 = 127.0.0.1:%s raw\n' "$pacing" "$(cat "$WORK/port")" > "$WORK/vorlink.ini"
  start "'$BUILD/vorlink'"
  wait_for "Pressione Enter para continuar"
  keys Enter
  wait_for "Quiriba BBS"
  keys a
  wait_for "Nome:"
  keys "Local" Enter "5550000" Enter Enter
  wait_for "Local"
  local pid
  pid=$(pgrep -P "$(tmux -L "$SOCK" list-panes -t e2e -F '#{pane_pid}')" -x vorlink)
  local ticks; ticks=$(getconf CLK_TCK)
  cpu0=$(awk '{print $14 + $15}' "/proc/$pid/stat")
  w0=$(awk '/^syscw/ {print $2}' "/proc/$pid/io"); b0=$(awk '/^wchar/ {print $2}' "/proc/$pid/io")
  t0=$(date +%s.%N)
  keys Down; sleep 0.2; keys Enter
  for i in $(seq 1 20000); do pane | grep -qF "FIM DO TESTE" && break; sleep 0.02; done
  t1=$(date +%s.%N)
  cpu1=$(awk '{print $14 + $15}' "/proc/$pid/stat")
  w1=$(awk '/^syscw/ {print $2}' "/proc/$pid/io"); b1=$(awk '/^wchar/ {print $2}' "/proc/$pid/io")
  python3 - "$pacing/$rate" "$speed" "$bytes" "$t0" "$t1" "$cpu0" "$cpu1" "$ticks" "$w0" "$w1" "$b0" "$b1" <<'PY'
import sys
pacing, speed, total = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
t0, t1, c0, c1, hz = map(float, sys.argv[4:9])
w0, w1, b0, b1 = map(int, sys.argv[9:13])
secs = t1 - t0 - 0.2  # the pause before Enter
cpu = (c1 - c0) / hz
print(f"pacing/server rate={pacing:9} port={speed:6} line bytes={total:9d} seconds={secs:6.2f} "
      f"bytes/s={total / secs:10.0f} cpu={100 * cpu / secs:5.1f}% of a core "
      f"writes(frames)={w1 - w0:6d} terminal bytes={b1 - b0:9d}")
PY
  kill $server 2>/dev/null || true
  stop
}

run off 115200 $((MB * 1024 * 1024))         # as fast as the path goes
run off 115200 $((11520 * 10)) 11520          # ten seconds of 115200 bit/s, held by the far side
run on 115200 $((11520 * 10))                 # ten seconds, paced by the emulated UART
