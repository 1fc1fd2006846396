#!/usr/bin/env bash
# A whole BBS session as a user has it: a local telnet BBS (inetutils telnetd on loopback with
# a script in place of login: an ANSI welcome, a name prompt, sz and rz on keys), the first
# run, the download and upload directories set in the Arquivos menu, a new directory entry
# dialled through the built-in modem, the ANSI screen, typing, the capture log (Alt-L), an
# automatic Zmodem download, Esc during a large one and its resumption (crash recovery), a
# PgUp Zmodem upload (every file byte-compared), Alt-H back to the directory and Alt-X out.
source "$(dirname "$0")/bbs_lib.bash"
mkdir "$WORK/bbs" "$WORK/down" "$WORK/up"
# Files with every byte value (IAC, CR NUL, ZDLE and XON/XOFF included) and random data.
python3 - "$WORK" <<'PY'
import os, random, sys
random.seed(7)
every = bytes(range(256)) * 64
open(os.path.join(sys.argv[1], "bbs", "arquivo.bin"), "wb").write(every + random.randbytes(150000))
open(os.path.join(sys.argv[1], "up", "envio.dat"), "wb").write(random.randbytes(70001) + every)
open(os.path.join(sys.argv[1], "bbs", "grande.bin"), "wb").write(random.randbytes(20 * 1000 * 1000))
PY

# The BBS: one run of this script per call, on the pty telnetd gives it.
cat > "$WORK/bbs.sh" <<'SH'
#!/bin/bash
cd "$(dirname "$0")/bbs" || exit 1
trap 'touch ../hung-up; exit 0' HUP
stty raw -echo 2>/dev/null
printf '\033[2J\033[H\033[1;37;44m  QA BBS  \033[0m\r\n'
printf '\033[5;20H\033[1;33mBem-vindo a BBS de Teste\033[0m'
printf '\033[8;1H\033[32mSeu nome: \033[0m'
name=""
n=0
while IFS= read -r -s -n1 c; do
  [ "$c" = $'\r' ] || [ -z "$c" ] && break
  name+="$c"
  printf '%s' "$c"
done
printf '\r\nOla, %s!\r\n' "$name"
while :; do
  printf '\r\n[D]ownload [U]pload [L]og [P]ronto [Q]uit: '
  IFS= read -r -s -n1 c || exit 0
  case "$c" in
    d) printf 'D\r\n'; sz -q arquivo.bin; printf '\r\nENVIO FIM %s\r\n' "$?" ;;
    g) printf 'G\r\n'; sz -q grande.bin; printf '\r\nGRANDE FIM %s\r\n' "$?" ;;
    u) printf 'U\r\n'; rz -q -y; printf '\r\nRECEBIDO FIM %s\r\n' "$?" ;;
    l) printf '\033[1mLinha para o log\033[0m\r\n' ;;
    p) n=$((n + 1)); printf '\033[2J\033[HPRONTO %s\r\n' "$n" ;;
    q) printf 'Tchau!\r\n'; exit 0 ;;
  esac
done
SH
start_bbs

# First run: the name, the built-in modem found on COM1.
start "'$BUILD/vorlink' 2>vorlink.err"
wait_for "Pressione Enter para continuar"
keys Enter
wait_for "Entre com seu nome:"
keys "Ana Teste" Enter
wait_long "Modem 28800 encontrado na serial 1" 15
wait_for "Velocidade setada para 38400"
keys Enter
wait_for "Quiriba BBS"

# The transfer directories, in Menu Principal -> Configuração -> Arquivos.
choose "Menu Principal"
wait_for "Sair do Vorlink"
choose "Configuração"
wait_for "Arquivos"
choose "Arquivos"
wait_for "Path para Download:"
keys "$WORK/down" Enter
wait_for "Path para Upload:"
keys "$WORK/up" Enter
wait_gone "Path para Upload:"
within "$WAIT" grep -qF "$WORK/down" "$WORK/setup.cin" || fail "the download path was not saved"
choose "Menu Principal"
wait_for "Sair do Vorlink"
choose "Sair do Vorlink"
wait_for "Obrigado por usar o Vorlink!"
wait_for "EXIT=0"

# Second start: no first run; a new entry for the local BBS (its password never shown).
start "'$BUILD/vorlink' 2>vorlink.err"
wait_for "Pressione Enter para continuar"
keys Enter
wait_for "Quiriba BBS"
on_pane "Entre com seu nome" && fail "the first run came again"
keys a
wait_for "Nome:"
keys "BBS QA" Enter
wait_for "Numero:"
keys "5550000" Enter
wait_for "Senha:"
keys "segredo"
wait_for "*******"
on_pane "segredo" && fail "the password is shown"
keys Enter
wait_for "BBS QA"
wait_gone "Senha:"

# Dial it: the BBS's ANSI screen at its positions and in its colours.
choose "BBS QA"
wait_long "Bem-vindo a BBS de Teste" 20
wait_for "Seu nome:"  # the BBS writes it after the welcome; the screen may show the welcome first
expect_row 1 "  QA BBS"
expect_row 5 "                   Bem-vindo a BBS de Teste"
expect_row 8 "Seu nome:"
expect_row 25 "Pressione F1 para HELP"
# Row 1 bright white on blue, row 5 bright yellow, row 8 green.
coloured() {
  local screen
  screen=$(tmux -L "$SOCK" capture-pane -e -p -t e2e)
  sed -n 1p <<<"$screen" | grep -qF $'\e[97m\e[44m  QA BBS' &&
    sed -n 5p <<<"$screen" | grep -qF $'\e[93mBem-vindo' &&
    sed -n 8p <<<"$screen" | grep -qF $'\e[32mSeu nome:'
}
within "$WAIT" coloured ||
  fail "the BBS's colours are not on the screen: $(tmux -L "$SOCK" capture-pane -e -p -t e2e | sed -n '1p;5p;8p' | cat -v)"

# Typing: the BBS echoes; "nome" in its prompt sends nothing on an entry without automatic login.
keys "Ana"
wait_for "Seu nome: Ana"
keys Enter
wait_for "Ola, Ana!"

# Alt-L: a capture log of what is shown from now on.
keys M-l
wait_for "Arquivo:"
keys "captura.txt" Enter
wait_gone "Arquivo:"
keys l
wait_for "Linha para o log"

# The BBS starts sz: the download starts by itself and lands in the download directory.
keys d
# A small file goes by faster than the screen is looked at: the progress window and the name
# in it are checked on the large download below, which Esc stops half-way.
same_file "$WORK/bbs/arquivo.bin" "$WORK/down/ARQUIVO.BIN" 30
wait_long "Transferência completada" 15
# sz's closing "OO" often does not survive telnetd: the BBS's next text must still end the
# receiver's wait for it at once (not after three 20 s waits).
gone_long "Zmodem - Recebendo" 15
keys p
wait_long "PRONTO 1" 15

# Esc stops a large download half-way (the part stays); the next offer resumes it.
keys g
wait_for "GRANDE.BIN"
past_1mb() { [ "$(stat -c %s "$WORK/down/GRANDE.BIN" 2>/dev/null || echo 0)" -gt 1000000 ]; }
wait_until "$WAIT" "GRANDE.BIN never passed 1 MB" past_1mb
keys Escape
wait_long "Erro na transferência : 9902" 30
gone_long "Zmodem - Recebendo" 30
part=$(stat -c %s "$WORK/down/GRANDE.BIN")
[ "$part" -gt 0 ] && [ "$part" -lt 20000000 ] || fail "Esc did not leave a part of the file ($part bytes)"
wait_long "GRANDE FIM" 30  # sz has seen the cancel: a key now goes to the BBS, not to sz
keys p
wait_long "PRONTO 2" 30
keys g
same_file "$WORK/bbs/grande.bin" "$WORK/down/GRANDE.BIN" 60
gone_long "Zmodem - Recebendo" 15
keys p  # the BBS clears the screen: nothing of the transfers is left on it
wait_long "PRONTO 3" 15

# The BBS starts rz; PgUp sends a file from the upload directory with Zmodem.
keys u
wait_for "B0100000023be50"
keys PPage
wait_for "Upload em ZMODEM"
choose "Upload em ZMODEM"
wait_for "Nome:"
keys "envio.dat" Enter
same_file "$WORK/up/envio.dat" "$WORK/bbs/envio.dat" 30
wait_long "RECEBIDO FIM 0" 30
on_pane "≥" && fail "a telnet command byte reached the screen"

# Alt-H hangs up (the BBS sees the line drop) and the directory is back; the log is closed.
keys M-h
wait_for "Discagem"
wait_for "BBS QA"
wait_until "$WAIT" "the BBS did not see the hang-up" test -e "$WORK/hung-up"
within "$WAIT" grep -qF "Linha para o log" "$WORK/captura.txt" || fail "the capture log lacks the text: $(cat -v "$WORK/captura.txt")"
grep -q $'\e' "$WORK/captura.txt" && fail "the capture log holds escape sequences"

keys M-x
wait_for "Obrigado por usar o Vorlink!"
wait_for "EXIT=0"
echo PASS
