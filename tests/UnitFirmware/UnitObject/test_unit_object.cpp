// The unit object of both families on the simulated board, in a fresh data root whose
// path holds a blank: what it builds, in which order, and how it ticks and shuts down.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <memory>
#include <set>
#include <thread>
#include <string>

#include "Email/EmailNotificationManager.h"
#include "AudioCore/AudioCoreDM.h"
#include "BrindelAndQuendle/AudioPlayback.h"
#include "BrindelAndQuendle/JTBoxBrindel.h"
#include "BrindelAndQuendle/ZynqClockControl.h"
#include "BrindelAndQuendle/ZynqPSGPIODriver.h"
#include "ChannelMapper/ChannelMap.h"
#include "ChannelMapper/ZynqChannelMapperDriver.h"
#include "UnitSceneSafesOrRecallFilter.h"
#include "FileLocations.h"
#include "FindMe.h"
#include "Identity/JTIdentification.h"
#include "MIDI/TCPMidiServer.h"
#include "RegistryRouter.h"
#include "Simulation/SimulatedBoard.h"
#include "Simulation/SimulatedBoardProfile.h"
#include "Simulation/SimulatedBrindelBoard.h"
#include "Simulation/SimulatedFPGAMixProc.h"
#include "Simulation/SimulatedDSPRecord.h"
#include "Simulation/SimulatedVoskerBoard.h"
#include "SoftControls/LinuxGPIO.h"
#include "StandIns/ServiceStandIns.h"
#include "Scenes/UnitSceneManager.h"
#include "ProcessingBlocks/LevelSensingSoftSwitches.h"
#include "Syscall.h"
#include "SystemBuilder.h"
#include "TraceCapture.h"
#include "Support/TestRouter.h"
#include "Support/WavFiles.h"
#include "Vosker/AudioCoreDMVosker.h"
#include "Vosker/JTBoxVosker.h"
#include "Vosker/QWDriver.h"
#include "Vosker/USBManager.h"
#include "Vosker/VoskerBoardDrivers.h"

namespace {

bool WriteFile(const QString& path, const QByteArray& content) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

class UnitObjectTest : public cRouterFixture {
protected:
  UnitObjectTest() : cRouterFixture(true) {}
  void SetUp() override {
    cFileLocations::ResetConfiguration();
    // The MIDI server of a unit built here takes a free port.
    cTCPMidiServer::SetPort(0);
    mRootPath = mRoot.path() + QStringLiteral("/zmx root");
    cFileLocations::SetDataRoot(mRootPath);
    Probe();
  }
  void TearDown() override {
    DestroyUnit();
    cFileLocations::ResetConfiguration();
  }

  // The family follows the board id: 1 and 2 build VoskerUnit's object, any other
  // BrindelUnit's.
  void BuildUnit(UBYTE boardId, eHardwareFailure failure = HW_FAILURE_NONE, bool initialise = true,
                 bool voskerFamily = false) {
    const bool vosker = voskerFamily || boardId == 1 || boardId == 2;
    cFileLocations::SetUnitFamily(vosker ? UNIT_FAMILY_VOSKER : UNIT_FAMILY_BRINDEL);
    const eZMXUnitType type = vosker ? ZMX_64_VOSKER : boardId == 24 ? ZMX_16_QUENDLE : ZMX_32_BRINDEL;
    mBoard.reset(new cSimulatedBoard(type));
    mBoard->Install();
    mBoard->SetHardwareFailure(failure);
    // Both objects read the board identifier from their board over SPI; VoskerUnit's
    // reaches it through the board controller, which makes the hardware failure asked.
    sSimulatedBoardProfile profile = sSimulatedBoardProfile::Defaults(type, boardId);
    EXPECT_TRUE(profile.Apply(mProfileJson));
    const bool opened = mBoard->OpenDeviceModel(profile, !vosker);
    EXPECT_TRUE(opened);
    if (cSimulatedBrindelBoard* model = mBoard->GetBrindelModel()) model->SetGPIOLines(&cZynqPSGPIODriver::LineOfBit);
    cSyscallLocker lock;
    if (vosker)
      mUnit.reset(new cJTBoxVosker(nullptr, false, ZMX_REAL_HW, mBoard.get(), boardId));
    else
      mUnit.reset(new cJTBoxBrindel(nullptr, false, ZMX_REAL_HW, mBoard.get(), boardId));
    if (initialise) mUnit->Initialise(nullptr);
  }
  // The board stays when asked, to look at its outputs after the shut-down.
  void DestroyUnit(bool keepBoard = false) {
    if (!mUnit) return;
    mUnit->DestroyTCPMIDIServerThread();
    mUnit->DestroyEmailNotificationManagerThread();
    {
      cSyscallLocker lock;
      mUnit.reset();
    }
    if (keepBoard) return;
    mBoard.reset();
    cFPGAMixProcManager::SetMixProcCreator(nullptr, false);
  }
  void Send(const std::string& name, VX_NET_DATA_SCALE method, const tBytes& payload) {
    SendTo(Handle(name), method, payload);
  }
  bool Output(ULONG output) {
    auto states = mBoard->GetGPIODriver()->GetGPOStates();
    auto it = states.find(output);
    return it != states.end() && it->second;
  }
  std::string Announcement() {
    return mUnit->GetFindMe() ? mUnit->GetFindMe()->GetAnnouncementDatagram().toStdString() : std::string();
  }
  // Path of DIP switch n (1 to 6) of the current family under the data root.
  static QString SwitchPath(eUnitFamily family, int n) {
    return cFileLocations::RootedPath(cLinuxGPIO::SwitchValuePath(family, n - 1));
  }

  // Frames the 64-channel board controller took, all commands.
  std::vector<cSimulatedVoskerBoard::sFrame> Frames() {
    return mBoard->GetVoskerModel()->GetFrames(cSimulatedVoskerBoard::ALL_COMMANDS, 0, 1000000);
  }

  QTemporaryDir mRoot;
  QString mRootPath;
  QByteArray mProfileJson = "{}";  // the board profile of the next BuildUnit
  std::unique_ptr<cSimulatedBoard> mBoard;
  std::unique_ptr<cJTBox> mUnit;
};

}  // namespace

TEST_F(UnitObjectTest, BoardIdsSetTheUnitType) {
  struct sCase {
    UBYTE boardId;
    eZMXUnitType type;
    const char* text;
    UBYTE inputs, zones, defaultZones, analogue;
    bool output14;
    const char* trace;
    const char* model;
    // The audio core: its channel count and (32/16-channel unit) its unit type.
    eZMXUnitType coreType;
    UBYTE coreInputs;
  } const cases[] = {
      {1, ZMX_64_VOSKER, "ZMX-64-Unit", 64, 64, 52, 12, false, "ZMX-64", "\"N\":\"ZMX-64\"", ZMX_64_VOSKER, 64},
      {2, ZMX_64_VOSKER, "ZMX-64-Unit", 64, 64, 52, 12, false, "ZMX-64", "\"N\":\"ZMX-64\"", ZMX_64_VOSKER, 64},
      {16, ZMX_32_BRINDEL, "ZMX-32-Unit", 32, 32, 26, 12, true, "ZMX-32", "\"N\":\"ZMX-32\"", ZMX_32_BRINDEL, 32},
      {24, ZMX_16_QUENDLE, "ZMX-16-Unit", 16, 16, 16, 8, true, "ZMX-16", "\"N\":\"ZMX-16\"", ZMX_16_QUENDLE, 16},
      // Unknown boards keep the unit type and counts and still announce the 64-channel
      // model; the audio core of the 32/16-channel unit runs them by its board table.
      {32, ZMX_REAL_HW, "Unknown", 0, 0, 0, 0, false, "Wrong BoardID!", "\"N\":\"ZMX-64\"", ZMX_32_BRINDEL, 32},
      {40, ZMX_REAL_HW, "Unknown", 0, 0, 0, 0, false, "Wrong BoardID!", "\"N\":\"ZMX-64\"", ZMX_16_QUENDLE, 32},
      {99, ZMX_REAL_HW, "Unknown", 0, 0, 0, 0, false, "Unknown Board ID", "\"N\":\"ZMX-64\"", ZMX_32_BRINDEL, 32},
  };
  for (const sCase& c : cases) {
    SCOPED_TRACE(int(c.boardId));
    cTraceCapture traces;
    BuildUnit(c.boardId);
    EXPECT_EQ(mUnit->GetUnitType(), c.type);
    EXPECT_STREQ(mUnit->GetUnitTypeText(), c.text);
    EXPECT_EQ(mUnit->GetNumberOfInputs(), c.inputs);
    EXPECT_EQ(mUnit->GetNumberOfZones(), c.zones);
    EXPECT_EQ(mUnit->GetDefaultZonesInUse(), c.defaultZones);
    EXPECT_EQ(mUnit->GetNumberOfOwnAnalogueInputs(), c.analogue);
    EXPECT_EQ(Output(14), c.output14);
    EXPECT_GE(traces.Count(c.trace), 1);
    // The mic-pre driver, the unit object and the audio core each report a board they
    // do not know.
    EXPECT_EQ(traces.Count("Wrong BoardID!") + traces.Count("Unknown Board ID"), c.type == ZMX_REAL_HW ? 3 : 0);
    ASSERT_NE(mUnit->GetAudioCore(), nullptr);
    if (c.coreType != ZMX_64_VOSKER) {
      EXPECT_EQ(mUnit->GetAudioCore()->GetUnitType(), c.coreType);
    }
    EXPECT_EQ(mUnit->GetAudioCore()->GetNumberOfInputs(), c.coreInputs);
    EXPECT_NE(Announcement().find(c.model), std::string::npos) << Announcement();
    DestroyUnit();
  }
}

TEST_F(UnitObjectTest, InitialiseBuildsTheServicesInTheirOrder) {
  BuildUnit(1);
  // Handles are given out in creation order.
  const char* const ordered[] = {
      "User Profile Manager",  "Update Uploader",       "Device Control 01",
      "Device Control 64",     "Box Identification",    "Embedded Scene Recall",
      "level Sensing Soft Switch Manager", "Scene Custom MIDI", "Custom IP Send",
      "Chromatic Meter",       "Scheduled Events Manager", "Email Notification Manager",
      "Unit Scene Manager",
  };
  VX_NET_DATA_SCALE previous = 0;
  for (const char* name : ordered) {
    const VX_NET_DATA_SCALE handle = Handle(name);
    ASSERT_NE(handle, INVALID_HANDLE) << name;
    EXPECT_GT(handle, previous) << name;
    previous = handle;
  }
  EXPECT_FALSE(Exists("Device Control 65"));
  EXPECT_FALSE(Exists("Device Control 00"));
  ASSERT_NE(mUnit->GetTCPMidiServerThread(), nullptr);
  EXPECT_TRUE(mUnit->GetTCPMidiServerThread()->isRunning());
  EXPECT_FALSE(mUnit->GetTCPMidiServerThread()->IsTLS());
  EXPECT_TRUE(QDir(cFileLocations::ScenesDirectory()).exists());
  EXPECT_EQ(mUnit->GetUnmuteCountdown(), cJTBox::UNMUTE_COUNTDOWN_TICKS);

  // The two assignments, and a meter level reaching the front panel LED as a colour.
  RunBuilder();
  EXPECT_TRUE(Informs("Chromatic Meter", 4111, "Front Panel RGB LED", 4099));
  EXPECT_TRUE(Informs("Metering Repeater", 5586, "Chromatic Meter", 256));
  auto* ledObject = dynamic_cast<cRGBLEDNetObject*>(Object("Front Panel RGB LED"));
  ASSERT_NE(ledObject, nullptr);
  const cRGBLEDDriver* led = ledObject->GetDriver();
  Send("Chromatic Meter", 256, {0x00, 0x00});  // 0 dB: red
  EXPECT_EQ(led->GetColour(), 0xFF0000u);
  Send("Chromatic Meter", 256, {0xF6, 0x00});  // -10 dB: the second step, dimmed
  EXPECT_EQ(led->GetColour(), 0xB38700u);
  Send("Chromatic Meter", 256, {0x80, 0x00});  // below every step: dark
  EXPECT_EQ(led->GetColour(), 0x000000u);
  cTraceCapture traces;
  Send("Chromatic Meter", 256, {0x01});
  EXPECT_EQ(led->GetColour(), 0x000000u);
  EXPECT_EQ(traces.Count("1 bytes where 2 are needed"), 1);
}

// The 64-channel audio core logs a board identifier of another family and still builds
// 64 inputs and 64 zones.
TEST_F(UnitObjectTest, VoskerAudioCoreChecksTheBoardId) {
  const struct {
    UBYTE boardId;
    int wrong, unknown;
  } cases[] = {{1, 0, 0}, {2, 0, 0}, {16, 1, 0}, {24, 1, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.boardId));
    cTraceCapture traces;
    BuildUnit(c.boardId, HW_FAILURE_NONE, true, true);
    EXPECT_EQ(c.wrong, traces.Count("Wrong BoardID!"));
    EXPECT_EQ(c.unknown, traces.Count("Unknown Board ID"));
    ASSERT_NE(mUnit->GetAudioCore(), nullptr);
    EXPECT_EQ(mUnit->GetAudioCore()->GetNumberOfInputs(), 64);
    EXPECT_EQ(mUnit->GetAudioCore()->GetNumberOfMixes(), 64);
    DestroyUnit();
  }
}

// VoskerUnit's object talks to its board controller: the version, the default port
// pins, the board identifier over SPI, both FPGAs, then the DSP programs.
TEST_F(UnitObjectTest, VoskerUnitStartsOnItsBoardController) {
  BuildUnit(1);
  EXPECT_EQ(mUnit->GetHardwareFailure(), HW_FAILURE_NONE);
  // The drain waits until the controller has taken every byte written.
  cSimulatedDSPRecord& record = mBoard->GetFDSPDriver()->GetRecord();
  {
    cSyscallLocker lock;
    record.Drain();
  }
  const auto frames = Frames();
  ASSERT_GT(frames.size(), 7u);
  typedef std::vector<UBYTE> tFrame;
  const tFrame head[] = {{0x00, 0x03, 0x01},
                         // identifiers 1 off, 0 off, 2 on, 4 on, 3 on
                         {0x00, 0x05, 0x0B, 17, 0},
                         {0x00, 0x05, 0x0B, 73, 0},
                         {0x00, 0x05, 0x0B, 11, 1},
                         {0x00, 0x05, 0x0B, 77, 1},
                         {0x00, 0x05, 0x0B, 56, 1}};
  for (size_t i = 0; i < sizeof(head) / sizeof(head[0]); ++i)
    EXPECT_EQ(tFrame(frames[i].mBytes, frames[i].mBytes + frames[i].mCount), head[i]) << i;
  // The board identifier: a one-byte read on pin 58.
  EXPECT_EQ(frames[6].Command(), 2);
  EXPECT_EQ(frames[6].mBytes[7], 58);
  // Then FPGA control (pin 34), status (15) and image data (14, then 9), and the first
  // program load on the command port (pin 95) after both images.
  auto first = [&](auto match) {
    for (size_t i = 0; i < frames.size(); ++i)
      if (match(frames[i])) return i;
    return frames.size();
  };
  auto onPin = [&](UBYTE pin) { return first([&](const auto& f) { return f.Command() == 2 && f.mBytes[7] == pin; }); };
  const size_t control = onPin(34), status = onPin(15), mixImage = onPin(14), expanderImage = onPin(9);
  const size_t programLoad = first([](const auto& f) { return f.Command() == 2 && f.mBytes[7] == 95 && f.mBytes[10] == 0x15; });
  EXPECT_LT(6u, control);
  EXPECT_LT(control, status);
  EXPECT_LT(status, mixImage);
  EXPECT_LT(mixImage, expanderImage);
  EXPECT_LT(expanderImage, programLoad);
  EXPECT_LT(programLoad, frames.size());
  EXPECT_TRUE(mBoard->GetVoskerModel()->IsFPGADone(0));
  EXPECT_TRUE(mBoard->GetVoskerModel()->IsFPGADone(1));
  // Board variant 0 and link status 1 reached the mix FPGA's registers.
  const auto registers = mBoard->GetVoskerModel()->GetRegisterWrites();
  ASSERT_TRUE(registers.count(0x0003));
  EXPECT_EQ(registers.at(0x0003), 0);
  // Every processor's program reached the board.
  for (eFPGAProcessors p : {FDSP_MIXER, FDSP_INPUT_PROCESSOR, FDSP_MIX_PROCESSOR, FDSP_DELAY_UNIT,
                            FDSP_MONITOR_PROCESSOR})
    EXPECT_GE(record.GetCounters(p).mProgramLoads, 1u) << int(p);
}

// The audio core's last step brings the router up to date: every routed position reaches
// the router during start-up, after the sequence and the built-in expander port's address
// blocks, with no tick run.
TEST_F(UnitObjectTest, VoskerRouterIsWrittenAtTheEndOfStartUp) {
  BuildUnit(1);
  ASSERT_EQ(mUnit->GetHardwareFailure(), HW_FAILURE_NONE);
  static_cast<cJTBoxVosker*>(mUnit.get())->GetUSBManager()->USBGetPortPin(0);
  const auto frames = Frames();
  auto portCommand = [](const cSimulatedVoskerBoard::sFrame& f, UBYTE pin) {
    return f.Command() == 2 && f.mCount > 13 && f.mBytes[7] == pin ? f.mBytes[10] : 0;
  };
  size_t sequence = frames.size(), firstEntry = frames.size(), lastBlock = 0;
  std::set<UWORD> positions;
  for (size_t i = 0; i < frames.size(); ++i) {
    const auto& f = frames[i];
    if (portCommand(f, 43) == 0x03) lastBlock = i;
    if (portCommand(f, 95) == cVoskerChannelMapperDriver::SEQUENCE_COMMAND) sequence = std::min(sequence, i);
    if (portCommand(f, 95) != cVoskerChannelMapperDriver::ENTRY_COMMAND) continue;
    firstEntry = std::min(firstEntry, i);
    const UWORD address = UWORD(f.mBytes[12] << 8 | f.mBytes[13]);
    if (address < cVoskerChannelMapperDriver::COEFFICIENT_ADDRESS) positions.insert(address);
  }
  const cChannelMapper* mapper = mUnit->GetAudioCore()->GetChannelMapper();
  ASSERT_NE(mapper, nullptr);
  // Every position routed away from the silent default, not only those a tick would
  // find changed later.
  RouterStructures::sChannelMap silent{};
  silent.mSilent = 1;
  const ULONG unrouted = cZynqChannelMapperDriver::MapWord(silent);
  size_t routed = 0;
  std::vector<UWORD> missing;
  for (UWORD p = 0; p < mapper->GetMapSize(); ++p) {
    if (cZynqChannelMapperDriver::MapWord(mapper->GetChannelMapEntry(p)) == unrouted) continue;
    ++routed;
    if (!positions.count(p)) missing.push_back(p);
  }
  EXPECT_LT(0u, routed);
  EXPECT_TRUE(missing.empty()) << missing.size() << " of " << routed << ", first " << (missing.empty() ? 0 : missing.front());
  EXPECT_LT(sequence, firstEntry);
  EXPECT_LT(0u, lastBlock);
  EXPECT_LT(lastBlock, firstEntry);
}

// The board peripherals on the link: the clock read at start-up, the switch set-up, the
// MAC address, then the clock source, status LED and user GPIO on the unit tick.
TEST_F(UnitObjectTest, VoskerPeripheralsRunOnTheBoardController) {
  mProfileJson = R"({"mac":"11:22:33:44:55:66","gpioInput":254})";
  cTraceCapture traces;
  BuildUnit(1);
  ASSERT_EQ(mUnit->GetHardwareFailure(), HW_FAILURE_NONE);
  cUSBManager* link = static_cast<cJTBoxVosker*>(mUnit.get())->GetUSBManager();
  cSimulatedVoskerBoard* model = mBoard->GetVoskerModel();
  typedef std::vector<UBYTE> tFrame;
  // Frames of one command since from, once every earlier one was taken.
  auto framesOf = [&](UBYTE command, ULONG from) {
    link->USBGetPortPin(0);
    std::vector<tFrame> out;
    for (const auto& f : model->GetFrames(command, from, 1000000)) out.emplace_back(f.mBytes, f.mBytes + f.mCount);
    return out;
  };
  const auto clock = framesOf(18, 0);
  ASSERT_FALSE(clock.empty());
  EXPECT_EQ(clock[0], (tFrame{0x00, 0x0C, 0x12, 0x01, 0, 0, 0, 0, 0, 0, 0, 0}));
  const auto smi = framesOf(17, 0);
  ASSERT_GE(smi.size(), 8u);
  EXPECT_EQ(smi[0], (tFrame{0x00, 0x08, 0x11, 0x10, 0xC0, 0x13, 0x96, 0xC1}));
  EXPECT_EQ(smi[7], (tFrame{0x00, 0x08, 0x11, 0x10, 0x94, 0x60, 0x97, 0x98}));
  EXPECT_EQ(1, traces.Count("Orvix MAC Address: 11:22:33:44:55:66"));
  auto* core = static_cast<cAudioCoreDMVosker*>(mUnit->GetAudioCore());
  EXPECT_EQ(0x33445566u, core->GetMACWord(0));
  EXPECT_EQ(0x1122u, core->GetMACWord(1));

  // Clock master by default: the master-clock byte on the first tick, then the lock
  // indicator (pin 32) every 25th tick without a PLL query.
  ULONG from = model->GetFrameCount() + 1;
  Send("Front Panel RGB LED", 4099, {10, 20, 30});
  mUnit->TickEvent();
  EXPECT_EQ((std::vector<tFrame>{{0x00, 0x04, 0x10, 0x01}}), framesOf(16, from));
  EXPECT_EQ((std::vector<tFrame>{{0x00, 0x06, 0x0D, 10, 20, 30}}), framesOf(13, from));
  // The user GPIO byte went out on the shift register (pin 10) and came back.
  bool exchanged = false;
  for (const tFrame& f : framesOf(2, from)) exchanged = exchanged || (f.size() > 7 && f[7] == 10);
  EXPECT_TRUE(exchanged);
  from = model->GetFrameCount() + 1;
  for (int t = 0; t < 25; ++t) mUnit->TickEvent();
  EXPECT_TRUE(framesOf(14, from).empty());
  bool lockOn = false;
  for (const tFrame& f : framesOf(11, from)) lockOn = lockOn || (f[3] == 32 && f[4] == 1);
  EXPECT_TRUE(lockOn);
  EXPECT_TRUE(framesOf(13, from).empty());
  // The built-in expander port: its objects, the address blocks with the board's MAC
  // address, and a 100 Mbit/s link switching the protocol on one tick.
  EXPECT_NE(INVALID_HANDLE, Handle("QW Net Object"));
  EXPECT_NE(INVALID_HANDLE, Handle("Unit Orvix Digital Output, Number 64"));
  EXPECT_NE(INVALID_HANDLE, Handle("Unit Terrix Status Manager"));
  std::vector<tFrame> blocks;
  for (const tFrame& f : framesOf(2, 0))
    if (f.size() > 13 && f[7] == 43 && f[10] == 0x03) blocks.push_back(tFrame(f.begin() + 10, f.begin() + 24));
  ASSERT_LE(2u, blocks.size());
  EXPECT_EQ(blocks[0], (tFrame{0x03, 0x0F, 0x00, 0x13, 0xFF, 0xFF, 0xFF, 0xFF, 0x22, 0x11, 0xFF, 0xFF, 0x66, 0x55}));
  EXPECT_EQ(blocks[1], (tFrame{0x03, 0x11, 0x08, 0x03, 0xFF, 0xFF, 0xFF, 0xFF, 0x22, 0x11, 0xFF, 0xFF, 0x66, 0x55}));
  model->SetPHYStatus(0x6800);
  core->GetQWDriver()->TriggerGetLocalStatus();
  from = model->GetFrameCount() + 1;
  mUnit->TickEvent();
  mUnit->TickEvent();
  EXPECT_TRUE(core->GetQWDriver()->IsRellixLinkUp(0));
  bool rellix = false;
  for (const tFrame& f : framesOf(2, from))
    rellix = rellix || (f.size() == 14 && f[7] == 43 && f[10] == 0x01 && f[11] == 0x00 && f[12] == 0x19 && f[13] == 6);
  EXPECT_TRUE(rellix);
  // The LED goes dark with the unit (the controller takes the last frames by itself).
  EXPECT_EQ((std::array<UBYTE, 3>{10, 20, 30}), model->GetLEDColour());
  DestroyUnit(true);
  for (int waited = 0; waited < 5000 && model->GetLEDColour() != std::array<UBYTE, 3>{0, 0, 0}; waited += 10)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ((std::array<UBYTE, 3>{0, 0, 0}), model->GetLEDColour());
}

// What the board controller answers decides the failure code and its texts.
TEST_F(UnitObjectTest, VoskerBoardControllerFailures) {
  struct sCase {
    const char* profile;
    eHardwareFailure simulated;
    eHardwareFailure expected;
    std::vector<const char*> texts;
  } const cases[] = {
      {"{}", HW_FAILURE_BOARD_CONTROLLER_UNREACHABLE, HW_FAILURE_BOARD_CONTROLLER_UNREACHABLE,
       {"Unable to open /dev/vx_mix_rack", "Error 2 - No such file or directory"}},
      {R"({"missingDevices": ["/dev/vx_mix_rack"]})", HW_FAILURE_NONE, HW_FAILURE_BOARD_CONTROLLER_UNREACHABLE,
       {"Unable to open /dev/vx_mix_rack"}},
      {R"({"controllerVersion": "Bogus"})", HW_FAILURE_NONE, HW_FAILURE_BOARD_CONTROLLER_UNREACHABLE,
       {"Failed to get Version = "}},
      {R"({"controllerVersion": "Version 1.2"})", HW_FAILURE_NONE, HW_FAILURE_NONE,
       {"Device version is Version 1.2, when it should be Version 1.3. System update required."}},
      {"{}", HW_FAILURE_MIXER_FPGA_NOT_PROGRAMMED, HW_FAILURE_MIXER_FPGA_NOT_PROGRAMMED, {"Mix FPGA Programming failed"}},
      {R"({"failDone": [true, false]})", HW_FAILURE_NONE, HW_FAILURE_MIXER_FPGA_NOT_PROGRAMMED,
       {"Mix FPGA Programming failed"}},
      {"{}", HW_FAILURE_EXPANSION_LINK_FPGA_NOT_PROGRAMMED, HW_FAILURE_EXPANSION_LINK_FPGA_NOT_PROGRAMMED,
       {"QW FPGA Programming failed"}},
      {"{}", HW_FAILURE_IO_PORT_FPGA_NOT_PROGRAMMED, HW_FAILURE_IO_PORT_FPGA_NOT_PROGRAMMED, {}},
  };
  for (const sCase& c : cases) {
    SCOPED_TRACE(std::string(c.profile) + " " + std::to_string(int(c.simulated)));
    cTraceCapture traces;
    mProfileJson = c.profile;
    BuildUnit(1, c.simulated);
    EXPECT_EQ(mUnit->GetHardwareFailure(), c.expected);
    for (const char* text : c.texts) EXPECT_EQ(traces.Count(text), 1) << text;
    EXPECT_EQ(traces.Count("Could not open /dev"), 0);
    // An unreachable controller leaves the unit without an audio core; a failed FPGA
    // does not.
    EXPECT_EQ(mUnit->GetAudioCore() == nullptr, c.expected == HW_FAILURE_BOARD_CONTROLLER_UNREACHABLE);
    for (int k = 0; k < 5; ++k) mUnit->TickEvent();
    DestroyUnit();
  }
}

// "DSP Simulator" drains the DSP driver under the link lock from the syscall thread while
// the tick runs; a word queued just before is in the record when the drain returns.
TEST_F(UnitObjectTest, VoskerDSPDrainRacesTheTick) {
  BuildUnit(1);
  cFDSPDriver* driver = mUnit->GetAudioCore()->GetFDSPDriver();
  cSimulatedDSPRecord& record = mBoard->GetFDSPDriver()->GetRecord();
  {
    cSyscallLocker lock;
    record.Drain();
  }
  const auto log = record.GetLog(FDSP_INPUT_PROCESSOR, 0, 1);
  ASSERT_FALSE(log.empty());
  const UWORD address = log[0].mAddress;
  std::atomic<bool> stop{false};
  std::thread ticker([&] {
    while (!stop) mUnit->TickEvent();
  });
  for (ULONG k = 1; k <= 50; ++k) {
    const ULONG word = 0x100000 + k;
    driver->SetDSPCommand(FDSP_INPUT_PROCESSOR, address, &word, 1);
    cSyscallLocker lock;
    record.Drain();
    EXPECT_EQ(record.GetWord(FDSP_INPUT_PROCESSOR, address), word);
  }
  stop = true;
  ticker.join();
}

TEST_F(UnitObjectTest, HardwareFailureLeavesOnlyIdentityUploaderAndAnnouncement) {
  struct sCase {
    UBYTE boardId;
    eHardwareFailure failure;
    const char* model;
  } const cases[] = {
      {1, HW_FAILURE_BOARD_CONTROLLER_UNREACHABLE, "\"N\":\"Error\""},
      {1, HW_FAILURE_MIXER_FPGA_NOT_PROGRAMMED, "\"N\":\"ZMX-64\""},
      {16, HW_FAILURE_EXPANSION_LINK_FPGA_NOT_PROGRAMMED, "\"N\":\"ZMX-32\""},
      {24, HW_FAILURE_IO_PORT_FPGA_NOT_PROGRAMMED, "\"N\":\"ZMX-16\""},
  };
  for (const sCase& c : cases) {
    SCOPED_TRACE(int(c.failure));
    cTraceCapture traces;
    BuildUnit(c.boardId, c.failure);
    EXPECT_EQ(mUnit->GetHardwareFailure(), c.failure);
    EXPECT_TRUE(Exists("Box Identification"));
    EXPECT_TRUE(Exists("Update Uploader"));
    EXPECT_TRUE(Exists("User Profile Manager"));
    for (const char* absent : {"Device Control 01", "Embedded Scene Recall", "Chromatic Meter", "Unit Scene Manager",
                               "Email Notification Manager", "Scheduled Events Manager"})
      EXPECT_FALSE(Exists(absent)) << absent;
    EXPECT_EQ(mUnit->GetTCPMidiServerThread(), nullptr);
    EXPECT_NE(Announcement().find(c.model), std::string::npos) << Announcement();
    if (c.failure == HW_FAILURE_BOARD_CONTROLLER_UNREACHABLE) {
      EXPECT_EQ(traces.Count("Unknown unit type!"), 1);
      EXPECT_EQ(mUnit->GetAudioCore(), nullptr);
    }
    // Ticks and shut-down with most objects missing.
    for (int k = 0; k < 500; ++k) mUnit->TickEvent();
    mUnit->DestroyTCPMIDIServerThread();
    mUnit->DestroyTCPMIDIServerThread();
    DestroyUnit();
  }
}

TEST_F(UnitObjectTest, SecurityModeDecidesTheTCPMidiServer) {
#ifdef ZMX_PC_BUILD
  GTEST_SKIP() << "offline units keep no security settings";
#endif
  struct sCase {
    const char* mode;
    bool thread;
  } const cases[] = {{"0", true}, {"2", false}};
  for (const sCase& c : cases) {
    SCOPED_TRACE(c.mode);
    cFileLocations::SetUnitFamily(UNIT_FAMILY_VOSKER);
    ASSERT_TRUE(WriteFile(cFileLocations::NetworkSecuritySettingsFilePath(),
                          QByteArray("<Network Security>\n") + c.mode + "\n"));
    BuildUnit(1);
    EXPECT_EQ(mUnit->GetTCPMidiServerThread() != nullptr, c.thread);
    mUnit->DestroyTCPMIDIServerThread();
    EXPECT_EQ(mUnit->GetTCPMidiServerThread(), nullptr);
    DestroyUnit();
  }
}

TEST_F(UnitObjectTest, LocalOutputsUnmuteOnceAfterTheCountdown) {
  BuildUnit(16);
  cTraceCapture traces;
  for (int k = 0; k < cJTBox::UNMUTE_COUNTDOWN_TICKS - 1; ++k) mUnit->TickEvent();
  EXPECT_FALSE(Output(0));
  mUnit->TickEvent();
  EXPECT_TRUE(Output(0));
  for (int k = 0; k < 1000; ++k) mUnit->TickEvent();
  EXPECT_EQ(traces.Count("Local outputs unmuted"), 1);

  // The start-up delay option is kept in non-volatile storage and read at the next start.
  Send("Unit Scene Manager", 4110, {1});
  DestroyUnit(true);
  EXPECT_FALSE(Output(0)) << "muted again at shut-down";
  mBoard.reset();
  BuildUnit(16);
  EXPECT_EQ(mUnit->GetUnmuteCountdown(), cJTBox::STARTUP_UNMUTE_DELAY_TICKS);
  for (int k = 0; k < cJTBox::STARTUP_UNMUTE_DELAY_TICKS - 1; ++k) mUnit->TickEvent();
  EXPECT_FALSE(Output(0));
  mUnit->TickEvent();
  EXPECT_TRUE(Output(0));
}

TEST_F(UnitObjectTest, BrindelStatusOutputTogglesEvery25Ticks) {
  BuildUnit(16, HW_FAILURE_NONE, false);
  // The lines seen at power-up come before the ticks.
  const size_t poweredUp = mBoard->GetGPIODriver()->GetGPOHistory().size();
  for (int k = 0; k < 100; ++k) mUnit->TickEvent();
  std::vector<bool> toggles;
  const auto history = mBoard->GetGPIODriver()->GetGPOHistory();
  for (size_t k = poweredUp; k < history.size(); ++k)
    if (history[k].first == 13) toggles.push_back(history[k].second);
  EXPECT_EQ(toggles, (std::vector<bool>{true, false, true, false}));
}

// Every driver of the board has run (temperatures, the fan loop, the clock source, the
// heartbeat, the unmute, the status LED) before the unit goes; the address sanitizer sees
// nothing deleted touched after, and the board sees the shut-down writes.
TEST_F(UnitObjectTest, BrindelTearDownAfterEveryDriverRan) {
  BuildUnit(16);
  EXPECT_TRUE(Output(1));
  EXPECT_TRUE(Output(7));
  Send("Front Panel RGB LED", 4099, {10, 20, 30});
  for (int k = 0; k < cJTBox::UNMUTE_COUNTDOWN_TICKS + 50; ++k) mUnit->TickEvent();
  EXPECT_TRUE(Output(0));
  cSimulatedPhysicalMemory& memory = mBoard->GetBrindelModel()->Memory();
  const uint64_t brightness = cSimulatedBrindelBoard::CLOCK_CONTROL + 0x10;
  memory.Write32(brightness, 0x1234);
  DestroyUnit(true);
  EXPECT_FALSE(Output(0)) << "muted at shut-down";
  EXPECT_EQ(0u, memory.Read32(brightness)) << "brightness off at shut-down";
}

// A track still playing when the unit goes: the engine, the front panel and every driver
// are torn down in order (the sanitizers watch the order).
TEST_F(UnitObjectTest, BrindelTearDownWhileATrackPlays) {
  cFileLocations::SetUnitFamily(UNIT_FAMILY_BRINDEL);
  ASSERT_TRUE(QDir().mkpath(cFileLocations::AudioFileDirectory()));
  sWavFile wav;
  wav.mData = QByteArray(10 * 48000 * 4, '\x11');
  ASSERT_TRUE(wav.Write(cFileLocations::AudioFileDirectory() + "/00001 - Long.wav"));
  BuildUnit(16);
  cZynqClockControl* clock = static_cast<cJTBoxBrindel*>(mUnit.get())->GetClockControl();
  ASSERT_NE(clock, nullptr);
  ASSERT_NE(clock->GetAudioPlayback(), nullptr);
  Send("Playback Manager", 4101, {4, 0, 0, 1});  // stereo player, track 1
  QElapsedTimer timer;
  timer.start();
  while (clock->GetAudioPlayback()->GetFramesWritten() == 0 && timer.elapsed() < 20000) {
    mUnit->TickEvent();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_GT(clock->GetAudioPlayback()->GetFramesWritten(), 0u) << "the track plays";
  DestroyUnit(true);
}

TEST_F(UnitObjectTest, SimulatedOutputsAreWrittenToTheirFile) {
  BuildUnit(24, HW_FAILURE_NONE, false);
  const QString path = cFileLocations::SimulationDirectory() + QStringLiteral("gpo");
  mBoard->GetGPIODriver()->SetOutputFile(path);
  for (int k = 0; k < cJTBox::UNMUTE_COUNTDOWN_TICKS; ++k) mUnit->TickEvent();
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray lines = file.readAll();
  EXPECT_TRUE(lines.contains("0=1\n")) << lines.constData();
  EXPECT_TRUE(lines.contains("14=1\n")) << lines.constData();
}

TEST_F(UnitObjectTest, DipSwitchesResetStorageAndAdministrator) {
#ifdef ZMX_PC_BUILD
  GTEST_SKIP() << "the PC build reads no DIP switches";
#endif
  struct sCase {
    bool reset;
    bool administrator;
  } const cases[] = {{false, false}, {true, false}, {false, true}};
  for (const sCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.reset) + std::to_string(c.administrator));
    QDir(mRootPath).removeRecursively();
    cFileLocations::SetUnitFamily(UNIT_FAMILY_BRINDEL);
    const QString kept = cFileLocations::DataDirectory() + "kept.txt";
    const QString device = cFileLocations::DeviceControlDirectory() + "/device.cfg";
    ASSERT_TRUE(WriteFile(kept, "x"));
    ASSERT_TRUE(WriteFile(device, "x"));
    ASSERT_TRUE(WriteFile(SwitchPath(UNIT_FAMILY_BRINDEL, 1), c.reset ? "1\n" : "0\n"));
    ASSERT_TRUE(WriteFile(SwitchPath(UNIT_FAMILY_BRINDEL, 2), c.administrator ? "1\n" : "0\n"));
    cTraceCapture traces;
    BuildUnit(16, HW_FAILURE_NONE, false);
    EXPECT_EQ(QFile::exists(kept), !c.reset);
    EXPECT_EQ(QFile::exists(device), !c.reset);
    EXPECT_EQ(traces.Count("Reset DIP Switch Set"), c.reset ? 1 : 0);
    EXPECT_EQ(traces.Count("Admin User Profile reset"), c.administrator ? 1 : 0);
    DestroyUnit();
  }
}

TEST_F(UnitObjectTest, EmailProfileKeptOverAnUpdateIsTakenOnce) {
  cFileLocations::SetUnitFamily(UNIT_FAMILY_VOSKER);
  const QString path = cFileLocations::FirmwareUpdateSMTPConnectionProfileFile();
  const cEmailConnectionProfile kept("127.0.0.9", 25, "u", nullptr, "unit@example.org", "Unit", 0, 1);
  cVIDurMessage packed(kept.GetConnectionProfileMessageSize());
  int offset = 0;
  kept.PackConnectionProfileMessage(packed, offset);
  const QByteArray bytes(reinterpret_cast<const char*>(packed.GetDataBuffer()), int(packed.GetLength()));
  ASSERT_TRUE(WriteFile(path, bytes));
  BuildUnit(1);
  ASSERT_NE(mUnit->GetEmailNotificationManager(), nullptr);
  EXPECT_STREQ(mUnit->GetEmailNotificationManager()->GetConnectionProfile().mServerName, "127.0.0.9");
  EXPECT_EQ(mUnit->GetEmailNotificationManager()->GetConnectionProfile().mPort, 25);
  EXPECT_FALSE(QFile::exists(path));
  ASSERT_TRUE(mUnit->GetEmailNotificationManager()->SaveConnectionProfileToFile(path));
  QFile saved(path);
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  EXPECT_EQ(saved.readAll(), bytes);
  saved.close();
  DestroyUnit();
  BuildUnit(1);
  EXPECT_STREQ(mUnit->GetEmailNotificationManager()->GetConnectionProfile().mServerName, "127.0.0.9");
  EXPECT_FALSE(QFile::exists(path));
  DestroyUnit();

  // A cut file is removed and the stored profile stays.
  ASSERT_TRUE(WriteFile(path, bytes.left(20)));
  BuildUnit(1);
  EXPECT_STREQ(mUnit->GetEmailNotificationManager()->GetConnectionProfile().mServerName, "127.0.0.9");
  EXPECT_FALSE(QFile::exists(path));
}

TEST_F(UnitObjectTest, ConfigurationChangeWithNothingCapturedAndTheSwitchesRecallFilters) {
  BuildUnit(1);
  cLevelSensingSoftSwitches* switches = mUnit->GetLevelSensingSoftSwitches();
  ASSERT_NE(switches, nullptr);
  {
    cSyscallLocker lock;
    // Nothing can be captured yet: the change runs as one that does not keep settings.
    mUnit->MixerConfigAboutToChange();
    mUnit->StereosChanged();
    mUnit->CurrentSettingSceneRestored();  // nothing pending: does nothing
  }

  // A scene's recall filter names what the recall may change; the owners get the inverse.
  cUnitSceneSafesOrRecallFilter filter;
  filter.mOther.mLevelSensing[2] = false;
  {
    cSyscallLocker lock;
    mUnit->SetRecallFilters(filter);
  }
  ASSERT_NE(switches->GetPresetFilters(), nullptr);
  EXPECT_FALSE(switches->GetPresetFilters()[0]);
  EXPECT_TRUE(switches->GetPresetFilters()[2]) << "kept from the recall";
}

// Method 14 reaches a block whose flag the scene's recall filter sets, and no other.
TEST_F(UnitObjectTest, RecallFilterDecidesWhichBlocksARecallChanges) {
  BuildUnit(1);
  const std::string eq = "Parametric EQ, Input Channel 01";
  ASSERT_TRUE(Exists(eq));
  auto status = [&] {
    const size_t before = Probe()->ReceivedCount();
    Send(eq, M_ALL_GET_CURRENT_STORE, {});
    auto received = Probe()->Received();
    return received.size() > before ? received.back().mPayload : std::vector<UBYTE>();
  };
  auto recallGain = [&](UBYTE gain) {
    std::vector<UBYTE> recalled = status();
    EXPECT_EQ(recalled.size(), 226u);
    recalled.at(1 + 20) = gain;  // band 0's gain, high byte
    Send(eq, M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED, recalled);
    return status().at(1 + 20);
  };
  EXPECT_EQ(recallGain(2), 2) << "no safes from start-up, before any scene's filter";
  cUnitSceneSafesOrRecallFilter filter;
  {
    cSyscallLocker lock;
    mUnit->SetRecallFilters(filter);
  }
  EXPECT_EQ(recallGain(3), 3) << "a set flag: recalled";
  filter.mInputs[0].mParametricEQ = false;
  {
    cSyscallLocker lock;
    mUnit->SetRecallFilters(filter);
  }
  EXPECT_EQ(recallGain(4), 3) << "a clear flag: kept";
}

// BrindelUnit's own inputs and outputs: the scene's recall filter reaches "GPIO Manager"
// (an input whose flag is clear keeps both its settings on method 14), and the outputs
// are the board lines 10 and 11.
TEST_F(UnitObjectTest, BrindelGPIOManagerTakesTheRecallFilterAndDrivesLineTen) {
  BuildUnit(16);
  ASSERT_TRUE(Exists("GPIO Manager"));
  ASSERT_TRUE(Exists("GPI 02"));
  ASSERT_TRUE(Exists("GPO 02"));
  RunBuilder();
  auto status = [&] {
    const size_t before = Probe()->ReceivedCount();
    Send("GPIO Manager", M_ALL_GET_CURRENT_STORE, {});
    auto received = Probe()->Received();
    return received.size() > before ? received.back().mPayload : std::vector<UBYTE>();
  };
  const std::vector<UBYTE> unused = status();
  ASSERT_FALSE(unused.empty());
  Send("GPIO Manager", 4106, {1});
  RunBuilder();
  EXPECT_TRUE(Output(10));
  const std::vector<UBYTE> lit = status();
  Send("GPIO Manager", 4106, {0});
  RunBuilder();
  EXPECT_FALSE(Output(10));
  Send("GPIO Manager", M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED, lit);
  RunBuilder();
  EXPECT_FALSE(Output(10)) << "safe from start-up";
  cUnitSceneSafesOrRecallFilter filter;
  filter.mOther.mGPIOOutputs[0] = false;
  {
    cSyscallLocker lock;
    mUnit->SetRecallFilters(filter);
  }
  Send("GPIO Manager", M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED, lit);
  RunBuilder();
  EXPECT_FALSE(Output(10)) << "a clear flag: kept";
  filter.mOther.mGPIOOutputs[0] = true;
  {
    cSyscallLocker lock;
    mUnit->SetRecallFilters(filter);
  }
  Send("GPIO Manager", M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED, lit);
  RunBuilder();
  EXPECT_TRUE(Output(10)) << "a set flag: recalled";
}

// The current settings of a whole unit come back as header, filters, length and data,
// whatever the unit's objects answer.
TEST_F(UnitObjectTest, CurrentSettingsOfTheWholeUnitAreSent) {
  BuildUnit(1);
  cTraceCapture traces;
  const size_t before = Probe()->ReceivedCount();
  Send("Unit Scene Manager", 261, Word(0xFFFE));
  for (int k = 0; k < 5000 && Probe()->ReceivedSince(before).size() < 4; ++k) {
    mUnit->TickEvent();
    RouterTick();
  }
  const auto replies = Probe()->ReceivedSince(before);
  ASSERT_GE(replies.size(), 4u);
  EXPECT_EQ(replies[0].mMethod, VX_NET_DATA_SCALE(M_REPLY_OK));
  EXPECT_EQ(replies[0].mPayload.size(), 329u);
  // Objects without a status yet refuse the request at once instead of being waited for.
  int unanswered = 0;
  for (const std::string& line : traces.Lines())
    if (line.find("No answer from") != std::string::npos) ++unanswered;
  EXPECT_EQ(unanswered, 0);
  // The channel mapper's status is in the capture.
  tBytes sent;
  for (size_t k = 1; k < replies.size(); ++k) sent.insert(sent.end(), replies[k].mPayload.begin(), replies[k].mPayload.end());
  const tBytes mapper = Status(Object("Channel Mapper"));
  ASSERT_GT(mapper.size(), 2000u);
  EXPECT_NE(std::search(sent.begin(), sent.end(), mapper.begin(), mapper.end()), sent.end());
}

// Every object of a fresh unit that answers a status request takes that status back with
// method 10 without a refusal and then answers the same status: each layout reads what it
// writes, and the shared dispatch reaches every object that keeps a status.
TEST_F(UnitObjectTest, EveryObjectTakesItsOwnStatusBack) {
  for (UBYTE boardId : {UBYTE(1), UBYTE(16)}) {
    SCOPED_TRACE(int(boardId));
    BuildUnit(boardId);
    RunBuilder();
    std::vector<VX_NET_DATA_SCALE> handles;
    {
      cSyscallLocker lock;
      for (VX_NET_DATA_SCALE h = 1; h <= MAX_HANDLE; ++h) {
        const cNetObject* object = gRegistryRouter->GetObject(h);
        if (object && object != Probe() && object != Other()) handles.push_back(h);
      }
    }
    // The status an object answers (empty when it refuses or keeps none).
    auto status = [&](VX_NET_DATA_SCALE handle) {
      const size_t before = Probe()->ReceivedCount();
      SendTo(handle, M_ALL_GET_CURRENT_STORE);
      for (const sRecordedMessage& m : Probe()->ReceivedSince(before))
        if (m.mSource == handle && m.mMethod == M_REPLY_OK) return m.mPayload;
      return tBytes();
    };
    int kept = 0;
    cTraceCapture traces;
    for (VX_NET_DATA_SCALE handle : handles) {
      const tBytes held = status(handle);
      if (held.empty()) continue;
      ++kept;
      const std::string name = gRegistryRouter->GetObjectName(handle);
      traces.Clear();
      SendTo(handle, M_ALL_SET_CURRENT_STORE, held);
      RunBuilder();
      for (const std::string& line : traces.Lines()) {
        EXPECT_EQ(line.find("refused"), std::string::npos) << name << ": " << line;
        EXPECT_EQ(line.find("Unknown Method"), std::string::npos) << name << ": " << line;
        EXPECT_EQ(line.find("dropped"), std::string::npos) << name << ": " << line;
      }
      EXPECT_EQ(status(handle), held) << name;
    }
    EXPECT_GT(kept, 100);
    DestroyUnit();
  }
}
