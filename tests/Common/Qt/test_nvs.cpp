#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "NonVolatileStorage.h"
#include "TraceCapture.h"

namespace {
const qint64 kSize = 4096;

class NonVolatileStorage : public ::testing::Test {
protected:
  QString Path() const { return mDir.path() + "/sub/dir/nvs.bin"; }
  QTemporaryDir mDir;
};
}  // namespace

TEST_F(NonVolatileStorage, AlignedReservations) {
  cNonVolatileStorageManager nvs(Path(), kSize, false, true);
  ASSERT_TRUE(nvs.IsMapped());
  UBYTE* base = nvs.GetStartAddress();
  EXPECT_EQ(nvs.AllocateBBSRAM(2) - base, 0);
  EXPECT_EQ(nvs.AllocateBBSRAM(1) - base, 8);
  EXPECT_EQ(nvs.AllocateBBSRAM(256) - base, 16);
  EXPECT_EQ(nvs.AllocateBBSRAM(2) - base, 272);

  cNonVolatileStorageManager packed(mDir.path() + "/packed.bin", kSize, false, false);
  UBYTE* start = packed.GetStartAddress();
  EXPECT_EQ(packed.AllocateBBSRAM(3) - start, 0);
  EXPECT_EQ(packed.AllocateBBSRAM(1) - start, 3);
}

TEST_F(NonVolatileStorage, ContentsPersistUnlessResetOrShort) {
  {
    cNonVolatileStorageManager nvs(Path(), kSize, false, true);
    EXPECT_TRUE(QFile::exists(Path()));  // parent directories created
    const UBYTE* start = nvs.GetStartAddress();
    EXPECT_TRUE(std::all_of(start, start + kSize, [](UBYTE b) { return b == 0; }));  // new file: all zeros
    UBYTE* block = nvs.AllocateBBSRAM(16);
    memset(block, 0x5A, 16);
  }
  EXPECT_EQ(QFile(Path()).size(), kSize);
  {
    cNonVolatileStorageManager nvs(Path(), kSize, false, true);
    EXPECT_EQ(nvs.AllocateBBSRAM(16)[15], 0x5A);  // same size: kept
  }
  {
    cNonVolatileStorageManager nvs(Path(), kSize, true, true);
    EXPECT_EQ(nvs.AllocateBBSRAM(16)[0], 0);  // reset switch zeroes
    memset(nvs.GetStartAddress(), 0x11, 16);
  }
  {
    cNonVolatileStorageManager bigger(Path(), kSize * 2, false, true);  // file too short: grown and zeroed
    EXPECT_EQ(QFile(Path()).size(), kSize * 2);
    const UBYTE* start = bigger.GetStartAddress();
    EXPECT_TRUE(std::all_of(start, start + kSize * 2, [](UBYTE b) { return b == 0; }));
  }
}

TEST_F(NonVolatileStorage, SentinelsGuardABlock) {
  cNonVolatileStorageManager nvs(Path(), kSize, false, true);
  UBYTE* start = nvs.AllocateBBSRAM(2);
  UBYTE* field = nvs.AllocateBBSRAM(4);
  UBYTE* end = nvs.AllocateBBSRAM(2);
  EXPECT_FALSE(nvs.AreSentinelsCorrect(start, 0x1234, end, 0x4321, "block"));
  cNonVolatileStorageManager::WriteSentinel(start, 0x1234);
  cNonVolatileStorageManager::WriteSentinel(end, 0x4321);
  memset(field, 0x77, 4);
  EXPECT_TRUE(nvs.AreSentinelsCorrect(start, 0x1234, end, 0x4321, "block"));
  EXPECT_EQ(field[0], 0x77);

  cNonVolatileStorageManager::WriteSentinel(end, 0x9999);  // start right, end wrong
  EXPECT_FALSE(nvs.AreSentinelsCorrect(start, 0x1234, end, 0x4321, "block"));
  EXPECT_EQ(cNonVolatileStorageManager::ReadSentinel(start), 0);
  EXPECT_EQ(field[3], 0);
  EXPECT_EQ(cNonVolatileStorageManager::ReadSentinel(end), 0x9999);  // end itself is not cleared

  memset(field, 1, 4);
  nvs.Reset();
  EXPECT_EQ(field[0], 0);
}

TEST_F(NonVolatileStorage, ReservationBeyondTheAreaNeverLeavesIt) {
  cTraceCapture capture;
  cNonVolatileStorageManager nvs(Path(), 64, false, true);
  UBYTE* exact = nvs.AllocateBBSRAM(64);  // ending exactly at the end is valid
  EXPECT_EQ(exact, nvs.GetStartAddress());
  EXPECT_EQ(capture.Count("Alloccation out of range"), 0);

  UBYTE* overflow = nvs.AllocateBBSRAM(32);
  ASSERT_NE(overflow, nullptr);
  EXPECT_TRUE(capture.Contains("ERROR: Alloccation out of range. Size = 32"));
  EXPECT_TRUE(capture.Contains("mNextFreeAddress = "));
  const bool inside = overflow >= nvs.GetStartAddress() && overflow < nvs.GetStartAddress() + 64;
  EXPECT_FALSE(inside);
  memset(overflow, 0xFF, 32);  // a private block: writable, outside the mapping (ASan checks)

  // Sentinels of an object whose blocks came out one by one: a failed check clears nothing
  // between separate blocks (ASan checks), and a block's own contents stay readable.
  UBYTE* first = nvs.AllocateBBSRAM(2);
  UBYTE* second = nvs.AllocateBBSRAM(2);
  for (UBYTE* low : {first, second}) {
    UBYTE* high = low == first ? second : first;
    EXPECT_FALSE(nvs.AreSentinelsCorrect(low, 0x1234, high, 0x4321, "split"));
  }
  EXPECT_EQ(overflow[0], 0xFF);
}

TEST_F(NonVolatileStorage, UnmappableFileFallsBackToMemory) {
  cTraceCapture capture;
  // A directory where the file should be cannot be opened as a file.
  QDir(mDir.path()).mkpath("blocked.bin");
  cNonVolatileStorageManager nvs(mDir.path() + "/blocked.bin", kSize, false, true);
  EXPECT_FALSE(nvs.IsMapped());
  EXPECT_TRUE(capture.Contains("Could not create SRAM File: "));
  UBYTE* block = nvs.AllocateBBSRAM(8);
  ASSERT_NE(block, nullptr);
  memset(block, 1, 8);
  EXPECT_FALSE(nvs.AreSentinelsCorrect(block, 0x0101, block + 6, 0x0202, "x"));
}
