# An sshd of the test's own for the scripts that call an SSH BBS: a free loopback port, its
# own host key, client key, authorized keys and known_hosts in $WORK, and every login running
# $WORK/bbs.sh as a forced command. Nothing of the machine's is read or changed: the client
# reads only $WORK/ssh_config (through ssh.options -F) and no agent.
for tool in ssh ssh-keygen; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 0; }
done
[ -x /usr/sbin/sshd ] || { echo "SKIP: /usr/sbin/sshd (openssh-server) is not installed"; exit 0; }

# Starts sshd for $WORK/bbs.sh; sets PORT, USER_NAME and SERVER and writes vorlink.ini with
# number 5550200 for it. With "ask" the host key is not known yet, and ssh asks about it.
start_sshd() {
  local check=${1:-yes}
  chmod +x "$WORK/bbs.sh"
  ssh-keygen -q -t ed25519 -N '' -f "$WORK/host_key"
  ssh-keygen -q -t ed25519 -N '' -f "$WORK/user_key"
  cp "$WORK/user_key.pub" "$WORK/authorized_keys"
  PORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  USER_NAME=$(id -un)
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
CFG
  cat > "$WORK/ssh_config" <<CFG
Host *
  IdentityFile $WORK/user_key
  IdentitiesOnly yes
  UserKnownHostsFile $WORK/known_hosts
  GlobalKnownHostsFile /dev/null
  StrictHostKeyChecking $check
  LogLevel ERROR
CFG
  if [ "$check" = ask ]; then
    : > "$WORK/known_hosts"
  else
    echo "[127.0.0.1]:$PORT $(cat "$WORK/host_key.pub")" > "$WORK/known_hosts"
  fi
  # sshd started as root wants its privilege separation directory; it gets one in a mount
  # namespace of its own rather than on the machine.
  local sshd=(/usr/sbin/sshd -D -e -f "$WORK/sshd_config")
  if [ "$(id -u)" = 0 ] && [ ! -d /run/sshd ]; then
    unshare -m true 2>/dev/null || { echo "SKIP: no /run/sshd and no mount namespace to make one in"; exit 0; }
    unshare -m sh -c 'mount -t tmpfs none /run && mkdir /run/sshd && exec "$@"' sshd "${sshd[@]}" \
      2>"$WORK/sshd.err" &
  else
    "${sshd[@]}" 2>"$WORK/sshd.err" &
  fi
  SERVER=$!
  SERVERS+=("$SERVER")
  wait_until "$WAIT" "sshd does not listen on port $PORT" \
    python3 -c "import socket; socket.create_connection(('127.0.0.1', $PORT), 0.2)" 2>/dev/null
  printf 'com1 = modem\nnumber 5550200 = 127.0.0.1:%s ssh %s\nssh.options = -F %s\n' "$PORT" "$USER_NAME" \
    "$WORK/ssh_config" > "$WORK/vorlink.ini"
}
