#!/usr/bin/env bash
# The first run in an empty directory: the name is asked, the built-in modem is found on
# COM1 and set to 38400, setup.cin is written (217 bytes); the next start goes straight past
# the detection.
source "$(dirname "$0")/tmux_lib.bash"
cp "$BUILD/data/vl.hlp" "$BUILD/data/vorli.doc" "$WORK/"

# Leaves the program from wherever start-up got to: the dialling directory (its last line,
# "Menu Principal"), the main menu (its last item), or already gone. Fails if the first-run
# dialogue shows up ($1 = 1).
leave() {
  local i p left_directory="" left_menu=""
  for i in $(seq 1 300); do
    p=$(pane)
    if [ "${1:-0}" = 1 ]; then
      echo "$p" | grep -qF "Entre com seu nome" && fail "the name was asked again"
      echo "$p" | grep -qF "Procurando" && fail "the modem was searched again"
    fi
    echo "$p" | grep -qF "EXIT=" && break
    if [ -z "$left_menu" ] && echo "$p" | grep -qF "Sair do Vorlink"; then
      keys Down; sleep 0.2; keys Down; sleep 0.2; keys Enter
      left_menu=1
    elif [ -z "$left_directory" ] && echo "$p" | grep -qF "Quiriba BBS"; then
      keys Up; sleep 0.2; keys Enter
      left_directory=1
    fi
    sleep 0.05
  done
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
