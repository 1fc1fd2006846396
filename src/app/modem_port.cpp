/*
 * Finds the modem, opens the serial port for the rest of the program and closes it again. On a
 * first run FirstRunSetup fills the main record with the user's name and with what ProbeModem
 * finds, or hands over to ModemMenu, and then saves it. OpenModemPort turns a record into the port
 * and modem objects held by session::TheOpenPort(), and CloseModemPort undoes that. ProbeModem
 * works on ports of its own and releases each one before it moves on or returns.
 */
#include "app/modem_port.h"

#include <cctype>
#include <memory>
#include <string>

#include "app/exit_program.h"
#include "app/setup_menus.h"
#include "comm/comm_error.h"
#include "comm/tick_timer.h"
#include "comm/uart_chip.h"
#include "platform/console/console.h"
#include "platform/console/cp860.h"
#include "platform/pc/ioport.h"
#include "session/open_port.h"
#include "session/startup_state.h"
#include "ui/screen_utilities.h"
#include "ui/text_window.h"

namespace app {

namespace {
namespace con = platform::console;

void Write(std::string_view text) { con::WriteText(text); }
void WriteLine(std::string_view text) {
  con::WriteText(text);
  con::WriteLineEnd();
}

bool IrqUsable(std::uint16_t irq) { return irq == 2 || irq == 3 || irq == 4 || irq == 5 || irq == 7; }

// Calls Done before destroying the object and leaves the pointer null, so a second call does
// nothing.
void ReleasePort(std::unique_ptr<comm::SerialPort>& port) {
  if (!port) return;
  port->Done();
  port.reset();
}

}  // namespace

// The port must be 1 to 4: it indexes the table as port - 1, without a check.
std::uint16_t ComBase(std::uint16_t port) { return platform::uart::kComBase[port - 1]; }
std::uint16_t ComDefaultIrq(std::uint16_t port) {
  return static_cast<std::uint16_t>(platform::uart::kComIrq[port - 1]);
}

// Tries the ports in order and stops at the first whose modem answers "OK" and then gives a code
// listed in kProductCodes.
void ProbeModem(session::SetupRecord& record) {
  for (std::uint16_t i = 1; i <= 4; ++i) {
    Write("Procurando na serial "_cp);
    Write(std::to_string(i));
    // A carriage return without a line end, so the message for the next port overwrites this one.
    con::WriteChar('\r');
    const std::uint16_t base = ComBase(i);
    // Only a base address that the BIOS lists, in whichever of its four entries, is probed
    // further.
    bool listed = false;
    for (int k = 0; k < 4; ++k)
      if (platform::io::BiosComAddress(k) == base) listed = true;
    if (!listed) continue;
    // Clear what the UART has pending. A chip whose identification never reads 01h (its
    // FIFO left on, or no chip at all) would keep this going for ever: a few rounds do.
    for (int round = 0; round < 16; ++round) {
      platform::io::inb(base + platform::uart::kLsr);
      platform::io::inb(base + platform::uart::kRbr);
      platform::io::inb(base + platform::uart::kMsr);
      platform::io::inb(base + platform::uart::kIir);
      if (platform::io::inb(base + platform::uart::kIir) == platform::uart::kIirNoInterrupt) break;
    }
    comm::DelayMs(500);
    // Compares the whole register: CTS and DSR must be on while ring, carrier and the change bits
    // are off. The MSR read in the loop above has already cleared older change bits, so one set
    // now means a line moved during the pause.
    if (platform::io::inb(base + platform::uart::kMsr) != (platform::uart::kMsrCts | platform::uart::kMsrDsr)) continue;
    // The port object counts from 0, so COM1 is passed as 0.
    std::unique_ptr<comm::SerialPort> port = comm::SerialPort::InitDefault(static_cast<std::uint8_t>(i - 1), 1200);
    if (!port) continue;
    port->PutString("at z");
    comm::DelayMs(125);
    port->PutChar('\r');
    port->WaitForString("OK", static_cast<std::uint16_t>(comm::SecondsToTicks(3)));
    // The outcome of the wait for "OK" is read from CommError; on an error the port is given back
    // before the next one is tried.
    if (CommError != 0) {
      ReleasePort(port);
      continue;
    }
    record.PortNumber = i;
    comm::DelayMs(300);
    port->PutString("at i0");
    comm::DelayMs(125);
    port->PutChar('\r');
    comm::DelayMs(300);
    std::string answer;
    port->GetStringTimed(answer, 16, comm::DelimiterSet{}, static_cast<std::uint16_t>(comm::SecondsToTicks(3)));
    record.PortSpeed = 2400;
    record.ModemModel = 2400;
    // Fewer than 12 characters hold no product code.
    if (answer.size() >= 12) {
      // Takes the 11th and 12th characters of the answer. If they are "96", the record gets port
      // speed 19200 and modem model 9600.
      const std::string code = answer.substr(10, 2);
      for (const ProductCode& p : kProductCodes) {
        if (code == p.Code) {
          record.PortSpeed = p.PortSpeed;
          record.ModemModel = p.ModemModel;
          // The search sets the interrupt line only here, from the port's default.
          record.PortIrq = ComDefaultIrq(i);
          ReleasePort(port);
          return;
        }
      }
    }
    ReleasePort(port);
  }
  record.PortNumber = 0;
}

// Runs in three stages: refuse to go on under a multitasker, ask for the name until one is given,
// then search until a modem is found or the user chooses to leave or to set up by hand.
void FirstRunSetup() {
  session::SetupRecord& setup = session::MainSetup();
  ui::ClearDesktop();
  if (session::UnderDesqview || session::UnderWindows) {
    const std::string name = session::UnderDesqview ? "Desqview" : "Windows";
    ui::OpenTextWindow(2, 79, 10, 20, "AVISO");
    con::WriteLineEnd();
    WriteLine("Você está rodando o Vorlink pela primeira vez sob uma janela"_cp);
    WriteLine(std::string("do ") + name + std::string(". Para o reconhecimento do modem ser feito é necessário"_cp));
    WriteLine(std::string("que você rode o Vorlink pela primeira vez fora do "_cp) + name + ".");
    WriteLine(std::string("Depois disso você poderá rodar sob "_cp) + name + ".");
    ui::WaitKeyOrClick();
    // Does not return, so under a multitasker nothing is saved and the next start can do the
    // search.
    ExitProgram();
  }
  session::SetDefaults(setup);
  for (bool first = true;; first = false) {
    ui::OpenTextWindow(20, 60, 12, 18, "");
    ui::ShowCursor();
    // From the second round on, the bell tells that an empty name was refused.
    if (!first) con::WriteChar(0x07);
    WriteLine("Entre com seu nome:");
    setup.UserName = ui::EditLine("", 30);
    if (!setup.UserName.empty()) break;
  }
  ui::HideCursor();
  for (;;) {
    ui::ClearDesktop();
    ui::OpenTextWindow(9, 70, 10, 20, "");
    WriteLine("Procurando por modem...");
    comm::DelayMs(300);
    ProbeModem(setup);
    if (setup.PortNumber != 0) {
      con::WriteLineEnd();
      WriteLine("Modem " + std::to_string(setup.ModemModel) + " encontrado na serial " +
                std::to_string(setup.PortNumber));
      WriteLine("Velocidade setada para " + std::to_string(setup.PortSpeed));
      // A 2400 model gets XON/XOFF (1); other models, such as 14400, get RTS/CTS (2), as
      // OpenModemPort reads these values.
      setup.FlowControl = setup.ModemModel == 2400 ? 1 : 2;
      con::WriteLineEnd();
      WriteLine("- Pressione Enter para continuar -");
      ui::WaitKeyOrClick();
      session::SaveSetupFirstRun();
      break;
    }
    con::ClearWindow();
    setup.FlowControl = 1;
    WriteLine("Modem não encontrado."_cp);
    WriteLine("Se seu modem e' externo, verifique se ele está ligado"_cp);
    WriteLine("\r\n(S)air,(R)epetir teste ou conf. (M)anual? (S/R/M) ? ");
    // Either case is accepted; a key other than S or M goes round the loop and searches again.
    const auto key = static_cast<char>(std::toupper(ui::ReadKeyCode()));
    comm::DelayMs(800);
    if (key == 'S') ExitProgram();
    if (key == 'M') {
      session::SetDefaults(setup);
      ModemMenu(true);
      break;
    }
  }
  // Both ways out of the loop, modem found and manual setup, come through this save.
  session::SaveSetup();
}

// Checks the record, hands the port its address and interrupt, opens it, then sets FIFO, flow
// control and modem in turn. A bad port number ends the attempt, while a bad interrupt line or
// flow control is reported and replaced by a usable choice.
void OpenModemPort(const session::SetupRecord& record) {
  session::TheOpenPort().Port.reset();
  session::TheOpenPort().Modem.reset();
  session::Has16550A = false;
  session::TheOpenPort().Setup = record;
  const session::SetupRecord& r = session::TheOpenPort().Setup;
  if (r.PortNumber == 0) return;  // no port: the caller ends the program
  if (r.PortNumber > 4) {
    WriteLine("Serial " + std::to_string(r.PortNumber) + std::string(" inválida no setup.cin"_cp));
    return;
  }
  const std::uint16_t n = r.PortNumber;
  std::uint16_t irq = r.PortIrq;
  if (!IrqUsable(irq)) {
    WriteLine("IRQ " + std::to_string(irq) + std::string(" inválida no setup.cin; usando IRQ "_cp) +
              std::to_string(ComDefaultIrq(n)));
    // Only the local value is replaced; the stored record keeps its number.
    irq = ComDefaultIrq(n);
  }
  const auto com = static_cast<std::uint8_t>(n - 1);
  // Must come before InitDefault, which is told only the port and the speed. IRQ 4, for example,
  // goes in with vector 0Ch.
  comm::SetPortResources(com, ComBase(n), static_cast<std::uint8_t>(irq & 0xFF), IrqVectorOf(irq));
  session::TheOpenPort().Port = comm::SerialPort::InitDefault(com, r.PortSpeed);
  if (!session::TheOpenPort().Port) {
    WriteLine("Problema " + std::to_string(CommError) + " abrindo a serial");
    CloseModemPort();
    return;
  }
  session::TheOpenPort().Modem = modem::Modem::Init(session::TheOpenPort().Port.get());
  session::Has16550A = comm::DetectUartType(session::TheOpenPort().Port->BaseAddress(), false) == comm::kUart16550A;
  // The FIFO is switched on only for a chip detected as a 16550A.
  if (session::Has16550A) comm::SetFifo(session::TheOpenPort().Port->BaseAddress(), true, 8);
  switch (r.FlowControl) {
    case 1: session::TheOpenPort().Port->EnableXonXoff(2000, 1500); break;
    case 2:
      session::TheOpenPort().Port->EnableHardwareFlow(1800, 200, comm::kHwRxRts | comm::kHwTxCts);
      session::TheOpenPort().Port->SetDtr(true);
      break;
    case 0:  // what a record set up by hand ("/MANUAL") holds: no flow control, as 3
    case 3: break;
    default:
      WriteLine("Controle de fluxo " + std::to_string(r.FlowControl) +
                std::string(" inválido no setup.cin; sem controle"_cp));
      break;
  }
  comm::DelayMs(300);
  // The carriage return ends the command line for the modem.
  session::TheOpenPort().Port->PutString(r.InitString.str() + "\r");
  comm::DelayMs(100);
}

// The FIFO goes off first, while the port object can still give its base address. The modem goes
// before the port, whose pointer it was given. With nothing open, just the flag is cleared, so
// calling this twice does no harm.
void CloseModemPort() {
  if (session::TheOpenPort().Port) comm::SetFifo(session::TheOpenPort().Port->BaseAddress(), false);
  if (session::TheOpenPort().Modem) {
    session::TheOpenPort().Modem->Done();
    session::TheOpenPort().Modem.reset();
  }
  ReleasePort(session::TheOpenPort().Port);
  session::Has16550A = false;
}

}  // namespace app
