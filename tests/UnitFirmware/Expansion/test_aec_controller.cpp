// "AEC Controller", its host queues and transfers, "AEC Channel n" and "AEC Ganging".
#include <gtest/gtest.h>

#include <QDir>
#include <memory>

#include "ChannelMapper/ChannelMap.h"
#include "Expansion/AECChannel.h"
#include "Expansion/AECController.h"
#include "Expansion/FBAChannel.h"
#include "Expansion/FBAChannel.h"
#include "FileLocations.h"
#include "MixerConfiguration/MixerConfiguration.h"
#include "Simulation/SimulatedAECCard.h"
#include "Simulation/SimulatedBoardDrivers.h"
#include "Support/ChannelMapperMessages.h"
#include "Support/TestRouter.h"
#include "Support/UnitFiles.h"
#include "TraceCapture.h"

namespace {

using tBytes = std::vector<UBYTE>;

// Keeps the bit pattern of a negative level when it is compared with an unsigned queue value: -512
// has the low four bytes FF FF FE 00, which is what a transfer carries.
ULONG Long(SLONG value) { return ULONG(value); }

// Fixture that lets a test build, rebuild and tear down one controller on simulated SPI and
// storage. Channels are numbered 0 to 11 across both FPGAs (0 to 7 for feedback suppression),
// while a transfer carries the number within its FPGA.
class AECControllerTest : public ::testing::Test, public cTestRouter, public cUnitFiles {
protected:
  AECControllerTest() : cTestRouter(true) {
    QDir().mkpath(cFileLocations::PersistentDataDirectory());
    Probe();
  }
  // The controller has to go here, under the syscall lock that Destroy takes. Left to the member
  // destructors it would be deleted without the lock.
  ~AECControllerTest() override { Destroy(); }

  // The old controller is destroyed before the new one is built, so two objects named "AEC
  // Controller" never exist together. Storage is kept, so a second Make in one test starts from
  // what the first one stored.
  void Make(eAEC16Mode mode) {
    Destroy();
    cSyscallLocker lock;
    mController.reset(new cAECController(&mSPI, *mStorage, "AEC Controller", mode));
  }
  // Also called when no controller exists, by the first Make of a test and by the destructor after
  // a test's own Destroy.
  void Destroy() {
    cSyscallLocker lock;
    mController.reset();
  }
  // The queues emptied by ticks of the running mode, the transfers forgotten.
  void Flush() {
    // Both queues are awaited because ticks serve the FPGAs in turn. With 60 messages each and
    // eight to a transfer, that is 8 transfers per FPGA or 16 ticks. The bound of 400 ends the
    // loop when a queue does not drain, and the test then fails on its own counts.
    for (int k = 0; k < 400 && (Queued(0) + Queued(1)) > 0; ++k) mController->TickEvent();
    mSPI.Clear();
  }
  // Chooses the queue by the running mode, so Flush works for both modes. A mode other than
  // feedback suppression reads the echo canceller's queue.
  size_t Queued(int fpga) {
    return mController->GetRunningMode() == AEC16_MODE_FEEDBACK_SUPPRESSION ? mController->GetFBAQueueSize(fpga)
                                                                           : mController->GetAECQueueSize(fpga);
  }
  cAECNetObject* Channel(int c) { return mController->GetAECChannel(UBYTE(c)); }
  // A copy, so a test can go on ticking or sending without changing the messages it is looking at.
  std::vector<sHostMessage> Queue(int fpga) {
    const auto queue = mController->GetAECQueue(fpga);
    return std::vector<sHostMessage>(queue.begin(), queue.end());
  }
  std::vector<tBytes> Sent() {
    std::vector<tBytes> sent;
    for (const sSimulatedSPITransfer& t : mSPI.GetTransfers()) sent.push_back(t.mSent);
    return sent;
  }

  cTraceCapture mTraces;
  cSimulatedSPIMaster mSPI;
  // Declared after mSPI, whose address it is given, so that it would also be destroyed first.
  tOwned<cAECController> mController;
};

// --- Channels: defaults, storage, status

TEST_F(AECControllerTest, FreshChannelsQueueTheirDefaultsAndReportThem) {
  Make(AEC16_MODE_ECHO_CANCELLING);
  // Ten of the 26 parameters reach the card: per FPGA 6 channels x 10 commands.
  ASSERT_EQ(Queued(0), 60u);
  ASSERT_EQ(Queued(1), 60u);
  // The second FPGA's queue begins with channel 6: a queued message still has the controller-wide
  // number, and only the transfer reduces it to 0 to 5.
  const std::vector<sHostMessage> first = Queue(1);
  // Pairs of command and value in the order they are queued for one channel. Levels are in steps
  // of 1/256 dB, so -70 dB is -17920.
  const ULONG expected[10][2] = {{2, 0}, {1, 0}, {6, 6}, {5, Long(-70 * 256)}, {9, 1}, {10, 1},
                                 {18, 1}, {19, 4}, {20, 0}, {21, 4}};
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(first[size_t(i)].mChannel, 6);
    EXPECT_EQ(first[size_t(i)].mCommand, expected[i][0]) << i;
    EXPECT_EQ(first[size_t(i)].mValue, expected[i][1]) << i;
  }
  const tBytes status = Status(Channel(11));
  // Byte 0 is the version, and words are sent high byte first. Gains are codes around 0x8000 for 0
  // dB: 0x3A00 is 0x8000 - 70 * 256, the same -70 dB that the queue holds as a signed number.
  const tBytes defaults = {1,    0,    0x80, 0,    0,    20,   1,    0xF4, 0,    6,    0,    40,   0,    10,   0x3A, 0x00,
                           1,    1,    0,    0x77, 0x00, 0,    0x44, 0x00, 0x62, 0x00, 0x7A, 0x00, 1,    1,    0,    4,
                           0,    0,    4,    0,    8,    0,    0,    0,    0,    0,    100,  0,    5};
  EXPECT_EQ(status, defaults);
  EXPECT_TRUE(Channel(0)->GetRecallFilter());
}

TEST_F(AECControllerTest, StoredValuesSurviveARestartAndWrongSentinelsBringTheDefaults) {
  Make(AEC16_MODE_ECHO_CANCELLING);
  Send(Channel(3), 4097, Word(GainToUWORD(-6 * 256)));
  Send(Channel(3), 4113, Byte(0));
  // The controller was built on the storage object, so it must be gone before that object is
  // reopened.
  Destroy();
  ReopenStorage();
  Make(AEC16_MODE_ECHO_CANCELLING);
  const tBytes status = Status(Channel(3));
  ASSERT_EQ(status.size(), 45u);
  EXPECT_EQ(status[2] << 8 | status[3], GainToUWORD(-6 * 256));
  EXPECT_EQ(status[29], 0);
  // The card hears the stored values first.
  bool trim = false;
  // Looks for the trim by channel and command, since its place in the queue does not matter. If
  // there were several, the last one would decide.
  for (const sHostMessage& m : Queue(0))
    if (m.mChannel == 3 && m.mCommand == HOST_FAR_END_TRIM) trim = m.mValue == Long(-6 * 256);
  EXPECT_TRUE(trim);

  // Channel 1's start sentinel spoilt: it alone is back to AGC off, gate on, NLP on at
  // level 4.
  for (int c : {0, 3}) {
    Send(Channel(c), 4096, Byte(1));
    Send(Channel(c), 4105, Byte(0));
    Send(Channel(c), 4114, Word(9));
  }
  Destroy();
  ReopenStorage();
  // Flipping all bits gives a wrong byte whatever the sentinel is. It has to happen between
  // reopening the storage and building the controller, because the channels decide between stored
  // values and defaults as they are built.
  mStorage->GetStartAddress()[0] ^= 0xFF;
  Make(AEC16_MODE_ECHO_CANCELLING);
  const tBytes fresh = Status(Channel(0));
  ASSERT_EQ(fresh.size(), 45u);
  EXPECT_EQ(fresh[1], 0);   // AGC
  EXPECT_EQ(fresh[17], 1);  // gate
  EXPECT_EQ(fresh[29], 1);  // NLP
  EXPECT_EQ(fresh[30] << 8 | fresh[31], 4);
  const tBytes kept = Status(Channel(3));
  EXPECT_EQ(kept[1], 1);
  EXPECT_EQ(kept[17], 0);
  EXPECT_EQ(kept[30] << 8 | kept[31], 9);
}

TEST_F(AECControllerTest, StatusMessagesAreCheckedAppliedQueuedAndInformed) {
  Make(AEC16_MODE_ECHO_CANCELLING);
  Flush();
  cAECNetObject* channel = Channel(7);
  // Covers all 26 parameters, 4096 to 4121, before anything is sent, so that an inform caused by a
  // refused message would be seen too.
  for (VX_NET_DATA_SCALE m = 4096; m < 4122; ++m) Subscribe(channel, m);
  // Starting from the channel's own status gives a valid length and version, and each case below
  // then breaks just one thing.
  tBytes status = Status(channel);
  status[1] = 1;                  // AGC on
  // -20 dB as a gain code: 0x8000 - 20 * 256 = 0x6C00.
  status[14] = 0x6C;              // comfort noise -20 dB
  status[15] = 0x00;
  status[44] = 0x12;              // tuning 25
  struct sCase {
    tBytes mMessage;
    const char* mTrace;
  };
  // One byte short of the 45. The length must match exactly, and the empty message in the cases
  // fails the same check.
  tBytes shortStatus(status.begin(), status.end() - 1);
  tBytes otherVersion = status;
  otherVersion[0] = 2;
  for (const sCase& c : std::vector<sCase>{{shortStatus, "Problem with message length"},
                                           {otherVersion, "Mismatched version numbers"},
                                           {{}, "Problem with message length"}}) {
    mTraces.Clear();
    Send(channel, M_ALL_SET_CURRENT_STORE, c.mMessage);
    EXPECT_TRUE(mTraces.Contains(c.mTrace)) << c.mTrace;
    // A refused message is refused whole: no parameter from it may be stored, informed or queued.
    EXPECT_EQ(Queued(1), 0u);
  }
  EXPECT_TRUE(Received(4096).empty());

  // Method 14 waits for the recall filter to be cleared; 10 always applies.
  Send(channel, M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED, status);
  EXPECT_EQ(Queued(1), 0u);
  // A fresh channel starts with its recall filter set, which is why the same message had no effect
  // just above.
  mController->SetAECRecallFilter(7, false);
  Send(channel, M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED, status);
  EXPECT_EQ(Status(channel), status);
  // Every parameter informed, in order; every sent command queued, not ganged.
  ASSERT_EQ(Received(4096).size(), 1u);
  EXPECT_EQ(Received(4096)[0].mPayload, Byte(1));
  EXPECT_EQ(Received(4103)[0].mPayload, Word(0x6C00));
  EXPECT_EQ(Received(4121)[0].mPayload, Word(0x12));
  // Of the 26 informed parameters ten have a command for the card. Channel 7 belongs to FPGA 1, so
  // the other queue stays empty.
  EXPECT_EQ(Queued(1), 10u);
  EXPECT_EQ(Queued(0), 0u);
  for (const sHostMessage& m : Queue(1)) {
    if (m.mCommand == HOST_COMFORT_NOISE_LEVEL) {
      EXPECT_EQ(m.mValue, Long(-20 * 256));
    }
  }
}

TEST_F(AECControllerTest, ParametersAreStoredQueuedEchoedAndSynced) {
  Make(AEC16_MODE_ECHO_CANCELLING);
  Flush();
  cAECNetObject* channel = Channel(2);
  Subscribe(channel, 4100, Other());
  Send(channel, 4100, Word(9));
  Send(channel, 4100, Word(10));                             // coalesced with the first
  Send(channel, 4098, Word(77));                             // tuning: stored, never sent
  Send(channel, 4119, Word(3));                              // no command at all
  Send(channel, 4104, Byte(0));
  // Five sends leave two messages: the two filter levels share one entry holding the newer value
  // 10, 4098 and 4119 queue nothing, and 4104 adds the second.
  ASSERT_EQ(Queue(0).size(), 2u);
  EXPECT_EQ(Queue(0)[0].mCommand, ULONG(HOST_ADAPTIVE_FILTER_LEVEL));
  EXPECT_EQ(Queue(0)[0].mValue, 10u);
  EXPECT_EQ(Queue(0)[1].mCommand, ULONG(HOST_ADAPTIVE_FILTER_ON));
  // Coalescing affects the queue only. Each of the two sends is still echoed.
  EXPECT_EQ(Other()->Received(4100).size(), 2u);
  EXPECT_EQ(SyncValue(channel, 4098), Word(77));
  EXPECT_EQ(SyncValue(channel, 4119), Word(3));
  EXPECT_EQ(SyncValue(channel, 4104), Byte(0));
  // A short value is dropped.
  Send(channel, 4101, Byte(1));
  // The parameter needs two bytes and got one, so it keeps its default of 40.
  EXPECT_EQ(SyncValue(channel, 4101), Word(40));
}

// --- Queues

TEST_F(AECControllerTest, GangedCommandsReachEveryChannelOfTheSharedFarEndSource) {
  Make(AEC16_MODE_ECHO_CANCELLING);
  mController->SetFarEndSourceChannel(0, 70);  // not below 64: nothing re-queued
  EXPECT_EQ(mController->GetFarEndSourceChannel(0), 70u);
  Flush();
  EXPECT_EQ(Queued(0), 0u);
  // A far end source below 64 gangs the channels that share it. Here 1, 4 and 9 end up in one
  // group that spans both FPGAs.
  mController->SetFarEndSourceChannel(4, 5);
  mController->SetFarEndSourceChannel(9, 5);
  mController->SetFarEndSourceChannel(1, 5);  // the last re-queues AGC and trim of 1 for all three
  // The calls queue AGC and trim more than once, but there is one entry for each channel and
  // command: 2 channels * 2 commands here, and 1 * 2 on the other FPGA.
  EXPECT_EQ(Queue(0).size(), 4u);              // channels 4 and 1
  EXPECT_EQ(Queue(1).size(), 2u);              // channel 9
  Flush();
  // The message carries a gain code, while the queue holds the signed level, 3 * 256 = 768. Sent
  // to channel 4 alone, it has to reach the whole group.
  Send(Channel(4), 4097, Word(GainToUWORD(3 * 256)));
  std::vector<int> channels;
  for (int f = 0; f < 2; ++f)
    for (const sHostMessage& m : Queue(f)) {
      EXPECT_EQ(m.mCommand, ULONG(HOST_FAR_END_TRIM));
      EXPECT_EQ(m.mValue, ULONG(3 * 256));
      channels.push_back(m.mChannel);
    }
  // The FPGA queues are read one after the other, so channel 9 comes last whatever the order of
  // queueing across them.
  EXPECT_EQ(channels, (std::vector<int>{1, 4, 9}));
}

TEST_F(AECControllerTest, GangingFollowsTheChannelMapper) {
  cMixerConfiguration configuration(32, 32);
  tOwned<cChannelMapper> mapper;
  {
    cSyscallLocker lock;
    mapper.reset(new cChannelMapper(*mStorage, configuration, nullptr, 32, 32, false, EXPANSION_MODULE_AEC16, false,
                                    AEC16_MODE_ECHO_CANCELLING));
  }
  Make(AEC16_MODE_ECHO_CANCELLING);
  // The builder makes the connection from the mapper to the ganging object. Without it the table
  // changes below would never reach the controller.
  RunBuilder();
  ASSERT_TRUE(Informs("Channel Mapper", cChannelMapper::METHOD_EXPANDER_AEC, "AEC Ganging", 4096));
  Flush();
  // The far end source of channel n is read from entry 4 * n of the table: entry 8 belongs to
  // channel 2 and entry 12 to channel 3. Entry 1 is no multiple of 4 and must change nothing.
  ASSERT_TRUE(nChannelMapperWire::SetEntry(*mapper, cChannelMapper::METHOD_EXPANDER_AEC, 4 * 2,
                                           AudioSource(AUDIO_SOURCE_INSERT_SEND_2, 3)));
  ASSERT_TRUE(nChannelMapperWire::SetEntry(*mapper, cChannelMapper::METHOD_EXPANDER_AEC, 4 * 3,
                                           AudioSource(AUDIO_SOURCE_INSERT_SEND_2, 3)));
  ASSERT_TRUE(nChannelMapperWire::SetEntry(*mapper, cChannelMapper::METHOD_EXPANDER_AEC, 1,
                                           AudioSource(AUDIO_SOURCE_INSERT_SEND_2, 3)));  // not 4k
  // The changed table arrives as messages, so they have to be delivered before the controller is
  // asked.
  Drain();
  EXPECT_EQ(mController->GetFarEndSourceChannel(2), 3u);
  EXPECT_EQ(mController->GetFarEndSourceChannel(3), 3u);
  // 64 is the first value outside the ganging range, so channel 0 is in no group.
  EXPECT_EQ(mController->GetFarEndSourceChannel(0), 64u);
  Flush();
  Send(Channel(2), 4096, Byte(1));
  // Channel 2's AGC is also queued for its partner, and the partner's message goes in ahead of its
  // own.
  ASSERT_EQ(Queue(0).size(), 2u);
  EXPECT_EQ(Queue(0)[0].mChannel, 3);
  EXPECT_EQ(Queue(0)[1].mChannel, 2);
  // A table that is not whole is dropped.
  mTraces.Clear();
  Send(mController->GetGanging(), 4096, tBytes(767, 13));
  EXPECT_TRUE(mTraces.Contains("767 bytes where 768 are needed"));
  Destroy();
  cSyscallLocker lock;
  // The mapper is released by hand while the lock is held. It was declared before the lock, so at
  // the end of the scope the lock would already be free when the mapper is deleted.
  mapper.reset();
}

TEST_F(AECControllerTest, QueuesCoalesceDropAndStopAtTheirLimit) {
  Make(AEC16_MODE_ECHO_CANCELLING);
  Flush();
  // Echo canceller: commands the card does not take never queue.
  for (ULONG command : {0u, 3u, 4u, 7u, 8u, 11u, 17u, 22u, 26u})
    mController->AddAECCommandToQueue(0, eHostCommand(command), 1, false);
  EXPECT_EQ(Queued(0), 0u);
  // Offers 113 commands * 6 channels = 678 different messages, more than the queue takes.
  for (ULONG command = 27; command < 140; ++command)
    for (UBYTE channel = 0; channel < 6; ++channel)
      mController->AddAECCommandToQueue(channel, eHostCommand(command), command, false);
  // A message is still accepted while the size equals MAX_QUEUED, so the queue ends one above that
  // number.
  EXPECT_EQ(Queued(0), cAECController::MAX_QUEUED + 1);  // silently full
  // A match on channel and command is replaced even in a full queue, so the latest value is not
  // lost. Channels are the inner loop above, which puts command 27 of channel 5 at index 5.
  mController->AddAECCommandToQueue(5, eHostCommand(27), 99, false);  // replaces in place
  EXPECT_EQ(Queued(0), cAECController::MAX_QUEUED + 1);
  EXPECT_EQ(Queue(0)[5].mValue, 99u);

  // Feedback suppression.
  Make(AEC16_MODE_FEEDBACK_SUPPRESSION);
  Flush();
  mTraces.Clear();
  // Bands run from 0 to 24 and channels from 0 to 7. Each of these two messages is just past one
  // of the limits and must leave a trace.
  mController->AddFBACommandToQueue(sFBAHostMessage{37, 0, 25, {}});
  mController->AddFBACommandToQueue(sFBAHostMessage{37, 8, 0, {}});
  EXPECT_EQ(mTraces.Count("Invalid FBA message!"), 2);
  mController->AddFBACommandToQueue(sFBAHostMessage{0, 1, 1, {}});
  EXPECT_EQ(mController->GetFBAQueueSize(0), 0u);
  // Messages of two channels alternate, giving the order (1,0), (2,0), (1,1), (2,1), (1,2), (2,2)
  // of channel and band.
  for (UBYTE band = 0; band < 3; ++band) {
    mController->AddFBACommandToQueue(sFBAHostMessage{37, 1, band, {1, 2, 3, 4}});
    mController->AddFBACommandToQueue(sFBAHostMessage{37, 2, band, {1, 2, 3, 4}});
  }
  // Here the band is part of the match as well, so this replaces the fifth message, index 4, and
  // leaves bands 0 and 1 alone.
  mController->AddFBACommandToQueue(sFBAHostMessage{37, 1, 2, {9, 9, 9, 9}});
  mController->AddFBACommandToQueue(sFBAHostMessage{38, 5, 0, {}});
  ASSERT_EQ(mController->GetFBAQueueSize(0), 6u);
  EXPECT_EQ(mController->GetFBAQueue(0)[4].mWords[0], 9u);
  EXPECT_EQ(mController->GetFBAQueueSize(1), 1u);
  // A channel reset takes that channel's pending messages with it.
  mController->AddFBACommandToQueue(sFBAHostMessage{36, 1, 0, {}});
  const auto fba = mController->GetFBAQueue(0);
  ASSERT_EQ(fba.size(), 4u);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(fba[i].mChannel, 2);
  EXPECT_EQ(fba[3].mCommand, 36u);
  // Offers 8 * 4 * 25 = 800 messages to FPGA 0. Unlike the echo canceller's queue, this one leaves
  // a trace when it is full.
  for (ULONG command = 27; command < 35; ++command)
    for (UBYTE channel = 0; channel < 4; ++channel)
      for (UBYTE band = 0; band < 25; ++band)
        mController->AddFBACommandToQueue(sFBAHostMessage{command, channel, band, {}});
  EXPECT_EQ(mController->GetFBAQueueSize(0), cAECController::MAX_QUEUED + 1);
  EXPECT_TRUE(mTraces.Contains("AEC card command queue full"));
}

// --- Transfers

TEST_F(AECControllerTest, EchoCancellerTransfersAlternateAndCarryEightMessages) {
  Make(AEC16_MODE_ECHO_CANCELLING);
  Flush();
  // Ten messages need two transfers of eight. Each byte of the value is different, so a wrong byte
  // order would show.
  for (int i = 0; i < 10; ++i) mController->AddAECCommandToQueue(1, eHostCommand(40 + i), ULONG(0x01020300 + i), false);
  mController->AddAECCommandToQueue(11, HOST_AGC, 1, false);
  // The buffer is overwritten in place. Byte 0 still holds the FPGA number while the reply is
  // made, because filling starts at byte 2, and it gives each FPGA its own pattern.
  mSPI.SetResponder([](const cSPIMasterBase::sSPIConfig&, UBYTE* data, ULONG length) {
    for (ULONG i = 2; i < length; ++i) data[i] = UBYTE(data[0] == 0 ? i : 0xFF - i);
  });
  for (int k = 0; k < 4; ++k) mController->TickEvent();
  const auto transfers = mSPI.GetTransfers();
  ASSERT_EQ(transfers.size(), 4u);
  for (const auto& t : transfers) {
    EXPECT_EQ(t.mConfig.mChipSelect, SPI_CS_9);
    EXPECT_EQ(t.mConfig.mClockKHz, 2000);
    // Two header bytes and 8 messages of 6 bytes.
    ASSERT_EQ(t.mSent.size(), 50u);
  }
  tBytes first(50, 0);
  // Byte 0 of the header, left at 0, is the FPGA, and byte 1 is 1 in all of these transfers.
  first[1] = 1;
  for (int i = 0; i < 8; ++i) {
    // A message is the command, the channel within the FPGA, and the value in four bytes, high
    // byte first.
    const tBytes m = {UBYTE(40 + i), 1, 1, 2, 3, UBYTE(i)};
    std::copy(m.begin(), m.end(), first.begin() + 2 + 6 * i);
  }
  EXPECT_EQ(transfers[0].mSent, first);
  tBytes second(50, 0);
  second[0] = 1;
  second[1] = 1;
  const tBytes agc = {2, 5, 0, 0, 0, 1};  // channel 11 is channel 5 of FPGA 1
  std::copy(agc.begin(), agc.end(), second.begin() + 2);
  EXPECT_EQ(transfers[1].mSent, second);
  // The ninth and tenth messages, commands 48 and 49, come in FPGA 0's next turn. Byte 14 = 2 + 2
  // * 6 starts the third slot, which is empty.
  EXPECT_EQ(transfers[2].mSent[2], 48);
  EXPECT_EQ(transfers[2].mSent[14], 0);  // the last two
  // An empty queue still makes a transfer, filled with zeros, because the reply brings the meters.
  EXPECT_EQ(transfers[3].mSent, tBytes({1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  // Meters: each reply word (high, low) becomes high << 16 | low << 8.
  EXPECT_EQ(mController->GetMeterWord(0), ULONG(2 << 16 | 3 << 8));
  // Each channel has four meter words, so meter 3 of channel 5 is word 4 * 5 + 3 = 23, found at
  // bytes 2 + 2 * 23 = 48 and 49.
  EXPECT_EQ(mController->GetMeter(5, HOST_METER_3), ULONG(48 << 16 | 49 << 8));
  // Word 24 is the first of FPGA 1, since a reply holds 48 / 2 = 24 words.
  EXPECT_EQ(mController->GetMeterWord(24), ULONG((0xFF - 2) << 16 | (0xFF - 3) << 8));
  // One past the last of the 2 * 24 words reads as zero.
  EXPECT_EQ(mController->GetMeterWord(48), 0u);
}

TEST_F(AECControllerTest, FeedbackTransfersCarryElevenBandMessages) {
  Make(AEC16_MODE_FEEDBACK_SUPPRESSION);
  // Eleven messages of 11 bytes and the two header bytes take 123, so the last three bytes of a
  // transfer stay zero.
  EXPECT_EQ(mController->GetTransferLength(), 126);
  Flush();
  // One band more than a transfer holds. Four different words per message show both the word order
  // and the byte order.
  for (UBYTE band = 0; band < 12; ++band)
    mController->AddFBACommandToQueue(sFBAHostMessage{38, 2, band, {0x0102, 0x0304, 0x0506, UWORD(0x0700 + band)}});
  // Channel 6 is channel 2 of FPGA 1, so it travels in the second transfer and does not wait
  // behind the twelve above.
  mController->AddFBACommandToQueue(sFBAHostMessage{39, 6, 24, {0xFFFF, 0, 0, 1}});
  mController->TickEvent();
  mController->TickEvent();
  mController->TickEvent();
  const auto sent = Sent();
  ASSERT_EQ(sent.size(), 3u);
  tBytes first(126, 0);
  first[1] = 1;
  for (int i = 0; i < 11; ++i) {
    const tBytes m = {38, 2, UBYTE(i), 1, 2, 3, 4, 5, 6, 7, UBYTE(i)};
    std::copy(m.begin(), m.end(), first.begin() + 2 + 11 * i);
  }
  EXPECT_EQ(sent[0], first);
  // The header, one record and the first byte of the next slot, which is zero because nothing
  // follows.
  EXPECT_EQ(tBytes(sent[1].begin(), sent[1].begin() + 14), tBytes({1, 1, 39, 2, 24, 0xFF, 0xFF, 0, 0, 0, 0, 0, 1, 0}));
  EXPECT_EQ(tBytes(sent[2].begin(), sent[2].begin() + 14), tBytes({0, 1, 38, 2, 11, 1, 2, 3, 4, 5, 6, 7, 11, 0}));
}

// Checks how records are found in a card's reply: scanning starts at byte 2, a marker 0x2D opens a
// record of 11 bytes, and a record whose channel is 0 to 3 is handed on with 4 added for FPGA 1.
TEST(AECBandRecords, OnlyWholeRecordsOfTheFPGAsFourChannelsAreHandedOn) {
  struct sCase {
    const char* mWhat;
    std::vector<std::pair<int, tBytes>> mRecords;  // offset, bytes
    UBYTE mFPGA;
    std::vector<std::pair<int, int>> mExpected;    // channel, band
  };
  // Marker, channel, band, two flags, then three words with the high byte first: 0x1234, 2 and
  // 0xFFFE.
  const tBytes r1 = {0x2D, 1, 7, 1, 0, 0x12, 0x34, 0, 2, 0xFF, 0xFE};
  const tBytes r3 = {0x2D, 3, 24, 0, 1, 0, 0, 0, 0, 0, 0};
  const tBytes bad = {0x2D, 5, 1, 0, 0, 0, 0, 0, 0, 0, 0};
  // Markers fill most of the record. A scan that moved on by single bytes after a hit would find
  // false records here. The band 0x2D is handed on as it stands, as the parser does not check its
  // range.
  const tBytes inner = {0x2D, 0, 0x2D, 0x2D, 0x2D, 0x2D, 0, 0x2D, 0, 0x2D, 0};
  const std::vector<sCase> cases = {
      {"one record, FPGA 0", {{2, r1}}, 0, {{1, 7}}},
      {"one record, FPGA 1", {{2, r1}}, 1, {{5, 7}}},
      {"two records back to back", {{2, r1}, {13, r3}}, 0, {{1, 7}, {3, 24}}},
      {"channel 5 belongs to no suppressor of this FPGA", {{2, bad}, {13, r1}}, 0, {{1, 7}}},
      {"0x2D inside a record starts nothing", {{2, inner}}, 1, {{4, 0x2D}}},
      {"last whole record", {{115, r3}}, 1, {{7, 24}}},
      {"record past the end", {{116, r3}}, 0, {}},
      {"bytes 0 and 1 are not scanned", {{0, tBytes{0x2D, 0x2D}}}, 0, {}},
  };
  for (const sCase& c : cases) {
    tBytes reply(126, 0);
    // Cuts the record off at the end of the reply. At offset 115 all 11 bytes fit, 115 + 11 = 126,
    // while at 116 the last one is missing and the record must be ignored.
    for (const auto& r : c.mRecords)
      std::copy(r.second.begin(), r.second.begin() + std::min<int>(int(r.second.size()), 126 - r.first),
                reply.begin() + r.first);
    std::vector<std::pair<int, int>> got;
    sFBABand last{};
    cAECController::ParseBandRecords(reply.data(), 126, c.mFPGA, [&](UBYTE channel, const sFBABand& band) {
      got.emplace_back(channel, band.mBand);
      last = band;
    });
    EXPECT_EQ(got, c.mExpected) << c.mWhat;
    // Compares pointers, which is enough to pick out the first case, as c refers to an element of
    // the same vector.
    if (c.mWhat == cases[0].mWhat) {
      EXPECT_TRUE(last.mFlags[0]);
      EXPECT_FALSE(last.mFlags[1]);
      EXPECT_EQ(last.mWords[0], 0x1234);
      EXPECT_EQ(last.mWords[1], 2);
      EXPECT_EQ(last.mWords[2], 0xFFFE);
    }
  }
}

// --- The controller's mode

TEST_F(AECControllerTest, ModeParameterWritesTheModeFileAndAnswers) {
  Make(AEC16_MODE_ECHO_CANCELLING);
  cAECController* controller = mController.get();
  Subscribe(controller, 4096);
  Subscribe(controller, 4096, Other());
  EXPECT_EQ(SyncValue(controller, 4096), Byte(0));
  Send(controller, 4096, Byte(1));
  // The length is given explicitly because the file's contents are binary. The other mode's second
  // byte is zero, which would end a plain string.
  EXPECT_EQ(ReadAll(cFileLocations::ExpansionModeFilePath()), QByteArray("\x80\xFF", 2));
  EXPECT_EQ(Other()->Received(4096).back().mPayload, Byte(1));
  EXPECT_EQ(Request(controller, M_ALL_GET_CURRENT_STORE).mPayload, Byte(1));
  Send(controller, M_ALL_SET_CURRENT_STORE, Byte(0));
  EXPECT_EQ(ReadAll(cFileLocations::ExpansionModeFilePath()), QByteArray("\x19\x00", 2));
  EXPECT_EQ(Received(4096).back().mPayload, Byte(0));  // the sender is told too
  // The controller has no recall filter, so here the conditional method applies as the
  // unconditional one does.
  Send(controller, M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED, Byte(1));
  EXPECT_EQ(ReadAll(cFileLocations::ExpansionModeFilePath()), QByteArray("\x80\xFF", 2));
  mTraces.Clear();
  // The count shows that a refused message brings neither an inform nor an answer.
  const size_t before = Probe()->ReceivedCount();
  Send(controller, M_ALL_SET_CURRENT_STORE, {});
  EXPECT_TRUE(mTraces.Contains("0 bytes where 1 are needed"));
  EXPECT_EQ(Probe()->ReceivedCount(), before);
  // The running mode is kept until the next start.
  EXPECT_EQ(controller->GetRunningMode(), AEC16_MODE_ECHO_CANCELLING);
  EXPECT_EQ(controller->GetTransferLength(), 50);
}

TEST_F(AECControllerTest, AnotherModeSendsNothingAndSaysSoOnce) {
  Make(AEC16_MODE_THERMAL_STRESS);
  EXPECT_TRUE(mTraces.Contains("Invalid expansion module mode"));
  // Several ticks, since the trace belongs to the first occasion only and must not be repeated by
  // each tick.
  for (int k = 0; k < 5; ++k) mController->TickEvent();
  EXPECT_EQ(mTraces.Count("Invalid expansion module mode 254"), 1);
  EXPECT_TRUE(mSPI.GetTransfers().empty());
  // In this mode even a request for the current mode stays unanswered, so the count of received
  // messages must not move.
  const size_t before = Probe()->ReceivedCount();
  Send(mController.get(), M_ALL_GET_CURRENT_STORE);
  EXPECT_EQ(Probe()->ReceivedCount(), before);
  // The channels exist and keep their settings all the same.
  EXPECT_EQ(Status(Channel(11)).size(), 45u);
}


// --- With the simulated card

class AECControllerOnCardTest : public AECControllerTest {
protected:
  // The card listens on the chip select that the controller uses for its transfers, so each tick
  // now talks to it.
  AECControllerOnCardTest() : mCard(sSimulatedAECCardSettings(), QString()) { mSPI.RegisterDevice(SPI_CS_9, &mCard); }
  // The controller goes first so that no transfer can follow. The card is then taken off the bus,
  // because it is destroyed before the base class's mSPI, which would keep a dangling pointer.
  ~AECControllerOnCardTest() override {
    Destroy();
    mSPI.RegisterDevice(SPI_CS_9, nullptr);
  }
  tBytes CardRequest(const tBytes& request) {
    tBytes reply;
    EXPECT_TRUE(mCard.Request(request, reply));
    return reply;
  }
  cSimulatedAECCard mCard;
};

TEST_F(AECControllerOnCardTest, TheCardTakesTheSettingsAndAnswersWithMeters) {
  Make(AEC16_MODE_ECHO_CANCELLING);
  // Every channel's stored settings, eight messages a transfer.
  for (int k = 0; k < 16; ++k) mController->TickEvent();
  // Request 2 returns what one FPGA has received, with the number of messages in byte 1, and
  // empties the list. The same request again therefore gives a count of 0.
  const tBytes fpga1 = CardRequest({2, 1});
  ASSERT_EQ(fpga1.size(), 2u + 60 * 6);
  EXPECT_EQ(fpga1[1], 60);
  EXPECT_EQ(tBytes(fpga1.begin() + 2, fpga1.begin() + 8), tBytes({2, 0, 0, 0, 0, 0}));  // channel 6's AGC
  EXPECT_EQ(CardRequest({2, 1}), tBytes({0, 0}));
  Send(Channel(6), 4097, Word(GainToUWORD(-256)));
  Send(Channel(6), 4097, Word(GainToUWORD(-512)));
  // Sets word 23 of FPGA 1, which is 4 * 5 + 3: meter 3 of the FPGA's channel 5, or channel 11 for
  // the controller.
  CardRequest({3, 1, 23, 0x12, 0x34});
  mController->TickEvent();
  mController->TickEvent();
  // The two trims were coalesced before a tick, so the card sees only the second, -512, as FF FF
  // FE 00.
  EXPECT_EQ(CardRequest({2, 1}), tBytes({0, 1, 1, 0, 0xFF, 0xFF, 0xFE, 0x00}));
  EXPECT_EQ(mController->GetMeter(11, HOST_METER_3), ULONG(0x12 << 16 | 0x34 << 8));
}

TEST_F(AECControllerOnCardTest, BandRecordsComeBackInFeedbackTransfers) {
  Make(AEC16_MODE_FEEDBACK_SUPPRESSION);
  Flush();
  // Reading empties the card's lists, so that the last read of this test shows just the one
  // command queued below.
  CardRequest({2, 0});
  CardRequest({2, 1});
  Flush();
  CardRequest({2, 0});
  CardRequest({2, 1});
  mController->AddFBACommandToQueue(sFBAHostMessage{38, 6, 3, {1, 2, 3, 4}});
  // Twelve reports for channel 2 of FPGA 1, one more than a transfer holds. Each has the first
  // flag set, gain 1, frequency 2 and Q 3.
  for (int k = 0; k < 12; ++k) CardRequest({4, 1, 2, UBYTE(k), 1, 0, 0, 1, 0, 2, 0, 3});
  mSPI.Clear();
  mController->TickEvent();
  mController->TickEvent();
  EXPECT_EQ(CardRequest({2, 1}), tBytes({0, 1, 38, 2, 3, 0, 1, 0, 2, 0, 3, 0, 4}));
  const auto log = mSPI.GetLog(SPI_CS_9, 0, 10);
  ASSERT_EQ(log.size(), 2u);
  // The second logged transfer is the one with FPGA 1, where the reports were placed.
  const tBytes& in = log[1].mIn;
  ASSERT_EQ(in.size(), 126u);
  int records = 0;
  cAECController::ParseBandRecords(in.data(), 126, 1, [&](UBYTE channel, const sFBABand& band) {
    EXPECT_EQ(channel, 6);
    EXPECT_EQ(band.mBand, records);
    ++records;
  });
  EXPECT_EQ(records, 11);  // the twelfth waits for the next transfer
  // The reports reach "FBA Channel 7" on the syscall thread and send nothing back.
  Drain();
  // Channel 2 of FPGA 1 is channel 6 of the controller.
  const cFBANetObject::sBand band = mController->GetFBAChannel(6)->GetBand(5);
  EXPECT_TRUE(band.mActive);
  EXPECT_EQ(band.mGain, 1);
  EXPECT_EQ(band.mFrequency, 2);
  EXPECT_EQ(band.mQ, 3);
  // A report turned back into a command would set the card's own value on it again.
  EXPECT_EQ(mController->GetFBAQueueSize(1), 0u);
}
// --- Feedback suppressors

class FBAChannelTest : public AECControllerTest {
protected:
  void SetUp() override {
    Make(AEC16_MODE_FEEDBACK_SUPPRESSION);
    Flush();
    mChannel = mController->GetFBAChannel(5);  // FPGA 1, its channel 1
  }
  // Hides the base class's Queued(int) in these tests. Flush is unaffected, as it is compiled in
  // the base class and the function is not virtual.
  std::vector<sFBAHostMessage> Queued() {
    const auto queue = mController->GetFBAQueue(1);
    return std::vector<sFBAHostMessage>(queue.begin(), queue.end());
  }
  std::vector<ULONG> Commands() {
    std::vector<ULONG> commands;
    for (const sFBAHostMessage& m : Queued()) commands.push_back(m.mCommand);
    return commands;
  }
  // A status is 12 bytes for the detector and 8 for each of the 25 bands, 212 in all, so band 2
  // starts at byte 28.
  tBytes BandStatus(const tBytes& status, int band) {
    return tBytes(status.begin() + 12 + 8 * band, status.begin() + 20 + 8 * band);
  }
  cFBANetObject* mChannel = nullptr;
};

const UWORD OFF_FREQUENCY = FreqToUWORD(1000);
// A band that was switched off has the code of Q 116, while the default is that of Q 1, so the
// tests can tell a cleared band from an untouched one.
const UWORD OFF_Q = QToUWORD(116);

// The eight bytes of one band as they stand in a status. The gain is passed as a code, 0x8000 for
// 0 dB.
tBytes BandBytes(UWORD gainCode, UWORD frequency, UWORD q, bool live, bool active) {
  return {UBYTE(gainCode >> 8), UBYTE(gainCode), UBYTE(frequency >> 8), UBYTE(frequency), UBYTE(q >> 8), UBYTE(q),
          UBYTE(live), UBYTE(active)};
}

TEST_F(FBAChannelTest, DefaultsAreReportedAndQueuedDetectorFirst) {
  // Fixes the conversions behind the literal bytes below: 26674 is 0x6832 and 41705 is 0xA2E9.
  EXPECT_EQ(TimeToUWORD(0.03), 26674);
  EXPECT_EQ(TimeToUWORD(10), 41705);
  EXPECT_EQ(QToUWORD(1), 6473);
  const tBytes status = Status(mChannel);
  ASSERT_EQ(status.size(), 212u);
  EXPECT_EQ(tBytes(status.begin(), status.begin() + 12),
            tBytes({0, 0, 0x68, 0x32, 0xA2, 0xE9, 0x80, 0x00, 0x01, 0x00, 0, 18}));
  EXPECT_EQ(BandStatus(status, 0), BandBytes(0x8000, 36707, 6473, false, false));
  // The default of 18 fixed bands, the last byte of the detector part, makes band 17 the last
  // fixed one and band 18 the first live one.
  EXPECT_EQ(BandStatus(status, 17), BandBytes(0x8000, 36707, 6473, false, false));
  EXPECT_EQ(BandStatus(status, 18), BandBytes(0x8000, 36707, 6473, true, false));
  // A reset through the controller queues everything again: the detector in its order,
  // then one command 29 a band.
  mController->ResetFBAChannel(5);
  const std::vector<ULONG> commands = Commands();
  // Six detector commands and 25 bands.
  ASSERT_EQ(commands.size(), 31u);
  EXPECT_EQ(std::vector<ULONG>(commands.begin(), commands.begin() + 6), (std::vector<ULONG>{33, 34, 31, 32, 27, 35}));
  const sFBAHostMessage band24 = Queued().back();
  EXPECT_EQ(band24.mCommand, 29u);
  EXPECT_EQ(band24.mBand, 24);
  EXPECT_EQ(band24.mWords[2], 36707);
  EXPECT_EQ(band24.mWords[3], 6473);
  EXPECT_EQ(Queued()[1].mWords[0], 0x8000);  // bias gain as a gain code
}

TEST_F(FBAChannelTest, ParametersQueueTheirCommands) {
  Subscribe(mChannel, 4096, Other());
  Subscribe(mChannel, 4133, Other());
  struct sCase {
    VX_NET_DATA_SCALE mMethod;
    tBytes mValue;
    ULONG mCommand;
    UBYTE mBand;
    UWORD mW1;
  };
  // Band parameters come in blocks of 25 methods: gain from 4130, frequency from 4155, Q from
  // 4180, live flag from 4205, on or off from 4230. Adding 3 to each start gives band 3. The
  // switch has to be last, because it informs the gain, which is checked as not echoed before.
  const std::vector<sCase> cases = {
      {4096, Byte(1), 27, 0, 1},
      {4100, Word(1234), 31, 0, 1234},
      {4101, Word(4321), 32, 0, 4321},
      {4102, Word(300), 33, 0, 300},
      {4103, Word(GainToUWORD(-3 * 256)), 34, 0, GainToUWORD(-3 * 256)},
      {4133, Word(GainToUWORD(-6 * 256)), 39, 3, UWORD(-6 * 256)},
      {4158, Word(40000), 40, 3, 40000},
      {4183, Word(7000), 41, 3, 7000},
      {4233, Byte(1), 43, 3, 1},
  };
  for (const sCase& c : cases) {
    Send(mChannel, c.mMethod, c.mValue);
    const sFBAHostMessage last = Queued().back();
    EXPECT_EQ(last.mCommand, c.mCommand) << c.mMethod;
    EXPECT_EQ(last.mChannel, 5) << c.mMethod;
    EXPECT_EQ(last.mBand, c.mBand) << c.mMethod;
    EXPECT_EQ(last.mWords[0], c.mW1) << c.mMethod;
    EXPECT_EQ(SyncValue(mChannel, c.mMethod), c.mValue) << c.mMethod;
    if (c.mMethod == 4133) {
      EXPECT_TRUE(Other()->Received(4133).empty());  // band values are not echoed
    }
  }
  EXPECT_EQ(Other()->Received(4096).size(), 1u);  // echoed
  EXPECT_EQ(Other()->Received(4133).size(), 1u);  // a band switched on informs its values
  // Sending 4099 (auto mode) or a live flag does nothing.
  const size_t before = Queued().size();
  Send(mChannel, 4099, Byte(1));
  Send(mChannel, 4210, Byte(0));
  EXPECT_EQ(Queued().size(), before);
  EXPECT_EQ(SyncValue(mChannel, 4099), Byte(0));
  // Syncs of methods without a value are refused.
  for (VX_NET_DATA_SCALE method : {4097u, 4255u, 4355u}) {
    mTraces.Clear();
    SyncValue(mChannel, method);
    EXPECT_TRUE(mTraces.Contains("UpdateNewObject -> No method " + std::to_string(method - 4096))) << method;
  }
}

TEST_F(FBAChannelTest, FixedBandCountMovesTheLiveFlags) {
  for (VX_NET_DATA_SCALE m = 4205; m < 4230; ++m) Subscribe(mChannel, m);
  // Bands 0 to 19 are now fixed and 20 to 24 live. Only 18 and 19 really change, yet all 25 flags
  // are informed once.
  Send(mChannel, 4104, Word(20));
  for (VX_NET_DATA_SCALE m = 4205; m < 4230; ++m) {
    ASSERT_EQ(Received(m).size(), 1u) << m;
    EXPECT_EQ(Received(m)[0].mPayload, Byte(m - 4205 >= 20 ? 1 : 0)) << m;
  }
  EXPECT_EQ(Queued().back().mCommand, 35u);
  EXPECT_EQ(Queued().back().mWords[0], 20);
}

TEST_F(FBAChannelTest, BandsOffAndClearedTakeTheOffValues) {
  // The order decides the queue checked below: band 2 on, its gain, then band 0 on.
  Send(mChannel, 4232, Byte(1));
  Send(mChannel, 4132, Word(GainToUWORD(-9 * 256)));
  Send(mChannel, 4230, Byte(1));
  // The five methods of band 2, one from each block. Subscribing after the set-up means that only
  // the switching off is counted.
  for (VX_NET_DATA_SCALE m : {4132u, 4157u, 4182u, 4207u, 4232u}) Subscribe(mChannel, m, Other());
  Send(mChannel, 4232, Byte(0));
  EXPECT_EQ(BandStatus(Status(mChannel), 2), BandBytes(0x8000, OFF_FREQUENCY, OFF_Q, false, false));
  for (VX_NET_DATA_SCALE m : {4132u, 4157u, 4182u, 4207u, 4232u}) EXPECT_EQ(Other()->Received(m).size(), 1u) << m;
  // The pending 43 of band 2 now carries off (replaced in place, before band 0's).
  const std::vector<sFBAHostMessage> queued = Queued();
  ASSERT_EQ(queued.size(), 3u);
  EXPECT_EQ(queued[0].mCommand, 43u);
  EXPECT_EQ(queued[0].mBand, 2);
  EXPECT_EQ(queued[0].mWords[0], 0);

  // Clear all: every band off, one command 28 however often it is asked for before the
  // next transfer.
  Send(mChannel, 4097);
  Send(mChannel, 4097);
  const tBytes status = Status(mChannel);
  // Clearing does not touch the split between fixed and live bands, so the live flag still starts
  // at band 18.
  for (int b = 0; b < 25; ++b)
    EXPECT_EQ(BandStatus(status, b), BandBytes(0x8000, OFF_FREQUENCY, OFF_Q, b >= 18, false)) << b;
  const std::vector<ULONG> commands = Commands();
  EXPECT_EQ(std::count(commands.begin(), commands.end(), 28u), 1);
}

TEST_F(FBAChannelTest, StatusRecallResetsLiveBandsAndReplacesPendingCommands) {
  // Leaves a gain command, 39, waiting in the queue, which the reset in the recall has to remove.
  Send(mChannel, 4133, Word(GainToUWORD(-256)));
  tBytes status = Status(mChannel);
  mTraces.Clear();
  Send(mChannel, M_ALL_SET_CURRENT_STORE, tBytes(status.begin(), status.end() - 1));
  EXPECT_TRUE(mTraces.Contains("Problem with message length"));
  status[0] = 1;
  status[11] = 10;  // fixed band count 10
  for (int b = 0; b < 25; ++b) {
    // Each band gets its own values and is marked as fixed and active, also those from 10 on,
    // which the new band count makes live.
    const tBytes band = BandBytes(GainToUWORD(SWORD(-b * 256)), UWORD(30000 + b), UWORD(5000 + b), false, true);
    std::copy(band.begin(), band.end(), status.begin() + 12 + 8 * b);
  }
  Send(mChannel, M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED, status);  // safe: ignored
  EXPECT_EQ(Status(mChannel)[0], 0);
  Send(mChannel, M_ALL_SET_CURRENT_STORE, status);
  const tBytes stored = Status(mChannel);
  EXPECT_EQ(stored[0], 1);
  EXPECT_EQ(BandStatus(stored, 9), BandBytes(GainToUWORD(-9 * 256), 30009, 5009, false, true));
  // The band count overrules the flags in the message: from band 10 on the bands are live, and
  // their recalled values give way to the off values.
  for (int b = 10; b < 25; ++b)
    EXPECT_EQ(BandStatus(stored, b), BandBytes(0x8000, OFF_FREQUENCY, OFF_Q, true, false)) << b;
  // The reset went first and took the pending band gain with it.
  const std::vector<ULONG> commands = Commands();
  // One reset, 25 bands and six detector commands. The reset must lead, as it would wipe out
  // anything sent before it.
  ASSERT_EQ(commands.size(), 1u + 25 + 6);
  EXPECT_EQ(commands[0], 36u);
  EXPECT_EQ(std::count(commands.begin(), commands.end(), 39u), 0);
  EXPECT_EQ(commands[1], 29u);
  // Band b is at index 1 + b, after the reset. Word 0 says whether it is on and word 1 is its
  // signed gain.
  EXPECT_EQ(Queued()[10].mWords[0], 1);  // band 9 active
  EXPECT_EQ(Queued()[10].mWords[1], UWORD(-9 * 256));
  EXPECT_EQ(Queued()[11].mWords[0], 0);  // band 10 off
  EXPECT_EQ(commands.back(), 35u);
}

TEST_F(FBAChannelTest, CardReportsAreStoredAndInformedWithoutACommand) {
  Send(mChannel, 4233, Byte(1));
  Flush();
  for (VX_NET_DATA_SCALE m : {4133u, 4158u, 4183u, 4233u}) Subscribe(mChannel, m);
  // The first flag is the band's on state, here off, and 0xFF00 is -256 as a signed gain.
  mChannel->ProcessStatusMessage(3, sFBABand{3, {false, true}, {0xFF00, 41000, 9000}});
  // Nothing changes until the syscall side takes the posted reports.
  EXPECT_TRUE(mChannel->GetBand(3).mActive);
  Drain();
  const cFBANetObject::sBand band = mChannel->GetBand(3);
  EXPECT_FALSE(band.mActive);
  EXPECT_EQ(band.mGain, -256);
  // A band the card reports as off keeps the reported values. The off values are for bands
  // switched off from this side.
  EXPECT_EQ(band.mFrequency, 41000);
  EXPECT_EQ(band.mQ, 9000);
  EXPECT_EQ(Received(4233).back().mPayload, Byte(0));
  EXPECT_EQ(Received(4133).back().mPayload, Word(GainToUWORD(-256)));
  EXPECT_EQ(Received(4158).back().mPayload, Word(41000));
  EXPECT_EQ(Received(4183).back().mPayload, Word(9000));
  EXPECT_EQ(mController->GetFBAQueueSize(1), 0u);
  mTraces.Clear();
  // The index is checked against the 25 bands before anything is stored.
  mChannel->ProcessStatusMessage(25, sFBABand{});
  EXPECT_TRUE(mTraces.Contains("FBA Band index 25 out-of-range"));
}

TEST_F(FBAChannelTest, FixedBandsSurviveARestartLiveBandsDoNot) {
  Send(mChannel, 4131, Word(GainToUWORD(-2 * 256)));
  Send(mChannel, 4231, Byte(1));
  // Methods from 4355 switch a band on the card's behalf and those from 4255 set its gain, so
  // adding 20 to each addresses band 20.
  Send(mChannel, 4375, Byte(1));  // the card's live band 20
  Send(mChannel, 4275, Word(GainToUWORD(-4 * 256)));
  EXPECT_TRUE(mChannel->GetBand(20).mActive);
  Destroy();
  ReopenStorage();
  Make(AEC16_MODE_FEEDBACK_SUPPRESSION);
  // The old pointer died with the previous controller and must be fetched again.
  mChannel = mController->GetFBAChannel(5);
  const tBytes status = Status(mChannel);
  EXPECT_EQ(BandStatus(status, 1), BandBytes(GainToUWORD(-2 * 256), 36707, 6473, false, true));
  // A live band comes back with the defaults, including Q 1, and not with the off values of a
  // cleared band.
  EXPECT_EQ(BandStatus(status, 20), BandBytes(0x8000, 36707, 6473, true, false));
}

TEST_F(FBAChannelTest, ResetSwitchActingTwiceSendsOneClear) {
  tOwned<cResetFBASoftControl> key;
  {
    cSyscallLocker lock;
    // The control acts on a switch state of true and clears channel index 5, which is "FBA Channel
    // 6" by name.
    key.reset(new cResetFBASoftControl("Reset Key", true, 5));
  }
  RunBuilder();
  ASSERT_TRUE(Informs("Reset Key", 4096, "FBA Channel 6", 4097));
  Send(mChannel, 4232, Byte(1));
  Flush();
  {
    cSyscallLocker lock;
    key->SwitchStateChanged(true);
    key->SwitchStateChanged(false);  // not the acting state
    key->SwitchStateChanged(true);
  }
  // The switch changes only post messages, so both clears are delivered here, and the queue merges
  // them into one.
  Drain();
  EXPECT_FALSE(mChannel->GetBand(2).mActive);
  EXPECT_EQ(Commands(), std::vector<ULONG>{28});
  // Two ticks, so that FPGA 1 gets its turn whichever FPGA is next.
  mController->TickEvent();
  mController->TickEvent();
  int clears = 0;
  for (const tBytes& sent : Sent())
    for (size_t at = 2; at + 11 <= sent.size(); at += 11) clears += sent[at] == 28 && sent[0] == 1 && sent[at + 1] == 1;
  EXPECT_EQ(clears, 1);
  cSyscallLocker lock;
  // Released while the lock is held, since the lock, declared later, would be gone before the
  // key's own destructor ran.
  key.reset();
}

}  // namespace
