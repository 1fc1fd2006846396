#!/usr/bin/env bash
# The Debian package: cpack builds vorlink_<version>_<arch>.deb with the expected files
# and dependencies found by dpkg-shlibdeps; lintian finds no error; installed with dpkg
# into a throw-away root, the packaged (stripped, then stamped) program starts there.
source "$(dirname "$0")/tmux_lib.bash"
for tool in cpack dpkg-deb dpkg-shlibdeps lintian; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 0; }
done
cpack -G DEB --config "$BUILD/CPackConfig.cmake" -B "$WORK/pkg" > "$WORK/cpack.log" 2>&1 ||
  { cat "$WORK/cpack.log"; echo "FAIL: cpack"; exit 1; }
DEB="$WORK/pkg/vorlink_2.0B_$(dpkg --print-architecture).deb"
[ -f "$DEB" ] || { ls "$WORK/pkg"; echo "FAIL: no $DEB"; exit 1; }

files=$(dpkg-deb -c "$DEB" | awk '$1 !~ /^d/ {print $6}' | sort)
expected=$(sort <<'EOF'
./usr/bin/vorlink
./usr/bin/vorlview
./usr/share/doc/vorlink/changelog.gz
./usr/share/doc/vorlink/copyright
./usr/share/man/man1/vorlink.1.gz
./usr/share/man/man1/vorlview.1.gz
./usr/share/man/pt_BR/man1/vorlink.1.gz
./usr/share/man/pt_BR/man1/vorlview.1.gz
./usr/share/vorlink/vl.hlp
./usr/share/vorlink/vorli.doc
EOF
)
[ "$files" = "$expected" ] || { echo "FAIL: the package holds:"; echo "$files"; exit 1; }
depends=$(dpkg-deb -f "$DEB" Depends)
for lib in libc6 libtinfo6 libstdc++6; do
  echo "$depends" | grep -q "$lib" || { echo "FAIL: Depends lacks $lib: $depends"; exit 1; }
done
[ -n "$(dpkg-deb -f "$DEB" Description)" ] || { echo "FAIL: no description"; exit 1; }

# Errors fail; warnings are shown.
lintian --fail-on error "$DEB" > "$WORK/lintian.log" 2>&1 || { cat "$WORK/lintian.log"; echo "FAIL: lintian"; exit 1; }
grep '^[EW]:' "$WORK/lintian.log" || true

ROOT="$WORK/root"
mkdir -p "$ROOT/var/lib/dpkg/updates" "$ROOT/var/lib/dpkg/info"
touch "$ROOT/var/lib/dpkg/status"
dpkg --root="$ROOT" --force-depends --force-not-root -i "$DEB" > "$WORK/dpkg.log" 2>&1 ||
  { cat "$WORK/dpkg.log"; echo "FAIL: dpkg -i"; exit 1; }
version=$("$ROOT/usr/bin/vorlink" --version)
[ "$version" = "vorlink 2.0B" ] || { echo "FAIL: --version printed: $version"; exit 1; }

export VORLINK_HOME="$WORK/home"
start "'$ROOT/usr/bin/vorlink'"
wait_for "Pressione Enter para continuar"
keys Enter
wait_for "Entre com seu nome:"
stop
[ "$(stat -c %a "$VORLINK_HOME")" = 700 ] || { echo "FAIL: the home is not 0700"; exit 1; }
echo PASS
