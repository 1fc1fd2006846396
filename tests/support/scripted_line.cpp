/*
 * Peer bytes wait in incoming_ behind the index incoming_pos_ until they are pulled through Read
 * or ReadWithErrors, while transmitted bytes gather in sent_. Inject skips that queue and hands
 * its byte straight to the UART model. ScriptedPorts installs the machine before a line can be
 * attached and shuts it down when destroyed.
 */
#include "support/scripted_line.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/dos/host_clock.h"
#include "platform/pc/ioport.h"

namespace testsupport {

void ScriptedLine::Inject(std::uint8_t byte, std::uint8_t errors) {
  if (platform::io::UartModel* uart = platform::io::ComUart(ComIndex)) uart->Receive(byte, errors);
}

void ScriptedLine::Send(std::uint8_t byte) {
  sent_.push_back(static_cast<char>(byte));
  // The byte is stored first, so the callback already finds it in Sent().
  if (OnSend) OnSend(byte);
}

std::size_t ScriptedLine::Read(std::uint8_t* buffer, std::size_t max) {
  std::uint8_t errors[256];
  std::size_t n = 0;
  while (n < max) {
    // The error flags are dropped here, and their scratch array limits each piece to 256 bytes: a
    // full read of 600 goes as 256, 256 and 88.
    const std::size_t got = ReadWithErrors(buffer + n, errors, std::min<std::size_t>(max - n, sizeof errors));
    if (got == 0) break;
    n += got;
  }
  return n;
}

std::size_t ScriptedLine::ReadWithErrors(std::uint8_t* buffer, std::uint8_t* errors, std::size_t max) {
  std::size_t n = 0;
  while (n < max && incoming_pos_ < incoming_.size()) {
    // Write does not extend errors_, so bytes past its end count as error-free.
    errors[n] = incoming_pos_ < errors_.size() ? errors_[incoming_pos_] : 0;
    buffer[n++] = static_cast<std::uint8_t>(incoming_[incoming_pos_++]);
  }
  // Text, flags and index are reset together, which keeps later flags lined up with their bytes.
  if (incoming_pos_ == incoming_.size()) {
    incoming_.clear();
    errors_.clear();
    incoming_pos_ = 0;
  }
  return n;
}

void ScriptedLine::SetBreak(bool on) {
  if (on && !break_) ++breaks_;
  break_ = on;
}

ScriptedPorts::ScriptedPorts(std::string_view settings) {
  platform::io::PlatformSettings s = platform::io::DefaultSettings();
  // Set before parsing, so the settings text can still override it.
  s.Com[0].Kind = "none";
  std::string error;
  EXPECT_TRUE(platform::io::ParseSettings(settings, s, error, "test settings")) << error;
  EXPECT_TRUE(platform::io::Install(s, error)) << error;
}

ScriptedPorts::~ScriptedPorts() { platform::io::Shutdown(); }

ScriptedLine& ScriptedPorts::Attach(int com_index, platform::io::UartVariant variant, std::uint16_t base, int irq) {
  auto line = std::make_unique<ScriptedLine>();
  line->ComIndex = com_index;
  // Ownership moves into the call; the cast relies on getting back the line just passed in.
  auto* raw = static_cast<ScriptedLine*>(platform::io::AttachBackend(com_index, std::move(line), variant, base, irq));
  return *raw;
}

platform::LineBackend* ScriptedPorts::AttachKind(int com_index, const std::string& kind, const std::string& args,
                                                 std::string& error) {
  std::unique_ptr<platform::LineBackend> backend = platform::MakeBackend(kind, args, error);
  if (!backend) return nullptr;
  return platform::io::AttachBackend(com_index, std::move(backend));
}

platform::io::UartModel& ScriptedPorts::Uart(int com_index) { return *platform::io::ComUart(com_index); }

}  // namespace testsupport
