/*
 * Vets the name a transfer engine reports before a download is accepted, comparing its upper-case
 * form with a fixed list and the ten chat file names.
 */
#include "term/download_names.h"

#include <array>
#include <string>

#include "comm/upper_case.h"
#include "term/transfer_front_end.h"

namespace term {

bool IsProtectedDownloadName(std::string_view file_name) {
  // Tested first, as front() needs a non-empty name.
  if (file_name.empty() || file_name.front() == '.') return true;
  static constexpr std::array<std::string_view, 8> kOwn = {"VORLINK.INI", "SETUP.CIN", "VORLBOOK.FON", "VL.HLP",
                                                           "VORLI.DOC",   "TESTE.TXT", "VORLINK",      "VORLVIEW"};
  const std::string upper = comm::UpperCase(file_name);
  for (std::string_view own : kOwn)
    if (upper == own) return true;
  for (int i = 1; i <= 10; ++i)
    if (upper == "CHAT." + std::to_string(i)) return true;
  return false;
}

bool AcceptDownload(xfer::Protocol& engine) { return !IsProtectedDownloadName(engine.GetFileName()); }

bool AcceptZmodemDownload(xfer::Protocol& engine) {
  // A refused name never reaches the rename hook, whose result decides only when RenameQwk is
  // non-zero.
  return AcceptDownload(engine) && (TransferSetup().RenameQwk == 0 || QwkRenameHook(engine));
}

}  // namespace term
