#!/usr/bin/env bash
# An SSH BBS end to end through the built-in modem (sshd of the test's own, sshd_lib.bash).
# The entry dials it as an ssh number; ssh's question about the unknown host key appears in
# the terminal and is answered there (and the key lands in the test's known_hosts); the
# BBS's screen shows on an 80x24 ansi terminal, a typed name reaches it, an automatic Zmodem
# download through the call is byte-identical, and Alt-H hangs up (the BBS's side ends).
source "$(dirname "$0")/tmux_lib.bash"
source "$(dirname "$0")/sshd_lib.bash"
command -v sz >/dev/null || { echo "SKIP: lrzsz is not installed"; exit 0; }
cp "$BUILD/data/vl.hlp" "$BUILD/data/vorli.doc" "$WORK/"
write_setup
mkdir -p "$WORK/bbs"
head -c 4000000 /dev/urandom > "$WORK/bbs/Arquivo.Zip"  # long enough for the progress window to be seen

cat > "$WORK/bbs.sh" <<BBS
#!/bin/sh
echo \$\$ > "$WORK/bbs.pid"
printf '\033[2J\033[3;10H\033[1;36mBBS SSH DE TESTE\033[0m\r\n'
printf 'Terminal %s, janela %s\r\n' "\$TERM" "\$(stty size)"
printf 'Seu nome: '
stty -echo
IFS= read -r name
printf '\r\nOla %s, enviando o arquivo...\r\n' "\$name"
sleep 0.5
cd "$WORK/bbs" && sz -q Arquivo.Zip
printf '\r\nFim do envio\r\n'
exec sleep 120
BBS
start_sshd ask

open_directory "env -u SSH_AUTH_SOCK "
add_entry "BBS SSH" 5550200
keys Down
sleep 0.2
keys Enter
wait_long "Are you sure you want to continue connecting" 20
keys "yes" Enter
wait_long "BBS SSH DE TESTE" 20
grep -q "$(cut -d' ' -f2 "$WORK/host_key.pub")" "$WORK/known_hosts" || fail "the host key was not kept"
wait_for "Terminal ansi, janela 24 80"
wait_for "Seu nome:"
keys "Fulano" Enter
wait_for "Ola Fulano"
# The download starts by itself; its progress window may come and go between two looks at
# the screen, its outcome line stays.
wait_long "Transferência completada" 60
wait_for "Fim do envio"
cmp "$WORK/bbs/Arquivo.Zip" "$WORK/downloads/ARQUIVO.ZIP" || fail "the file received over ssh differs"
BBS_PID=$(cat "$WORK/bbs.pid")
keys M-h
wait_for "Discagem"
for i in $(seq 1 100); do kill -0 "$BBS_PID" 2>/dev/null || break; sleep 0.05; done
kill -0 "$BBS_PID" 2>/dev/null && fail "the BBS's side still runs after the hang-up"
echo PASS
