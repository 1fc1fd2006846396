#include "xfer/partial_record.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace {

using xfer::PartialRecord;

// The record is read back only as far as it is sound: a line that is not five fields, a local
// name that is a path or hidden, or a cut last line are not trusted.
TEST(PartialRecord, OnlySoundEntriesAreTrusted) {
  support::TempDir dir;
  dir.Write(".rec",
            "A.BIN\tA.BIN\t100\t200\t300\n"
            "..\\\\X\tB.BIN\t1\t2\t3\n"
            "/etc/passwd\tC.BIN\t1\t2\t3\n"
            ".bashrc\tD.BIN\t1\t2\t3\n"
            "E.BIN\tE.BIN\tx\t2\t3\n"
            "F.BIN\tF.BIN\t1\t2");
  const PartialRecord record(".rec");
  ASSERT_TRUE(record.Find("a.bin", 200, 300));
  EXPECT_EQ(record.Find("A.BIN", 200, 300)->Size, 100);
  EXPECT_FALSE(record.Find("A.BIN", 201, 300));  // another offer of the same name
  for (const char* n : {"B.BIN", "C.BIN", "D.BIN", "E.BIN", "F.BIN"}) EXPECT_FALSE(record.Find(n, 2, 3)) << n;
}

TEST(PartialRecord, PutReplacesRemoveDropsAndTheOldestGo) {
  support::TempDir dir;
  const PartialRecord record(".rec");
  for (int i = 0; i < 40; ++i) record.Put({"N" + std::to_string(i), "L" + std::to_string(i), i, 1000, 7});
  EXPECT_FALSE(record.Find("N7", 1000, 7));  // beyond the 32 kept
  ASSERT_TRUE(record.Find("N39", 1000, 7));
  record.Put({"N39", "L39", 500, 1000, 7});
  EXPECT_EQ(record.Find("N39", 1000, 7)->Size, 500);
  record.Remove("l39");
  EXPECT_FALSE(record.Find("N39", 1000, 7));
  EXPECT_FALSE(PartialRecord().Kept());
}

}  // namespace
