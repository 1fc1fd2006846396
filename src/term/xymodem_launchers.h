// The launchers of the Xmodem, Ymodem-G and ASCII transfers (upload and download menus)
// and the quiet ASCII send of the chat files. The front-end's menus reach them through
// its launcher table.
#pragma once

#include <string_view>

namespace term {

void AsciiUpload(std::string_view mask);
void YmodemGUpload(std::string_view mask);
void XmodemUpload(std::string_view mask);
void XmodemDownload(std::string_view name);
void YmodemGDownload();
// Sends a chat file as plain text: no window and no message, errors not reported.
void AsciiSendQuiet(std::string_view name);

}  // namespace term
