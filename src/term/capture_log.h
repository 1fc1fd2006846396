// The capture log: while it is on, every character the emulator shows in normal state is
// appended to a text file, through a buffer that reaches the disk when the log is closed.
#pragma once

#include <cstdint>
#include <string_view>

namespace term {

extern bool LogActive;

// On: append to the file, or create it when appending fails; when creating fails too the
// log stays off. Off: logging stops (the file is left as it is until CloseCaptureLog).
void OpenCaptureLog(std::string_view name, bool on);
// Closes the file, ignoring any error (also when none is open); logging stops.
void CloseCaptureLog();
// Appends one character when the log is active. A write that fails (a full disk) stops
// the log; the session goes on.
void LogChar(std::uint8_t c);
// After a failed write, says once that the log stopped (a window held a moment).
void ReportCaptureLogFailure();

}  // namespace term
