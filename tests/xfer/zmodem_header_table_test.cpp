// Which row of a state's header table takes what the header wait brought.
#include "xfer/zmodem_header_table.h"

#include <gtest/gtest.h>

#include "xfer/zmodem_framing.h"

namespace {

using namespace xfer::zm;

using Row = HeaderRow<int, int>;

TEST(ZmodemHeaderTable, FirstRowThatTakesTheOutcomeWins) {
  // A state that answers a bad header apart from a time-out, and lists some headers
  // before its catch-all.
  static constexpr Row kRows[] = {
      {ZACK, 1, 0}, {ZRPOS, 2, 0}, {kBadHeader, 3, 0}, {kFailedHeader, 4, 0}, {kAnyHeader, 5, 0}, {ZDATA, 6, 0},
  };
  const struct {
    std::uint16_t Got;
    int Action;
  } cases[] = {
      {ZACK, 1}, {ZRPOS, 2}, {kBadHeader, 3}, {kNoHeader, 4},  // the failed-header row, never the catch-all
      {ZFIN, 5}, {ZDATA, 5},                                   // a row after the catch-all is never reached
  };
  for (const auto& c : cases) {
    const Row* row = FindHeaderRow(std::span<const Row>(kRows), c.Got);
    ASSERT_NE(row, nullptr) << c.Got;
    EXPECT_EQ(row->Action, c.Action) << c.Got;
  }
}

TEST(ZmodemHeaderTable, FailuresAndHeadersKeepToTheirOwnRows) {
  // Without a failed-header row a failure is taken by no row (the catch-all is for
  // headers), and without a catch-all an unlisted header is taken by none.
  static constexpr Row kHeadersOnly[] = {{ZEOF, 1, 0}, {kAnyHeader, 2, 0}};
  EXPECT_EQ(FindHeaderRow(std::span<const Row>(kHeadersOnly), kNoHeader), nullptr);
  EXPECT_EQ(FindHeaderRow(std::span<const Row>(kHeadersOnly), kBadHeader), nullptr);
  static constexpr Row kFailuresOnly[] = {{kFailedHeader, 1, 0}};
  EXPECT_EQ(FindHeaderRow(std::span<const Row>(kFailuresOnly), ZEOF), nullptr);
  EXPECT_EQ(FindHeaderRow(std::span<const Row>(kFailuresOnly), kBadHeader)->Action, 1);
}

}  // namespace
