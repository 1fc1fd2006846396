#!/usr/bin/env bash
# vorlink as a user gets it from `cmake --install`: installed with DESTDIR into a scratch
# prefix (stripped, so the check value must be stamped after strip) and run from
# unrelated directories with HOME and XDG_DATA_HOME in scratch. The first run makes the
# home 0700 and keeps its files there; F1 and Ctrl-F1 find the help and the manual in the
# installed data, and vorlview finds the manual there too; a second start from elsewhere
# skips the first run; a folder holding its own setup.cin goes on being used;
# VORLINK_HOME wins over the XDG home.
source "$(dirname "$0")/tmux_lib.bash"
source "$(dirname "$0")/far_side_lib.bash"
STAGE="$WORK/stage"
DESTDIR="$STAGE" cmake --install "$BUILD" --prefix /opt/vl --strip > "$WORK/install.log" 2>&1 ||
  { cat "$WORK/install.log"; echo "FAIL: cmake --install"; exit 1; }
BIN="$STAGE/opt/vl/bin"
for f in bin/vorlink bin/vorlview share/vorlink/vl.hlp share/vorlink/vorli.doc \
         share/man/man1/vorlink.1.gz share/man/man1/vorlview.1.gz \
         share/man/pt_BR/man1/vorlink.1.gz share/man/pt_BR/man1/vorlview.1.gz share/doc/vorlink/copyright; do
  [ -e "$STAGE/opt/vl/$f" ] || { echo "FAIL: not installed: $f"; exit 1; }
done
# Moved after installing: the data is found from the program's own place.
mv "$STAGE/opt/vl" "$STAGE/moved"
BIN="$STAGE/moved/bin"

version=$("$BIN/vorlink" --version)
[ "$version" = "vorlink 2.0B" ] || { echo "FAIL: --version printed: $version"; exit 1; }
# A binary changed after its stamp refuses, stripped by hand as a packager would.
cp "$BUILD/vorlink" "$WORK/restripped"
strip "$WORK/restripped"
if "$WORK/restripped" --version > /dev/null 2>&1; then echo "FAIL: a binary stripped after its stamp ran"; exit 1; fi

unset VORLINK_HOME
export HOME="$WORK/home" XDG_DATA_HOME="$WORK/xdg"
mkdir -p "$HOME" "$WORK/elsewhere" "$WORK/other"
VHOME="$XDG_DATA_HOME/vorlink"

# Runs the installed program from a directory.
start_in() { start "cd '$1' && '$BIN/vorlink' ${2:-}"; }
to_main_menu() {
  wait_for "Quiriba BBS"
  main_menu
}

# First run from an unrelated directory.
start_in "$WORK/elsewhere"
wait_for "Pressione Enter para continuar"
keys Enter
wait_for "Entre com seu nome:"
keys "Ana Souza" Enter
wait_for "Modem 28800 encontrado na serial 1"
wait_for "- Pressione Enter para continuar -"
keys Enter
to_main_menu
keys F1
wait_for "MENU PRINCIPAL DO VORLINK"
on_pane "não encontrado" && fail "F1 did not find vl.hlp"
keys Escape
wait_for "Sair do Vorlink"
leave_main_menu
[ "$(stat -c %a "$VHOME")" = 700 ] || fail "the home is not 0700: $(stat -c %a "$VHOME")"
[ -s "$VHOME/setup.cin" ] || fail "setup.cin is not in the home"
[ -e "$VHOME/vorlbook.fon" ] || fail "vorlbook.fon is not in the home"
[ -z "$(ls -A "$WORK/elsewhere")" ] || fail "files left where it started: $(ls -A "$WORK/elsewhere")"

# vorlview finds the installed manual from anywhere too.
start "cd '$WORK/elsewhere' && '$BIN/vorlview' vorli.doc"
wait_for "MANUAL DO USUÁRIO"
keys Escape
wait_for "EXIT=0"

# The second start, from another directory: no first run.
start_in "$WORK/other"
wait_for "Pressione Enter para continuar"
keys Enter
wait_for "Quiriba BBS"
on_pane "Entre com seu nome" && fail "the first run came again"
to_main_menu
leave_main_menu
[ -z "$(ls -A "$WORK/other")" ] || fail "files left in the second directory"

# A folder with its own setup.cin is used as it is.
write_setup
mkdir "$WORK/folder"
mv "$WORK/setup.cin" "$WORK/folder/"
before=$(md5sum < "$VHOME/vorlbook.fon")
start_in "$WORK/folder"
wait_for "Pressione Enter para continuar"
keys Enter
to_main_menu
leave_main_menu
[ -e "$WORK/folder/vorlbook.fon" ] || fail "the folder's own files were not used"
[ "$(md5sum < "$VHOME/vorlbook.fon")" = "$before" ] || fail "the home was touched"

# VORLINK_HOME wins over the XDG home; Ctrl-F1 in the terminal finds the installed manual.
start_far_side <<'PY'
conn = accept()
conn.sendall(b"\r\nBBS DE TESTE\r\n")
srv.close()
while conn.recv(4096):
    pass
PY
export VORLINK_HOME="$WORK/vh"
mkdir -p "$VORLINK_HOME"
write_setup
mv "$WORK/setup.cin" "$VORLINK_HOME/"
printf 'com1 = modem\nnumber 2751234 = 127.0.0.1:%s raw\n' "$(cat "$WORK/port")" > "$VORLINK_HOME/vorlink.ini"
start_in "$WORK/other" /vorli
wait_for "BBS DE TESTE"
keys C-F1
wait_for "MANUAL DO USUÁRIO"
keys Escape
wait_for "BBS DE TESTE"
keys M-h
wait_for "Quiriba BBS"
keys M-x
wait_for "EXIT=0"
[ -e "$VORLINK_HOME/vorlbook.fon" ] || fail "VORLINK_HOME was not used"
[ "$(md5sum < "$VHOME/vorlbook.fon")" = "$before" ] || fail "the XDG home was touched"
[ -z "$(ls -A "$WORK/other")" ] || fail "files left in the starting directory"
echo PASS
