// BrindelUnit's own inputs and outputs over VIDur TCP on 127.0.0.1: the inputs are driven
// through the board model's GPIO input register, the outputs read from its output one.
#include <gtest/gtest.h>

#include <QFile>

#include "SoftControlSetting.h"
#include "Support/UnitProgramClient.h"
#include "UnitFirmware/SoftControls/SoftControlSettings.h"

namespace {

using namespace nUnitProgram;
typedef cSoftControlSetting S;

const uint64_t GPIO_INPUTS = 0xE000A060;    // bank 0: lines 8 and 9 on bits 30 and 31
const uint64_t GPIO_OUTPUTS_1 = 0xE000A044;  // bank 1: line 10 on bit 0

tBytes Packed(const cSoftControlSetting& setting) {
  cVIDurMessage message;
  setting.SetLengthAndPackMessage(message);
  return tBytes(message.GetDataBuffer(), message.GetDataBuffer() + message.GetLength());
}

class UnitGPIOProgramTest : public cUnitProgramFixture {
protected:
  void TearDown() override {
    {
      cSyscallLocker lock;
      mInputProbe.reset();
    }
    cUnitProgramFixture::TearDown();
  }
  uint32_t Peek32(uint64_t physical) {
    QFile file(mUnit->mRoot.path() + "/sim/physmem.bin");
    if (!file.open(QIODevice::ReadOnly) || !file.seek(qint64(physical))) return 0xDEADBEEF;
    const QByteArray b = file.read(4);
    if (b.size() != 4) return 0xDEADBEEF;
    return uint32_t(UBYTE(b[0])) | uint32_t(UBYTE(b[1])) << 8 | uint32_t(UBYTE(b[2])) << 16 | uint32_t(UBYTE(b[3])) << 24;
  }
  void Poke32(uint64_t physical, uint32_t value) {
    QFile file(mUnit->mRoot.path() + "/sim/physmem.bin");
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.seek(qint64(physical)));
    const char b[4] = {char(value), char(value >> 8), char(value >> 16), char(value >> 24)};
    ASSERT_EQ(4, file.write(b, 4));
  }
  bool Line10() { return (Peek32(GPIO_OUTPUTS_1) & 1u) != 0; }
  // Input 1 closed or opened, once "GPI 01" has read it and passed it on (to its key, and
  // from the key to "Mixer").
  void Input1(bool closed) {
    if (!mInputProbe) {
      {
        cSyscallLocker lock;
        mInputProbe.reset(new cClient("Input Probe"));
      }
      const VX_NET_DATA_SCALE input = Find("GPI 01");
      ASSERT_NE(input, INVALID_HANDLE);
      Subscribe(input, 4096, false, mInputProbe.get());
    }
    const size_t before = mInputProbe->Count(4096);
    Poke32(GPIO_INPUTS, closed ? 0x80000000u : 0xC0000000u);
    ASSERT_TRUE(Spin([&] { return mInputProbe->Count(4096) > before; })) << (closed ? "closed" : "opened");
    EXPECT_EQ(mInputProbe->Last(4096), tBytes{UBYTE(closed)});
    Settle(2);
  }
  std::vector<sReceived> Informs(cClient& client, VX_NET_DATA_SCALE method) {
    std::vector<sReceived> out;
    for (const sReceived& r : client.mInforms)
      if (r.mMethod == method) out.push_back(r);
    return out;
  }
  QByteArray Logged() { return mUnit->EventLog() + mUnit->mOutput; }

  tOwned<cClient> mInputProbe;
};

TEST_F(UnitGPIOProgramTest, AClosedInputMutesThroughItsKeyAndLightsTheOutput) {
  const VX_NET_DATA_SCALE manager = Find("GPIO Manager");
  ASSERT_NE(manager, INVALID_HANDLE);
  ASSERT_NE(Find("GPI 01"), INVALID_HANDLE);
  ASSERT_NE(Find("GPO 02"), INVALID_HANDLE);
  // A fresh root: six unused settings.
  const sReceived status = Request(manager, M_ALL_GET_CURRENT_STORE);
  ASSERT_EQ(status.mMethod, VX_NET_DATA_SCALE(M_REPLY_OK));
  const tBytes unused = Packed(Setting({{0, S::UNUSED}}));
  ASSERT_GE(status.mPayload.size(), 1 + 6 * (unused.size() - 2));
  EXPECT_EQ(status.mPayload[0], 1);
  Subscribe(manager, 4104, true);
  ASSERT_TRUE(Spin([&] { return !Informs(*mClient, 4104).empty(); }));
  EXPECT_EQ(Informs(*mClient, 4104)[0].mPayload, unused);

  // Input 1 mutes input 4 of "Mixer" (toggle); output 1 shows that mute.
  Send(manager, 4100, Packed(Mute(S::INPUT_MUTE, 3, 0, S::MUTE_TOGGLE)));
  Send(manager, 4104, Packed(Mute(S::INPUT_MUTE, 3, 0, S::MUTE_TOGGLE)));
  const VX_NET_DATA_SCALE mixer = Find("Mixer");
  ASSERT_NE(mixer, INVALID_HANDLE);
  cClient mixerProbe("Mixer Probe");
  Subscribe(mixer, 0x7083, false, &mixerProbe);
  // The manager makes the key as it takes the settings; the key's links to "Mixer" are
  // made then.
  ASSERT_TRUE(LinksMade());
  EXPECT_FALSE(Line10());

  Input1(true);
  ASSERT_TRUE(Spin([&] { return !Informs(mixerProbe, 0x7083).empty(); }));
  EXPECT_EQ(Informs(mixerProbe, 0x7083).back().mPayload, tBytes{1});
  EXPECT_TRUE(Spin([&] { return Line10(); }));
  Input1(false);
  EXPECT_EQ(Informs(mixerProbe, 0x7083).size(), 1u) << "no release setting: opening does nothing";
  EXPECT_TRUE(Line10());
  Input1(true);
  ASSERT_TRUE(Spin([&] { return Informs(mixerProbe, 0x7083).size() >= 2; }));
  EXPECT_EQ(Informs(mixerProbe, 0x7083).back().mPayload, tBytes{0});
  EXPECT_TRUE(Spin([&] { return !Line10(); }));

  // Static on: the output lights and the setting is reported as a static LED.
  Send(manager, 4106, {1});
  EXPECT_TRUE(Spin([&] { return Line10(); }));
  EXPECT_TRUE(Spin([&] {
    const auto r = Informs(*mClient, 4104);
    return !r.empty() && r.back().mPayload == Packed(Setting({{0, S::STATIC_LED}, {4, 1}}));
  }));

  // A status of another version is refused with its text.
  tBytes wrong = status.mPayload;
  wrong[0] = 2;
  Send(manager, M_ALL_SET_CURRENT_STORE, wrong);
  EXPECT_TRUE(Spin([&] { return Logged().contains("Version number mismatch, Version  = 2"); }));
  EXPECT_TRUE(Line10());
}

}  // namespace
