/*
 * Runs the dialling directory as one loop: a key, a mouse move or click, or a pending automatic
 * dial becomes a single key code, which then acts on the highlighted line. Line numbers are slot
 * numbers of the shared Book(), so EntryCount + 1 is the terminal and EntryCount + 2 the way out.
 * Dialling, forms and help cover the screen, so the loop draws the directory again after them. The
 * book must be loaded first, since its fixed lines are drawn from slots too.
 */
#include "dial/directory_screen.h"

#include <string>

#include "dial/address_entry.h"
#include "dial/dialer.h"
#include "dial/phone_book.h"
#include "platform/console/console.h"
#include "platform/console/cp860.h"
#include "platform/dos/host_clock.h"
#include "session/program_exit.h"
#include "session/setup_record.h"
#include "session/startup_state.h"
#include "term/terminal_actions.h"
#include "ui/screen_utilities.h"
#include "ui/text_window.h"
#include "viewer/text_viewer.h"

namespace dial {

namespace con = platform::console;

namespace {

constexpr std::uint8_t kEnter = 13;
constexpr int kNumberOffset = 23;  // the number starts this many columns right of the line
// Wide enough for the number column: the number starts 23 columns in and takes up to 15
// characters, which makes 38.
constexpr int kHighlightWidth = 49;

// Takes the cursor position before writing, so that the numbers line up whatever the name's
// length: from column 1 the number goes to column 24.
void WriteSlotLine(int i) {
  const PhoneEntry& e = Book().Slot(i);
  int x = con::WhereX();
  int y = con::WhereY();
  con::WriteChar(' ');
  con::WriteText(e.EntryName.view());
  con::GotoXY(x + kNumberOffset, y);
  con::WriteText(e.EntryNumber.view());
  con::WriteLineEnd();
}

// Slot i stands on row i + 1 because Draw leaves the first row blank. The blanks paint the bar to
// its full width, then the text goes over them in the same colours; with on false the same steps
// take the bar away.
void Highlight(int i, bool on) {
  con::GotoXY(1, i + 1);
  con::SetBackground(on ? ui::kGreen : ui::kLightGrey);
  con::SetForeground(ui::kBlack);
  con::WriteText(std::string(kHighlightWidth, ' '));
  con::GotoXY(1, i + 1);
  WriteSlotLine(i);
}

void Draw(int current) {
  ui::ClearDesktop();
  ui::ShowStatusLine("Pressione F1 para ajuda");
  ui::OpenTextWindow(10, 68, 2, Book().EntryCount + 9, "Discagem");
  con::ClearWindow();
  con::WriteLineEnd();
  for (int i = 1; i <= Book().EntryCount + 2; ++i) WriteSlotLine(i);
  Highlight(current, true);
  ui::HideCursor();
}

void HelpWindow() {
  ui::SaveScreen();
  ui::ClearDesktop();
  ui::OpenTextWindow(10, 70, 4, 19, "VL Help - Discagem");
  ui::WriteHighlighted("\r\n@Ctrl-F1@ para ler manual\r\n");
  ui::WriteHighlighted("Use as @setas@ de direção para mudar sua seleção\r\n"_cp);
  ui::WriteHighlighted("Use @ENTER@ para discar para o telefone corrente\r\n");
  ui::WriteHighlighted("Pressione @A@ para adicionar uma BBS\r\n");
  ui::WriteHighlighted("Pressione @D@ para apagar a BBS corrente\r\n");
  ui::WriteHighlighted("Pressione @E@ para editar a BBS corrente\r\n");
  ui::WriteHighlighted("\r\nDurante a @DISCAGEM@:\r\n");
  ui::WriteHighlighted("Pressione @T@ para mais tempo\r\n");
  ui::WriteHighlighted("Pressione @ESPAÇO@ para rediscar imediatamente\r\n"_cp);
  ui::WriteHighlighted("Pressione @ESC@ para sair do menu\r\n");
  ui::ReadKeyCode();
  ui::RestoreScreen();
}

void DirectoryFull() {
  ui::ClearDesktop();
  ui::OpenTextWindow(10, 70, 10, 16, "Aviso");
  con::WriteLineEnd();
  con::WriteText(" O número máximo de BBSs da discagem"_cp);
  con::WriteLineEnd();
  con::WriteText(" (15) já foi atingido."_cp);
  ui::ReadKeyCode();
}

void ViewManual() {
  if (term::Actions().ViewFile)
    term::Actions().ViewFile("vorli.doc");
  else
    viewer::ViewFile("vorli.doc");
}

// The long-distance question after the home entry's form: it picks the home number's form
// and is kept in the configuration.
void AskLongDistance() {
  session::SetupRecord& setup = session::MainSetup();
  con::WriteLineEnd();
  con::WriteLineEnd();
  con::WriteText("Discando de fora de SP?(S/N)");
  // The present setting is the default answer; anything but S or s, an empty answer included,
  // means no.
  std::string answer = ui::EditLine(setup.LongDistance ? "S" : "N", 1);
  setup.LongDistance = !answer.empty() && (answer[0] == 's' || answer[0] == 'S') ? 1 : 0;
  // Replaces whatever the form stored for the home number. The book is not saved again here:
  // LoadPhoneBook sets this number from its argument, not from the file.
  Book().Slot(1).EntryNumber.assign(setup.LongDistance ? kHomeNumberLongDistance : kHomeNumberLocal);
  session::SaveSetup();
}

}  // namespace

void EditEntry(int slot) {
  PhoneEntry& e = Book().Slot(slot);
  ui::ClearDesktop();
  ui::OpenTextWindow(10, 70, 9, 19, "");
  con::WriteText("Nome:  ");
  e.EntryName.assign(ui::EditLine(e.EntryName.view(), 25));
  con::WriteLineEnd();
  con::WriteChar('\n');
  con::WriteText("Numero:");
  // A number, or an address: one longer than the file keeps gets a short number of its own.
  const std::string old_number = e.EntryNumber.str();
  // The form shows the address behind a generated number, so accepting it unchanged hands
  // StoreNumber the same address again. The home entry keeps to 15 characters and bypasses
  // StoreNumber.
  const std::string typed = ui::EditLine(NumberForForm(old_number), slot == 1 ? 15 : kNumberFieldWidth);
  e.EntryNumber.assign(slot == 1 ? typed : StoreNumber(typed, old_number, e.EntryName.view(), slot));
  con::WriteLineEnd();
  con::WriteChar('\n');
  con::WriteText("Senha: ");
  e.EntryPassword.assign(ui::EditLine(e.EntryPassword.view(), 12, /*masked=*/true));
  SavePhoneBook();
}

void DirectoryScreen() {
  int current = 1;
  Draw(current);
  ui::MouseStartTracking();
  std::uint8_t key = 0;
  do {
    PhoneBook& book = Book();
    int last = book.EntryCount + 2;
    key = 0;
    if (con::KeyPressed()) key = ui::UpperCaseKey(con::ReadKey());
    if (ui::MouseState.MousePresent) {
      int motion = ui::MouseVerticalMotion();
      // Mouse movement stops at the first and last lines, while the keys wrap round.
      if (motion == 1 && current > 1) key = 'H';
      if (motion == -1 && current < last) key = 'P';
    }
    ui::MousePollClick();
    if (ui::MouseState.MouseClicked) {
      platform::SleepMs(100);
      ui::MouseState.MouseClicked = 0;
      key = kEnter;
    }
    // The flag is cleared before dialling, or the directory would dial again on return. On the
    // first pass current is 1, the home entry.
    if (session::AutoDialHome) {
      key = kEnter;
      session::AutoDialHome = false;
    }
    // 'H', 'P', ';' and '^' are the PC scan codes of up, down, F1 and Ctrl-F1 read as characters,
    // so a new letter command cannot use H or P.
    switch (key) {
      case 'P':
        Highlight(current, false);
        // With three entries last is 5, so down from 5 goes to 1.
        current = current < last ? current + 1 : 1;
        Highlight(current, true);
        break;
      case 'H':
        Highlight(current, false);
        current = current > 1 ? current - 1 : last;
        Highlight(current, true);
        break;
      case kEnter:
        if (current <= book.EntryCount) {
          DialEntry(current);
          Draw(current);
        } else if (current == book.EntryCount + 1) {
          // The fixed line's slot has an empty password, and as it is not slot 1 it gets no
          // automatic login.
          StartSession(current);
          Draw(current);
        }
        break;
      case ';':
        HelpWindow();
        Draw(current);
        break;
      case '-': session::ExitProgram();
      case 'A':
        if (book.AddSlot()) {
          ui::ShowCursor();
          // AddSlot has already raised EntryCount, so this is the new slot.
          EditEntry(book.EntryCount);
          current = 1;
        } else {
          DirectoryFull();
        }
        Draw(current);
        break;
      case 'E':
        if (current <= book.EntryCount) {
          ui::ShowCursor();
          if (current == 1) {
            // The home entry's name and number are built in: the form goes straight to
            // the password.
            ui::PushKey(kEnter);
            ui::PushKey(kEnter);
          }
          EditEntry(current);
          if (current == 1) AskLongDistance();
          Draw(current);
        }
        break;
      case 'D':
        if (current > 1 && current < book.EntryCount + 1) {
          // Must come before DeleteSlot, after which this slot holds the line that followed it.
          ForgetNumber(book.Slot(current).EntryNumber.view());
          book.DeleteSlot(current);
          SavePhoneBook();
          --current;
          Draw(current);
        }
        break;
      case '^':
        ViewManual();
        Draw(current);
        break;
      default: break;
    }
  } while (!(current == Book().EntryCount + 2 && key == kEnter));
}

}  // namespace dial
