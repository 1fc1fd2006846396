// The configuration record of setup.cin: 217 bytes, little-endian, no padding. The main
// record lives here; it is loaded at start-up, edited by the setup menus and the dialling
// directory, and rewritten whole after each change.
#pragma once

#include <array>
#include <cstdint>

#include "session/short_text.h"

namespace session {

inline constexpr std::size_t kSetupRecordSize = 217;
inline constexpr const char* kSetupFileName = "setup.cin";

struct SetupRecord {
  std::uint16_t PortNumber = 0;  // 1-4 for COM1-COM4; 0 no port
  std::int32_t PortSpeed = 0;    // bits per second at the port
  std::int32_t ModemModel = 0;   // the modem's own line speed found by detection
  std::uint16_t PortIrq = 0;     // 2, 3, 4, 5 or 7
  ShortText<30> UserName;
  std::uint8_t DialTime = 0;  // seconds before redialling
  ShortText<30> DialPrefix;
  ShortText<30> InitString;
  std::uint8_t AutoLogin = 0;
  ShortText<50> DownloadPath;
  ShortText<50> UploadPath;      // ends with a backslash when not empty
  std::uint8_t FlowControl = 0;  // 1 software, 2 hardware, 3 none
  std::uint8_t CrashRecovery = 0;
  std::uint8_t RenameQwk = 0;
  std::uint8_t LongDistance = 0;
  std::array<std::uint8_t, 4> Reserved{};
};

using SetupBytes = std::array<std::uint8_t, kSetupRecordSize>;

// The record as it is stored in the file, and back. Decoding never reads past the 217
// bytes; a text's length byte above its capacity is taken as the capacity.
SetupBytes EncodeSetup(const SetupRecord& record);
SetupRecord DecodeSetup(const SetupBytes& bytes);

// The main record.
SetupRecord& MainSetup();

// The defaults of a new record: DialTime 35, DialPrefix "AT DP", InitString "AT ZE0",
// AutoLogin 0, DownloadPath empty, CrashRecovery 1, RenameQwk 1; nothing else changes.
void SetDefaults(SetupRecord& record = MainSetup());

// Loading. LoadSetup reads record 0 of setup.cin into the main record and answers 0; when
// the file is not there (not found, path not found) it answers that code and the caller
// runs the first-run setup; any other failure to open it (a directory, no permission) and
// any failure to read 217 bytes end the program with the input/output error report (so a
// file that exists is never taken for a first run, which would overwrite it).
int LoadSetup();

// Saving; each ends the program with the input/output error report when the file cannot
// be opened, written or closed, and leaves the main record as it is.
void SaveSetup();           // the existing file, record 0
void SaveSetupModemMenu();  // opens the file, or creates it when it cannot be opened
void SaveSetupFirstRun();   // creates (truncates) the file, writes, closes, opens again

// The same operations answering a DOS error code instead of ending the program (tests,
// and callers that handle the failure themselves); a file shorter than 217 bytes gives 100.
int TryLoadSetup(SetupRecord& into);
int TrySaveSetup(const SetupRecord& record);
int TrySaveSetupModemMenu(const SetupRecord& record);
int TrySaveSetupFirstRun(const SetupRecord& record);

// Closes setup.cin if the first-run save left it open (ExitProgram).
void CloseSetupFile();

}  // namespace session
