// A fresh unit of each type on the simulated board prints only the errors a real unit
// prints on its first start: no firmware history yet, no network settings yet, and on the
// 64-channel board the option-card slot's backplane input, which that board's pin table
// has no pin for. A second start on the same data root prints only the last.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Support/UnitProgramClient.h"

namespace {

using namespace nUnitProgram;

struct sFreshCase {
  const char* mProgram;
  const char* mBoard;
  bool mBackplaneInputUnmapped;
};

class FreshStartProgramTest : public cUnitProgramFixture, public ::testing::WithParamInterface<sFreshCase> {
protected:
  const char* Board() const override { return GetParam().mBoard; }
  const char* Program() const override { return GetParam().mProgram; }
  // Other programs on the host may hold the standard MIDI port.
  QStringList Arguments() const override { return {"--midi-port", "0"}; }

  // The "ERROR:" lines of the output, with the texts allowed taken out.
  static std::vector<std::string> Unexpected(const QByteArray& output, const std::vector<const char*>& allowed) {
    std::vector<std::string> left;
    for (const QByteArray& line : output.split('\n')) {
      if (!line.contains("ERROR:")) continue;
      bool known = false;
      for (const char* text : allowed) known = known || line.contains(text);
      if (!known) left.push_back(line.toStdString());
    }
    return left;
  }
};

const char* const FIRST_START_HISTORY = "ERROR: Could not parse previous version string: \t";
const char* const FIRST_START_NETWORK =
    "ERROR: Cannot find Network Settings file. Will now create the file and write default settings to it...";
const char* const UNMAPPED_INPUT = "ERROR: No GPIO with that Ident";

}  // namespace

TEST_P(FreshStartProgramTest, PrintsOnlyTheErrorsOfARealFirstStart) {
  const sFreshCase& c = GetParam();
  Disconnect();
  ASSERT_TRUE(mUnit->Terminate());
  std::vector<const char*> allowed{FIRST_START_HISTORY, FIRST_START_NETWORK};
  if (c.mBackplaneInputUnmapped) allowed.push_back(UNMAPPED_INPUT);
  EXPECT_EQ(Unexpected(mUnit->mOutput, allowed), std::vector<std::string>()) << mUnit->mOutput.constData();
  // The first start's own errors are there, once each.
  EXPECT_EQ(mUnit->mOutput.count(FIRST_START_HISTORY), 1) << mUnit->mOutput.constData();
  EXPECT_EQ(mUnit->mOutput.count(FIRST_START_NETWORK), 1);
  EXPECT_EQ(mUnit->mOutput.contains(UNMAPPED_INPUT), c.mBackplaneInputUnmapped);
  // The board has the maker's MAC address.
  EXPECT_FALSE(mUnit->mOutput.contains("Invalid MAC Address set"));

  ASSERT_TRUE(mUnit->Restart());
  ASSERT_TRUE(mUnit->WaitForOutput("Booted in:  ", BootTimeoutMs())) << mUnit->mOutput.constData();
  Connect();
  ASSERT_TRUE(LinksMade());
  Disconnect();
  ASSERT_TRUE(mUnit->Terminate());
  allowed.clear();
  if (c.mBackplaneInputUnmapped) allowed.push_back(UNMAPPED_INPUT);
  EXPECT_EQ(Unexpected(mUnit->mOutput, allowed), std::vector<std::string>()) << mUnit->mOutput.constData();
}

INSTANTIATE_TEST_SUITE_P(EveryUnitType, FreshStartProgramTest,
                         ::testing::Values(sFreshCase{ZMX_VOSKER_UNIT_PROGRAM, "ZMX_64", true},
                                           sFreshCase{ZMX_BRINDEL_UNIT_PROGRAM, "ZMX_32", false},
                                           sFreshCase{ZMX_BRINDEL_UNIT_PROGRAM, "ZMX_16", false}),
                         [](const ::testing::TestParamInfo<sFreshCase>& info) { return std::string(info.param.mBoard); });
