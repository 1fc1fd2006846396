# Shared helpers of the end-to-end scripts: the programs run in a tmux server of their own
# (own socket, fixed 80x25 window, no user configuration) in a scratch directory; waits poll
# the pane with a bound; the server and the directory are removed on every way out.
set -euo pipefail
BUILD=$(cd "$1" && pwd)
WORK=$(mktemp -d)
# A run that finds no setup.cin where it starts makes its files here, never in the user's home.
export VORLINK_HOME="$WORK"
RUNS=0
SOCK=""
stop() {
  [ -n "$SOCK" ] && tmux -L "$SOCK" kill-server 2>/dev/null || true
  SOCK=""
}
cleanup() {
  stop
  rm -rf "$WORK"
}
trap cleanup EXIT

# Runs a command line in the pane of a fresh tmux server (each run its own socket); when
# the command ends the pane shows EXIT=<code>.
start() {
  stop
  RUNS=$((RUNS + 1))
  SOCK="vl-e2e-$$-$RUNS"
  tmux -L "$SOCK" -f /dev/null new-session -d -s e2e -x 80 -y 25 \
    "cd '$WORK' && $* ; echo EXIT=\$?; sleep 600"
}
pane() { tmux -L "$SOCK" capture-pane -p -t e2e; }
row() { pane | sed -n "${1}p"; }
keys() { tmux -L "$SOCK" send-keys -t e2e "$@"; }
fail() {
  echo "FAIL: $*"
  pane
  cat "$WORK"/*.err 2>/dev/null || true
  exit 1
}
# Waits (up to about 10 s) for a text to appear anywhere in the pane.
wait_for() {
  local i
  for i in $(seq 1 200); do
    pane | grep -qF -- "$1" && return 0
    sleep 0.05
  done
  fail "timed out waiting for: $1"
}
# Waits for a text to disappear from the pane.
wait_gone() {
  local i
  for i in $(seq 1 200); do
    pane | grep -qF -- "$1" || return 0
    sleep 0.05
  done
  fail "still on screen: $1"
}
expect_row() {  # row text
  row "$1" | grep -qF -- "$2" || fail "row $1 does not show: $2"
}
# Waits up to $2 seconds for a text in the pane.
wait_long() {
  local i
  for i in $(seq 1 $(($2 * 20))); do
    pane | grep -qF -- "$1" && return 0
    sleep 0.05
  done
  fail "timed out after $2 s waiting for: $1"
}
# Waits up to $2 seconds for a text to leave the pane.
gone_long() {
  local i
  for i in $(seq 1 $(($2 * 20))); do
    pane | grep -qF -- "$1" || return 0
    sleep 0.05
  done
  fail "still on screen after $2 s: $1"
}
# Waits up to $3 seconds for file $2 to hold exactly what $1 holds.
same_file() {
  local i
  for i in $(seq 1 $(($3 * 20))); do
    cmp -s "$1" "$2" && return 0
    sleep 0.05
  done
  fail "$2 is not identical to $1 ($(stat -c %s "$2" 2>/dev/null || echo missing) of $(stat -c %s "$1") bytes)"
}
# The highlighted line of a menu or of the directory (black on green). sed reads to the end:
# `head -1` could leave grep writing into a closed pipe, and under pipefail that SIGPIPE made
# the caller's assignment fail and set -e end the script without a word.
highlight() { tmux -L "$SOCK" capture-pane -e -p -t e2e | grep -o $'\e\\[42m[^\e]*' | sed -n '1s/^.....//p'; }
# Moves the highlight down to the line holding $1 and takes it.
choose() {
  local i j now
  for i in $(seq 1 20); do
    now=$(highlight)
    if echo "$now" | grep -qF -- "$1"; then
      keys Enter
      return 0
    fi
    keys Down
    for j in $(seq 1 40); do [ "$(highlight)" != "$now" ] && break; sleep 0.05; done
  done
  fail "no menu line holds: $1"
}

# Starts vorlink and goes past the opening picture to the dialling directory.
# (An optional first word runs vorlink under it, e.g. "env -u SSH_AUTH_SOCK ".)
open_directory() {
  start "${1:-}'$BUILD/vorlink'"
  wait_for "Pressione Enter para continuar"
  keys Enter
  wait_for "Quiriba BBS"
}
# Adds an entry (name, number) to the dialling directory on the screen.
add_entry() {
  keys a
  wait_for "Nome:"
  keys "$1" Enter "$2" Enter Enter
  wait_for "$1"
}

# A setup.cin of a configured program (COM1, 38400, a 28800 modem, hardware flow), so that
# a start goes past the first-run setup; optional download and upload directories.
write_setup() {
  python3 - "$WORK/setup.cin" "${1:-}" "${2:-}" <<'PY'
import struct, sys
def text(s, cap):
    b = s.encode("ascii")
    return bytes([len(b)]) + b + bytes(cap - len(b))
rec = struct.pack("<HiiH", 1, 38400, 28800, 4) + text("Teste", 30) + bytes([35]) + text("AT DT", 30) \
    + text("AT ZE0", 30) + bytes([0]) + text(sys.argv[2], 50) + text(sys.argv[3], 50) + bytes([2, 1, 1, 0]) \
    + bytes(4)
assert len(rec) == 217
open(sys.argv[1], "wb").write(rec)
PY
}
