# Shared helpers of the end-to-end scripts: the programs run in a tmux server of their own
# (own socket, fixed 80x25 window, no user configuration) in a scratch directory; every
# look at the screen waits for its condition up to a deadline, and every way the script can
# end unplanned says where it stopped and what the screen, the program's exit status and its
# sanitizer reports showed. The servers and the directory are removed on every way out.
set -euo pipefail
set -E  # the ERR trap below also sees a failing command inside a function
BUILD=$(cd "$1" && pwd)
WORK=$(mktemp -d)
# A run that finds no setup.cin where it starts makes its files here, never in the user's home.
export VORLINK_HOME="$WORK"
# Sanitizer reports go to files that a failure prints: on the pane they scroll out of sight.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}log_path=$WORK/sanitizer"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:+$UBSAN_OPTIONS:}log_path=$WORK/sanitizer"
# A wait's deadline in seconds when the caller names none. A wait ends as soon as its
# condition holds, so a long one costs nothing when the machine is fast; it only has to
# outlast a loaded machine running the sanitizer build.
WAIT=30
RUNS=0
SOCK=""
SERVERS=()   # background helpers (far sides, sshd) stopped on the way out
FAILED=""
STOPPED_AT=""
stop() {
  [ -n "$SOCK" ] && tmux -L "$SOCK" kill-server 2>/dev/null || true
  SOCK=""
}
# What a failure shows: the screen, how the programs started by `start` ended, and what
# they wrote to their error files and the sanitizers' logs.
show_state() {
  local f
  if [ -n "$SOCK" ]; then
    echo "--- screen:"
    pane 2>&1 || true
  fi
  for f in "$WORK"/exit.* "$WORK"/*.err "$WORK"/sanitizer.*; do
    [ -s "$f" ] || continue
    echo "--- ${f##*/}:"
    head -c 20000 "$f" || true
  done
}
fail() {
  trap - ERR
  FAILED=1
  echo "FAIL: $* (at ${SECONDS} s)"
  show_state
  exit 1
}
# set -e ends the script at a failing command without a word: note which one, for the exit.
# (Only in the script's own shell; a command substitution's failure shows in its caller.)
note_error() {
  [ "$BASHPID" = "$$" ] || return 0
  STOPPED_AT="${BASH_SOURCE[1]##*/} line $2, status $1: $3"
}
trap 'note_error $? $LINENO "$BASH_COMMAND"' ERR
cleanup() {
  local status=$1 pid
  trap - ERR
  if [ "$status" != 0 ] && [ -z "$FAILED" ]; then
    echo "FAIL: the script stopped with status $status${STOPPED_AT:+ at $STOPPED_AT} (at ${SECONDS} s)"
    show_state
  fi
  for pid in "${SERVERS[@]}"; do kill "$pid" 2>/dev/null || true; done
  stop
  rm -rf "$WORK"
}
trap 'cleanup $?' EXIT

# Runs a command line in the pane of a fresh tmux server (each run its own socket); when
# the command ends the pane shows EXIT=<code>, which also goes to $WORK/exit.<run>.
start() {
  stop
  RUNS=$((RUNS + 1))
  # Named after the scratch directory, not the PID: a server left behind by a script that was
  # killed outright lives on (its pane sleeps), and a later script given the same PID would
  # otherwise read that server's screen.
  SOCK="vl-e2e-${WORK##*/}-$RUNS"
  tmux -L "$SOCK" -f /dev/null new-session -d -s e2e -x 80 -y 25 \
    "cd '$WORK' && $* ; s=\$?; echo \"run $RUNS ended with \$s\" > '$WORK/exit.$RUNS'; echo EXIT=\$s; sleep 600"
}
pane() { tmux -L "$SOCK" capture-pane -p -t e2e; }
# The pane once it has held still for a moment (a screen that is still being drawn would
# not compare equal to itself later). Sets STEADY.
STEADY=""
steady() {
  local a
  a=$(pane)
  sleep 0.1
  STEADY=$(pane)
  [ "$STEADY" = "$a" ]
}
row() { pane | sed -n "${1}p"; }
keys() { tmux -L "$SOCK" send-keys -t e2e "$@"; }
# The screen is read whole before it is searched: grep -q leaving early could otherwise
# break tmux's pipe, and under pipefail a text that is there would count as missing.
on_pane() {
  local p
  p=$(pane) || return 1
  grep -qF -- "$1" <<<"$p"
}
off_pane() { ! on_pane "$1"; }
# Runs a command until it succeeds, up to $1 seconds; false when it never did.
within() {
  local end=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -le "$end" ] || return 1
    sleep 0.05
  done
}
# The same, failing with the text $2.
wait_until() {
  local limit=$1 what=$2
  shift 2
  within "$limit" "$@" || fail "$what (waited $limit s)"
}
# Waits for a text to appear anywhere in the pane (up to $2 seconds, else $WAIT).
wait_for() { wait_until "${2:-$WAIT}" "timed out waiting for: $1" on_pane "$1"; }
# Waits for a text to disappear from the pane.
wait_gone() { wait_until "${2:-$WAIT}" "still on screen: $1" off_pane "$1"; }
# The same with the deadline the caller gives ($2 seconds), never less than $WAIT.
wait_long() { wait_for "$1" "$(($2 > WAIT ? $2 : WAIT))"; }
gone_long() { wait_gone "$1" "$(($2 > WAIT ? $2 : WAIT))"; }
row_has() { row "$1" | grep -qF -- "$2"; }
row_is() { [ "$(row "$1")" = "$2" ]; }
# Waits for row $1 to show the text $2 (expect_row) or to be exactly $2 (expect_row_is).
expect_row() { wait_until "$WAIT" "row $1 does not show: $2" row_has "$1" "$2"; }
expect_row_is() { wait_until "$WAIT" "row $1 is not '$2'" row_is "$1" "$2"; }
# Waits up to $3 seconds (never less than $WAIT) for file $2 to hold exactly what $1 holds.
same_file() {
  within "$(($3 > WAIT ? $3 : WAIT))" cmp -s "$1" "$2" ||
    fail "$2 is not identical to $1 ($(stat -c %s "$2" 2>/dev/null || echo missing) of $(stat -c %s "$1") bytes)"
}

# The highlighted line of a menu or of the directory (black on green), empty when none shows.
# The screen is read whole first, and a pipe in which grep finds nothing is not a failure:
# under pipefail either could make the caller's assignment end the script.
highlight() {
  local p
  p=$(tmux -L "$SOCK" capture-pane -e -p -t e2e) || return 0
  grep -o $'\e\\[42m[^\e]*' <<<"$p" | sed -n '1s/^.....//p' || true
}
# The highlight once it holds still: a line taken while the program redraws can be half
# written, and acting on it would press a key too many.
HIGHLIGHT=""
settled_highlight() {
  local a
  a=$(highlight)
  [ -n "$a" ] || return 1
  sleep 0.05
  HIGHLIGHT=$(highlight)
  [ "$HIGHLIGHT" = "$a" ]
}
highlight_left() { settled_highlight && [ "$HIGHLIGHT" != "$1" ]; }
# Moves the highlight down (or with the key $2, e.g. Up) to the line holding $1 and takes
# it. Each key is followed by a wait for the highlight to move: on a slow run a second key
# would pass the line.
choose() {
  local i now key=${2:-Down}
  wait_until "$WAIT" "no highlighted line to choose \"$1\" from" settled_highlight
  for i in $(seq 1 20); do
    now=$HIGHLIGHT
    if grep -qF -- "$1" <<<"$now"; then
      keys Enter
      return 0
    fi
    keys "$key"
    wait_until "$WAIT" "no menu line holds: $1 (the highlight stays on: $now)" highlight_left "$now"
  done
  fail "no menu line holds: $1"
}

# Starts vorlink and goes past the opening picture to the dialling directory. (An optional
# first word runs vorlink under it, e.g. "env -u SSH_AUTH_SOCK "; an optional second one
# follows its name, e.g. " 2>vorlink.err".)
open_directory() {
  start "${1:-}'$BUILD/vorlink'${2:-}"
  wait_for "Pressione Enter para continuar"
  keys Enter
  wait_for "Quiriba BBS"
}
# From the dialling directory to the main menu (the directory's last line, one up from the
# first), and from the main menu out of the program.
main_menu() {
  choose "Menu Principal" Up
  wait_for "Sair do Vorlink"
}
leave_main_menu() {
  choose "Sair do Vorlink"
  wait_for "Obrigado por usar o Vorlink!"
  wait_for "EXIT=0"
}
# Adds an entry (name, number) to the dialling directory on the screen.
add_entry() {
  keys a
  wait_for "Nome:"
  keys "$1" Enter "$2" Enter Enter
  # The name shows in the form as it is typed; the entry is there once the form has gone.
  wait_gone "Nome:"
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
