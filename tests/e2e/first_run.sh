#!/usr/bin/env bash
# The first run in an empty directory: the name is asked, the built-in modem is found on
# COM1 and set to 38400, setup.cin is written (217 bytes); the next start goes straight past
# the detection.
source "$(dirname "$0")/tmux_lib.bash"
cp "$BUILD/data/vl.hlp" "$BUILD/data/vorli.doc" "$WORK/"

# Leaves the program from wherever start-up got to: the dialling directory (its last line,
# "Menu Principal"), the main menu (its last item), or already gone. Fails if the first-run
# dialogue shows up ($1 = 1).
# One look during start-up: true once the program has gone or shows the directory or the
# main menu (in $WHERE).
WHERE=""
started() {
  local p
  p=$(pane)
  if [ "${1:-0}" = 1 ]; then
    grep -qF "Entre com seu nome" <<<"$p" && fail "the name was asked again"
    grep -qF "Procurando" <<<"$p" && fail "the modem was searched again"
  fi
  WHERE=""
  if grep -qF "EXIT=" <<<"$p"; then
    WHERE=gone
  elif grep -qF "Sair do Vorlink" <<<"$p"; then
    WHERE=menu
  elif grep -qF "Quiriba BBS" <<<"$p"; then
    WHERE=directory
  fi
  [ -n "$WHERE" ]
}
leave() {
  wait_until "$WAIT" "start-up reached neither the directory nor the main menu" started "${1:-0}"
  case $WHERE in
    directory) main_menu; leave_main_menu ;;
    menu) leave_main_menu ;;
  esac
  wait_for "EXIT=0"
}

start "'$BUILD/vorlink'"
wait_for "Pressione Enter para continuar"
keys Enter
wait_for "Entre com seu nome:"
keys "Ana Souza" Enter
wait_for "Procurando por modem..."
wait_for "Modem 28800 encontrado na serial 1"
wait_for "Velocidade setada para 38400"
wait_for "- Pressione Enter para continuar -"
keys Enter
leave
[ "$(stat -c %s "$WORK/setup.cin")" -eq 217 ] || fail "setup.cin is not 217 bytes"
first=$(md5sum < "$WORK/setup.cin")
grep -qF "Ana Souza" "$WORK/setup.cin" || fail "the name is not in setup.cin"

# The second start reads setup.cin: no name, no search, the file as it was.
start "'$BUILD/vorlink'"
wait_for "Pressione Enter para continuar"
keys Enter
leave 1
[ "$(md5sum < "$WORK/setup.cin")" = "$first" ] || fail "setup.cin changed on the second start"
echo PASS
