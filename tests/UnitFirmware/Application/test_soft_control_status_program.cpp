// Every owner of soft-control settings on a fresh unit, over TCP: its status is as long as
// its header and records add up to, an unused key's record taking the 12 bytes it packs,
// and a status sent back is taken whole.
#include <gtest/gtest.h>

#include <string>

#include "SoftControlSetting.h"
#include "Support/UnitProgramClient.h"

namespace {

using namespace nUnitProgram;

class SoftControlStatusProgramTest : public cUnitProgramFixture {};

const size_t UNUSED_RECORD = 12;
const size_t CONTROLLER_RECORD = 23;  // a continuous-controller setting

}  // namespace

TEST_F(SoftControlStatusProgramTest, StatusesAreAsLongAsTheirRecords) {
  const struct {
    const char* mObject;
    size_t mHeader;
    size_t mUnused;       // records of unused keys
    size_t mOtherBytes;   // the other records
    bool mEndsUnused;     // the last record is an unused key's
  } owners[] = {
      {"KPGPIO Manager 01", 1, 24, 0, true},
      {"KPGPIO Manager 08", 1, 24, 0, true},
      {"GPIO Manager", 1, 6, 0, true},
      {"MIDI Soft Control Manager", 1, 20, 0, true},
      // Its ten LEDs start as level-sensing LEDs of 10 bytes each.
      {"level Sensing Soft Switch Manager", 1, 20, 10 * 10, false},
      {"Unit Front Panel", 1, 40, 0, true},
      // Version, level, dimming and key flags; per layer the keys' press and release
      // settings, the LEDs' and the continuous controllers'.
      {"KP6 Manager 01", 5, 6 * (2 * 19 + 19), 6 * 12 * CONTROLLER_RECORD, false},
      {"KP8 Manager 01", 5, 6 * (2 * 23 + 23), 6 * 8 * CONTROLLER_RECORD, false},
      {"KP1 Manager 01", 5, 0, 2 * CONTROLLER_RECORD, false},
      {"KP4 Manager 01", 5, 2 * 4 + 4, 0, true},
  };
  for (const auto& owner : owners) {
    SCOPED_TRACE(owner.mObject);
    const VX_NET_DATA_SCALE object = Find(owner.mObject);
    ASSERT_NE(object, INVALID_HANDLE);
    const sReceived status = Request(object, M_ALL_GET_CURRENT_STORE);
    ASSERT_EQ(status.mMethod, VX_NET_DATA_SCALE(M_REPLY_OK));
    EXPECT_EQ(status.mPayload.size(), owner.mHeader + owner.mUnused * UNUSED_RECORD + owner.mOtherBytes);
    // "UNUSED", version 1, ten zero bytes: the last record ends the status.
    if (owner.mEndsUnused && status.mPayload.size() >= UNUSED_RECORD) {
      const tBytes last(status.mPayload.end() - long(UNUSED_RECORD), status.mPayload.end());
      EXPECT_EQ(last, (tBytes{cSoftControlSetting::UNUSED, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    }
  }

  // A key given a mute: its record takes its own six bytes, and the status read back
  // and sent again changes nothing.
  const VX_NET_DATA_SCALE box = Find("KPGPIO Manager 01");
  Send(box, 4114 + 2, tBytes{cSoftControlSetting::INPUT_MUTE, 1, 0, 3, 0, 0});
  const tBytes status = Request(box, M_ALL_GET_CURRENT_STORE).mPayload;
  EXPECT_EQ(status.size(), 1 + 6 + 23 * UNUSED_RECORD);
  Subscribe(box, 4114 + 2);
  Send(box, M_ALL_SET_CURRENT_STORE, status);
  EXPECT_EQ(Request(box, M_ALL_GET_CURRENT_STORE).mPayload, status);
  EXPECT_EQ(mClient->Count(4114 + 2), 0u) << "an equal setting is not applied again";
}
