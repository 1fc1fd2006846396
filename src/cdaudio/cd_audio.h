// Audio CD control for the terminal's F5 (play the disc from track 1) and F6 (stop):
// device requests to the first CD-ROM drive's driver and IOCTL input on the CD device
// opened as a file. Without a CD-ROM extension, a drive or an openable device every
// operation does nothing and reports failure (or 0), so the keys have no visible effect.
#pragma once

#include <cstdint>
#include <string_view>

namespace cdaudio {

// Start-up: finds and opens the first CD device and its drive number; the handle is
// closed when the program ends.
void InitCdAudio();
// STOP AUDIO; true unless the driver reports an error.
bool CdStop();
// PLAY AUDIO from the start of the track for that many sectors.
bool CdPlay(std::uint8_t track, std::uint32_t sectors);
// Start of a track as an HSG sector number (0 without a device).
std::uint32_t CdTrackStart(std::uint8_t track);
// Size of the disc in sectors (0 without a device).
std::uint32_t CdVolumeSize();
// Red Book address (bytes frame, second, minute, reserved; low byte first) to an HSG
// sector: minute * 4500 + second * 75 + frame - 150.
std::uint32_t RedBookToHsg(std::uint32_t red_book);

std::string_view CdDeviceName();
std::uint16_t CdHandle();  // 0: CD audio unavailable
std::uint8_t CdDrive();
// Closes the device handle (the program's exit chain; tests call it between cases).
void DoneCdAudio();

}  // namespace cdaudio
