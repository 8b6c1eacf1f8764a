// BrindelUnit with the simulated echo-canceller card in its board profile, over VIDur TCP
// on 127.0.0.1: the card is identified, flashed once, reported and its fan driven; the
// 16-channel unit never reads the slot.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpSocket>
#include <algorithm>
#include <set>

#include "Conversions.h"
#include "Expansion/FBAChannel.h"
#include "FileLocations.h"
#include "Identity/JTIdentification.h"
#include "MIDI/MIDISoftControlManager.h"
#include "MIDI/UnitMIDIManager.h"
#include "Metering/MeterLevelLookup.h"
#include "Support/UnitProgramClient.h"
#include "UnitFirmware/SoftControls/SoftControlSettings.h"

namespace {

using namespace nUnitProgram;

const QByteArray CARD_PROFILE = "{\"expansionModule\": {\"identity\": 1}}";

struct sCardCounters {
  ULONG mSectorErases = 0;
  ULONG mBlockErases = 0;
  ULONG mPagePrograms = 0;
  UBYTE mMarker = 0;
  UBYTE mPWM = 0;
};

// The fixture's unit starts with the card in its board profile.
class ExpansionCardProgramTest : public cUnitProgramFixture {
protected:
  void Prepare(const QString& root) override { WriteProfile(root, CARD_PROFILE, StartMode()); }
  // A start with the card flashes it first.
  int BootTimeoutMs() const override { return 120000; }
  // The stored expansion mode the fixture's unit starts with (none when empty).
  virtual QByteArray StartMode() const { return QByteArray(); }
  void WriteProfile(const QString& root, const QByteArray& profile, const QByteArray& modeFile) {
    ASSERT_TRUE(QDir().mkpath(root + "/sim"));
    QFile file(root + "/sim/board.json");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(profile);
    file.close();
    if (!modeFile.isEmpty()) {
      cFileLocations::SetUnitFamily(Program() == std::string(ZMX_VOSKER_UNIT_PROGRAM) ? UNIT_FAMILY_VOSKER
                                                                                      : UNIT_FAMILY_BRINDEL);
      cFileLocations::SetDataRoot(root);
      QFile mode(cFileLocations::ExpansionModeFilePath());
      cFileLocations::ResetConfiguration();
      ASSERT_TRUE(QDir().mkpath(QFileInfo(mode).absolutePath()));
      ASSERT_TRUE(mode.open(QIODevice::WriteOnly | QIODevice::Truncate));
      ASSERT_EQ(mode.write(modeFile), modeFile.size());
    }
  }
  // modeFile, when given, is the stored expansion mode the unit starts with.
  void RestartWithProfile(const QByteArray& profile, const QByteArray& modeFile = QByteArray()) {
    Disconnect();
    ASSERT_TRUE(mUnit->Terminate());
    WriteProfile(mUnit->mRoot.path(), profile, modeFile);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(mUnit->Restart());
    ASSERT_TRUE(mUnit->WaitForOutput("Booted in:  ", 120000)) << mUnit->mOutput.constData();
    Connect();
    ASSERT_TRUE(LinksMade());
  }
  int Identification(VX_NET_DATA_SCALE method) {
    const sReceived r = Request(Find("Box Identification"), method);
    return r.mMethod == M_REPLY_OK && r.mPayload.size() == 1 ? r.mPayload[0] : -1;
  }
  // The card model's counters through "DSP Simulator" 269; false without a card.
  bool Counters(sCardCounters& out) {
    const sReceived r = Request(Simulator(), 269, tBytes{9, 1});
    if (r.mMethod != M_REPLY_OK || r.mPayload.size() != 21) return false;
    out.mSectorErases = Long(r.mPayload, 0);
    out.mBlockErases = Long(r.mPayload, 4);
    out.mPagePrograms = Long(r.mPayload, 8);
    out.mMarker = r.mPayload[18];
    out.mPWM = r.mPayload[19];
    return true;
  }
  QByteArray ModeFile() { return mUnit->FindFile("ExpansionMode.dat"); }
};

TEST_F(ExpansionCardProgramTest, CardIsFlashedOnceThenReported) {
  EXPECT_EQ(Identification(cJTIdentification::M_GET_BOOT_STATUS), 0);
  EXPECT_EQ(Identification(cJTIdentification::M_GET_EXPANSION_MODULE_TYPE), 1);
  EXPECT_EQ(Identification(cJTIdentification::M_GET_EXPANSION_MODULE_MODE), 25);
  EXPECT_EQ(ModeFile(), QByteArray("\x19\x00", 2));
  sCardCounters counters;
  ASSERT_TRUE(Counters(counters));
  EXPECT_EQ(counters.mSectorErases, 1u);
  EXPECT_EQ(counters.mBlockErases, 41u);
  EXPECT_EQ(counters.mPagePrograms, 10448u);
  EXPECT_EQ(counters.mMarker, 25);

  // Same root again: the flash file holds the marker, nothing is programmed.
  RestartWithProfile(CARD_PROFILE);
  ASSERT_TRUE(Counters(counters));
  EXPECT_EQ(counters.mSectorErases + counters.mBlockErases + counters.mPagePrograms, 0u);
  EXPECT_EQ(counters.mMarker, 25);
  EXPECT_EQ(Identification(cJTIdentification::M_GET_EXPANSION_MODULE_MODE), 25);

  // Hot sensors drive the fan to full speed at a later pass (every 5 s).
  for (UBYTE fpga = 0; fpga < 2; ++fpga)
    EXPECT_EQ(Request(Simulator(), 269, tBytes{9, 5, fpga, 0x0A, 0xEE}).mMethod, M_REPLY_OK);  // 2798: 71 degrees
  EXPECT_TRUE(Spin([&] { return Counters(counters) && counters.mPWM == 255; })) << int(counters.mPWM);
}

TEST_F(ExpansionCardProgramTest, SplitterNotProgrammedIsHardwareFailureFive) {
  RestartWithProfile("{\"expansionModule\": {\"identity\": 1, \"doneLow\": true}}");
  EXPECT_EQ(Identification(cJTIdentification::M_GET_BOOT_STATUS), 5);
  EXPECT_TRUE(Spin([&] { return mUnit->EventLog().contains("Expansion Module FPGA Programming failed"); }));
  EXPECT_EQ(Find("AEC Controller"), INVALID_HANDLE);
}

// The card's host side: "AEC Controller" and its channels, one transfer a tick.
class EchoCancellerProgramTest : public ExpansionCardProgramTest {
protected:
  void CheckChannelsAndMeters();
  // The host messages FPGA fpga took since the last call, as sent.
  std::vector<tBytes> HostMessages(UBYTE fpga) {
    const sReceived r = Request(Simulator(), 269, tBytes{9, 2, fpga});
    std::vector<tBytes> messages;
    if (r.mMethod != M_REPLY_OK || r.mPayload.size() < 2) return messages;
    const size_t count = size_t(r.mPayload[0] << 8 | r.mPayload[1]);
    const size_t bytes = count ? (r.mPayload.size() - 2) / count : 0;
    for (size_t i = 0; i < count && bytes; ++i)
      messages.emplace_back(r.mPayload.begin() + long(2 + i * bytes), r.mPayload.begin() + long(2 + (i + 1) * bytes));
    return messages;
  }
  // Waits until FPGA fpga has taken a message for which match holds.
  bool WaitForHostMessage(UBYTE fpga, const std::function<bool(const tBytes&)>& match) {
    return Spin([&] {
      bool found = false;
      for (const tBytes& m : HostMessages(fpga)) found = found || match(m);
      return found;
    });
  }
  // Lengths of the host transfers (chip select 9, second byte 1) in the SPI log.
  std::set<UWORD> HostTransferLengths() {
    std::set<UWORD> lengths;
    ULONG from = 0;
    for (int page = 0; page < 40; ++page) {
      tBytes request{9};
      PutLong(request, from);
      PutWord(request, 256);
      const sReceived r = Request(Simulator(), 268, request);
      if (r.mMethod != M_REPLY_OK || r.mPayload.empty()) break;
      size_t at = 0;
      while (at + 12 <= r.mPayload.size()) {
        const ULONG sequence = Long(r.mPayload, at);
        const UWORD length = UWORD(r.mPayload[at + 8] << 8 | r.mPayload[at + 9]);
        const UWORD n = UWORD(r.mPayload[at + 10] << 8 | r.mPayload[at + 11]);
        if (n >= 2 && r.mPayload[at + 13] == 1 && r.mPayload[at + 12] <= 1) lengths.insert(length);
        at += 12 + 2 * size_t(n);
        from = sequence + 1;
      }
    }
    return lengths;
  }
};

// Settings, ganging, meters, then a mode change, on the unit the fixture starts.
TEST_F(EchoCancellerProgramTest, ChannelsReachTheCardAndMetersComeBack) { CheckChannelsAndMeters(); }

class SixtyFourChannelEchoCancellerTest : public EchoCancellerProgramTest {
protected:
  const char* Board() const override { return "ZMX_64"; }
  const char* Program() const override { return ZMX_VOSKER_UNIT_PROGRAM; }
};

TEST_F(SixtyFourChannelEchoCancellerTest, ChannelsReachTheCardAndMetersComeBack) { CheckChannelsAndMeters(); }

void EchoCancellerProgramTest::CheckChannelsAndMeters() {
  const VX_NET_DATA_SCALE controller = Find("AEC Controller");
  ASSERT_NE(controller, INVALID_HANDLE);
  // The first transfers carry every channel's stored settings: ten commands for each of
  // FPGA 0's six channels.
  std::set<std::pair<int, int>> stored;
  ASSERT_TRUE(Spin([&] {
    for (const tBytes& m : HostMessages(0)) stored.insert({m[0], m[1]});
    return stored.size() >= 60;
  })) << stored.size();
  EXPECT_EQ(stored.size(), 60u);

  // A client's trim of "AEC Channel 1" reaches the card as command 1 with the signed gain.
  const VX_NET_DATA_SCALE channel1 = Find("AEC Channel 1");
  tBytes trim;
  PutWord(trim, GainToUWORD(-3 * 256));
  HostMessages(0);
  Send(channel1, 4097, trim);
  const tBytes expected = {1, 0, 0xFF, 0xFF, 0xFD, 0x00};
  EXPECT_TRUE(WaitForHostMessage(0, [&](const tBytes& m) { return m == expected; }));

  // A meter word of the card reaches "Metering Sources" 4104.
  const VX_NET_DATA_SCALE sources = Find("Metering Sources");
  Subscribe(sources, 4104);
  ASSERT_EQ(Request(Simulator(), 269, tBytes{9, 3, 1, 2, 0x40, 0x00}).mMethod, M_REPLY_OK);
  const SWORD level = gMeterTodBLookup.GetdBFromMeter(0x4000);
  EXPECT_TRUE(Spin([&] {
    for (const sReceived& r : mClient->mInforms)
      if (r.mMethod == 4104 && r.mPayload.size() == 96 && SWORD(r.mPayload[52] << 8 | r.mPayload[53]) == level)
        return true;
    return false;
  }));
  EXPECT_EQ(HostTransferLengths(), std::set<UWORD>({50}));

  // Feedback suppression for the next start: the card is flashed for it and the transfers
  // grow to 126 bytes.
  Send(controller, 4096, {1});
  Settle();
  EXPECT_EQ(ModeFile(), QByteArray("\x80\xFF", 2));
  RestartWithProfile(CARD_PROFILE);
  if (HasFatalFailure()) return;
  sCardCounters counters;
  ASSERT_TRUE(Counters(counters));
  EXPECT_EQ(counters.mBlockErases, 38u);
  EXPECT_EQ(counters.mPagePrograms, 9551u);
  EXPECT_EQ(counters.mMarker, 128);
  EXPECT_EQ(Identification(cJTIdentification::M_GET_EXPANSION_MODULE_MODE), 128);
  EXPECT_TRUE(Spin([&] { return HostTransferLengths() == std::set<UWORD>({126}); }));

  // A band report of the card (FPGA 1, its channel 1) reaches "FBA Channel 6" and sends
  // nothing back.
  const VX_NET_DATA_SCALE fba = Find("FBA Channel 6");
  ASSERT_NE(fba, INVALID_HANDLE);
  Subscribe(fba, 4133);
  HostMessages(1);
  ASSERT_EQ(Request(Simulator(), 269, tBytes{9, 4, 1, 1, 3, 1, 0, 0xFE, 0x00, 0x90, 0x00, 0x20, 0x00}).mMethod,
            M_REPLY_OK);
  const tBytes gain = {UBYTE(GainToUWORD(-512) >> 8), UBYTE(GainToUWORD(-512))};
  EXPECT_TRUE(Spin([&] {
    for (const sReceived& r : mClient->mInforms)
      if (r.mMethod == 4133 && r.mPayload == gain) return true;
    return false;
  }));
  Settle();
  // The reported frequency never goes back to the card.
  for (const tBytes& m : HostMessages(1)) {
    const bool reported = m[1] == 1 && m[2] == 3 && (m[5] << 8 | m[6]) == 0x9000;
    EXPECT_FALSE(reported) << int(m[0]);
  }
}

// Channels 1 and 2 share far-end source 2 through the channel mapper's table, as a client
// patches it: a trim of channel 1 reaches both.
TEST_F(EchoCancellerProgramTest, GangedTrimReachesEveryChannelOfTheFarEndSource) {
  const VX_NET_DATA_SCALE mapper = Find("Channel Mapper");
  const VX_NET_DATA_SCALE channel1 = Find("AEC Channel 1");
  ASSERT_NE(mapper, INVALID_HANDLE);
  ASSERT_NE(channel1, INVALID_HANDLE);
  // The table as a new subscriber is synced with.
  tBytes table;
  Subscribe(mapper, 4104, true);
  ASSERT_TRUE(Spin([&] {
    for (const sReceived& r : mClient->mInforms)
      if (r.mMethod == 4104) table = r.mPayload;
    return !table.empty();
  }));
  ASSERT_EQ(table.size(), 768u);
  for (size_t entry : {0, 4}) {
    table[3 * entry] = 13;
    table[3 * entry + 1] = 0;
    table[3 * entry + 2] = 2;
  }
  // The ganging object takes the table through its link from the mapper: one more hop.
  Send(mapper, 4104, table);
  Settle(2);
  // The card takes the trims with its transfers on the tick thread.
  tBytes trim;
  PutWord(trim, GainToUWORD(GAIN(-6 * 256)));
  HostMessages(0);
  Send(channel1, 4097, trim);
  const ULONG expected = ULONG(SLONG(-6) * 256);
  std::set<int> channels;
  EXPECT_TRUE(Spin([&] {
    for (const tBytes& m : HostMessages(0))
      if (m.size() >= 6 && m[0] == 1 && Long(m, 2) == expected) channels.insert(m[1]);
    return channels.size() >= 2;
  }));
  EXPECT_EQ(channels, (std::set<int>{0, 1}));
}

// Feedback suppression running; a MIDI peer on the unit's MIDI port presses a reset key
// set up by a client.
class FeedbackSuppressorResetProgramTest : public EchoCancellerProgramTest {
protected:
  QStringList Arguments() const override { return {"--midi-port", "0"}; }
  QByteArray StartMode() const override { return QByteArray("\x80\xFF", 2); }
  quint16 MIDIPort() {
    const int at = mUnit->mOutput.indexOf("[MIDI PORT] ");
    return at < 0 ? 0 : quint16(mUnit->mOutput.mid(at + 12, mUnit->mOutput.indexOf('\n', at) - at - 12).toUInt());
  }
  // Clears of FBA Channel 6 (FPGA 1, its channel 1) the card took since the last call.
  int Clears() {
    int clears = 0;
    for (const tBytes& m : HostMessages(1))
      clears += m.size() >= 2 && m[0] == cFBANetObject::COMMAND_CLEAR_ALL && m[1] == 1;
    return clears;
  }
};

TEST_F(FeedbackSuppressorResetProgramTest, ResetKeyClearsTheChannelsBandsOncePerPress) {
  ASSERT_EQ(Identification(cJTIdentification::M_GET_EXPANSION_MODULE_MODE), 128);
  ASSERT_TRUE(mUnit->WaitForOutput("[MIDI PORT] ")) << mUnit->mOutput.constData();
  const VX_NET_DATA_SCALE fba = Find("FBA Channel 6");
  const VX_NET_DATA_SCALE controls = Find(cMIDISoftControlManager::OBJECT_NAME);
  ASSERT_NE(fba, INVALID_HANDLE);
  ASSERT_NE(controls, INVALID_HANDLE);
  const VX_NET_DATA_SCALE band2 = cFBANetObject::METHOD_BAND_ACTIVE + 2;
  tOwned<cClient> probe(new cClient("FBA Probe"));
  Subscribe(fba, band2, false, probe.get());
  auto band2Active = [&](UBYTE value) {
    return Spin([&] { return !probe->mInforms.empty() && probe->mInforms.back().mPayload == tBytes{value}; });
  };

  // MIDI control 6 resets "FBA Channel 6". The manager makes the key as it takes the
  // setting, the server the peer's manager as it takes the connection: their links are
  // made once the unit says so.
  cVIDurMessage packed;
  Setting({{0, cSoftControlSetting::RESET_FBA}, {4, 5}}).SetLengthAndPackMessage(packed);
  Send(controls, cMIDISoftControlManager::FIRST_SETTING + 5,
       tBytes(packed.GetDataBuffer(), packed.GetDataBuffer() + packed.GetLength()));
  QTcpSocket peer;
  peer.connectToHost(QHostAddress(QHostAddress::LocalHost), MIDIPort());
  ASSERT_TRUE(peer.waitForConnected(60000));
  ASSERT_TRUE(Spin([&] { return Find("TCP MIDI Manager 01") != INVALID_HANDLE; }));
  ASSERT_TRUE(LinksMade());
  tBytes press(cUnitMIDIManager::SYSEX_HEADERSTART, cUnitMIDIManager::SYSEX_HEADERSTART + 6);
  press.insert(press.end(), {1, 0, 0, 7, 5, 0xF7});
  auto Press = [&] {
    peer.write(reinterpret_cast<const char*>(press.data()), qint64(press.size()));
    peer.waitForBytesWritten(1000);
  };

  // One press (MIDI presses and releases at once) takes the live band out and clears once.
  Send(fba, band2, {1});
  ASSERT_TRUE(band2Active(1));
  Clears();
  Press();
  EXPECT_TRUE(band2Active(0));
  int clears = 0;
  EXPECT_TRUE(Spin([&] { return (clears += Clears()) > 0; }));
  ASSERT_TRUE(TicksPassed(25));  // 25 ticks of the card's transfers
  clears += Clears();
  EXPECT_EQ(clears, 1);
  peer.disconnectFromHost();
}

class SixteenChannelExpansionCardTest : public ExpansionCardProgramTest {
protected:
  const char* Board() const override { return "ZMX_16"; }
};

TEST_F(SixteenChannelExpansionCardTest, SlotIsNeverRead) {
  EXPECT_EQ(Identification(cJTIdentification::M_GET_EXPANSION_MODULE_TYPE), 63);
  EXPECT_EQ(Request(Simulator(), 269, tBytes{9, 1}).mMethod, M_REPLY_FAIL);
  EXPECT_EQ(Find("AEC Controller"), INVALID_HANDLE);
  EXPECT_TRUE(ModeFile().isEmpty());
}

}  // namespace
