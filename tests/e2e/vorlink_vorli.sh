#!/usr/bin/env bash
# "/VORLI": no opening picture; the dialling directory dials its first entry, the home BBS,
# as soon as it is shown (here the built-in modem maps the home number to a local server);
# after the hang-up the directory stays put, and Alt-X there ends the program.
source "$(dirname "$0")/tmux_lib.bash"
source "$(dirname "$0")/far_side_lib.bash"
cp "$BUILD/data/vl.hlp" "$BUILD/data/vorli.doc" "$WORK/"
write_setup

start_far_side <<'PY'
conn = accept()
conn.sendall(b"\r\nQUIRIBA DE TESTE\r\n")
srv.close()
while conn.recv(4096):
    pass
PY
PORT=$FAR_PORT
printf 'com1 = modem\nnumber 2751234 = 127.0.0.1:%s raw\n' "$PORT" > "$WORK/vorlink.ini"

start "'$BUILD/vorlink' /vorli 2>vorlink.err"
# Until the home BBS answers, the opening picture (which would wait for a key) never shows.
home_answered() {
  local screen
  screen=$(pane)
  grep -qF "Pressione Enter para continuar" <<<"$screen" && fail "the opening picture was shown"
  grep -qF "QUIRIBA DE TESTE" <<<"$screen"
}
wait_until "$WAIT" "timed out waiting for: QUIRIBA DE TESTE" home_answered
keys M-h
wait_for "Quiriba BBS"
sleep 1  # time for a second call to show: what is checked is that none comes
on_pane "QUIRIBA DE TESTE" && fail "dialled the home BBS a second time"
keys M-x
wait_for "Obrigado por usar o Vorlink!"
wait_for "EXIT=0"
echo PASS
