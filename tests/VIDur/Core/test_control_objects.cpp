// Generic control objects with small fake drivers on the real router, system builder
// and tick path: switches, LEDs, continuous controllers (with deltas), meters and
// multi-controllers.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BuilderTestSupport.h"
#include "ContinuousController.h"
#include "MeterObject.h"
#include "MultiContinuousController.h"
#include "SwitchObject.h"
#include "SystemBuilder.h"
#include "TraceCapture.h"

namespace {

// ---------------------------------------------------------------- fake drivers

class cFakeSwitch : public cSwitchBaseDriver {
 public:
  cFakeSwitch(const char* name, bool scanned) : cSwitchBaseDriver(name, scanned) {}
  // The audio object is destroyed here, while the virtual functions still resolve to this class.
  // In the base destructor the overrides would no longer be there. The other fake drivers follow
  // the same rule.
  ~cFakeSwitch() override { DestroyAudioObject(); }
  UBYTE ReadSwitch() override { return mHardware; }
  void WriteSwitch(UBYTE value) override {
    // The value written also becomes the hardware state, so a later ReadSwitch agrees with what
    // the object last wrote.
    mWrites.push_back(value);
    mHardware = value;
  }
  void WriteSwitchDelta(SWORD delta) override { mDeltas.push_back(delta); }

  UBYTE mHardware = 0;
  std::vector<UBYTE> mWrites;
  std::vector<SWORD> mDeltas;
};

class cFakeLED : public cLEDBaseDriver {
 public:
  explicit cFakeLED(const char* name) : cLEDBaseDriver(name) {}
  ~cFakeLED() override { DestroyAudioObject(); }
  void WriteLed(UBYTE value) override { mWrites.push_back(value); }
  std::vector<UBYTE> mWrites;
};

class cFakeFader : public cContinuousControllerWithDeltaDriver {
 public:
  cFakeFader(const char* name, UWORD minimum, UWORD maximum, bool levelType, bool createObject = true)
      : cContinuousControllerWithDeltaDriver(name, minimum, maximum, levelType, createObject) {}
  ~cFakeFader() override { DestroyAudioObject(); }
  UBYTE ReadControllerTouched() override { return mTouched; }
  UWORD ReadControllerValue() override { return mValue; }
  void WriteControllerValue(UWORD value) override {
    // The log keeps the value as it was passed in, while the held value is clamped to the current
    // range. An out of range number in mWrites would therefore show that the caller had not
    // clamped it.
    mWrites.push_back(value);
    mValue = ClampValue(value);
  }
  SWORD ReadControllerDelta() override {
    // Reading takes the movement away, as with an encoder counter, so a delta set by a test is
    // seen by one read only.
    SWORD delta = mDelta;
    mDelta = 0;
    return delta;
  }
  void WriteControllerDelta(SWORD delta) override { mDeltaWrites.push_back(delta); }

  UWORD mValue = 0;
  UBYTE mTouched = 0;
  SWORD mDelta = 0;
  std::vector<UWORD> mWrites;
  std::vector<SWORD> mDeltaWrites;
};

// A plain controller without deltas.
class cFakePlainFader : public cContinuousControllerDriver {
 public:
  // Takes values unclamped and always reports itself untouched. Its object has four parameters,
  // without the delta parameter of cFakeFader.
  cFakePlainFader(const char* name, UWORD minimum, UWORD maximum, bool levelType)
      : cContinuousControllerDriver(name, minimum, maximum, levelType) {}
  ~cFakePlainFader() override { DestroyAudioObject(); }
  UBYTE ReadControllerTouched() override { return 0; }
  UWORD ReadControllerValue() override { return mValue; }
  void WriteControllerValue(UWORD value) override { mValue = value; }
  UWORD mValue = 0;
};

class cFakeMeter : public cMeterDisplayDriverBase {
 public:
  cFakeMeter(const char* name, SWORD attack, SWORD decay, bool peakHold, UBYTE holdTime)
      : cMeterDisplayDriverBase(name, attack, decay, peakHold, holdTime) {}
  ~cFakeMeter() override { DestroyAudioObject(); }
  // Keeps one pair of level and peak per update, so the length of mDisplay is also the number of
  // updates.
  void UpdateMeterDisplay(SWORD level, SWORD peak) override { mDisplay.push_back({level, peak}); }
  void SetDisplayStateToggle(bool state) override { mToggles.push_back(state); }

  std::vector<std::pair<SWORD, SWORD>> mDisplay;
  std::vector<bool> mToggles;
};

class cFakeMulti : public cMultiContinuousControllerDriverBase {
 public:
  cFakeMulti(const char* name, UBYTE n, const char* selectionSource)
      : cMultiContinuousControllerDriverBase(name, n, selectionSource) {
    for (UBYTE i = 0; i < n; ++i) {
      // Each child is registered under the driver's name plus its index, as in "Rotary 0" and
      // "Rotary 1", so several children can exist side by side.
      const std::string child = std::string(name) + " " + std::to_string(i);
      mChildren[i] = new cMultiCCDriverChild(this, i, child.c_str());
    }
  }
  SLONG ReadControllerMovement(UBYTE selectedIndex) override {
    // Notes which index asked and hands the movement out once. A second read in the same tick
    // would get zero.
    mReads.push_back(selectedIndex);
    SLONG movement = mMovement;
    mMovement = 0;
    return movement;
  }
  SLONG mMovement = 0;
  std::vector<UBYTE> mReads;
};

// A selection source with one UBYTE parameter.
class cByteSource : public cNetObject {
 public:
  explicit cByteSource(const char* name) : cNetObject(name, 1) {}
  ~cByteSource() override {
    cSyscallLocker lock;
    Unregister();
  }
  void UpdateNewObject(UWORD connectionId, VX_NET_DATA_SCALE handle, VX_NET_DATA_SCALE method,
                       VX_NET_DATA_SCALE) override {
    // The answer carries the subscriber's method, not the source's, and is only posted, so it
    // arrives with the next Drain. The source method is ignored because there is a single
    // parameter.
    Post(MakeMessage(connectionId, handle, mHandle, method, {mValue}));
  }
  void SetValue(UBYTE value) {
    mValue = value;
    // The inform list is walked under the syscall lock; the new value is stored first, so a sync
    // that follows answers with it.
    cSyscallLocker lock;
    InformOtherObjects(MakeMessage(LOCAL_CONNECTION_ID, mHandle, mHandle, PARAMETER_BASE, {value}));
  }
  UBYTE mValue = 0;
};

// ---------------------------------------------------------------- fixture

class ControlObjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Passes true where the bare router fixture passes false, because these tests link objects by
    // name and need the system builder for that.
    InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, true);
  }
  void TearDown() override {
    // Drivers and objects go before the router, since their destructors still unregister with it.
    mDrivers.clear();
    mObjects.clear();
    UninitialiseSyscall();
  }
  cProbeObject* Object(const char* name, VX_NET_DATA_SCALE parameters = 3) {
    mObjects.emplace_back(new cProbeObject(name, parameters));
    return mObjects.back().get();
  }
  template <class T>
  T* Driver(T* driver) {
    // The pointer is stored as void, but the shared_ptr was made for T and keeps a deleter that
    // gets the T pointer, so one list can hold unrelated classes. The fixture owns the driver
    // until TearDown; the returned pointer is only borrowed.
    mDrivers.emplace_back(std::shared_ptr<T>(driver, sRegistryDeleter()));
    return driver;
  }
  // Posts a message from `from` (or an anonymous local source) to `to`.
  static void Send(VX_NET_DATA_SCALE to, VX_NET_DATA_SCALE method, const std::vector<UBYTE>& payload,
                   VX_NET_DATA_SCALE from = 0) {
    // Posting and draining in one step means the effects can be checked as soon as Send returns.
    // The source handle matters: an object does not forward a value to the subscriber that sent
    // it.
    Post(MakeMessage(LOCAL_CONNECTION_ID, to, from, method, payload));
    Drain();
  }
  // Subscribes `subscriber` (its parameter `method`) to `source`'s parameter sourceMethod.
  static void Subscribe(cNetObject* source, VX_NET_DATA_SCALE sourceMethod, cNetObject* subscriber,
                        VX_NET_DATA_SCALE method, bool sync = false) {
    cSyscallLocker lock;
    // Enters the subscription directly, without a search by name. Note the order: the subscriber's
    // own method comes before the source's. With sync set, the first value still needs a Drain to
    // arrive.
    source->AddObjectToInformList(LOCAL_CONNECTION_ID, subscriber->GetHandle(), method, sourceMethod, 0, sync, false);
  }
  static std::vector<std::vector<UBYTE>> Payloads(const std::vector<sRecordedMessage>& messages) {
    std::vector<std::vector<UBYTE>> out;
    for (const sRecordedMessage& m : messages) out.push_back(m.mPayload);
    return out;
  }

  // Drivers and multi-controllers, deleted through their own types.
  std::vector<std::shared_ptr<void>> mDrivers;
  std::vector<std::unique_ptr<cProbeObject>> mObjects;
};

// ---------------------------------------------------------------- switch and LED

TEST_F(ControlObjectTest, SwitchIsSilentOnItsFirstScanAndReportsChangesOncePerTick) {
  // Methods count from 4096, which is parameter 0. The listener subscribes its parameter 4097 to
  // the switch's 4096, so the check on the method below proves that the subscriber's number is
  // used and not the source's.
  cFakeSwitch* driver = Driver(new cFakeSwitch("Button", true));
  cProbeObject* listener = Object("Listener");
  driver->mHardware = 1;  // pressed at start-up
  Subscribe(driver->GetSwitchObject(), 4096, listener, 4097);
  RouterTick(1);
  // The first scan only stores the state it finds. Without that rule every switch held at power-up
  // would be reported as a fresh press.
  EXPECT_TRUE(listener->mReceived.empty());
  RouterTick(2);
  EXPECT_TRUE(listener->mReceived.empty());
  driver->mHardware = 0;
  RouterTick(1);
  driver->mHardware = 1;
  driver->mHardware = 0;  // a bounce between two ticks is not seen
  RouterTick(3);
  // The one message is the release from 1 to 0. The bounce ended at 0 again before the next tick,
  // so the scan found no difference.
  ASSERT_EQ(listener->mReceived.size(), 1u);
  EXPECT_EQ(listener->mReceived[0].mMethod, 4097u);
  EXPECT_EQ(listener->mReceived[0].mPayload, Bytes({0}));
  EXPECT_EQ(listener->mReceived[0].mSource, driver->GetSwitchObject()->GetHandle());
  // Scanning must only read the hardware; a write here would mean that the scanned value was sent
  // back to the driver.
  EXPECT_TRUE(driver->mWrites.empty());
}

TEST_F(ControlObjectTest, SwitchLinkedWithSyncAtStartUpSendsThePressedState) {
  cFakeSwitch* driver = Driver(new cFakeSwitch("Button", true));
  cProbeObject* listener = Object("Listener");
  driver->mHardware = 1;
  // The sync has to read the hardware itself, as no tick has run yet. Answering with the stored
  // initial value would tell the listener that the held button is released.
  driver->ReverseLink("Listener", 4098, false, true, false);
  Drain();
  ASSERT_EQ(listener->ReceivedWithMethod(4098).size(), 1u);
  EXPECT_EQ(listener->ReceivedWithMethod(4098)[0].mPayload, Bytes({1}));
  // The scan done for the sync is the first one: the next tick reports nothing.
  RouterTick(2);
  EXPECT_EQ(listener->ReceivedWithMethod(4098).size(), 1u);
}

TEST_F(ControlObjectTest, SwitchValueFromAClientDrivesTheHardwareAndEchoesToOthersOnly) {
  // This switch is not scanned, so its value changes only through messages.
  cFakeSwitch* driver = Driver(new cFakeSwitch("Button", false));
  cProbeObject* a = Object("A");
  cProbeObject* b = Object("B");
  // A drives the switch and hears it, bidirectionally; B only hears it.
  driver->Link("A", 4096, false, false, true);
  driver->ReverseLink("B", 4096, false, false, false);
  Drain();
  // A is both source and subscriber of the switch. If the sender were not left out when the value
  // is forwarded, A would get its own value back and the two could keep answering each other.
  Send(driver->GetSwitchObject()->GetHandle(), 4096, Bytes({1}), a->GetHandle());
  EXPECT_EQ(driver->mWrites, Bytes({1}));
  EXPECT_EQ(driver->GetSwitchObject()->GetValue(), 1);
  EXPECT_TRUE(a->ReceivedWithMethod(4096).empty());
  ASSERT_EQ(b->ReceivedWithMethod(4096).size(), 1u);
  EXPECT_EQ(b->ReceivedWithMethod(4096)[0].mPayload, Bytes({1}));

  // The delta goes to the driver only.
  Send(driver->GetSwitchObject()->GetHandle(), 4097, Bytes({0xFF, 0xFD}), b->GetHandle());
  // 0xFFFD is 65533 unsigned, which is -3 as a signed 16-bit number. A delta is passed to the
  // driver and changes neither the stored value nor the subscribers.
  EXPECT_EQ(driver->mDeltas, std::vector<SWORD>{-3});
  EXPECT_EQ(b->ReceivedWithMethod(4096).size(), 1u);
  EXPECT_TRUE(a->ReceivedWithMethod(4096).empty());
  EXPECT_EQ(driver->GetSwitchObject()->GetValue(), 1);
}

TEST_F(ControlObjectTest, ShortMessagesAreDroppedWithATrace) {
  cFakeSwitch* button = Driver(new cFakeSwitch("Button", false));
  cFakeLED* led = Driver(new cFakeLED("Lamp"));
  cFakeFader* fader = Driver(new cFakeFader("Fader", 0, 1000, false));
  cFakeMeter* meter = Driver(new cFakeMeter("Meter", 256, -256, false, 0));
  cFakeMulti* multi = Driver(new cFakeMulti("Rotary", 2, ""));
  cProbeObject* listener = Object("Listener", 8);
  const VX_NET_DATA_SCALE faderHandle = fader->GetControllerObject()->GetHandle();
  const VX_NET_DATA_SCALE meterHandle = meter->GetMeterObject()->GetHandle();
  // Subscribes to every parameter of the fader and the meter, so that any forwarded message would
  // show. Several sources share the same listener methods, which does no harm because nothing at
  // all may arrive.
  for (VX_NET_DATA_SCALE p = 0; p < 5; ++p) Subscribe(fader->GetControllerObject(), 4096 + p, listener, 4096 + p);
  for (VX_NET_DATA_SCALE p = 0; p < 7; ++p) Subscribe(meter->GetMeterObject(), 4096 + p, listener, 4096 + p);
  Subscribe(button->GetSwitchObject(), 4096, listener, 4096);
  Subscribe(led->GetLEDObject(), 4096, listener, 4096);
  struct sCase {
    VX_NET_DATA_SCALE mHandle;
    VX_NET_DATA_SCALE mMethod;
    std::vector<UBYTE> mPayload;
  };
  // Each payload is exactly one byte shorter than the shortest that its parameter takes: a range
  // needs five bytes and gets four, a meter value needs three and gets two, and a one-byte
  // parameter gets none.
  const std::vector<sCase> cases = {
      {button->GetSwitchObject()->GetHandle(), 4096, {}},
      {button->GetSwitchObject()->GetHandle(), 4097, {1}},
      {led->GetLEDObject()->GetHandle(), 4096, {}},
      {faderHandle, 4096, {1}},
      {faderHandle, 4098, {0, 0, 0, 10}},
      {faderHandle, 4099, {}},
      {faderHandle, 4100, {1}},
      {meterHandle, 4096, {0x10, 0}},
      {meterHandle, 4097, {0, 1, 0}},
      {meterHandle, 4098, {1}},
      {meterHandle, 4099, {1}},
      {meterHandle, 4100, {}},
      {meterHandle, 4101, {}},
      {meterHandle, 4102, {}},
      {multi->GetHandle(), 4096, {}},
  };
  for (const sCase& c : cases) {
    SCOPED_TRACE(c.mMethod);
    // A new capture for each case makes the count apply to that message alone: one error, neither
    // silence nor a repeat.
    cTraceCapture capture;
    Send(c.mHandle, c.mMethod, c.mPayload);
    EXPECT_EQ(capture.Count("ERROR"), 1);
  }
  // The length must be checked before anything else happens, so a short message is neither applied
  // nor forwarded.
  EXPECT_TRUE(listener->mReceived.empty());
  EXPECT_TRUE(button->mWrites.empty());
  EXPECT_TRUE(button->mDeltas.empty());
  EXPECT_TRUE(led->mWrites.empty());
  EXPECT_TRUE(fader->mWrites.empty());
  EXPECT_TRUE(fader->mDeltaWrites.empty());
  EXPECT_EQ(fader->GetMaximum(), 1000);
  EXPECT_TRUE(meter->mDisplay.empty());
  EXPECT_EQ(meter->GetAttackStep(), 256);
}

TEST_F(ControlObjectTest, LEDWritesEveryValueButInformsOnlyChanges) {
  cFakeLED* led = Driver(new cFakeLED("Lamp"));
  cProbeObject* listener = Object("Listener");
  Subscribe(led->GetLEDObject(), 4096, listener, 4096);
  // The LED starts at 0. The first 1 is a change, the second is not, then 0 is a change, its
  // repeat is not, and 2 is one again: five writes but three messages. The 2 is kept as it is and
  // not reduced to 1.
  for (int value : {1, 1, 0, 0, 2}) Send(led->GetLEDObject()->GetHandle(), 4096, Bytes({value}));
  EXPECT_EQ(led->mWrites, Bytes({1, 1, 0, 0, 2}));
  EXPECT_EQ(Payloads(listener->ReceivedWithMethod(4096)), (std::vector<std::vector<UBYTE>>{{1}, {0}, {2}}));

  // Sync sends the stored value; any other parameter is unknown here.
  cProbeObject* late = Object("Late");
  Subscribe(led->GetLEDObject(), 4096, late, 4098, true);
  Drain();
  ASSERT_EQ(late->ReceivedWithMethod(4098).size(), 1u);
  EXPECT_EQ(late->ReceivedWithMethod(4098)[0].mPayload, Bytes({2}));
  cTraceCapture capture;
  {
    // Asks for source method 4097 directly, one past the LED's only parameter. The direct call
    // bypasses the router, so the test has to take the syscall lock itself.
    cSyscallLocker lock;
    led->GetLEDObject()->UpdateNewObject(LOCAL_CONNECTION_ID, late->GetHandle(), 4096, 4097);
  }
  EXPECT_TRUE(capture.Contains("Method undefined at this level"));
}

// ---------------------------------------------------------------- continuous controllers

TEST_F(ControlObjectTest, ValueConversionsOfTheDriver) {
  // The same structure serves both tables. In the first mPosition is the input and mWord the
  // expected result, in the second it is the other way round.
  struct sFloatCase {
    UWORD mMinimum, mMaximum;
    bool mLevelType;
    float mPosition;
    UWORD mWord;
  };
  // The result is the minimum plus the position times the span, rounded: 0.25 in 100..200 gives
  // 125, and 0.5 in 10..13 gives 11.5 and so 12. Positions outside 0..1 are clamped. For a level
  // type, position 0 or less gives 0 instead of the minimum, while 0.006 gives 100.6 and so 101.
  const sFloatCase toWord[] = {
      {0, 65535, false, 0.5f, 32768},  // 32767.5 rounds away from zero
      {0, 65535, false, 0.0f, 0},     {0, 65535, false, 1.0f, 65535}, {0, 65535, false, -0.5f, 0},
      {0, 65535, false, 1.5f, 65535}, {100, 200, false, 0.25f, 125},  {100, 200, false, 0.0f, 100},
      {100, 200, true, 0.0f, 0},      {100, 200, true, -0.1f, 0},     {100, 200, true, 0.006f, 101},
      {10, 13, false, 0.5f, 12},      {5, 5, false, 0.7f, 5},
  };
  for (const sFloatCase& c : toWord) {
    SCOPED_TRACE(c.mPosition);
    // A driver without a name has no audio object, so it can live on the stack and nothing is
    // registered for it.
    cFakeFader driver(nullptr, c.mMinimum, c.mMaximum, c.mLevelType);
    EXPECT_EQ(driver.GetUWORDForFloat(c.mPosition), c.mWord);
  }
  // Words outside the range are clamped to 0 or 1, as 50 and 300 are for 100..200. The last two
  // rows have no usable span, equal limits and inverted limits, and must give 0 instead of
  // dividing by it.
  const sFloatCase toFloat[] = {
      {0, 100, false, 0.5f, 50}, {100, 200, false, 0.0f, 50},  {100, 200, false, 1.0f, 300},
      {100, 200, true, 0.0f, 0}, {100, 200, true, 0.0f, 100},  {100, 200, true, 0.5f, 150},
      {7, 7, false, 0.0f, 7},    {200, 100, false, 0.0f, 150},
  };
  for (const sFloatCase& c : toFloat) {
    SCOPED_TRACE(c.mWord);
    cFakeFader driver(nullptr, c.mMinimum, c.mMaximum, c.mLevelType);
    EXPECT_FLOAT_EQ(driver.GetFloatForUWORD(c.mWord), c.mPosition);
  }
  cFakeFader level(nullptr, 100, 200, true);
  // For a level type the minimum is sent as 0 and 0 is read back as the minimum, so 100 becomes 0
  // and then 100 again. Other values pass unchanged, and a plain controller leaves even the
  // minimum and 0 alone.
  EXPECT_EQ(level.EncodeLevelTypeValue(100), 0);
  EXPECT_EQ(level.EncodeLevelTypeValue(150), 150);
  EXPECT_EQ(level.DecodeLevelTypeValue(0), 100);
  EXPECT_EQ(level.DecodeLevelTypeValue(150), 150);
  cFakeFader plain(nullptr, 100, 200, false);
  EXPECT_EQ(plain.EncodeLevelTypeValue(100), 100);
  EXPECT_EQ(plain.DecodeLevelTypeValue(0), 0);
  EXPECT_EQ(plain.ClampValue(99), 100);
  EXPECT_EQ(plain.ClampValue(201), 200);
  cFakeFader inverted(nullptr, 200, 100, false);
  // The span of an inverted range is 0. A plain 16-bit subtraction of 200 from 100 would wrap to
  // 65436.
  EXPECT_EQ(inverted.GetSpan(), 0);
}

TEST_F(ControlObjectTest, ControllerReportsValueAndTouchOnTicks) {
  cFakePlainFader* fader = Driver(new cFakePlainFader("Fader", 0, 1000, false));
  cFakeFader* touchy = Driver(new cFakeFader("Touchy", 0, 1000, false));
  cProbeObject* listener = Object("Listener", 5);
  EXPECT_EQ(fader->GetControllerObject()->GetNumberOfParameters(), 4u);
  EXPECT_EQ(touchy->GetControllerObject()->GetNumberOfParameters(), 5u);
  Subscribe(touchy->GetControllerObject(), 4096, listener, 4096);
  Subscribe(touchy->GetControllerObject(), 4097, listener, 4097);
  touchy->mValue = 300;
  touchy->mTouched = 1;
  RouterTick(2);
  // The first read stores 300 and touched without a report, just as a switch does on its first
  // scan.
  EXPECT_TRUE(listener->mReceived.empty());
  touchy->mValue = 301;
  RouterTick(1);
  touchy->mTouched = 0;
  touchy->mValue = 400;
  RouterTick(2);
  // Value 301 arrives as 0x012D, then 400 as 0x0190, then the release of the touch. When both
  // change in one tick the value goes out before the touch, and the extra tick adds nothing.
  ASSERT_EQ(listener->mReceived.size(), 3u);
  EXPECT_EQ(listener->mReceived[0].mMethod, 4096u);
  EXPECT_EQ(listener->mReceived[0].mPayload, Bytes({0x01, 0x2D}));
  EXPECT_EQ(listener->mReceived[1].mMethod, 4096u);
  EXPECT_EQ(listener->mReceived[1].mPayload, Bytes({0x01, 0x90}));
  EXPECT_EQ(listener->mReceived[2].mMethod, 4097u);
  EXPECT_EQ(listener->mReceived[2].mPayload, Bytes({0}));
}

TEST_F(ControlObjectTest, ControllerTakesValuesRangesAndFaderNullFromClients) {
  cFakeFader* fader = Driver(new cFakeFader("Fader", 0, 1000, false));
  cProbeObject* client = Object("Client", 5);
  cProbeObject* other = Object("Other", 5);
  cContinuousController* object = fader->GetControllerObject();
  // Both probes hear all five parameters, but only the client sends. What the other receives shows
  // the forwarding, and the client's empty list shows that senders are left out.
  for (VX_NET_DATA_SCALE p = 4096; p <= 4100; ++p) {
    Subscribe(object, p, client, p);
    Subscribe(object, p, other, p);
  }
  const VX_NET_DATA_SCALE h = object->GetHandle();
  Send(h, 4096, Bytes({0x01, 0xF4}), client->GetHandle());
  EXPECT_EQ(fader->mValue, 500);
  EXPECT_EQ(object->GetValue(), 500);
  EXPECT_TRUE(client->mReceived.empty());
  ASSERT_EQ(other->ReceivedWithMethod(4096).size(), 1u);
  // The write has set the hardware to 500 and the object holds 500 too, so the scan sees no
  // change. If the object did not keep the written value, each client write would come back as a
  // movement.
  RouterTick(2);  // the value read back is not reported again
  EXPECT_EQ(other->ReceivedWithMethod(4096).size(), 1u);

  cTraceCapture capture;
  // Touch comes from the hardware alone. A client's attempt leaves a trace and must not reach the
  // other subscribers, who would take it for a real touch.
  Send(h, 4097, Bytes({1}), client->GetHandle());
  EXPECT_TRUE(capture.Contains("M_CONTINUOUS_CONTROLLER_TOUCHED - is read only"));
  EXPECT_TRUE(other->ReceivedWithMethod(4097).empty());

  struct sRangeCase {
    const char* mWhat;
    std::vector<UBYTE> mPayload;
    UWORD mMinimum, mMaximum;
    bool mLevelType;
    UWORD mValue;
  };
  // A range message holds minimum, maximum, the level flag and, from seven bytes on, a value. The
  // rows build on each other: 0x0100 is 256 and is clamped to 100; the next row has no value, so
  // the held 100 drops to the new maximum 40; the last two rows keep that 40. A lone sixth byte is
  // half a value and is ignored.
  const std::vector<sRangeCase> ranges = {
      {"with value", {0x00, 0x0A, 0x00, 0x64, 0xFF, 0x00, 0x32}, 10, 100, true, 50},
      {"value clamped", {0x00, 0x0A, 0x00, 0x64, 0x00, 0x01, 0x00}, 10, 100, false, 100},
      {"5 bytes keep the value clamped", {0x00, 0x00, 0x00, 0x28, 0x01}, 0, 40, true, 40},
      {"6 bytes as 5", {0x00, 0x00, 0x03, 0xE8, 0x00, 0x07}, 0, 1000, false, 40},
      {"maximum below minimum: refused", {0x00, 0x64, 0x00, 0x0A, 0x00, 0x00, 0x32}, 0, 1000, false, 40},
  };
  for (const sRangeCase& c : ranges) {
    SCOPED_TRACE(c.mWhat);
    // Counts from before the message, since the list keeps growing over the rows.
    const size_t before = other->ReceivedWithMethod(4098).size();
    Send(h, 4098, c.mPayload, client->GetHandle());
    EXPECT_EQ(fader->GetMinimum(), c.mMinimum);
    EXPECT_EQ(fader->GetMaximum(), c.mMaximum);
    EXPECT_EQ(fader->IsLevelType(), c.mLevelType);
    EXPECT_EQ(object->GetValue(), c.mValue);
    // Every range message goes on to the other subscribers, a refused one too.
    ASSERT_EQ(other->ReceivedWithMethod(4098).size(), before + 1);
    EXPECT_EQ(other->ReceivedWithMethod(4098).back().mPayload, c.mPayload);
  }
  EXPECT_TRUE(capture.Contains("ControllerRangeUpper = 10, is lower than ControllerRangeLower = 100"));
  // The sender of the refused range, and only of that one, hears the range held.
  ASSERT_EQ(client->ReceivedWithMethod(4098).size(), 1u);
  // The refused sender is corrected with the range still in force, 0 to 1000 (0x03E8) and no level
  // type, in the five-byte form without a value. Otherwise it would go on believing in its own
  // range of 100 to 10.
  EXPECT_EQ(client->ReceivedWithMethod(4098)[0].mPayload, Bytes({0x00, 0x00, 0x03, 0xE8, 0x00}));
  // Emptied so that the final check covers only the fader null and delta messages that follow.
  client->mReceived.clear();

  // Sending 2 shows that the flag is not limited to the value 1.
  Send(h, 4099, Bytes({2}), client->GetHandle());
  EXPECT_TRUE(fader->GetFaderNull());
  Send(h, 4099, Bytes({0}), client->GetHandle());
  EXPECT_FALSE(fader->GetFaderNull());
  EXPECT_EQ(other->ReceivedWithMethod(4099).size(), 2u);
  Send(h, 4100, Bytes({0xFF, 0xFE}), client->GetHandle());
  // 0xFFFE is -2 as a signed 16-bit number. Deltas from a client reach the driver and, unlike
  // those of a switch, also the other subscribers.
  EXPECT_EQ(fader->mDeltaWrites, std::vector<SWORD>{-2});
  EXPECT_EQ(other->ReceivedWithMethod(4100).size(), 1u);
  EXPECT_TRUE(client->mReceived.empty());
}

TEST_F(ControlObjectTest, ControllerSyncsValueTouchAndFiveByteRange) {
  cFakeFader* fader = Driver(new cFakeFader("Fader", 100, 900, true));
  cProbeObject* late = Object("Late", 5);
  // 0x1234 is 4660 and far above the maximum of 900. The sync below returns it unchanged, so
  // values read from the hardware are not clamped.
  fader->mValue = 0x1234;
  fader->mTouched = 1;
  RouterTick(1);  // first read
  Subscribe(fader->GetControllerObject(), 4096, late, 4096, true);
  Subscribe(fader->GetControllerObject(), 4097, late, 4097, true);
  Subscribe(fader->GetControllerObject(), 4098, late, 4098, true);
  Drain();
  EXPECT_EQ(late->ReceivedWithMethod(4096).at(0).mPayload, Bytes({0x12, 0x34}));
  EXPECT_EQ(late->ReceivedWithMethod(4097).at(0).mPayload, Bytes({1}));
  // 100 is 0x0064, 900 is 0x0384 and the level flag is sent as 0xFF. A synced range leaves the
  // value out, as that has a parameter of its own.
  EXPECT_EQ(late->ReceivedWithMethod(4098).at(0).mPayload, Bytes({0x00, 0x64, 0x03, 0x84, 0xFF}));
}

TEST_F(ControlObjectTest, PostedValuesAreClampedAndAppliedOnTheSyscallPath) {
  cFakeFader* fader = Driver(new cFakeFader("Fader", 10, 100, false));
  cProbeObject* listener = Object("Listener", 5);
  Subscribe(fader->GetControllerObject(), 4096, listener, 4096);
  Subscribe(fader->GetControllerObject(), 4098, listener, 4098);
  RouterTick(1);
  cTraceCapture capture;
  // Posts from a second thread, the case these calls exist for: they may only queue messages,
  // while the driver is written by the thread that drains.
  std::thread poster([&] {
    fader->PostContinuousControllerValue(500);
    fader->PostContinuousControllerValue(5);
    fader->PostContinuousControllerValue(50);
  });
  poster.join();
  EXPECT_TRUE(fader->mWrites.empty());  // nothing happens off the syscall path
  Drain();
  // The fake logs what it is given before clamping, so 100 and 10 in this list prove that 500 and
  // 5 were limited before they reached the driver. The order of posting is kept.
  EXPECT_EQ(fader->mWrites, (std::vector<UWORD>{100, 10, 50}));
  EXPECT_EQ(Payloads(listener->ReceivedWithMethod(4096)),
            (std::vector<std::vector<UBYTE>>{{0, 100}, {0, 10}, {0, 50}}));
  EXPECT_TRUE(capture.Contains("PostCCValue provided out of range value. Min:10, Max:100, Val:500, \"Fader\""));
  EXPECT_TRUE(capture.Contains("PostCCValue provided out of range value. Min:10, Max:100, Val:5, \"Fader\""));
  EXPECT_EQ(capture.Count("PostCCValue"), 2);

  capture.Clear();
  // The value is checked against the new range, not the old one: 90 fits into 10..100 but is cut
  // to the new maximum of 80.
  fader->PostContinuousControllerRangeAndValue(20, 80, 90);
  Drain();
  EXPECT_TRUE(
      capture.Contains("PostContinuousControllerRangeAndValue provided out of range values. Min:20, Max:80, Val:90"));
  // The range message is the seven-byte form, so range and value arrive together. The value then
  // follows in a message of its own for subscribers that listen only to 4096.
  EXPECT_EQ(listener->ReceivedWithMethod(4098).back().mPayload, Bytes({0, 20, 0, 80, 0, 0, 80}));
  EXPECT_EQ(listener->ReceivedWithMethod(4096).back().mPayload, Bytes({0, 80}));
  EXPECT_EQ(fader->GetMinimum(), 20);
  EXPECT_EQ(fader->mValue, 80);

  // A range whose maximum lies below its minimum: the value becomes the minimum and the
  // range message is refused by the object.
  capture.Clear();
  fader->PostContinuousControllerRangeAndValue(60, 40, 50);
  Drain();
  // 50 lies above the maximum of 40 and also below the minimum of 60, so both limits are reported.
  EXPECT_EQ(capture.Count("PostContinuousControllerRangeAndValue provided out of range values"), 2);
  EXPECT_TRUE(capture.Contains("ControllerRangeUpper = 40, is lower than ControllerRangeLower = 60"));
  EXPECT_EQ(fader->GetMinimum(), 20);
  // The range 20..80 stays in force and 60 lies within it, so the value message still goes through
  // although its range was refused.
  EXPECT_EQ(listener->ReceivedWithMethod(4096).back().mPayload, Bytes({0, 60}));
}

TEST_F(ControlObjectTest, DeltasAndTheSlowMode) {
  cFakeFader* fader = Driver(new cFakeFader("Encoder", 0, 1000, false));
  cProbeObject* listener = Object("Listener", 5);
  fader->ReverseLinkDelta("Listener", 4100, false, false);
  Drain();
  EXPECT_TRUE(listener->mSyncs.empty());  // delta links never sync
  // Uses up the silent first read, so that the steps below start from a settled controller.
  RouterTick(1);
  struct sStep {
    SWORD mDelta;
    std::vector<SWORD> mSent;  // after this tick, all sent so far
  };
  // Each step sets one movement, runs one tick and compares everything sent since the start of the
  // run. The fake clears its delta when read, so a movement cannot leak into the next step.
  auto run = [&](const std::vector<sStep>& steps) {
    listener->mReceived.clear();
    for (const sStep& step : steps) {
      fader->mDelta = step.mDelta;
      RouterTick(1);
      std::vector<SWORD> sent;
      for (const sRecordedMessage& m : listener->ReceivedWithMethod(4100))
        sent.push_back(SWORD((m.mPayload.at(0) << 8) | m.mPayload.at(1)));
      EXPECT_EQ(sent, step.mSent);
    }
  };
  // In normal mode each delta leaves on its own tick, and a zero delta sends nothing.
  run({{3, {3}}, {0, {3}}, {-2, {3, -2}}});
  // Slow mode is a setting of the audio object. Without a name there is no such object, and the
  // call must leave a trace instead of using a null pointer.
  cFakeFader* noObject = Driver(new cFakeFader(nullptr, 0, 10, false));
  cTraceCapture capture;
  noObject->UseSlowDeltaGeneration();
  EXPECT_TRUE(capture.Contains("Audio object not created!"));
  fader->UseSlowDeltaGeneration();
  // Slow mode holds a delta for one tick and sends it summed with that of the next. Here 3 and -3
  // add up to zero, and a zero sum is not sent.
  run({{3, {}}, {-3, {}}});  // a pair that cancels sends nothing
  run({{3, {}}, {0, {3}}});  // a pending delta leaves on the next tick
  // Two full pairs: 3 + 4 gives 7 on the second tick and 5 + 6 gives 11 on the fourth, with
  // nothing on the ticks between.
  run({{3, {}}, {4, {7}}, {5, {7}}, {6, {7, 11}}});
  // 0x7000 twice is 0xE000, or 57344, which reads as -8192 in a signed 16-bit word.
  run({{0x7000, {}}, {0x7000, {-8192}}});  // a signed 16-bit sum
}

TEST_F(ControlObjectTest, LinkHelpersSubscribeTheRightParameters) {
  cFakeFader* fader = Driver(new cFakeFader("Fader", 0, 1000, false));
  cProbeObject* source = Object("Source", 4);
  cProbeObject* sink = Object("Sink", 4);
  // A probe object answers every sync with two bytes. That suits the fader's value, but the 22
  // sent for the range is too short for a range message, so the fader keeps 0 to 1000.
  source->mValues = {11, 22, 33, 44};
  fader->Link("Source", 4096, false, false);
  fader->LinkRange("Source", 4097, false);
  fader->ReverseLink("Sink", 4098, false, false);
  fader->ReverseLinkRange("Sink", 4099, false);
  Drain();
  const VX_NET_DATA_SCALE h = fader->GetControllerObject()->GetHandle();
  ASSERT_NE(source->GetInformList(0), nullptr);
  // An inform list is indexed by the source's parameter, counted from 4096, and its entry names
  // the subscriber's handle and method. LinkRange therefore shows up in list 1 of the source with
  // the fader's range method, 4098.
  EXPECT_EQ(source->GetInformList(0)->mHandle, h);
  EXPECT_EQ(source->GetInformList(0)->mMethod, 4096u);
  ASSERT_NE(source->GetInformList(1), nullptr);
  EXPECT_EQ(source->GetInformList(1)->mMethod, 4098u);
  const sInformListEntry* value = fader->GetControllerObject()->GetInformList(0);
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->mHandle, sink->GetHandle());
  EXPECT_EQ(value->mMethod, 4098u);
  // ReverseLinkRange must use the fader's parameter 2, its range. Entered under the value
  // parameter, it would send two-byte values to a subscriber that expects ranges.
  ASSERT_NE(fader->GetControllerObject()->GetInformList(2), nullptr);
  EXPECT_EQ(fader->GetControllerObject()->GetInformList(2)->mMethod, 4099u);
  // All four sync: the fader took the source's value, the sink got the fader's.
  EXPECT_EQ(fader->mValue, 11);
  EXPECT_EQ(sink->ReceivedWithMethod(4098).size(), 1u);
  EXPECT_EQ(sink->ReceivedWithMethod(4099).size(), 1u);
}

// ---------------------------------------------------------------- meters

TEST_F(ControlObjectTest, MeterBallisticsAndPeakHold) {
  // One step is one value message, with the level and peak the display must show after it.
  struct sStep {
    SWORD mValue;
    UBYTE mImmediate;
    SWORD mLevel;
    SWORD mPeak;
  };
  struct sCase {
    const char* mWhat;
    SWORD mAttack, mDecay;
    bool mPeakHold;
    UBYTE mHoldTime;
    std::vector<sStep> mSteps;
  };
  // The first value is shown at once; later ones move by at most one step, so from -5000 towards
  // -4000 an attack of 10 gives -4990. A decay of -256 from 0 gives -256 and then -512 on the way
  // to -2000, but stops at -100 when that is the target. A step of 0x7FFF acts as immediate, and
  // the immediate flag skips the steps in both directions. With hold 3 the peak 0 is shown for
  // three updates and then falls to the current level, -700. Without peak hold, peak and level are
  // equal.
  const std::vector<sCase> cases = {
      {"first value direct", 10, -10, false, 0, {{-5000, 0, -5000, -5000}, {-4000, 0, -4990, -4990}}},
      {"immediate attack",
       0x7FFF,
       -256,
       false,
       0,
       {{-8000, 0, -8000, -8000}, {0, 0, 0, 0}, {-2000, 0, -256, -256}, {-2000, 0, -512, -512}}},
      {"decay reaches the value", 0x7FFF, -256, false, 0, {{0, 0, 0, 0}, {-100, 0, -100, -100}}},
      {"immediate decay", 100, -0x7FFF, false, 0, {{0, 0, 0, 0}, {-9000, 0, -9000, -9000}, {-8000, 0, -8900, -8900}}},
      {"immediate flag", 1, -1, false, 0, {{0, 0, 0, 0}, {-3000, 1, -3000, -3000}, {-1000, 1, -1000, -1000}}},
      {"peak hold 3",
       0x7FFF,
       -0x7FFF,
       true,
       3,
       {{-1000, 0, -1000, -1000},
        {0, 0, 0, 0},
        {-500, 0, -500, 0},
        {-600, 0, -600, 0},
        {-700, 0, -700, -700},
        {-800, 0, -800, -700}}},
      {"hold time 0 holds",
       0x7FFF,
       -0x7FFF,
       true,
       0,
       {{-1000, 0, -1000, -1000}, {0, 0, 0, 0}, {-500, 0, -500, 0}, {-600, 0, -600, 0}}},
  };
  int index = 0;
  for (const sCase& c : cases) {
    SCOPED_TRACE(c.mWhat);
    // Meters of earlier rows stay registered until TearDown, so each row needs a name of its own.
    const std::string name = "Meter " + std::to_string(index++);
    cFakeMeter* meter = Driver(new cFakeMeter(name.c_str(), c.mAttack, c.mDecay, c.mPeakHold, c.mHoldTime));
    // The value travels high byte first: -5000 is 0xEC78 and is sent as 0xEC, 0x78, followed by
    // the immediate flag.
    for (const sStep& step : c.mSteps)
      Send(meter->GetMeterObject()->GetHandle(), 4096,
           Bytes({UBYTE(UWORD(step.mValue) >> 8), UBYTE(step.mValue), step.mImmediate}));
    // Asserted before the loop below, which would otherwise read past the end of mDisplay if an
    // update were missing.
    ASSERT_EQ(meter->mDisplay.size(), c.mSteps.size());
    for (size_t i = 0; i < c.mSteps.size(); ++i) {
      EXPECT_EQ(meter->mDisplay[i].first, c.mSteps[i].mLevel) << i;
      EXPECT_EQ(meter->mDisplay[i].second, c.mSteps[i].mPeak) << i;
    }
  }
}

TEST_F(ControlObjectTest, MeterSettingsArriveAsParametersAndAreForwarded) {
  cFakeMeter* meter = Driver(new cFakeMeter("Meter", 100, -100, false, 0));
  cProbeObject* listener = Object("Listener", 7);
  cMeterNet* object = meter->GetMeterObject();
  EXPECT_EQ(object->GetNumberOfParameters(), 7u);
  for (VX_NET_DATA_SCALE p = 4096; p <= 4102; ++p) Subscribe(object, p, listener, p);
  const VX_NET_DATA_SCALE h = object->GetHandle();
  Send(h, 4098, Bytes({0x80, 0x80}));  // +128: attack 0.5 dB per update
  Send(h, 4099, Bytes({0x00, 0x00}));  // off: immediate decay
  EXPECT_EQ(meter->GetAttackStep(), 128);
  // -32767 is the same immediate step as the -0x7FFF in the ballistics test, so switching the
  // decay off means falling at once.
  EXPECT_EQ(meter->GetDecayStep(), -32767);
  // Parameter 4097 carries level and peak ready made, -4096 and -256, and both are shown without
  // ballistics. It does not count as the first value either: the next message on 4096 is still
  // taken directly.
  Send(h, 4097, Bytes({0xF0, 0x00, 0xFF, 0x00}));
  EXPECT_EQ(meter->mDisplay.back(), std::make_pair(SWORD(-4096), SWORD(-256)));
  Send(h, 4096, Bytes({0x00, 0x00, 0}));  // first value: direct
  Send(h, 4096, Bytes({0x01, 0x00, 0}));  // rises by the attack step
  // The target is 256, but the attack step of 128 set above allows only half the way in one
  // update.
  EXPECT_EQ(meter->mDisplay.back(), std::make_pair(SWORD(128), SWORD(128)));
  Send(h, 4096, Bytes({0xE0, 0x00, 0}));  // falls at once
  EXPECT_EQ(meter->mDisplay.back(), std::make_pair(SWORD(-8192), SWORD(-8192)));
  Send(h, 4100, Bytes({2}));
  Send(h, 4101, Bytes({1}));
  Send(h, 4096, Bytes({0x00, 0x00, 1}));
  Send(h, 4096, Bytes({0xF0, 0x00, 0}));
  // The level falls to -4096 at once because the decay is still immediate, while the peak hold,
  // switched on by the two settings before, keeps the peak at 0.
  EXPECT_EQ(meter->mDisplay.back(), std::make_pair(SWORD(-4096), SWORD(0)));
  Send(h, 4102, Bytes({1}));
  Send(h, 4102, Bytes({0}));
  EXPECT_EQ(meter->mToggles, (std::vector<bool>{true, false}));
  // The messages came from an anonymous source, so no subscriber is left out as the sender, and
  // each of the seven parameters must have been forwarded at least once.
  for (VX_NET_DATA_SCALE p = 4096; p <= 4102; ++p) EXPECT_FALSE(listener->ReceivedWithMethod(p).empty()) << p;
}

// ---------------------------------------------------------------- multi-controllers

TEST_F(ControlObjectTest, RotaryScaleFactorFollowsTheRange) {
  cFakeMulti* multi = Driver(new cFakeMulti("Rotary", 1, ""));
  cMultiCCDriverChild* child = multi->GetChild(0);
  EXPECT_EQ(child->GetRotaryScaleFactor(), 256);  // 0..65535 gives 768
  struct sCase {
    UWORD mMinimum, mMaximum;
    UWORD mFactor;
  };
  // The expected factors agree with three for every 256 of span, rounded and kept within 1 to 256:
  // a span of 1000 gives 11.7 and so 12, 21802 gives 255.49 and so 255, and 10 or even 0 still
  // gives 1, as a factor of 0 would make the rotary dead.
  const sCase cases[] = {{0, 255, 3},   {0, 10, 1},    {0, 0, 1},       {0, 42, 1},
                         {0, 1000, 12}, {100, 185, 1}, {0, 21845, 256}, {0, 21802, 255}};
  for (const sCase& c : cases) {
    SCOPED_TRACE(c.mMaximum);
    multi->SetRange(0, c.mMinimum, c.mMaximum, false);
    EXPECT_EQ(child->GetRotaryScaleFactor(), c.mFactor);
  }
  // A range arriving by message recomputes it too.
  Send(child->GetControllerObject()->GetHandle(), 4098, Bytes({0, 0, 0, 255, 0}));
  // The last row left the factor at 255, so 3 can only come from the range message.
  EXPECT_EQ(child->GetRotaryScaleFactor(), 3);
}

TEST_F(ControlObjectTest, MovementEditsTheSelectedEnabledChild) {
  cByteSource* selector = Driver(new cByteSource("Selector"));
  // Set before the multi-controller exists, so that index 1 can only reach it through the sync of
  // its link.
  selector->mValue = 1;
  cFakeMulti* multi = Driver(new cFakeMulti("Rotary", 3, "Selector"));
  Drain();
  EXPECT_EQ(multi->GetSelectedIndex(), 1);  // synced from the selection source
  cProbeObject* listener = Object("Listener", 3);
  cProbeObject* watcher = Object("Watcher", 1);
  // Gives each child its own method at the listener: child 0 arrives as 4096, child 1 as 4097 and
  // child 2 as 4098.
  for (UBYTE i = 0; i < 3; ++i) Subscribe(multi->GetChild(i)->GetControllerObject(), 4096, listener, 4096 + i);
  Subscribe(multi, 4096, watcher, 4096);
  multi->SetRange(1, 0, 255, false);  // scale 3
  multi->SetRange(2, 0, 255, true);
  multi->SetEnabled(1, 1);
  multi->SetEnabled(2, 0xFE);  // bit 0 clear: disabled
  RouterTick(1);
  EXPECT_TRUE(listener->mReceived.empty());

  multi->mMovement = 5;
  RouterTick(1);
  // Movement times scale factor: 5 * 3 = 15.
  EXPECT_EQ(multi->GetChild(1)->GetValue(), 15);
  ASSERT_EQ(listener->ReceivedWithMethod(4097).size(), 1u);
  EXPECT_EQ(listener->ReceivedWithMethod(4097)[0].mPayload, Bytes({0, 15}));
  multi->mMovement = -100;
  RouterTick(1);
  // 15 - 300 would be negative and stops at the minimum. The next movement, 1000 * 3 = 3000,
  // likewise stops at 255; an unsigned sum that wrapped would make the value jump to the other
  // end.
  EXPECT_EQ(multi->GetChild(1)->GetValue(), 0);
  multi->mMovement = 1000;
  RouterTick(1);
  EXPECT_EQ(multi->GetChild(1)->GetValue(), 255);
  // Only the selected child reads the movement.
  for (UBYTE read : multi->mReads) EXPECT_EQ(read, 1);

  // Selecting a disabled child: movement changes nothing. The selection is not forwarded.
  selector->SetValue(2);
  Drain();
  EXPECT_EQ(multi->GetSelectedIndex(), 2);
  // The watcher is subscribed to the selection itself, so its empty list covers both the first
  // sync and this change.
  EXPECT_TRUE(watcher->mReceived.empty());
  multi->mMovement = 7;
  RouterTick(1);
  EXPECT_EQ(multi->GetChild(2)->GetValue(), 0);
  EXPECT_TRUE(listener->ReceivedWithMethod(4098).empty());

  // A value written by a client is clamped into the child's range.
  Send(multi->GetChild(1)->GetControllerObject()->GetHandle(), 4096, Bytes({0x10, 0x00}));
  // 0x1000 is 4096 and ends at 255, the maximum of child 1. The limit thus holds for client writes
  // as well as for movement.
  EXPECT_EQ(multi->GetChild(1)->GetValue(), 255);

  cTraceCapture capture;
  // The children are 0 to 2, so both indexes lie past the end. The two calls together leave one
  // error in the trace.
  multi->SetEnabled(3, 1);
  multi->SetRange(7, 0, 1, false);
  EXPECT_EQ(capture.Count("ERROR"), 1);
}


// A driver given a second object: the first leaves the registry, ticks and messages
// reach only the new one.
TEST_F(ControlObjectTest, ReplacedObjectsLeaveTheRegistryAndTheNewOnesWork) {
  cFakeSwitch* button = Driver(new cFakeSwitch("Switch A", true));
  cFakeFader* fader = Driver(new cFakeFader("Fader A", 0, 100, false));
  cFakeMeter* meter = Driver(new cFakeMeter("Meter A", 10, -10, false, 0));
  const int before = CountObjects();
  button->CreateSwitchObject("Switch B", true);
  fader->CreateControllerObject("Fader B");
  meter->CreateMeterObject("Meter B", false, 0);
  // Each Create call must take out the old object as well as add the new one; a leftover would
  // raise the count and keep receiving ticks.
  EXPECT_EQ(CountObjects(), before);
  for (const char* gone : {"Switch A", "Fader A", "Meter A"}) EXPECT_FALSE(Exists(gone)) << gone;
  // Asserted, because the handles of these objects are looked up by name further down.
  ASSERT_TRUE(Exists("Switch B") && Exists("Fader B") && Exists("Meter B"));

  cProbeObject* listener = Object("Listener");
  Subscribe(button->GetSwitchObject(), 4096, listener, 4096);
  Subscribe(fader->GetControllerObject(), 4096, listener, 4097);
  // The new objects make their own silent first read here, whatever the replaced ones had already
  // seen.
  RouterTick(1);
  button->mHardware = 1;
  fader->mValue = 40;
  RouterTick(1);
  ASSERT_EQ(listener->mReceived.size(), 2u);
  EXPECT_EQ(listener->mReceived[0].mSource, Handle("Switch B"));
  EXPECT_EQ(listener->mReceived[1].mPayload, Bytes({0, 40}));

  // The meter starts afresh: its first value is direct, and again after a reset.
  Send(Handle("Meter B"), 4096, Bytes({0xF0, 0x00, 0}));
  Send(Handle("Meter B"), 4096, Bytes({0x00, 0x00, 0}));
  meter->GetMeterObject()->TakeNextValueDirectly();
  Send(Handle("Meter B"), 4096, Bytes({0xF0, 0x00, 0}));
  ASSERT_EQ(meter->mDisplay.size(), 3u);
  EXPECT_EQ(meter->mDisplay[0].first, SWORD(-4096));
  // Rises by 10 from -4096 towards 0. The attack step was given to the driver's constructor and
  // not to CreateMeterObject, so it has survived the change of object.
  EXPECT_EQ(meter->mDisplay[1].first, SWORD(-4086));
  EXPECT_EQ(meter->mDisplay[2].first, SWORD(-4096));

  button->DestroyAudioObject();
  // Destroying the audio object takes its name out of the registry while the driver itself lives
  // on. The driver's destructor later makes the same call again, so a second call must do no harm.
  EXPECT_FALSE(Exists("Switch B"));
}

}  // namespace
