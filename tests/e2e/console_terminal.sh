#!/usr/bin/env bash
# The console on a real terminal (tmux): code page 860 glyphs and colours reach the
# terminal, a too-small terminal gets a notice and the screen comes back when it grows,
# an idle program costs next to no CPU, and the terminal is given back in its normal mode
# however the program ends (SIGTERM, SIGHUP, SIGINT, SIGSEGV).
set -euo pipefail
build=$(cd "$1" && pwd)
viewer="$build/vorlview"
[ -x "$viewer" ] || { echo "vorlview not built"; exit 1; }
work=$(mktemp -d)
sock="vorl-console-${work##*/}"  # the scratch name, not the PID: see tmux_lib.bash
tm() { tmux -L "$sock" "$@"; }
cleanup() {
  tm kill-server 2>/dev/null || true
  rm -rf "$work" 2>/dev/null || { sleep 0.5; rm -rf "$work" || true; }
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; tm capture-pane -p -t t 2>/dev/null | sed 's/^/  | /'; exit 1; }

# Waits until the pane shows a text (fixed string), up to 30 s: a wait ends as soon as the
# text is there, so only a loaded machine running the sanitizer build gets near the limit.
shows() {
  local p
  p=$(tm capture-pane -p -t t) || return 1
  grep -qF -- "$1" <<<"$p"
}
wait_for() {
  local end=$((SECONDS + 30))
  until shows "$1"; do
    [ "$SECONDS" -le "$end" ] || return 1
    sleep 0.05
  done
}
# Waits up to 30 s for process $1 to end.
ended() {
  local end=$((SECONDS + 30))
  while kill -0 "$1" 2>/dev/null; do
    [ "$SECONDS" -le "$end" ] || return 1
    sleep 0.05
  done
}

printf 'Linha um com a\x87\x84o e \xc4\xc4\xc4 linhas\r\nLinha dois\r\n' >"$work/texto.txt"
cd "$work"
tm -f /dev/null new-session -d -s t -x 100 -y 30 "env -i PATH=/usr/bin:/bin HOME=$work TERM=xterm-256color LANG=C.UTF-8 PS1='$ ' bash --norc --noprofile"
tm set -g escape-time 0
wait_for '$' || fail "no shell prompt"
tm send-keys -t t "ulimit -c 0; stty -g > $work/stty.before; echo DONE-\$((6*7))-start" Enter
wait_for "DONE-42-start" || fail "the shell did not save the terminal mode"

run_viewer() {
  tm send-keys -t t "clear; $viewer texto.txt" Enter
  wait_for "Linha dois" || fail "viewer did not show the file"
}

# Glyphs: the code page 860 bytes of the file arrive as their UTF-8 characters.
run_viewer
wait_for "ação e ─── linhas" || fail "code page 860 text not shown as UTF-8"
# Colours reach the terminal (the viewer's desktop is not the terminal's default).
tm capture-pane -e -p -t t | grep -q $'\e\[' || fail "no colours in the pane"

# Too small: a notice; large enough again: the screen is back.
tm resize-window -t t -x 60 -y 20
wait_for "80x25" || fail "no notice on a 60x20 terminal"
tm resize-window -t t -x 100 -y 30
wait_for "Linha dois" || fail "screen not repainted after growing"

# Idle CPU over two seconds (utime + stime in clock ticks).
# The viewer is the pane shell's child.
viewer_pid() { pgrep -P "$(tm list-panes -t t -F '#{pane_pid}')" -f "$viewer" | head -1; }
pid=$(viewer_pid)
[ -n "$pid" ] || fail "viewer process not found"
ticks() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
t0=$(ticks); sleep 2; t1=$(ticks)
hz=$(getconf CLK_TCK)
echo "idle CPU: $((t1 - t0)) ticks of $((2 * hz)) in 2 s"
# Only a spinning program fails here; the figure itself is measured by the benchmarks.
[ $((t1 - t0)) -le $((2 * hz / 2)) ] || fail "idle CPU above 50%: the program spins"

# Stopped from outside: the shell has its normal terminal meanwhile; fg brings the screen back.
kill -s TSTP "$pid"
wait_for "Stopped" || fail "viewer did not stop on SIGTSTP"
tm send-keys -t t "stty -g > $work/stty.after; echo DONE-\$((6*7))-tstp" Enter
wait_for "DONE-42-tstp" || fail "no shell while the viewer is stopped"
cmp -s "$work/stty.before" "$work/stty.after" || fail "terminal mode not restored while stopped"
tm send-keys -t t "fg" Enter
wait_for "Linha dois" || fail "screen not back after fg"
echo "SIGTSTP/fg: terminal given back and taken again"

# Every way out gives the terminal back: a lone Esc ends the viewer normally, then signals.
tm send-keys -t t Escape
ended "$pid" || fail "a lone Esc did not end the viewer"
tm send-keys -t t "stty -g > $work/stty.after; echo DONE-\$((6*7))-esc" Enter
wait_for "DONE-42-esc" || fail "no shell after Esc"
cmp -s "$work/stty.before" "$work/stty.after" || fail "terminal mode not restored after a normal end"
echo "Esc: normal end, terminal restored"
pid=""
for sig in TERM HUP INT SEGV; do
  if [ -z "${pid:-}" ]; then
    run_viewer
    pid=$(viewer_pid)
    [ -n "$pid" ] || fail "viewer process not found"
  fi
  kill -s "$sig" "$pid"
  ended "$pid" || fail "viewer did not end on SIG$sig"
  # (The shell drops the rest of a command line whose program died of SIGINT, so the
  # terminal mode is read by a command line of its own. The marker is computed, so the
  # wait ends on the command's output, after stty has written its file, not on its echo.)
  tm send-keys -t t "stty -g > $work/stty.after; echo DONE-\$((6*7))-$sig" Enter
  wait_for "DONE-42-$sig" || fail "no shell after SIG$sig"
  cmp -s "$work/stty.before" "$work/stty.after" || fail "terminal mode not restored after SIG$sig"
  shows "Linha dois" && fail "alternate screen not left after SIG$sig"
  echo "SIG$sig: terminal restored"
  pid=""
done
echo PASS
