# The far side of a call: a program on a loopback port that the built-in modem's number map
# points at. start_far_side runs the Python read from standard input with `work` (the test's
# folder) and `accept(timeout=60)` (the next call's socket) ready, waits until it listens,
# and leaves its port in $FAR_PORT (and $WORK/port) for the script's vorlink.ini. It is
# stopped when the script ends.
start_far_side() {
  {
    cat <<'PY'
import os, signal, socket, subprocess, sys, time
work = sys.argv[1]
srv = socket.socket()
srv.bind(("127.0.0.1", 0))
srv.listen(4)
open(os.path.join(work, "port.tmp"), "w").write(str(srv.getsockname()[1]))
os.rename(os.path.join(work, "port.tmp"), os.path.join(work, "port"))
def accept(timeout=60):
    srv.settimeout(timeout)
    return srv.accept()[0]
PY
    cat
  } > "$WORK/far_side.py"
  python3 "$WORK/far_side.py" "$WORK" &
  SERVER=$!
  SERVERS+=("$SERVER")
  wait_until "$WAIT" "the far side did not start" test -e "$WORK/port"
  FAR_PORT=$(cat "$WORK/port")
}
