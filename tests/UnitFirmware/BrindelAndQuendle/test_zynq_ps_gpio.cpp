// Board GPIO lines of the 32/16-channel unit on the processor-system GPIO block.
#include <gtest/gtest.h>

#include <QFile>
#include <atomic>
#include <thread>
#include <map>
#include <utility>
#include <vector>

#include "BoardWindowsFixture.h"
#include "LinuxMemoryMapper.h"
#include "ZynqPSGPIODriver.h"

namespace {

// Passes every store to the board model and keeps its physical address and value.
class cRecordingObserver : public cHardwareStoreObserver {
public:
  // The model is held by reference and gets each call passed on, so it must outlive this observer.
  explicit cRecordingObserver(cSimulatedBrindelBoard& model) : mModel(model) {}
  bool Store32(volatile void* address, uint32_t value) override {
    uint64_t physical = 0;
    // A store is kept only when the model can turn its mapped address into a physical one, which
    // makes the offsets in the power-up test independent of where the window is mapped.
    if (mModel.Translate(address, physical)) mStores.emplace_back(physical, value);
    return mModel.Store32(address, value);
  }
  // 64-bit stores go through without being recorded, so mStores holds 32-bit stores only.
  bool Store64(volatile void* address, uint64_t value) override { return mModel.Store64(address, value); }
  void Mapped(volatile void* start, size_t length, uint64_t physical) override { mModel.Mapped(start, length, physical); }
  void Unmapped(volatile void* start, size_t length) override { mModel.Unmapped(start, length); }
  cSimulatedBrindelBoard& mModel;
  // Kept in store order; the power-up test compares indexes to tell what came first.
  std::vector<std::pair<uint64_t, uint32_t>> mStores;
};

class ZynqPSGPIO : public BoardWindowsFixture {
protected:
  static const uint64_t R = cZynqPSGPIODriver::REGISTERS;
  // Peek64 reads the aligned 64-bit word that holds the register, and bit 2 of the offset picks
  // the half. Offset 0x44 reads the word at 0x40 and shifts it right by 8 * 4 = 32.
  uint32_t Register(ULONG offset) { return uint32_t(Peek64(R + (offset & ~7u)) >> (8 * (offset & 4))); }
  // Read-modify-write of the whole 64-bit word, so that the neighbouring 32-bit register in the
  // other half keeps its value.
  void SetRegister(ULONG offset, uint32_t value) {
    uint64_t word = Peek64(R + (offset & ~7u));
    const int shift = 8 * int(offset & 4);
    word = (word & ~(0xFFFFFFFFull << shift)) | (uint64_t(value) << shift);
    Poke64(R + (offset & ~7u), word);
  }
  // The mapper is made once the base fixture is up, and TearDown releases it before the base goes
  // down.
  void SetUp() override {
    BoardWindowsFixture::SetUp();
    mMapper.reset(new cLinuxMemoryMapper);
  }
  void TearDown() override {
    mMapper.reset();
    BoardWindowsFixture::TearDown();
  }
  std::unique_ptr<cLinuxMemoryMapper> mMapper;
};

// Walks a table of line, bank and bit written out here rather than taken from the driver, so a
// wrong entry in the driver's own table shows up.
TEST_F(ZynqPSGPIO, EveryLineIsItsOwnBitAndOthersAreRefused) {
  cZynqPSGPIODriver gpio(*mMapper);
  const cZynqPSGPIODriver::sLine expected[] = {
      {0, 1, 5},  {1, 1, 6},   {2, 2, 13},  {3, 2, 10},  {4, 2, 11},  {5, 2, 9},  {6, 2, 28}, {7, 1, 7},
      {8, 0, 30}, {9, 0, 31},  {10, 1, 0},  {11, 1, 1},  {12, 0, 22}, {13, 0, 23}, {14, 2, 30}, {15, 2, 8},
      {23, 2, 0}, {24, 2, 1},  {25, 2, 2},  {26, 2, 3},  {27, 2, 4},  {28, 2, 5},
  };
  // Ties the two tables' lengths together: a line added to the driver alone fails here instead of
  // going untested.
  ASSERT_EQ(int(sizeof(expected) / sizeof(expected[0])), cZynqPSGPIODriver::NUMBER_OF_LINES);
  for (const auto& l : expected) {
    const ULONG out = cZynqPSGPIODriver::OutputData(l.mBank);
    for (bool on : {true, false}) {
      const uint32_t before = Register(out);
      gpio.SetGPOState(eHWGPIOIdents(l.mLine), on);
      const uint32_t after = Register(out);
      EXPECT_EQ(on ? (before | 1u << l.mBit) : (before & ~(1u << l.mBit)), after) << l.mLine;
      EXPECT_EQ(after, mModel->GetGPIOOutputs(l.mBank)) << l.mLine;
    }
    SetRegister(cZynqPSGPIODriver::InputData(l.mBank), 1u << l.mBit);
    EXPECT_TRUE(gpio.GetGPIState(eHWGPIOIdents(l.mLine))) << l.mLine;
    // The opposite pattern, every bit set except the line's own: a read that looked at a wrong bit
    // would return true.
    SetRegister(cZynqPSGPIODriver::InputData(l.mBank), ~(1u << l.mBit));
    EXPECT_FALSE(gpio.GetGPIState(eHWGPIOIdents(l.mLine))) << l.mLine;
  }
  // Snapshot of all four banks, compared after the refused calls to show that none of them reached
  // a register.
  uint32_t outputs[4];
  for (int b = 0; b < 4; ++b) outputs[b] = Register(cZynqPSGPIODriver::OutputData(b));
  mTraces.Clear();
  // Idents without a table entry: two from the gap between 15 and 23, one just past 28 and one far
  // out of range.
  for (ULONG line : {16u, 22u, 29u, 99u}) {
    gpio.SetGPOState(eHWGPIOIdents(line), true);
    EXPECT_FALSE(gpio.GetGPIState(eHWGPIOIdents(line)));
  }
  // Four idents, each refused once by the set and once by the get, give 8 traces.
  EXPECT_EQ(8, mTraces.Count("No GPO with that Ident"));
  for (int b = 0; b < 4; ++b) EXPECT_EQ(outputs[b], Register(cZynqPSGPIODriver::OutputData(b))) << b;
}

// Power-up: the base defaults, then each line's value before its direction and enable.
TEST_F(ZynqPSGPIO, PowerUpGivesEachLineItsValueBeforeItsOutputIsEnabled) {
  cRecordingObserver recorder(*mModel);
  // The recorder is in place only while the driver is constructed, so mStores is exactly the
  // power-up sequence. The model must be put back before the local recorder goes out of scope.
  HwSetStoreObserver(&recorder);
  std::unique_ptr<cZynqPSGPIODriver> gpio(new cZynqPSGPIODriver(*mMapper));
  HwSetStoreObserver(mModel.get());

  // Which line a store touched, from the bit that changed.
  std::vector<std::string> events;
  // Last value stored to each register, indexed by offset / 4 and starting from 0, so bits set by
  // a register's first store count as changes.
  uint32_t last[0x300] = {};
  for (const auto& s : recorder.mStores) {
    const ULONG offset = ULONG(s.first - R);
    const char* kind = nullptr;
    int bank = -1;
    for (int b = 0; b < 4; ++b) {
      if (offset == cZynqPSGPIODriver::OutputData(b)) kind = "value", bank = b;
      if (offset == cZynqPSGPIODriver::Direction(b)) kind = "dir", bank = b;
      if (offset == cZynqPSGPIODriver::OutputEnable(b)) kind = "enable", bank = b;
    }
    // Stops on a store to any other register, before its offset is used as an index into last.
    ASSERT_NE(kind, nullptr) << offset;
    const uint32_t changed = (s.second ^ last[offset / 4]) | (s.second & ~last[offset / 4]);
    last[offset / 4] = s.second;
    for (const auto& l : cZynqPSGPIODriver::LINES) {
      if (l.mBank != bank) continue;
      const bool touched = std::string(kind) == "value" ? ((changed >> l.mBit) & 1) || ((s.second >> l.mBit) & 1) == 0
                                                         : ((changed >> l.mBit) & 1);
      // Value stores add no event; their place in the sequence is checked by index further down.
      if (touched && std::string(kind) != "value") events.push_back(std::string(kind) + std::to_string(l.mLine));
    }
  }
  const std::vector<std::string> expected = {
      "dir1",  "enable1",  "dir0",  "enable0",  "dir2",  "enable2",  "dir7",  "enable7",  "dir10", "enable10",
      "dir11", "enable11", "dir12", "enable12", "dir13", "enable13", "dir4",  "enable4",  "dir3",  "enable3",
      "dir6",  "enable6",  "dir15", "enable15", "dir14", "enable14", "dir23", "enable23", "dir24", "enable24",
      "dir25", "enable25", "dir26", "enable26", "dir27", "enable27", "dir28", "enable28"};
  EXPECT_EQ(expected, events);
  // The first five stores are the defaults: 1 and 0 off, then 2, 4 and 3 on.
  ASSERT_GE(recorder.mStores.size(), 5u);
  for (int k = 0; k < 5; ++k)
    EXPECT_EQ(R + (k < 2 ? cZynqPSGPIODriver::OutputData(1) : cZynqPSGPIODriver::OutputData(2)), recorder.mStores[size_t(k)].first);
  const uint32_t bank2 = Register(cZynqPSGPIODriver::OutputData(2));
  EXPECT_EQ(0x2C00u, bank2 & 0x2C00u) << "lines 2, 3 and 4 on";
  EXPECT_EQ(0u, bank2 & (1u << 28 | 1u << 8 | 0x3Fu)) << "lines 6, 15 and 23-28 off";
  // 0xE3 is bits 0, 1, 5, 6 and 7 of bank 1.
  EXPECT_EQ(0u, Register(cZynqPSGPIODriver::OutputData(1)) & 0xE3u) << "lines 0, 1, 7, 10 and 11 off";
  // Every value store came before the enable of its line; 12 and 13 start from the
  // register's reset value, 0.
  for (const auto& l : cZynqPSGPIODriver::LINES) {
    if (l.mLine == 5 || l.mLine == 8 || l.mLine == 9 || l.mLine == 12 || l.mLine == 13) continue;
    // Both indexes start at the size, meaning not found. A bank without a value store then fails
    // the comparison, as the size is not less than any index.
    size_t firstValue = recorder.mStores.size(), enable = recorder.mStores.size();
    for (size_t k = 0; k < recorder.mStores.size(); ++k) {
      const auto& s = recorder.mStores[k];
      if (s.first == R + cZynqPSGPIODriver::OutputData(l.mBank) && firstValue == recorder.mStores.size()) firstValue = k;
      // The enable register is shared by the bank, so the first store with this line's bit set is
      // the one that counts.
      if (s.first == R + cZynqPSGPIODriver::OutputEnable(l.mBank) && ((s.second >> l.mBit) & 1) &&
          enable == recorder.mStores.size())
        enable = k;
    }
    EXPECT_LT(firstValue, enable) << l.mLine;
  }
}

// The board model records a line once its output is enabled and whenever its bit changes,
// by the driver's own table; the record writes the outputs file.
TEST_F(ZynqPSGPIO, ModelRecordsDrivenLinesByTheDriversTable) {
  cSimulatedGPIODriver record;
  const QString file = mRoot.path() + "/sim/gpo";
  record.SetOutputFile(file);
  // The record is attached before the driver exists, otherwise the power-up values would be
  // missed.
  mModel->SetLineRecords(&record, nullptr);
  mModel->SetGPIOLines(&cZynqPSGPIODriver::LineOfBit);
  cZynqPSGPIODriver gpio(*mMapper);
  std::map<ULONG, bool> expected;
  for (const auto& l : cZynqPSGPIODriver::LINES)
    if (l.mLine != 5 && l.mLine != 8 && l.mLine != 9) expected[l.mLine] = l.mLine == 2 || l.mLine == 3 || l.mLine == 4;
  EXPECT_EQ(expected, record.GetGPOStates()) << "every output with its power-up value";

  // Marks where power-up ends in the history, so that only the changes made below are compared.
  const size_t poweredUp = record.GetGPOHistory().size();
  gpio.SetGPOState(HW_GPIO_13, true);
  // Setting the same value again changes no bit and must add no entry.
  gpio.SetGPOState(HW_GPIO_13, true);
  gpio.SetGPOState(eHWGPIOIdents(5), true);  // never enabled as an output
  gpio.SetGPOState(HW_GPIO_0, true);
  gpio.SetGPOState(HW_GPIO_13, false);
  const auto history = record.GetGPOHistory();
  typedef std::vector<std::pair<ULONG, bool>> tChanges;
  const tChanges expectedChanges = {{13, true}, {0, true}, {13, false}};
  const tChanges changes(history.begin() + long(poweredUp), history.end());
  EXPECT_EQ(expectedChanges, changes);
  QFile outputs(file);
  ASSERT_TRUE(outputs.open(QIODevice::ReadOnly));
  const QByteArray text = outputs.readAll();
  EXPECT_TRUE(text.startsWith("0=1\n") && text.contains("\n13=0\n")) << text.constData();
  EXPECT_FALSE(text.contains("\n5=")) << text.constData();
  // The record is a local object while the model belongs to the fixture, so it is detached before
  // it goes away.
  mModel->SetLineRecords(nullptr, nullptr);
}

TEST_F(ZynqPSGPIO, WithoutTheBlockLinesReadFalseAndWritesDoNothing) {
  Stop();
  Start(WithoutMemoryDevice());
  // A mapper of its own, made after the restart without the memory device.
  cLinuxMemoryMapper mapper;
  cZynqPSGPIODriver gpio(mapper);
  gpio.SetGPOState(HW_GPIO_13, true);
  EXPECT_FALSE(gpio.GetGPIState(HW_GPIO_13));
  EXPECT_EQ(0u, Register(cZynqPSGPIODriver::OutputData(0)));
}

// Lines 10 and 7 share bank 1: set from two threads, neither write undoes the other's bit.
TEST_F(ZynqPSGPIO, TwoThreadsOnOneBankLoseNoBit) {
  cZynqPSGPIODriver gpio(*mMapper);
  const ULONG out = cZynqPSGPIODriver::OutputData(1);
  std::atomic<int> lost{0};
  // Even rounds switch the line on, odd rounds off, with a read-back after each write. The counter
  // is atomic because both threads add to it.
  auto toggle = [&](ULONG line, UBYTE bit) {
    for (int k = 0; k < 4000; ++k) {
      const bool on = (k & 1) == 0;
      gpio.SetGPOState(eHWGPIOIdents(line), on);
      // Only this thread changes this bit: the other's read-modify-write must keep it.
      if (((Register(out) >> bit) & 1) != (on ? 1u : 0u)) ++lost;
    }
  };
  std::thread a(toggle, 10, 0);
  std::thread b(toggle, 7, 7);
  a.join();
  b.join();
  EXPECT_EQ(lost.load(), 0);
}

TEST_F(ZynqPSGPIO, OptionCardPortFollowsLineSix) {
  cZynqPSGPIODriver gpio(*mMapper);
  cEthernetSwitchSetupBrindel ethernet(&gpio);
  ethernet.SetPortEnabledState(true);
  EXPECT_TRUE(ethernet.GetPortEnabledState());
  EXPECT_EQ(1u << 28, Register(cZynqPSGPIODriver::OutputData(2)) & (1u << 28));
  ethernet.SetPortEnabledState(false);
  EXPECT_EQ(0u, Register(cZynqPSGPIODriver::OutputData(2)) & (1u << 28));
}

}  // namespace
