// Program-wide start-up state: plain globals set once during start-up and read elsewhere.
#pragma once

#include <cstdint>

namespace session {

// "/VORLI": the dialling directory dials its first entry (the home BBS) once, at opening.
inline bool AutoDialHome = false;
// "/REDETECTA": run the first-run setup even though setup.cin exists.
inline bool Redetect = false;
// The main menu's first pass opens the dialling directory without showing the menu.
inline bool OpenDirectoryFirst = true;
// Presence of a multitasker (DetectMultitasker).
inline bool UnderDesqview = false;
inline bool UnderWindows = false;
inline std::uint16_t MultitaskerVersion = 0;

// The program's version text, written into the opening picture.
inline constexpr const char* kVersionText = "2.0B ";

}  // namespace session
