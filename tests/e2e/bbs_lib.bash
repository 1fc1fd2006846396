# Shared by the scripts that call a local BBS: inetutils telnetd on loopback, started by a
# small listener for each call, runs the calling script's $WORK/bbs.sh in place of login on
# the pty it gives it; lrzsz does the far side of the transfers. vorlink reaches it through
# the built-in modem on COM1, number 5550000. Skips the script when a tool is missing.
for tool in tmux python3 cmp sz rz sb rb sx rx; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 0; }
done
[ -x /usr/sbin/telnetd ] || { echo "SKIP: /usr/sbin/telnetd (inetutils-telnetd) is not installed"; exit 0; }
source "$(dirname "${BASH_SOURCE[0]}")/tmux_lib.bash"
source "$(dirname "${BASH_SOURCE[0]}")/far_side_lib.bash"
cp "$BUILD/data/vl.hlp" "$BUILD/data/vorli.doc" "$WORK/"

# Starts the listener for $WORK/bbs.sh and writes vorlink.ini for it.
start_bbs() {
  chmod +x "$WORK/bbs.sh"
  start_far_side <<'PY'
calls = []
def stop(*_):
    for p in calls:
        p.kill()
    sys.exit(0)
signal.signal(signal.SIGTERM, stop)
while True:
    conn = accept(240)
    calls.append(subprocess.Popen(["/usr/sbin/telnetd", "-h", "-E", os.path.join(work, "bbs.sh")],
                                  stdin=conn, stdout=conn, stderr=subprocess.DEVNULL))
    conn.close()
PY
  printf 'com1 = modem\nnumber 5550000 = 127.0.0.1:%s telnet\n' "$FAR_PORT" > "$WORK/vorlink.ini"
}
