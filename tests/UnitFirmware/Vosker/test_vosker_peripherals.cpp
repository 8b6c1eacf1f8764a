// Clock source and PLL, real-time clock, power supplies, Ethernet switch, status LED, MAC
// address and user GPIO of the 64-channel board, over the board-controller model.
#include <gtest/gtest.h>

#include <QMutexLocker>
#include <atomic>
#include <thread>

#include "Board/PSUStatusMonitor.h"
#include "MixerConfiguration/MixerConfiguration.h"
#include "NonVolatileStorage.h"
#include "Support/VoskerLink.h"
#include "Syscall.h"
#include "TraceCapture.h"
#include "USBSPIMaster.h"
#include "UnitFirmware/UnitServicesTestSupport.h"
#include "VoskerPeripherals.h"

namespace {

// Drives each small peripheral of the board through its own controller command and checks both the
// payload sent and the state read back. Start brings up the simulated board and the port-pin
// driver. A test then builds the driver it needs, marks the frame position, acts or ticks, and
// collects payloads since the mark. Some drivers write pins or registers in their constructor or
// destructor, so where the mark is taken decides which frames count. Most setters only store a
// change that the next tick sends, while clock selection pins and date writes go out at once.
class VoskerPeripherals : public cVoskerLinkFixture {
protected:
  void SetUp() override {
    InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, true);
    mStorage.reset(new cNonVolatileStorageManager(mRoot.filePath("nvs.bin"), 0x200000, true, true));
  }
  void TearDown() override {
    // The port-pin driver holds a raw pointer to the manager, so it goes before Stop takes the
    // link down.
    mGPIO.reset();
    Stop();
    mStorage.reset();
    UninitialiseSyscall();
  }
  void Start(const QByteArray& profile = "{}") {
    StartBoard(profile);
    // Building this driver already writes five default pin states, so tests that count pin writes
    // mark the position afterwards.
    mGPIO.reset(new cUSBHWGPIODriver(mManager.get()));
  }
  // Frames of one command since from, payload after the command byte.
  std::vector<tBytes> Payloads(UBYTE command, ULONG from) {
    // Waits until the controller has answered, so that frames still on their way are counted, and
    // an empty result means nothing was sent.
    Sync();
    std::vector<tBytes> out;
    for (const auto& frame : mBoard->GetFrames(command, from, 100000))
      out.push_back(tBytes(frame.mBytes + 3, frame.mBytes + frame.mCount));
    return out;
  }
  // Port-pin writes (pin, level) since from.
  std::vector<std::pair<UBYTE, UBYTE>> PinWrites(ULONG from) {
    std::vector<std::pair<UBYTE, UBYTE>> out;
    for (const tBytes& p : Payloads(11, from)) out.emplace_back(p[0], p[1]);
    return out;
  }

  std::unique_ptr<cNonVolatileStorageManager> mStorage;
  std::unique_ptr<cUSBHWGPIODriver> mGPIO;
};

// Pins of identifiers 17 to 20.
constexpr UBYTE PIN_LOCK = 32, PIN_18 = 88, PIN_19 = 89, PIN_20 = 90;

TEST_F(VoskerPeripherals, ClockSourceDrivesSelectionPinsAndSendsTheChangeOnTheNextTick) {
  Start(R"({"pllByte":3})");
  cClockSourceSelectorDriverVosker clock(mManager->mFile.get(), mGPIO.get(), *mStorage);
  // Only the internal source sets the configuration byte, and only CLOCK_SOURCE_ORVIX raises pins
  // 18 and 19. Pin 20 stays low for all three.
  const struct {
    eClockSource mSource;
    UBYTE mLevel;   // pins 18 and 19
    UBYTE mConfig;  // command 16 byte
  } cases[] = {{CLOCK_SOURCE_INTERNAL, 0, 1}, {CLOCK_SOURCE_PORT_B, 0, 0}, {CLOCK_SOURCE_ORVIX, 1, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.mSource));
    ULONG from = Mark();
    // The pins change inside this call. The configuration byte waits for the tick below.
    clock.SetClkConfigByte(c.mSource);
    EXPECT_EQ((std::vector<std::pair<UBYTE, UBYTE>>{{PIN_18, c.mLevel}, {PIN_19, c.mLevel}, {PIN_20, 0}}),
              PinWrites(from));
    from = Mark();
    clock.TickEvent();
    EXPECT_EQ((std::vector<tBytes>{{c.mConfig}}), Payloads(16, from));
    EXPECT_TRUE(Payloads(33, from).empty());
  }
  const ULONG from = Mark();
  // Jitter mode has its own command, 33, and must not cause the source byte to be sent again.
  clock.SetHighJitterMode(true);
  clock.TickEvent();
  EXPECT_EQ((std::vector<tBytes>{{1}}), Payloads(33, from));
  EXPECT_TRUE(Payloads(16, from).empty());
}

TEST_F(VoskerPeripherals, PLLIsQueriedEvery25thTickOnlyWhenNotClockMaster) {
  // The clock-master case has the same PLL byte as the unlocked one, so its lock state cannot come
  // from a query.
  const struct {
    const char* mName;
    eClockSource mSource;
    UBYTE mPLLByte;
    size_t mQueries;
    UBYTE mLock;
    bool mLocked;
  } cases[] = {
      {"master: no query, lock on", CLOCK_SOURCE_INTERNAL, 2, 0, 1, true},
      {"locked PLL", CLOCK_SOURCE_PORT_B, 3, 1, 1, true},
      {"unlocked PLL", CLOCK_SOURCE_ORVIX, 2, 1, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mName);
    Start(QByteArray(R"({"pllByte":)") + QByteArray::number(c.mPLLByte) + "}");
    ULONG end = 0;
    {
      cClockSourceSelectorDriverVosker clock(mManager->mFile.get(), mGPIO.get(), *mStorage);
      clock.SetClkConfigByte(c.mSource);
      clock.TickEvent();  // sends the change, counts nothing
      const ULONG from = Mark();
      // Counting starts after the tick that sent the change. These 24 ticks send nothing and the
      // 25th acts, writing the lock pin even when no query is made.
      for (int t = 0; t < 24; ++t) clock.TickEvent();
      EXPECT_TRUE(Payloads(14, from).empty());
      EXPECT_TRUE(PinWrites(from).empty());
      clock.TickEvent();
      EXPECT_EQ(c.mQueries, Payloads(14, from).size());
      EXPECT_EQ((std::vector<std::pair<UBYTE, UBYTE>>{{PIN_LOCK, c.mLock}}), PinWrites(from));
      EXPECT_EQ(c.mLocked, clock.GetPLLLocked());
      end = Mark();
    }
    // Leaving the block destroyed the clock driver, which puts the lock pin low. The mark was
    // taken as the block's last step to catch that write.
    EXPECT_EQ((std::vector<std::pair<UBYTE, UBYTE>>{{PIN_LOCK, 0}}), PinWrites(end));
    // Each round starts a new board and manager, so the driver that points at the old one is
    // dropped first.
    mGPIO.reset();
    Stop();
  }
}

TEST_F(VoskerPeripherals, DateAndTimeWordsRoundTripThroughTheBoardClock) {
  Start();
  cSystemZoneInfo zones;
  cDateTimeUSBDriver clock(mManager.get(), mStorage.get());
  // The payload is 0 for a write, then second, minute, hour and a zero byte, then day, month and
  // the year low byte first: 2024 is 0x07E8, sent as E8 07.
  const struct {
    UWORD mYear;
    UBYTE mMonth, mDay, mHour, mMinute, mSecond;
    tBytes mPayload;
  } cases[] = {
      {2024, 2, 29, 23, 59, 58, {0x00, 0x3A, 0x3B, 0x17, 0x00, 0x1D, 0x02, 0xE8, 0x07}},
      {2000, 1, 1, 0, 0, 0, {0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x01, 0xD0, 0x07}},
      {2099, 12, 31, 12, 30, 5, {0x00, 0x05, 0x1E, 0x0C, 0x00, 0x1F, 0x0C, 0x33, 0x08}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mYear);
    const ULONG from = Mark();
    clock.SetDateTime(c.mYear, c.mMonth, c.mDay, c.mHour, c.mMinute, c.mSecond);
    EXPECT_EQ((std::vector<tBytes>{c.mPayload}), Payloads(18, from));
    UWORD year = 0;
    UBYTE month = 0, day = 0, hour = 0, minute = 0, second = 0;
    clock.GetDateTime(year, month, day, hour, minute, second);
    const auto reads = Payloads(18, from);
    ASSERT_EQ(2u, reads.size());
    // A read uses the same command with 1 in the first byte and zeros for the rest, so it is the
    // second frame in the list.
    EXPECT_EQ((tBytes{0x01, 0, 0, 0, 0, 0, 0, 0, 0}), reads[1]);
    // The board clock runs on.
    const QDateTime set(QDate(c.mYear, c.mMonth, c.mDay), QTime(c.mHour, c.mMinute, c.mSecond), Qt::UTC);
    const qint64 ahead = set.secsTo(QDateTime(QDate(year, month, day), QTime(hour, minute, second), Qt::UTC));
    EXPECT_LE(0, ahead);
    // Allows the board clock up to five seconds between the write and the read, but never a step
    // back.
    EXPECT_GE(5, ahead);
  }
  // Bits outside the fields are dropped on decoding.
  UBYTE hour, minute, second, month, day;
  UWORD year;
  cDateTimeUSBDriver::DecodeTime(0xFFFFFFFF, hour, minute, second);
  cDateTimeUSBDriver::DecodeDate(0xFFFFFFFF, year, month, day);
  // All bits set shows the field widths: 5, 6 and 6 bits for the time, and 12, 4 and 5 for year,
  // month and day.
  EXPECT_EQ((std::vector<int>{31, 63, 63, 4095, 15, 31}), (std::vector<int>{hour, minute, second, year, month, day}));
}

TEST_F(VoskerPeripherals, SyncWritesTheProgramClocksUTCTimeAndNotTheHost) {
  Start();
  cSystemZoneInfo zones;
  // The extra 400 ms must not show in the payload, since the time word holds whole seconds. The
  // year 2031 is 0x07EF.
  cTestClock system(QDateTime(QDate(2031, 7, 4), QTime(9, 8, 7), Qt::UTC).toMSecsSinceEpoch() + 400);
  cDateTimeUSBDriver clock(mManager.get(), mStorage.get());
  const ULONG from = Mark();
  clock.SyncTimeToLinuxTime();
  EXPECT_EQ((std::vector<tBytes>{{0x00, 7, 8, 9, 0, 4, 7, 0xEF, 0x07}}), Payloads(18, from));
  // Both checks look at the host's side: neither its hardware clock nor its system time may be set
  // by the sync.
  EXPECT_EQ(0, system.mHardwareWrites);
  EXPECT_TRUE(system.mSetCalls.empty());
}

// Readers and writers on other threads stage their operation only under the link lock, so
// a tick running meanwhile never sends or decodes another caller's exchange.
TEST_F(VoskerPeripherals, DateTimeCallersOnOtherThreadsKeepTheirOwnExchanges) {
  Start();
  cSystemZoneInfo zones;
  cDateTimeUSBDriver clock(mManager.get(), mStorage.get());
  clock.SetDateTime(2030, 6, 15, 12, 0, 0);
  const ULONG from = Mark();
  std::atomic<bool> stop{false};
  std::thread ticker([&] {
    while (!stop) {
      // The tick expects its caller to hold the link lock. GetDateTime and SetDateTime are called
      // without it, since they take it themselves.
      QMutexLocker lock(&mManager->mLock);
      clock.TickEvent();
    }
  });
  constexpr int ROUNDS = 60;
  std::atomic<int> badReads{0};
  std::thread writer([&] {
    for (int i = 0; i < ROUNDS; ++i) clock.SetDateTime(2030, 6, 15, 12, 0, 0);
  });
  for (int i = 0; i < ROUNDS; ++i) {
    UWORD year = 0;
    UBYTE month = 0, day = 0, hour = 0, minute = 0, second = 0;
    clock.GetDateTime(year, month, day, hour, minute, second);
    // Minutes and seconds are not compared because the board clock runs on. The writer keeps
    // setting it back to 12:00:00, so the hour stays 12.
    if (year != 2030 || month != 6 || day != 15 || hour != 12) ++badReads;
  }
  writer.join();
  stop = true;
  ticker.join();
  EXPECT_EQ(0, badReads.load());
  // Writes are not answered: wait (bounded) until the controller took them all.
  std::vector<cSimulatedVoskerBoard::sFrame> frames;
  // Expects 60 reads and 60 writes, 120 frames in all. The sleeps add up to 20 seconds at most, so
  // a lost frame ends in a failed count and not in a hang.
  for (int waited = 0; waited < 20000 && frames.size() < 2 * ROUNDS; waited += 10) {
    ::usleep(10000);
    frames = mBoard->GetFrames(18, from, 100000);
  }
  int reads = 0, writes = 0;
  for (const auto& frame : frames) (frame.mBytes[3] == 1 ? reads : writes)++;
  // Exact counts also show that the ticker sent no exchange twice and added none of its own.
  EXPECT_EQ(ROUNDS, reads);
  EXPECT_EQ(ROUNDS, writes);
}

TEST_F(VoskerPeripherals, SwitchSetUpAndPortEnableSMIFrames) {
  Start();
  ULONG from = Mark();
  // The constructor runs the whole set-up sequence, so the mark has to come before it.
  cEthernetSwitchSetupVosker setup(mManager->mFile.get());
  EXPECT_TRUE(setup.IsSetupDone());
  // After 0x10 each payload holds the 16-bit data and then the 16-bit command word, high bytes
  // first. The first frame writes 0xC013 with 0x96C1 and the second reads it back with 0x9AC1.
  EXPECT_EQ((std::vector<tBytes>{{0x10, 0xC0, 0x13, 0x96, 0xC1},
                                 {0x10, 0x00, 0x00, 0x9A, 0xC1},
                                 {0x10, 0x00, 0x00, 0x97, 0x99},
                                 {0x10, 0x94, 0x69, 0x97, 0x98},
                                 {0x10, 0x21, 0x00, 0x97, 0x99},
                                 {0x10, 0x94, 0x60, 0x97, 0x98},
                                 {0x10, 0xA1, 0x00, 0x97, 0x99},
                                 {0x10, 0x94, 0x60, 0x97, 0x98}}),
            Payloads(17, from));
  // The read-back returns what was written, low byte first on the link.
  EXPECT_EQ(0xC013, setup.ReadWriteGSwitchSMI(0, 0x9AC1));
  EXPECT_EQ(0, setup.ReadWriteGSwitchSMI(0x1234, 0x96C2));  // a write reads nothing
  for (const bool enable : {true, false}) {
    // Marked again in each round, because the read at the end of the round before also sends a
    // frame with command 17.
    from = Mark();
    setup.SetPortEnabledState(enable);
    setup.TickEvent();
    setup.TickEvent();  // the change is sent once
    // A port change is one write, 3 to enable or 16 to disable, followed by a read of the same
    // register.
    EXPECT_EQ((std::vector<tBytes>{{0x10, 0x00, UBYTE(enable ? 3 : 16), 0x96, 0x61}, {0x10, 0x00, 0x00, 0x9A, 0x61}}),
              Payloads(17, from));
    EXPECT_EQ(enable ? 3 : 16, setup.ReadWriteGSwitchSMI(0, 0x9A61));
  }
}

TEST_F(VoskerPeripherals, LEDColourGoesOutOnTheNextTickAndOffAtTheEnd) {
  Start();
  ULONG from = Mark();
  {
    cRGBLEDUSBDriver led(mManager->mFile.get());
    EXPECT_EQ((std::vector<tBytes>{{0, 0, 0}}), Payloads(13, from));  // the network object's first colour
    from = Mark();
    led.SetRGBLED(1, 2, 3);
    // The setter only stores the colour. The first tick sends it and the second finds nothing new.
    EXPECT_TRUE(Payloads(13, from).empty());
    led.TickEvent();
    led.TickEvent();
    EXPECT_EQ((std::vector<tBytes>{{1, 2, 3}}), Payloads(13, from));
    // Marked before the block ends, because the destructor is what turns the LED off.
    from = Mark();
  }
  EXPECT_EQ((std::vector<tBytes>{{0, 0, 0}}), Payloads(13, from));
  // On a closed link the colour is kept and nothing is sent.
  cRGBLEDUSBDriver closed(nullptr);
  closed.SetRGBLED(9, 9, 9);
  closed.TickEvent();
  EXPECT_EQ(0x090909u, closed.GetColour());
}

TEST_F(VoskerPeripherals, MACAddressIsReadOnceAndReportedLastByteFirst) {
  Start(R"({"mac":"11:22:33:44:55:66"})");
  cTraceCapture traces;
  const ULONG from = Mark();
  cMacAddressManager mac(mManager->mFile.get());
  EXPECT_EQ(1u, Payloads(20, from).size());
  // The controller sends the address last byte first.
  EXPECT_TRUE(traces.Contains("Orvix MAC Address: 11:22:33:44:55:66"));
  // Word 0 holds the last four bytes of the printed address and word 1 the first two.
  EXPECT_EQ(0x33445566u, mac.GetWord(0));
  EXPECT_EQ(0x1122u, mac.GetWord(1));
  const UBYTE read[6] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
  // The text is built from the last byte to the first, so bytes in reading order come out
  // reversed.
  EXPECT_EQ(QByteArray("66:55:44:33:22:11"), cMacAddressManager::AddressText(read));
  cMacAddressManager none(nullptr);
  // With no link there is nothing to read and both words stay 0.
  EXPECT_EQ(0u, none.GetWord(0));
  EXPECT_EQ(0u, none.GetWord(1));
}

TEST_F(VoskerPeripherals, PowerSuppliesFollowTheirPinsEvery25thTick) {
  Start();
  std::unique_ptr<cPSUStatusMonitorDriverVosker> psu;
  {
    cSyscallLocker lock;
    psu.reset(new cPSUStatusMonitorDriverVosker(mGPIO.get()));
  }
  // Pins 72 and 76 feed the first and second supply. They are set to different levels so that a
  // swap would show.
  mBoard->SetPinLevel(72, true);
  mBoard->SetPinLevel(76, false);
  // The status keeps its initial false for 24 ticks although pin 72 is already high, and the 25th
  // tick samples both pins.
  for (int t = 0; t < 24; ++t) psu->TickEvent();
  EXPECT_FALSE(psu->mPSU1Status);
  psu->TickEvent();
  EXPECT_TRUE(psu->mPSU1Status);
  EXPECT_FALSE(psu->mPSU2Status);
  // The monitor must be released with this lock held. Left to the end of the test, the lock would
  // go first, being declared later.
  cSyscallLocker lock;
  psu.reset();
}

TEST_F(VoskerPeripherals, UserGPIOExchangesOneByteOnTheShiftRegisterEveryTick) {
  Start(R"({"gpioInput":254})");
  cUSBSPIMaster spi(mManager->mFile.get());
  cMixerConfiguration configuration(64, 64);
  ULONG from = Mark();
  // The constructor already exchanges one byte, which is why the input bits are valid before the
  // first tick.
  std::unique_ptr<cVoskerGPIODriver> gpio(new cVoskerGPIODriver(mGPIO.get(), &spi, *mStorage, configuration));
  // Identifier 16 (pin 27) off once the byte is exchanged.
  EXPECT_EQ((std::vector<std::pair<UBYTE, UBYTE>>{{27, 0}}), PinWrites(from));
  const auto start = Payloads(2, from);
  ASSERT_EQ(1u, start.size());
  // One byte, pin 10, 1000 kHz with read-back.
  EXPECT_EQ((tBytes{0x00, 0x00, 0x00, 0x01, 10, 0x1C, 0x00, 0x00}), start[0]);
  EXPECT_EQ(254, gpio->GetInputBits());
  // Inputs are active low: 254 is 0xFE, where bit 0 is clear and so switch 0 is on, while bit 1 is
  // set and switch 1 is off.
  EXPECT_TRUE(gpio->GetSwitchState(0));
  EXPECT_FALSE(gpio->GetSwitchState(1));
  gpio->SetGPOState(1, true);
  mBoard->SetGPIOInput(253);
  from = Mark();
  gpio->TickEvent();
  Sync();
  // Outputs are active high: output 1 is bit 1, value 2. The same exchange brought in the new
  // input byte, 253.
  EXPECT_EQ(2, mBoard->GetGPIOOutput());
  EXPECT_EQ(253, gpio->GetInputBits());
  // Taken so that the driver is released under the lock, and before the SPI master and
  // configuration it was given.
  cSyscallLocker lock;
  gpio.reset();
}

}  // namespace
