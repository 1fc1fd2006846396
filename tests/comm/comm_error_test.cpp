/*
 * Holds the listed error and status names to their numbers and checks the arithmetic of the
 * warning class. That class adds 10000 to a code, so 2923 becomes 12923. The table compares names
 * with literals, and the second test checks that adding the class and stripping it agree with each
 * other.
 */
#include "comm/comm_error.h"

#include <gtest/gtest.h>

namespace comm {
namespace {

// Users read these numbers on screen and in logs, and scripts compare them; the rest of the
// tests use the names, so this is where each name is held to its number.
TEST(CommErrorCodes, EachNameKeepsItsNumber) {
  // The second column must stay a literal; a name there would compare the code with itself and let
  // a changed number pass.
  const struct {
    std::uint16_t Code;
    std::uint16_t Number;
  } rows[] = {
      {kErrNoMemory, 8},
      {kErrNoPortSlot, 2900},
      {kErrOverrun, 2901},
      {kErrParity, 2902},
      {kErrFraming, 2903},
      {kErrBlockShort, 2920},
      {kErrBufferFull, 2921},
      {kErrNothingWaiting, 2922},
      {kErrTimeout, 2923},
      {kErrRanDry, 2924},
      {kErrStringTooLong, 2925},
      {kErrAborted, 2926},
      {kErrBadSize, 8901},
      {kErrBadBaud, 8903},
      {kErrBadArgument, 8904},
      {kErrNotSupported, 8905},
      {kErrNoUart, 8906},
      {kErrModemCommand, 2931},
      {kErrModemResponse, 9940},
      {kErrModemConnect, 9941},
      {kErrModemRing, 9942},
      {kErrModemNoCarrier, 9943},
      {kErrModemNoDialtone, 9944},
      {kErrModemBusy, 9945},
      {kErrModemNoAnswer, 9947},
      {kErrModemError, 9950},
      {kErrCancelAtStart, 9901},
      {kErrCancelled, 9902},
      {kErrDuplicateBlock, 9903},
      {kErrBadBlockNumber, 9904},
      {kErrNoDirectory, 9905},
      {kErrNoFileMatch, 9906},
      {kErrSubpacketTooLong, 9907},
      {kErrEndOfTransfer, 9908},
      {kStatusOpening, 9909},
      {kErrRenamed, 9910},
      {kErrFileExists, 9911},
      {kErrBadHeaderDate, 9913},
      {kErrUnexpectedChar, 9914},
      {kErrBadCheck, 9915},
      {kErrNoFileMask, 9916},
      {kErrNoReceiveName, 9917},
      {kStatusAsciiUpdate, 9918},
      {kErrFileRefused, 9919},
      {kErrTooManyErrors, 9920},
      {kErrTooManyBadSubpackets, 9929},
      {kStatusFileSkipped, 9930},
      {kErrSkipAbsent, 9932},
      {kErrSkipRefused, 9933},
      {kErrZmodemRetries, 9934},
      {kErrTxBufferTooSmall, 9936},
      // The warning class as a port reports it.
      {Warning(kErrNoMemory), 10008},
      {Warning(kErrTimeout), 12923},
      {Warning(kErrFileExists), 19911},
  };
  // EXPECT lets the loop go on, so one run reports each row that differs.
  for (const auto& row : rows) EXPECT_EQ(row.Code, row.Number);
}

TEST(CommErrorCodes, WarningClassIsAddedOnceAndStrippedWhole) {
  // The second Warning must leave 12923 as it is and not go on to 22923.
  EXPECT_EQ(Warning(Warning(kErrTimeout)), 12923);
  EXPECT_EQ(BaseCode(12923), kErrTimeout);
  EXPECT_EQ(BaseCode(kErrTimeout), kErrTimeout);
  // The class is ignored on both sides, so the order of the arguments does not matter.
  EXPECT_TRUE(IsCode(12923, kErrTimeout));
  EXPECT_TRUE(IsCode(kErrTimeout, 12923));
  EXPECT_FALSE(IsCode(12923, kErrRanDry));
}

}  // namespace
}  // namespace comm
