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
for i in $(seq 1 200); do
  screen=$(pane)
  echo "$screen" | grep -qF "Pressione Enter para continuar" && fail "the opening picture was shown"
  echo "$screen" | grep -qF "QUIRIBA DE TESTE" && break
  sleep 0.05
done
wait_for "QUIRIBA DE TESTE"
keys M-h
wait_for "Quiriba BBS"
sleep 1
pane | grep -qF "QUIRIBA DE TESTE" && fail "dialled the home BBS a second time"
keys M-x
wait_for "Obrigado por usar o Vorlink!"
wait_for "EXIT=0"
echo PASS
