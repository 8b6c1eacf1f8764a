// The router driver writing the board model's router tables through the register windows.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "BoardWindowsFixture.h"
#include "ChannelMapper/ZynqChannelMapperDriver.h"
#include "LinuxMemoryMapper.h"
#include "MixerConfiguration/MixerConfiguration.h"
#include "NonVolatileStorage.h"
#include "Syscall.h"
#include "ZynqRouterRAM.h"

namespace {

// The coefficient index starts at bit 0, 0x1000 is set for an entry that is not silent, the
// element starts at bit 13 and the port at bit 24. Element 3 gives 3 << 13 = 0x6000; element 2047
// fills bits 13 to 23, right up to the port.
TEST(RouterMapWord, PackingOfOneEntry) {
  const struct {
    UWORD mCoefficient;
    UBYTE mSilent;
    UBYTE mPort;
    UWORD mElement;
    ULONG mWord;
  } cases[] = {
      {5, 0, 2, 3, 0x02000000 + 0x6000 + 0x1000 + 5},
      {5, 1, 2, 3, 0x02000000 + 0x6000 + 5},
      {537, 0, 15, 2047, 537u | 0x1000u | (2047u << 13) | (15u << 24)},
      {0, 1, 16, 0, 16u << 24},
  };
  for (const auto& c : cases) {
    RouterStructures::sChannelMap entry{};
    entry.mCoefficientIndex = c.mCoefficient;
    entry.mSilent = c.mSilent;
    entry.mPort = c.mPort;
    entry.mElement = c.mElement;
    // Set in every case although no expected word has a bit for it: the changed flag must not leak
    // into the packed word.
    entry.mChanged = 1;
    EXPECT_EQ(c.mWord, cZynqChannelMapperDriver::MapWord(entry)) << c.mCoefficient << " " << int(c.mSilent);
  }
}

// Counts what the driver hands the router tables.
class cCountingRouter : public cRouterDevice {
public:
  // Counts each call and then forwards it, so a test can check both the number of writes and the
  // resulting memory. The wrapped device is only referenced and must outlive this object.
  explicit cCountingRouter(cRouterDevice& ram) : mRAM(ram) {}
  void WriteSequenceWord(UWORD position, UWORD word) override {
    ++mSequence;
    mRAM.WriteSequenceWord(position, word);
  }
  void WriteMapWord(UWORD position, ULONG word) override {
    ++mMap;
    mRAM.WriteMapWord(position, word);
  }
  void WriteCoefficient(UWORD index, ULONG coefficient) override {
    ++mCoefficients;
    mRAM.WriteCoefficient(index, coefficient);
  }
  cRouterDevice& mRAM;
  int mSequence = 0;
  int mMap = 0;
  int mCoefficients = 0;
};

class ZynqRouterRAM : public BoardWindowsFixture {
protected:
  // Syscall, configuration and storage must exist before Create, which takes the syscall lock and
  // hands the other two to the driver.
  void SetUp() override {
    BoardWindowsFixture::SetUp();
    InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, true);
    mConfiguration.reset(new cMixerConfiguration(64, 64));
    mConfiguration->SetZonesInUse(16);
    mStorage.reset(new cNonVolatileStorageManager(mFiles.filePath("nvs.bin"), 0x200000, true, true));
    Create();
  }
  void TearDown() override {
    Destroy();
    mStorage.reset();
    mConfiguration.reset();
    UninitialiseSyscall();
    BoardWindowsFixture::TearDown();
  }
  // Builds the chain the words travel down: driver, counter, router RAM, mapper. It is separate
  // from SetUp so that a test can rebuild the chain on a board started differently.
  void Create() {
    mMapper.reset(new cLinuxMemoryMapper);
    mRAM.reset(new cZynqRouterRAM(*mMapper));
    mCounting.reset(new cCountingRouter(*mRAM));
    cSyscallLocker lock;
    mDriver.reset(new cZynqChannelMapperDriver(*mCounting, *mStorage, *mConfiguration, nullptr, 32, 32,
                                               EXPANSION_MODULE_NONE, false, AEC16_MODE_DEFAULT));
  }
  // Takes the chain down from the driver end, since each object refers to the next one. The inner
  // block frees the lock once the driver is gone.
  void Destroy() {
    {
      cSyscallLocker lock;
      mDriver.reset();
    }
    mCounting.reset();
    mRAM.reset();
    mMapper.reset();
  }
  void Tick() {
    cSyscallLocker lock;
    mDriver->TickEvent();
  }
  cChannelMapper* Mapper() { return mDriver->GetChannelMapper(); }
  // Fields not given stay zero, so mSilent is 0 and the packed word carries 0x1000.
  static RouterStructures::sChannelMap Entry(UWORD coefficient, UBYTE port, UWORD element) {
    RouterStructures::sChannelMap entry{};
    entry.mCoefficientIndex = coefficient;
    entry.mPort = port;
    entry.mElement = element;
    return entry;
  }

  QTemporaryDir mFiles;
  std::unique_ptr<cMixerConfiguration> mConfiguration;
  std::unique_ptr<cNonVolatileStorageManager> mStorage;
  std::unique_ptr<cLinuxMemoryMapper> mMapper;
  std::unique_ptr<cZynqRouterRAM> mRAM;
  std::unique_ptr<cCountingRouter> mCounting;
  tOwned<cZynqChannelMapperDriver> mDriver;
};

TEST_F(ZynqRouterRAM, SequenceOnceThenChangedEntriesOncePerTick) {
  // The sequence is written during construction, before any tick; the map has to wait for the
  // first tick.
  EXPECT_EQ(2048, mCounting->mSequence);
  EXPECT_EQ(0xE800ull, Peek64(0x80040000));
  // Entries are 8 bytes apart, so this is the last of the 2048 positions.
  EXPECT_EQ(0ull, Peek64(0x80040000 + 8 * 2047));
  EXPECT_EQ(0, mCounting->mMap);

  // The first tick writes the whole start-up state: every coefficient, the patched map.
  Tick();
  EXPECT_EQ(538, mCounting->mCoefficients);
  EXPECT_GT(mCounting->mMap, 0);
  // Local output 3 plays zone output 3: port 7, element 259.
  EXPECT_EQ(ULONGLONG(0x1000u | (259u << 13) | (7u << 24)), Peek64(0x80000000 + 8 * 3));

  // Two changes of one entry between ticks: one store, the second value.
  const int maps = mCounting->mMap;
  {
    cSyscallLocker lock;
    // The first change is overwritten before any tick sees it, so only coefficient 6, port 1,
    // element 4 may reach the table.
    Mapper()->SetChannelMap(40, Entry(5, 2, 3));
    Mapper()->SetChannelMap(40, Entry(6, 1, 4));
  }
  Tick();
  EXPECT_EQ(maps + 1, mCounting->mMap);
  EXPECT_EQ(ULONGLONG(6u | 0x1000u | (4u << 13) | (1u << 24)), Peek64(0x80000000 + 8 * 40));
  Tick();
  EXPECT_EQ(maps + 1, mCounting->mMap) << "nothing changed, nothing written";

  {
    cSyscallLocker lock;
    Mapper()->SetUnitInputGain(2, -600);
  }
  // Read after the gain change and before the tick, so the two writes counted below come from the
  // tick itself.
  const int coefficients = mCounting->mCoefficients;
  Tick();
  EXPECT_EQ(coefficients + 2, mCounting->mCoefficients) << "a trim writes its pair";
}

TEST_F(ZynqRouterRAM, MissingWindowsWriteNothingAndStillClearTheFlags) {
  // The driver chain goes before the board is stopped, and is built again on the board without a
  // memory device.
  Destroy();
  Stop();
  Start(WithoutMemoryDevice());
  // Cleared right before Create, so the three failures counted are those of the new chain.
  mTraces.Clear();
  Create();
  EXPECT_EQ(3, mTraces.Count("Failed to map memory"));
  Tick();
  // The counter sits ahead of the router RAM, so it counts words even when they cannot be stored.
  const int maps = mCounting->mMap;
  const int coefficients = mCounting->mCoefficients;
  EXPECT_GT(maps, 0);
  // Flags were cleared although nothing could be stored: the next tick scans nothing.
  Tick();
  EXPECT_EQ(maps, mCounting->mMap);
  EXPECT_EQ(coefficients, mCounting->mCoefficients);
}

}  // namespace
