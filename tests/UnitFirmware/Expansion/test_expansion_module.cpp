// Detection of the module in the expansion slot and the card's mode file.
#include <sys/stat.h>

#include "AECCardFixture.h"

namespace {

// Adds nothing to the fixture; it only gives the tests below their suite name.
class ExpansionModule : public AECCardFixture {};

// Each row builds a simulated card, then a module on it, and checks the type, failure, traces and
// SPI traffic that the module's constructor leaves.
TEST_F(ExpansionModule, DetectionByIdentityAndUnitType) {
  struct sCase {
    eZMXUnitType mUnit;
    UBYTE mIdentityByte;
    bool mDoneLow;
    // Expected type is the identity's low six bits: 0xE1 is 1110 0001, which leaves 10 0001 = 33.
    // ZMX_16_QUENDLE expects 63 although its card says 1.
    UBYTE mType;
    eHardwareFailure mFailure;
    const char* mText;  // expected once, or null for none
  } cases[] = {
      {ZMX_32_BRINDEL, 1, false, 1, HW_FAILURE_NONE, nullptr},
      {ZMX_64_VOSKER, 1, false, 1, HW_FAILURE_NONE, nullptr},
      {ZMX_64_VOSKER, 0xE1, false, 33, HW_FAILURE_NONE, nullptr},  // only the low six bits count
      {ZMX_32_BRINDEL, 63, false, 63, HW_FAILURE_NONE, nullptr},
      {ZMX_32_BRINDEL, 5, false, 5, HW_FAILURE_NONE, "Unsupported expansion module."},
      {ZMX_16_QUENDLE, 1, false, 63, HW_FAILURE_NONE, nullptr},
      {ZMX_32_BRINDEL, 1, true, 1, HW_FAILURE_EXPANSION_MODULE_FPGA_NOT_PROGRAMMED,
       "Expansion Module FPGA Programming failed"},
  };
  for (const sCase& c : cases) {
    sSimulatedAECCardSettings settings;
    settings.mIdentity = c.mIdentityByte;
    settings.mDoneLow = c.mDoneLow;
    NewCard(settings);
    // Cleared after the card is made, so that the counts below belong to the module's constructor
    // alone.
    mSPI.Clear();
    mTraces.Clear();
    cExpansionModule module(&mSPI, c.mUnit);
    SCOPED_TRACE(int(c.mIdentityByte));
    EXPECT_EQ(c.mType, module.GetModuleType());
    EXPECT_EQ(c.mFailure, module.GetHardwareFailure());
    const bool unsupported = c.mText && std::string(c.mText) == "Unsupported expansion module.";
    EXPECT_EQ(unsupported ? 1 : 0, mTraces.Count("Unsupported expansion module."));
    if (c.mText) {
      EXPECT_EQ(1, mTraces.Count(c.mText));
    }
    const std::map<ULONG, ULONG> counts = mSPI.GetTransferCounts();
    // This unit type must not touch the bus at all, so there is no image to look for.
    if (c.mUnit == ZMX_16_QUENDLE) {
      EXPECT_TRUE(counts.empty());
      continue;
    }
    // The splitter image goes to the card only for the card.
    bool imageSent = false;
    // Chip select and exact size pick out the splitter image. The clock then sets the flag, so an
    // image sent at another speed than 9600 kHz counts as not sent.
    for (const sSimulatedSPITransfer& t : mSPI.GetTransfers())
      if (t.mConfig.mChipSelect == SPI_CS_9 && t.mSent.size() == cExpansionModule::SPLITTER_IMAGE_SIZE)
        imageSent = t.mConfig.mClockKHz == 9600;
    // The mDoneLow row has type 1 as well, so the image is expected there even though programming
    // fails.
    EXPECT_EQ(c.mType == 1, imageSent);
  }
}

TEST_F(ExpansionModule, ModeFileBytes) {
  struct sCase {
    eAEC16Mode mMode;
    // The length is given because the first row holds a zero byte, at which a plain C string would
    // end after one byte.
    QByteArray mBytes;
  } cases[] = {
      {AEC16_MODE_ECHO_CANCELLING, QByteArray("\x19\x00", 2)},
      {AEC16_MODE_FEEDBACK_SUPPRESSION, QByteArray("\x80\xFF", 2)},
      {AEC16_MODE_THERMAL_STRESS, QByteArray("\xFE\xFF", 2)},
  };
  for (const sCase& c : cases) {
    ASSERT_TRUE(WriteExpansionModeToFile(c.mMode));
    EXPECT_EQ(c.mBytes, ModeFile());
    cExpansionModule module(nullptr, ZMX_32_BRINDEL);
    module.ReadExpansionModeFromFile();
    EXPECT_EQ(c.mMode, module.GetModuleMode());
    EXPECT_FALSE(module.IsModeFileMissing());
  }
}

TEST_F(ExpansionModule, MissingOrEmptyFileReadsAsNoMode) {
  for (bool empty : {false, true}) {
    if (empty) SetModeFile(QByteArray());
    cExpansionModule module(nullptr, ZMX_32_BRINDEL);
    // A mode other than the default is set first, so that the default afterwards can only come
    // from the read.
    module.SetModuleMode(AEC16_MODE_FEEDBACK_SUPPRESSION);
    module.ReadExpansionModeFromFile();
    EXPECT_EQ(AEC16_MODE_DEFAULT, module.GetModuleMode());
    EXPECT_TRUE(module.IsModeFileMissing());
  }
  // One byte is enough: the reader takes the first.
  SetModeFile(QByteArray("\x80", 1));
  cExpansionModule module(nullptr, ZMX_32_BRINDEL);
  module.ReadExpansionModeFromFile();
  EXPECT_EQ(AEC16_MODE_FEEDBACK_SUPPRESSION, module.GetModuleMode());
}

// The same mode leaves the file alone; another replaces it whole.
TEST_F(ExpansionModule, FileIsRewrittenOnlyOnAChange) {
  // The inode tells a replaced file from an untouched one, even when the bytes are equal; 0 stands
  // for a failed stat.
  auto inode = [] {
    struct stat s {};
    return ::stat(cFileLocations::ExpansionModeFilePath().toLocal8Bit().constData(), &s) == 0 ? s.st_ino : ino_t(0);
  };
  ASSERT_TRUE(WriteExpansionModeToFile(AEC16_MODE_ECHO_CANCELLING));
  const ino_t first = inode();
  ASSERT_TRUE(WriteExpansionModeToFile(AEC16_MODE_ECHO_CANCELLING));
  EXPECT_EQ(first, inode());
  ASSERT_TRUE(WriteExpansionModeToFile(AEC16_MODE_FEEDBACK_SUPPRESSION));
  EXPECT_NE(first, inode());
  EXPECT_EQ(QByteArray("\x80\xFF", 2), ModeFile());
}

TEST_F(ExpansionModule, UnwritableFileIsReported) {
  // Without its directory the file cannot be created, whatever rights the test runs with.
  ASSERT_TRUE(QDir(cFileLocations::PersistentDataDirectory()).removeRecursively());
  EXPECT_FALSE(WriteExpansionModeToFile(AEC16_MODE_ECHO_CANCELLING));
  EXPECT_EQ(1, mTraces.Count("Could not open file " + cFileLocations::ExpansionModeFilePath().toStdString() +
                             " for writing"));
}

}  // namespace
