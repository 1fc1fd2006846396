/*
 * Drives a modem on a serial port from loaded tables: a command code is looked up and sent as
 * text, and the answer is read, matched to a type and turned into a result code. LoadTable must
 * come first, as without tables commands end in NotProvided and answers in type 99. The steps
 * share CommError and stop when it is not 0. CommandFlags carries a command's terminator and wait
 * choice from the lookup to the sending and reading.
 */
#include "modem/modem.h"

#include <algorithm>
#include <cctype>

#include "comm/comm_error.h"
#include "comm/tick_timer.h"

namespace modem {
namespace {

using comm::Warning;

// Cuts control characters as well as blanks, so CR and LF go too. The unsigned cast keeps
// characters above 0x7F from counting as negative and being cut.
std::string Trim(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= 0x20) ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= 0x20) --e;
  return std::string(s.substr(b, e - b));
}

std::string Upper(std::string_view s) {
  std::string u(s);
  for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

// A decimal number of at most 9 digits (so that it fits), else nothing.
bool Decimal(const std::string& s, std::int32_t& v) {
  // The digit check must come before stoi, which throws on text without digits and accepts signs
  // and trailing letters. On failure v is left as it was.
  if (s.empty() || s.size() > 9 || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  v = std::stoi(s);
  return true;
}

}  // namespace

// The mask drops bit 0, which GetResponse reads as error correction: 0x81 becomes 128, which is
// 9600. Just one speed bit may be set; none or a mixture gives 0.
std::int32_t SpeedFromBits(std::uint16_t bits) {
  switch (bits & 0x3FE) {
    case 4: return 600;
    case 8: return 1200;
    case 16: return 2400;
    case 32: return 4800;
    case 64: return 7200;
    case 128: return 9600;
    case 256: return 12000;
    case 512: return 14400;
    default: return 0;
  }
}

// Reads what stands between CONNECT and the first end character. With '/' as speed_end, "CONNECT
// 2400/ARQ" gives 2400; a bare CONNECT, or one followed by words, gives 0.
std::int32_t ConnectSpeedOf(std::string_view line, std::uint8_t response_end, std::uint8_t speed_end) {
  const std::string u = Upper(line);
  const auto at = u.find("CONNECT");
  if (at == std::string::npos) return 0;
  std::string digits;
  for (std::size_t i = at + 7; i < u.size(); ++i) {
    const auto c = static_cast<std::uint8_t>(u[i]);
    if (c == response_end || c == speed_end) break;
    digits.push_back(u[i]);
  }
  std::int32_t v = 0;
  return Decimal(Trim(digits), v) ? v : 0;
}

// Types without a case, such as 5 and the 99 that stands for no match, count as an unknown
// response.
std::uint16_t ResponseCode(int type) {
  switch (type) {
    case 0: return 0;
    case 1: return comm::kErrModemConnect;
    case 2: return comm::kErrModemRing;
    case 3: return comm::kErrModemNoCarrier;
    case 4: return comm::kErrModemError;
    case 6: return comm::kErrModemNoDialtone;
    case 7: return comm::kErrModemBusy;
    case 8: return comm::kErrModemNoAnswer;
    default: return comm::kErrModemResponse;
  }
}

std::unique_ptr<Modem> Modem::Init(comm::SerialPort* port) { return std::make_unique<Modem>(port); }

Modem::Modem(comm::SerialPort* port) : Port(port) { CommError = 0; }

// Takes one table flag per call: the comparisons are by equality, so a combination of flags would
// store nothing.
void Modem::LoadTable(std::uint16_t which, std::vector<std::uint8_t> table) {
  if (which == kCommandTableLoaded) CommandTable = std::move(table);
  if (which == kResponseTableLoaded) ResponseTable = std::move(table);
  if (which == kNumericTableLoaded) NumericTable = std::move(table);
  TablesLoaded |= which;
}

void Modem::Done() {
  for (auto* t : {&CommandTable, &ResponseTable, &NumericTable}) {
    t->clear();
    t->shrink_to_fit();
  }
  TablesLoaded = 0;
}

void Modem::NotProvided() { Port->GotError(Warning(comm::kErrModemCommand)); }

bool Modem::FindCommand(std::uint8_t code, std::string& text, std::uint16_t& flags) const {
  if (!(TablesLoaded & kCommandTableLoaded)) return false;
  const auto& t = CommandTable;
  // length L, flags, text (L - 2 bytes), code; a length of 0 (or the end of the buffer) ends it.
  for (std::size_t i = 0; i < t.size() && t[i] != 0;) {
    const std::size_t len = t[i];
    if (len < 2 || i + len + 1 > t.size()) return false;  // a damaged table ends the walk
    // The code is the entry's last byte. For the one-letter text "H" the length is 3: flags at i +
    // 1, the letter at i + 2, the code at i + 3, and the next entry at i + 4.
    if (t[i + len] == code) {
      flags = t[i + 1];
      text.assign(reinterpret_cast<const char*>(&t[i + 2]), len - 2);
      return true;
    }
    i += len + 1;
  }
  return false;
}

// The longest table text found anywhere in the line wins, so "CONNECT 2400" beats "CONNECT"
// whatever their order; between equal lengths the first stays. The line is put in capitals but the
// table is not, so its texts must be in capitals to match.
int Modem::VerbalType(std::string_view line) const {
  if (!(TablesLoaded & kResponseTableLoaded)) return 99;
  const std::string u = Upper(line);
  const auto& t = ResponseTable;
  int type = 99;
  std::size_t best = 0;
  // length L, text (L - 1 bytes), type.
  for (std::size_t i = 0; i < t.size() && t[i] != 0;) {
    const std::size_t len = t[i];
    if (i + len + 1 > t.size()) break;
    const std::string text(reinterpret_cast<const char*>(&t[i + 1]), len - 1);
    if (!text.empty() && u.find(text) != std::string::npos && text.size() > best) {
      best = text.size();
      type = t[i + len];
      if (text.size() == u.size()) break;
    }
    i += len + 1;
  }
  return type;
}

int Modem::NumericType(int number, std::uint16_t& speed_bits) const {
  speed_bits = 0;
  if (!(TablesLoaded & kNumericTableLoaded)) return 99;
  const auto& t = NumericTable;
  for (std::size_t i = 0; i + 4 <= t.size(); i += 4) {
    // A number of 0 ends the table except in the first record, so an answer of 0 has to be listed
    // first. Records are number, high and low speed byte, type: 5, 0, 8, 1 makes answer 5 a
    // connection at 1200.
    if (i > 0 && t[i] == 0) break;
    if (t[i] == number) {
      speed_bits = static_cast<std::uint16_t>(t[i + 1] << 8 | t[i + 2]);
      return t[i + 3];
    }
  }
  return 99;
}

void Modem::HangUp(int number, bool drop_dtr) {
  CommError = 0;
  if (drop_dtr) {
    Port->SetDtr(false);
    comm::DelayTicks(kHangUpDtrTicks);
    Port->SetDtr(true);
  } else {
    const bool keep = WaitForResponse;
    WaitForResponse = false;
    std::uint16_t flags = 0;
    if (!FindCommand(kCmdEscape, Command, flags)) {
      NotProvided();
    } else {
      // Hayes-type modems take the escape as a command only with silence before and after it.
      comm::DelayTicks(kEscapePauseTicks);
      SendString(Command);
      comm::DelayTicks(kEscapePauseTicks);
      Port->WaitForString(Command, PreSendWait);
      GetResponse(PreSendWait);
    }
    // Put back before SendCommand, which relies on it to decide whether to wait for the hang-up's
    // answer.
    WaitForResponse = keep;
    SendCommand(kCmdHangUp, number);
  }
  ConnectSpeed = 0;
}

void Modem::SendCommand(std::uint8_t code, int number) {
  std::string text;
  std::uint16_t flags = 0;
  if (!FindCommand(code, text, flags)) {
    NotProvided();
    return;
  }
  Command = text;
  CommandFlags = flags;
  if (flags & kFlagPrefix) Command = Prefix + Command;
  // A negative number means none, while 0 is sent: prefix "AT", text "H" and number 0 make "ATH0".
  if (number >= 0) Command += std::to_string(number);
  if (Command.size() > 255) Command.resize(255);
  SendAndWait(Command);
}

void Modem::SendAndWait(const std::string& s) {
  // Drops old input, so that a late answer to an earlier command is not taken for this one's.
  Port->FlushInBuffer();
  SendString(s);
  if (CommError != 0) return;
  if (WaitForResponse) GetResponse((CommandFlags & kFlagLongWait) ? LongWait : ShortWait);
  // The flags hold for one command. They are cleared last because SendString needs the terminator
  // flag and the line above the wait flag.
  CommandFlags = 0;
}

void Modem::SendString(std::string s) {
  CommError = 0;
  if (PreSendWait != 0) {
    comm::TickTimer t;
    comm::StartTimer(t, PreSendWait);
    // The empty body is intended: the call itself watches for the timeout and the abort.
    while (!Port->TimedOutOrAborted(t)) {
    }
    if (comm::IsCode(CommError, comm::kErrAborted)) {
      Port->GotError(Warning(comm::kErrAborted));
      return;
    }
    CommError = 0;  // the pause running out is the normal end
  }
  if ((CommandFlags & kFlagTerminator) && (s.empty() || static_cast<std::uint8_t>(s.back()) != Terminator) &&
      s.size() < 255)
    s.push_back(static_cast<char>(Terminator));
  for (char c : s) {
    comm::DelayMs(kCharPauseMs);
    Port->PutChar(static_cast<std::uint8_t>(c));
    if (CommError != 0) return;
  }
}

// Sends the number without waiting for the answer, so the caller has to fetch it with GetResponse.
// Prefix "AT", text "D" and modifier "T" make "ATDT" before the number, of which the first 20
// characters are used.
void Modem::Dial(std::string_view number) {
  CommError = 0;
  number = number.substr(0, 20);
  std::uint16_t flags = 0;
  if (!FindCommand(kCmdDial, Command, flags)) {
    NotProvided();
    return;
  }
  CommandFlags = flags;
  if (flags & kFlagPrefix) Command = Prefix + Command;
  Command += DialModifier;
  Command += number;
  SendString(Command);
  if (comm::IsCode(CommError, comm::kErrAborted)) {
    // Any character cancels a call in progress.
    Port->PutString(Prefix + std::string(1, static_cast<char>(Terminator)));
    // Set again so that the caller sees the abort, whatever PutString left in CommError.
    CommError = Warning(comm::kErrAborted);
  }
}

void Modem::ReservedWithValue(int) { NotProvided(); }
void Modem::ReservedWithPair(int, int) { NotProvided(); }
void Modem::ReservedWithNothing() { NotProvided(); }

void Modem::SetMode(int mode) { SendCommand(mode == 0 ? 23 : mode == 1 ? 24 : mode == 2 ? 25 : 0, -1); }
void Modem::SetSwitch(bool on) { SendCommand(on ? 26 : 27, -1); }
void Modem::SetValue(std::uint8_t value) { SendCommand(kCmdSetValue, value); }

// Peeks at the first character to tell the forms apart: the prefix's first letter is an echo,
// which is skipped, ResponseEnd starts a verbal answer and a digit a numeric one. On failure text
// stays empty and number -1, with the reason in CommError. Each echo starts the wait afresh.
void Modem::ReadResponse(std::uint16_t ticks, std::string& text, int& number) {
  text.clear();
  number = -1;
  Port->DrainTx(ticks);
  if (CommError != 0) return;
  const comm::DelimiterSet to_end{ResponseEnd};
  const comm::DelimiterSet to_lf{LineFeed};
  std::string line;
  for (;;) {
    std::uint8_t c = 0xFF;
    Port->PeekCharTimed(c, 1, ticks);
    if (CommError != 0) return;
    if (!Prefix.empty() && c == static_cast<std::uint8_t>(Prefix[0])) {
      Port->GetStringTimed(line, 0, to_end, ticks);  // the modem's echo of a command
      if (CommError != 0) return;
      continue;
    }
    if (c != ResponseEnd) {
      if (c < '0' || c > '9') {
        Port->GotError(Warning(comm::kErrModemResponse));
        // Without this the rest of the unknown text would be read as the next answer.
        Port->FlushInBuffer();
        return;
      }
      VerbalResponse = false;
      Port->GetStringTimed(line, 0, to_end, ticks);
      if (CommError != 0) return;
      std::int32_t v = 0;
      if (!Decimal(Trim(line), v)) {
        Port->GotError(Warning(comm::kErrModemResponse));
        return;
      }
      number = static_cast<int>(v);
      return;
    }
    // A verbal response: CR LF, the text, CR LF.
    VerbalResponse = true;
    Port->GetStringTimed(line, 0, to_lf, ticks);
    if (CommError != 0) return;
    Port->GetStringTimed(line, 0, to_lf, ticks);
    if (CommError != 0) return;
    std::string body = line;
    if (!body.empty() && static_cast<std::uint8_t>(body.back()) == LineFeed) body.pop_back();
    // A blank line came before the text, so the text is on the next line.
    if (body == "\r") {
      Port->GetStringTimed(line, 0, to_lf, ticks);
      if (CommError != 0) return;
    }
    text = Trim(line);
    return;
  }
}

// ConnectSpeed and ErrorCorrection change just on type 1, a connection; other answers leave the
// earlier values.
void Modem::GetResponse(std::uint16_t ticks) {
  ResponseText.clear();
  ResponseNumber = -1;
  std::string text;
  int number = -1;
  ReadResponse(ticks, text, number);
  if (CommError != 0) return;
  int type = 99;
  if (VerbalResponse) {
    if (text.size() > 30) text.resize(30);
    type = VerbalType(text);
    if (type == 1) {
      ConnectSpeed = ConnectSpeedOf(text, ResponseEnd, SpeedEnd);
      // An empty mark would be found in any text, hence the first test. The search keeps upper and
      // lower case apart, unlike VerbalType.
      ErrorCorrection = !ErrorCorrectionMark.empty() && text.find(ErrorCorrectionMark) != std::string::npos;
    }
    ResponseText = Trim(text);
  } else {
    ResponseNumber = static_cast<std::int16_t>(number);
    std::uint16_t bits = 0;
    type = NumericType(number, bits);
    if (type == 1) {
      ConnectSpeed = SpeedFromBits(bits);
      ErrorCorrection = (bits & 1) != 0;
    }
  }
  const std::uint16_t code = ResponseCode(type);
  switch (code) {
    case comm::kErrModemNoCarrier:
    case comm::kErrModemNoDialtone:
    case comm::kErrModemBusy:
    case comm::kErrModemNoAnswer:
    case comm::kErrModemError: Port->GotError(Warning(code)); break;
    case comm::kErrModemResponse:
      Port->GotError(Warning(code));
      CommError = code;
      break;
    // OK leaves 0 here, but CONNECT and RING leave their own codes without a call to GotError, so
    // a CommError other than 0 is not always a failure.
    default: CommError = code; break;
  }
}

}  // namespace modem
