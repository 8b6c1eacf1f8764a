// "Audio Clock Source", the clock-source driver base and "PLL Locked", with a family
// driver that records what the base asks of it.
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ClockSource/ClockSourceSelector.h"
#include "Support/AudioCoreFixture.h"
#include "TraceCapture.h"

namespace {

// Notes each call in mCalls before passing it to the base, so the base still does its work and a
// test can check both which calls came and in what order.
class cRecordingClockDriver : public cClockSourceSelectorDriver {
public:
  explicit cRecordingClockDriver(cNonVolatileStorageManager& storage) : cClockSourceSelectorDriver(storage) {}
  void SetClkConfigByte(eClockSource source) override {
    mCalls.push_back("source " + std::to_string(source));
    cClockSourceSelectorDriver::SetClkConfigByte(source);
  }
  void SetHighJitterMode(bool on) override {
    mCalls.push_back(std::string("mode ") + (on ? "1" : "0"));
    cClockSourceSelectorDriver::SetHighJitterMode(on);
  }
  void SetPLLState(ULONG state) { mPLLState = state; }
  bool SourceChangePending() const { return mClockSourceChanged.load(); }
  bool JitterChangePending() const { return mJitterModeChanged.load(); }
  // Hands over the calls since the last Take and leaves the list empty, so every expectation
  // starts from a known point.
  std::vector<std::string> Take() {
    std::vector<std::string> calls;
    calls.swap(mCalls);
    return calls;
  }
  std::vector<std::string> mCalls;
};

class ClockSourceTest : public ::testing::Test, public cRouterAndStorage {
protected:
  ClockSourceTest() { Start(); }
  // The member would otherwise be destroyed without the lock; resetting it here takes the driver
  // down while the lock is held.
  ~ClockSourceTest() override {
    cSyscallLocker lock;
    mDriver.reset();
  }
  // Also used for a restart within a test. The old driver goes first, as reset(new ...) alone
  // would build the second while the first still exists. Initialise follows construction because
  // virtual calls from a base constructor would not reach the recording overrides.
  void Start() {
    {
      cSyscallLocker lock;
      mDriver.reset();
      mDriver.reset(new cRecordingClockDriver(*mStorage));
    }
    mDriver->Initialise();
  }
  cNetObject* Selector() { return mDriver->GetSelector(); }
  cNetObject* PLL() { return Object("PLL Locked"); }

  tOwned<cRecordingClockDriver> mDriver;
};

using tCalls = std::vector<std::string>;

TEST_F(ClockSourceTest, FirstStartIsInternalAndLockedOnceApplied) {
  EXPECT_EQ(mDriver->Take(), (tCalls{"source 0", "mode 0"}));
  EXPECT_TRUE(mDriver->GetPLLLocked()) << "the base locks at once on the internal clock";
  EXPECT_TRUE(mDriver->IsInternalClock());
  // The status block holds version, source and mode in that order: version 2, source 0, mode off.
  EXPECT_EQ(Status(Selector()), tBytes({2, 0, 0}));
  EXPECT_EQ(SyncValue(Selector(), 4096), Byte(0));
  EXPECT_EQ(SyncValue(Selector(), 4097), Byte(0));
  RouterTick(2);
  EXPECT_EQ(SyncValue(PLL(), 4096), Byte(1));
}

TEST_F(ClockSourceTest, WritesAlwaysReachTheDriverAndRefusedSourcesAreInformed) {
  mDriver->Take();
  Subscribe(Selector(), 4096, Other());
  Subscribe(Selector(), 4097, Other());
  Subscribe(Selector(), 4096);
  Send(Selector(), 4096, Byte(1), Other());
  EXPECT_EQ(mDriver->Take(), tCalls{"source 1"});
  EXPECT_EQ(Received(4096).back().mPayload, Byte(1));
  EXPECT_TRUE(Other()->Received(4096).empty()) << "not back to the sender";
  EXPECT_FALSE(mDriver->IsInternalClock());
  // The same value again still calls the driver and is passed on.
  Send(Selector(), 4096, Byte(1), Other());
  EXPECT_EQ(mDriver->Take(), tCalls{"source 1"});
  EXPECT_EQ(Received(4096).size(), 2u);

  // Sources 0 to 2 are accepted, so 3 is the first value beyond them and 255 the largest a byte
  // can hold.
  for (UBYTE refused : {3, 7, 255}) {
    cTraceCapture capture;
    const size_t heard = Received(4096).size();
    Send(Selector(), 4096, Byte(refused), Other());
    EXPECT_TRUE(mDriver->Take().empty()) << int(refused);
    EXPECT_FALSE(capture.Lines().empty());
    ASSERT_EQ(Received(4096).size(), heard + 1) << int(refused);
    EXPECT_EQ(Received(4096).back().mPayload, Byte(1)) << "the stored source";
    EXPECT_EQ(Other()->Received(4096).back().mPayload, Byte(1)) << "the sender learns it too";
    EXPECT_EQ(SyncValue(Selector(), 4096), Byte(1));
  }
  // The mode is a switch that travels as a byte: 5 turns it on, subscribers are passed the 5 as
  // written, and the stored value reads back as 1.
  Send(Selector(), 4097, Byte(5));
  EXPECT_EQ(mDriver->Take(), tCalls{"mode 1"});
  EXPECT_EQ(Other()->Received(4097).back().mPayload, Byte(5));
  EXPECT_EQ(SyncValue(Selector(), 4097), Byte(1));

  // Both survive a restart and are applied, source first.
  {
    cSyscallLocker lock;
    mDriver.reset();
  }
  ReopenStorage();
  Start();
  EXPECT_EQ(mDriver->Take(), (tCalls{"source 1", "mode 1"}));
  EXPECT_EQ(Status(Selector()), tBytes({2, 1, 1}));
}

TEST_F(ClockSourceTest, StatusBlocks) {
  mDriver->Take();
  Subscribe(Selector(), 4096);
  Subscribe(Selector(), 4097);
  // One block to send and what must follow from it: the driver calls, the informs per parameter
  // and the status read back. A null mTrace skips the trace check.
  struct sCase {
    const char* mWhat;
    tBytes mStatus;
    tCalls mCalls;
    size_t mSourceInforms;  // new informs of 4096, 4097
    size_t mModeInforms;
    tBytes mAfter;
    const char* mTrace;
  };
  // The cases share one driver, so their order matters: each starts from the status the one before
  // it left. "mode only" sends source 2, already set by the version 1 block, so just the mode
  // reaches the driver. Unlike single writes, a block calls the driver for changed values alone.
  // In the last case the refused 9 informs subscribers of the stored source 1, while the mode goes
  // from 0 to 1.
  const sCase cases[] = {
      {"same values", {2, 0, 0}, {}, 0, 0, {2, 0, 0}, nullptr},
      {"version 1 changes the source only", {1, 2}, {"source 2"}, 1, 0, {2, 2, 0}, nullptr},
      {"mode only", {2, 2, 1}, {"mode 1"}, 0, 1, {2, 2, 1}, nullptr},
      {"both, source first", {2, 1, 0}, {"source 1", "mode 0"}, 1, 1, {2, 1, 0}, nullptr},
      {"another version", {3, 0, 1}, {}, 0, 0, {2, 1, 0}, "cClockSourceSelector - Unexpected Version Number"},
      {"version 2 too short", {2, 0}, {}, 0, 0, {2, 1, 0}, ""},
      {"version 2 too long", {2, 0, 1, 0}, {}, 0, 0, {2, 1, 0}, ""},
      {"version 1 too long", {1, 0, 1}, {}, 0, 0, {2, 1, 0}, ""},
      {"empty", {}, {}, 0, 0, {2, 1, 0}, ""},
      {"refused source, mode still applied", {2, 9, 1}, {"mode 1"}, 1, 1, {2, 1, 1}, ""},
  };
  for (const sCase& c : cases) {
    cTraceCapture capture;
    const size_t sources = Received(4096).size();
    const size_t modes = Received(4097).size();
    Send(Selector(), M_ALL_SET_CURRENT_STORE, c.mStatus);
    EXPECT_EQ(mDriver->Take(), c.mCalls) << c.mWhat;
    EXPECT_EQ(Received(4096).size() - sources, c.mSourceInforms) << c.mWhat;
    EXPECT_EQ(Received(4097).size() - modes, c.mModeInforms) << c.mWhat;
    EXPECT_EQ(Status(Selector()), c.mAfter) << c.mWhat;
    if (c.mTrace) {
      EXPECT_TRUE(capture.Contains(c.mTrace)) << c.mWhat;
    }
  }
  EXPECT_EQ(Received(4096).back().mPayload, Byte(1));
  // Scene recalls do not change the clock.
  Send(Selector(), M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED, {2, 0, 0});
  EXPECT_TRUE(mDriver->Take().empty());
  EXPECT_EQ(Status(Selector()), tBytes({2, 1, 1}));
}

TEST_F(ClockSourceTest, PLLLockedFollowsTheStateAndIsReadOnly) {
  // Lets the locked state of the first start reach the parameter before subscribing, so the counts
  // below hold later changes alone.
  RouterTick(2);
  Subscribe(PLL(), 4096);
  mDriver->SetPLLState(0);
  RouterTick(3);
  ASSERT_EQ(Received(4096).size(), 1u);
  EXPECT_EQ(Received(4096).back().mPayload, Byte(0));
  mDriver->SetPLLState(2);
  RouterTick(3);
  EXPECT_EQ(Received(4096).size(), 1u) << "2 is not locked either";
  mDriver->SetPLLState(cClockSourceSelectorDriver::PLL_LOCKED);
  RouterTick();
  EXPECT_EQ(Received(4096).back().mPayload, Byte(1));
  EXPECT_EQ(Received(4096).size(), 2u);
  // An external source leaves the state to the family driver.
  mDriver->SetPLLState(0);
  Send(Selector(), 4096, Byte(1));
  EXPECT_FALSE(mDriver->GetPLLLocked());
  // Returning to the internal clock locks within the write itself, without a tick, although the
  // state was 0 just before.
  Send(Selector(), 4096, Byte(0));
  EXPECT_TRUE(mDriver->GetPLLLocked());

  cTraceCapture capture;
  Send(PLL(), 4096, Byte(0));
  EXPECT_TRUE(capture.Contains("PLL Locked should be read only"));
  RouterTick(2);
  EXPECT_EQ(SyncValue(PLL(), 4096), Byte(1));
}

// The family driver's tick takes the general flag, then the specific ones; a change made
// in between must still be there for the next tick.
TEST_F(ClockSourceTest, ChangesMadeDuringATickAreNotLost) {
  mDriver->Take();
  std::atomic<bool> done{false};
  // Plays the family driver's tick on a second thread, over and over, so that it can fall between
  // the flag writes of the loop below.
  std::thread tick([&] {
    while (!done.load()) {
      if (mDriver->TakeConfigChange()) {
        mDriver->TakeClockSourceChange();
        mDriver->TakeJitterModeChange();
      }
    }
  });
  for (int k = 0; k < 20000; ++k) {
    // The qualified names call the base directly, past the overrides, so 40000 calls do not pile
    // up in mCalls.
    mDriver->cClockSourceSelectorDriver::SetClkConfigByte(eClockSource(k % 2));
    mDriver->cClockSourceSelectorDriver::SetHighJitterMode(k % 3 == 0);
  }
  done = true;
  tick.join();
  // One more tick takes whatever is left.
  if (mDriver->TakeConfigChange()) {
    mDriver->TakeClockSourceChange();
    mDriver->TakeJitterModeChange();
  }
  // A specific flag still set here would be one whose general flag was already taken: no later
  // tick would look at it, and the change would be lost.
  EXPECT_FALSE(mDriver->SourceChangePending());
  EXPECT_FALSE(mDriver->JitterChangePending());
}

}  // namespace
