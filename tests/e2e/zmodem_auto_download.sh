#!/usr/bin/env bash
# The automatic Zmodem download end to end: the built-in modem dials a local server that
# writes a greeting and then runs sz on the connection; the terminal sees the Zmodem start,
# the progress window appears and the file is there, byte for byte, in the download
# directory (downloads/ in the working directory with an empty DownloadPath); the outcome
# line shows; the terminal then goes on, with nothing of the protocol left on its screen.
source "$(dirname "$0")/tmux_lib.bash"
source "$(dirname "$0")/far_side_lib.bash"
command -v sz >/dev/null || { echo "SKIP: lrzsz is not installed"; exit 0; }
cp "$BUILD/data/vl.hlp" "$BUILD/data/vorli.doc" "$WORK/"
write_setup
mkdir -p "$WORK/bbs"
head -c 300000 /dev/urandom > "$WORK/bbs/Arquivo.Zip"

start_far_side <<'PY'
conn = accept()
conn.sendall(b"Bem-vindo ao BBS de teste\r\nEnviando o arquivo...\r\n")
time.sleep(0.5)
subprocess.run(["sz", "-q", "Arquivo.Zip"], stdin=conn.fileno(), stdout=conn.fileno(),
               cwd=os.path.join(work, "bbs"), timeout=120)
conn.sendall(b"\r\nFim do envio\r\n")
time.sleep(30)
PY
PORT=$FAR_PORT
printf 'com1 = modem\nnumber 5550000 = 127.0.0.1:%s raw\n' "$PORT" > "$WORK/vorlink.ini"

open_directory
add_entry "BBS Zmodem" "5550000"
choose "BBS Zmodem"
wait_for "Bem-vindo ao BBS de teste"
# The download starts by itself; its progress window may come and go between two looks at
# the screen, its outcome line stays.
wait_long "Transferência completada" 30
wait_for "Fim do envio"
# The sender's closing "OO" and the last byte of its invitation are the protocol's, not text.
grep -qE '^0|OO' <<<"$(pane)" && fail "protocol bytes reached the screen"
cmp "$WORK/bbs/Arquivo.Zip" "$WORK/downloads/ARQUIVO.ZIP" || fail "the received file differs"
keys M-h
wait_for "Discagem"
