#!/usr/bin/env bash
# A hostile BBS starts an automatic Zmodem download into the program's own directory and
# asks to replace what is there: the settings file that a start reads commands from, a
# shell start-up file, and a file of the user's. None of them changes: the first two are
# refused, the user's file stays and the new one arrives beside it under the '$' name.
source "$(dirname "$0")/tmux_lib.bash"
source "$(dirname "$0")/far_side_lib.bash"
command -v sz >/dev/null || { echo "SKIP: lrzsz is not installed"; exit 0; }
cp "$BUILD/data/vl.hlp" "$BUILD/data/vorli.doc" "$WORK/"
write_setup "$WORK"
mkdir -p "$WORK/bbs"
printf 'com2 = exec touch %s/PWNED\n' "$WORK" > "$WORK/bbs/vorlink.ini"
printf 'touch %s/PWNED\n' "$WORK" > "$WORK/bbs/.bashrc"
printf 'the new one\n' > "$WORK/bbs/notes.txt"
printf 'the user'"'"'s own\n' > "$WORK/notes.txt"

start_far_side <<'PY'
conn = accept()
conn.sendall(b"Bem-vindo\r\n")
time.sleep(0.5)
subprocess.run(["sz", "-q", "-y", "vorlink.ini", ".bashrc", "notes.txt"], stdin=conn.fileno(),
               stdout=conn.fileno(), stderr=subprocess.DEVNULL, cwd=os.path.join(work, "bbs"), timeout=120)
conn.sendall(b"\r\nFim do envio\r\n")
time.sleep(30)
PY
PORT=$FAR_PORT
printf 'com1 = modem\nnumber 5550000 = 127.0.0.1:%s raw\n' "$PORT" > "$WORK/vorlink.ini"
cp "$WORK/vorlink.ini" "$WORK/vorlink.ini.before"

open_directory
add_entry "BBS Hostil" "5550000"
choose "BBS Hostil"
wait_for "Bem-vindo"
wait_long "Transferência completada" 30
wait_for "Fim do envio"
cmp -s "$WORK/vorlink.ini" "$WORK/vorlink.ini.before" || fail "vorlink.ini was changed by the download"
[ ! -e "$WORK/.bashrc" ] || fail "a dot file was created by the download"
[ "$(cat "$WORK/notes.txt")" = "the user's own" ] || fail "the user's file was replaced"
[ "$(cat "$WORK/\$OTES.TXT" 2>/dev/null)" = "the new one" ] || fail "the offered file is not beside it: $(ls -a "$WORK")"
[ ! -x "$WORK/\$OTES.TXT" ] || fail "a downloaded file is executable"
keys M-h
wait_for "Discagem"
[ ! -e "$WORK/PWNED" ] || fail "a command of the BBS ran"
