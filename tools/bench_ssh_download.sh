#!/usr/bin/env bash
# Figures for an automatic Zmodem download over an SSH call: vorlink dials a loopback sshd of
# its own (the end-to-end tests' set-up) through the built-in modem and receives a file of
# random data from sz, against rz receiving the same file from the same server over ssh
# (both with a remote pty, as a BBS login has). Prints both rates and their ratio.
#   bash tools/bench_ssh_download.sh BUILD_DIR [MEGABYTES]
set -euo pipefail
MB=${2:-100}
E2E="$(cd "$(dirname "$0")/../tests/e2e" && pwd)"
source "$E2E/tmux_lib.bash"
source "$E2E/sshd_lib.bash"
for tool in sz rz socat; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 0; }
done
cp "$BUILD/data/vl.hlp" "$BUILD/data/vorli.doc" "$WORK/"
write_setup
mkdir -p "$WORK/bbs" "$WORK/rz"
head -c $((MB * 1000 * 1000)) /dev/urandom > "$WORK/bbs/big.bin"
cat > "$WORK/bbs.sh" <<BBS
#!/bin/sh
cd "$WORK/bbs" && sz -q big.bin
printf '\r\nFim do envio\r\n'
exec sleep 600
BBS
start_sshd
now() { date +%s.%N; }
rate() { python3 -c "import sys; print(f'{$MB / ($2 - $1):.1f}')"; }

# rz over ssh.
t0=$(now)
(cd "$WORK/rz" && timeout 600 socat EXEC:'rz -q -y' \
  EXEC:"ssh -F $WORK/ssh_config -tt -e none -p $PORT -l $USER_NAME 127.0.0.1" >/dev/null 2>&1 || true)
t1=$(now)
cmp -s "$WORK/bbs/big.bin" "$WORK/rz/big.bin" || fail "rz's copy differs"
RZ=$(rate "$t0" "$t1")

# vorlink through the built-in modem.
open_directory "env -u SSH_AUTH_SOCK "
add_entry "BBS SSH" 5550200
choose "BBS SSH"
wait_for "Discando para"
t2=$(python3 -c "print($(now) + 1.0)")  # the dialler waits a second before it dials
wait_long "Transferência completada" 900
t3=$(now)
cmp -s "$WORK/bbs/big.bin" "$WORK/downloads/BIG.BIN" || fail "vorlink's copy differs"
VL=$(rate "$t2" "$t3")
echo "ssh download of $MB MB: vorlink $VL MB/s, rz over ssh $RZ MB/s, ratio $(python3 -c "print(f'{$VL / $RZ:.2f}')")"
