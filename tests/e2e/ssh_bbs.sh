#!/usr/bin/env bash
# An SSH BBS end to end through the built-in modem: sshd runs on a free loopback port with a
# configuration, host key, client key and known_hosts of the test's own (nothing of the
# machine's is read or changed), and every login runs the test's BBS script as a forced
# command. The entry dials it as an ssh number; the BBS's screen shows, a typed name reaches
# it, an automatic Zmodem download through the call is byte-identical, and Alt-H hangs up
# (the BBS's side ends).
source "$(dirname "$0")/tmux_lib.bash"
for tool in sz ssh ssh-keygen; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 0; }
done
[ -x /usr/sbin/sshd ] || { echo "SKIP: /usr/sbin/sshd (openssh-server) is not installed"; exit 0; }
cp "$BUILD/data/vl.hlp" "$BUILD/data/vorli.doc" "$WORK/"
write_setup
mkdir -p "$WORK/bbs"
head -c 300000 /dev/urandom > "$WORK/bbs/Arquivo.Zip"

ssh-keygen -q -t ed25519 -N '' -f "$WORK/host_key"
ssh-keygen -q -t ed25519 -N '' -f "$WORK/user_key"
cp "$WORK/user_key.pub" "$WORK/authorized_keys"
PORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
USER_NAME=$(id -un)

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
chmod +x "$WORK/bbs.sh"

cat > "$WORK/sshd_config" <<CFG
Port $PORT
ListenAddress 127.0.0.1
HostKey $WORK/host_key
PidFile $WORK/sshd.pid
AuthorizedKeysFile $WORK/authorized_keys
StrictModes no
UsePAM no
PasswordAuthentication no
KbdInteractiveAuthentication no
PermitRootLogin prohibit-password
ForceCommand $WORK/bbs.sh
AcceptEnv TERM
CFG
cat > "$WORK/ssh_config" <<CFG
Host *
  IdentityFile $WORK/user_key
  IdentitiesOnly yes
  UserKnownHostsFile $WORK/known_hosts
  GlobalKnownHostsFile /dev/null
  StrictHostKeyChecking yes
  LogLevel ERROR
CFG
echo "[127.0.0.1]:$PORT $(cat "$WORK/host_key.pub")" > "$WORK/known_hosts"

# sshd started as root wants its privilege separation directory; the test gives it one in a
# mount namespace of its own rather than making it on the machine.
SSHD=(/usr/sbin/sshd -D -e -f "$WORK/sshd_config")
if [ "$(id -u)" = 0 ] && [ ! -d /run/sshd ]; then
  unshare -m sh -c 'mount -t tmpfs none /run && mkdir /run/sshd && exec "$@"' sshd "${SSHD[@]}" 2>"$WORK/sshd.err" &
else
  "${SSHD[@]}" 2>"$WORK/sshd.err" &
fi
SERVER=$!
trap 'kill $SERVER 2>/dev/null || true; cleanup' EXIT
for i in $(seq 1 100); do
  python3 -c "import socket; socket.create_connection(('127.0.0.1', $PORT), 0.2)" 2>/dev/null && break
  sleep 0.05
done

printf 'com1 = modem\nnumber 5550200 = 127.0.0.1:%s ssh %s\nssh.options = -F %s\n' "$PORT" "$USER_NAME" \
  "$WORK/ssh_config" > "$WORK/vorlink.ini"

start "env -u SSH_AUTH_SOCK '$BUILD/vorlink'"
wait_for "Pressione Enter para continuar"
keys Enter
wait_for "Quiriba BBS"
keys a
wait_for "Nome:"
keys "BBS SSH" Enter "5550200" Enter Enter
wait_for "BBS SSH"
keys Down
sleep 0.2
keys Enter
wait_long "BBS SSH DE TESTE" 20
wait_for "Terminal ansi, janela 24 80"
wait_for "Seu nome:"
keys "Fulano" Enter
wait_for "Ola Fulano"
wait_for "Zmodem - Recebendo"
wait_long "Transferência completada" 60
wait_for "Fim do envio"
cmp "$WORK/bbs/Arquivo.Zip" "$WORK/ARQUIVO.ZIP" || fail "the file received over ssh differs"
BBS_PID=$(cat "$WORK/bbs.pid")
keys M-h
wait_for "Discagem"
for i in $(seq 1 100); do kill -0 "$BBS_PID" 2>/dev/null || break; sleep 0.05; done
kill -0 "$BBS_PID" 2>/dev/null && fail "the BBS's side still runs after the hang-up"
echo PASS
