// "Device Control NN": stored flags, the configuration file, the records its subscribers
// receive and the variables a driver reports.
#include <gtest/gtest.h>

#include <QDir>
#include <QJsonDocument>

#include <QThread>

#include "DeviceControlTestSupport.h"
#include "Support/FakeHttpDevice.h"
#include "TraceCapture.h"

namespace {

const VX_NET_DATA_SCALE STATUS = cDeviceControl::M_DEVICE_CONTROL_STATUS;
const VX_NET_DATA_SCALE ALL_VARS = cDeviceControl::M_DEVICE_CONTROL_ALL_VARS;
const VX_NET_DATA_SCALE CONFIG = cDeviceControl::M_DEVICE_CONTROL_CONFIG;
const VX_NET_DATA_SCALE CONFIG_ERROR = cDeviceControl::M_DEVICE_CONTROL_CONFIG_ERROR;
const VX_NET_DATA_SCALE LOGGING = cDeviceControl::M_DEVICE_CONTROL_LOGGING_ACTIVE;
const VX_NET_DATA_SCALE LOGGING_OUTPUT = cDeviceControl::M_DEVICE_CONTROL_LOGGING_OUTPUT;
const VX_NET_DATA_SCALE ACTIVE = cDeviceControl::M_DEVICE_CONTROL_ACTIVE;
const VX_NET_DATA_SCALE OFFLINE = cDeviceControl::M_DEVICE_CONTROL_ACTIVE_OFFLINE;
// VAR0 + i addresses variable i, so VAR0 + 2 is the third variable. The index runs from 0 to 127;
// a message to VAR0 + 128 ends in an "Unknown Method" trace.
const VX_NET_DATA_SCALE VAR0 = cDeviceControl::M_DEVICE_CONTROL_VAR_BASE;

// The smallest content the tests use that a slot accepts: a string name, a string mode and an
// object. The refused rows further down are variations with one of these broken.
const QByteArray UNCONFIGURED = R"({"deviceName":"Projector","deviceControlMode":"unconfigured","deviceConfig":{}})";

// One layout serves both ways: it is what Status() returns and what M_ALL_SET_CURRENT_STORE takes,
// so the same helper builds expectations and input. The order of the three flags matters, as
// nothing in the payload names them.
tBytes StatusRecord(int version, bool logging, bool active, bool offline) {
  return Typed([&](sMessageWriter& w) {
    w.WriteUBYTE(UBYTE(version));
    w.WriteBool(logging);
    w.WriteBool(active);
    w.WriteBool(offline);
  });
}
// With type 0 there are no current and target values between the type and the status, which is why
// ReadVarRecord() reads none in its default case. Status 2 is the one a variable has before its
// first good reading.
tBytes EmptyVarRecord() {
  return Typed([](sMessageWriter& w) {
    w.WriteQString(QString());
    w.WriteUBYTE(0);
    w.WriteUBYTE(2);
  });
}
// Builds only the head of the message. With a count above 0 the variable records follow it, so
// comparing a whole payload with this result works for a count of 0 alone.
tBytes AllVars(const QString& name, UWORD count) {
  return Typed([&](sMessageWriter& w) {
    w.WriteQString(name);
    w.WriteUWORD(count);
  });
}
// The outgoing form has no restore flag in front of the content, unlike ConfigMessage(), which
// builds the incoming form.
tBytes ConfigValue(const QByteArray& compact) {
  return Typed([&](sMessageWriter& w) { w.WriteUBYTEQByteArray(compact); });
}
tBytes ErrorText(const QString& text) {
  return Typed([&](sMessageWriter& w) { w.WriteQString(text); });
}
// Expected values go through Qt's own parser and writer because QJsonObject sorts its keys:
// UNCONFIGURED starts with deviceName, but its compact form starts with deviceConfig, so a
// comparison with the literal would fail.
QByteArray Compact(const QByteArray& json) { return QJsonDocument::fromJson(json).toJson(QJsonDocument::Compact); }

class cDeviceControlTest : public cDeviceControlFixture {};

}  // namespace

// The fixture's constructor has already made the slot on a fresh data root, so this is the state
// before any configuration: stored flags false, no variables and no driver object at all. The rows
// include the first and the last variable method, which answer with an empty record rather than an
// error.
TEST_F(cDeviceControlTest, SlotWithoutFileReportsEmptyValuesAndIgnoresSets) {
  struct {
    VX_NET_DATA_SCALE mMethod;
    tBytes mValue;
  } rows[] = {
      {STATUS, Typed([](sMessageWriter& w) { w.WriteUBYTE(2); })},
      {ALL_VARS, AllVars("", 0)},
      {CONFIG, ConfigValue(QByteArray())},
      {LOGGING, TypedBool(false)},
      {LOGGING_OUTPUT, {}},
      {ACTIVE, TypedBool(false)},
      {OFFLINE, TypedBool(false)},
      {VAR0, EmptyVarRecord()},
      {VAR0 + 127, EmptyVarRecord()},
  };
  for (const auto& row : rows) EXPECT_EQ(SyncValue(mControl.get(), row.mMethod), row.mValue) << row.mMethod;
  EXPECT_EQ(Status(mControl.get()), StatusRecord(1, false, false, false));
  EXPECT_EQ(mControl->GetImpl(), nullptr);

  // The set comes from the probe, and a forwarded message leaves out its sender, so a second
  // subscriber is needed to show that nothing was passed on.
  Subscribe(mControl.get(), VAR0, Other());
  SendAndPump(VAR0, VarValue(BoolVar(true)));
  EXPECT_TRUE(Other()->Received(VAR0).empty());
}

TEST_F(cDeviceControlTest, RefusedIncomingParametersAreTracedAndChangeNothing) {
  cTraceCapture traces;
  Subscribe(mControl.get(), STATUS, Other());
  // The value 5 differs from the 2 that the slot reports, so the synchronised value at the end
  // would give it away if the message had been stored.
  SendAndPump(STATUS, Typed([](sMessageWriter& w) { w.WriteUBYTE(5); }));
  SendAndPump(ALL_VARS, AllVars("x", 0));
  SendAndPump(LOGGING_OUTPUT, {});
  EXPECT_TRUE(traces.Contains("M_DEVICE_CONTROL_STATUS is invalid for messages incoming to cDeviceControl"));
  EXPECT_TRUE(traces.Contains("M_DEVICE_CONTROL_ALL_VARS is invalid for messages incoming to cDeviceControl"));
  EXPECT_TRUE(traces.Contains("M_DEVICE_CONTROL_LOGGING_OUTPUT is invalid for messages incoming to cDeviceControl"));
  EXPECT_TRUE(Other()->Received(STATUS).empty());
  EXPECT_EQ(SyncValue(mControl.get(), STATUS), Typed([](sMessageWriter& w) { w.WriteUBYTE(2); }));
}

// Both objects subscribe to each flag, so the test can tell forwarding to others from an echo to
// the sender.
TEST_F(cDeviceControlTest, FlagsAreStoredForwardedAndKeptOverARestart) {
  for (VX_NET_DATA_SCALE method : {LOGGING, ACTIVE, OFFLINE}) {
    Subscribe(mControl.get(), method);
    Subscribe(mControl.get(), method, Other());
  }
  SendAndPump(ACTIVE, TypedBool(true));
  SendAndPump(OFFLINE, TypedBool(true));
  SendAndPump(LOGGING, TypedBool(true));
  // The sender is left out; every other subscriber hears the message as it came.
  EXPECT_TRUE(Received(ACTIVE).empty());
  ASSERT_EQ(Other()->Received(ACTIVE).size(), 1u);
  EXPECT_EQ(Other()->Received(ACTIVE)[0].mPayload, TypedBool(true));
  // An unchanged value is forwarded too.
  SendAndPump(ACTIVE, TypedBool(true));
  EXPECT_EQ(Other()->Received(ACTIVE).size(), 2u);
  EXPECT_EQ(Status(mControl.get()), StatusRecord(1, true, true, true));

  // Make() destroys the slot, reopens the storage and builds a new slot, so the flags read next
  // can only have come from the stored data.
  Make();
  EXPECT_EQ(Status(mControl.get()), StatusRecord(1, true, true, true));
  EXPECT_EQ(SyncValue(mControl.get(), ACTIVE), TypedBool(true));
}

// A slot accepts its stored flags only when the sentinels around them are intact. All three flags
// are set first, so that a cleared record can be told from one that was never written.
TEST_F(cDeviceControlTest, WrongSentinelsClearTheFlags) {
  SendAndPump(M_ALL_SET_CURRENT_STORE, StatusRecord(1, true, true, true));
  mControl.reset();
  // The end sentinel of the first reservation block: the five items were reserved first.
  ReopenStorage();
  UBYTE* start = mStorage->GetStartAddress();
  ASSERT_EQ(cNonVolatileStorageManager::ReadSentinel(start), cDeviceControl::SENTINEL_START);
  // The scan moves one byte at a time, so the test does not depend on the sizes of the items
  // between the sentinels. It has no limit of its own and relies on the earlier slot having
  // written the end sentinel.
  UBYTE* end = start;
  while (cNonVolatileStorageManager::ReadSentinel(end) != cDeviceControl::SENTINEL_END) ++end;
  // Only the end sentinel is spoiled and the start sentinel stays right, which shows that one
  // wrong mark is enough to clear every flag.
  cNonVolatileStorageManager::WriteSentinel(end, 0x1234);
  // Built directly and not through Make(), which would reopen the storage once more after the
  // change. The constructor also writes the right end sentinel back, so the next start finds a
  // valid block.
  mControl.reset(new cDeviceControl("Device Control 01", 0, *mStorage));
  EXPECT_EQ(Status(mControl.get()), StatusRecord(1, false, false, false));
  EXPECT_EQ(cNonVolatileStorageManager::ReadSentinel(end), cDeviceControl::SENTINEL_END);
}

// A status message is split into its flags, and only those that differ from the stored ones are
// announced. From all false to (true, true, false) that gives LOGGING, then ACTIVE, and no
// OFFLINE. Here the sender hears the changes too, unlike with a flag's own method, so the probe
// alone can record the order.
TEST_F(cDeviceControlTest, StatusMethodStoresChangedFlagsInOrderAndRefusesOtherVersions) {
  auto* driver = InstallScripted({BoolVar(false, "power")});
  Subscribe(mControl.get(), LOGGING);
  Subscribe(mControl.get(), ACTIVE);
  Subscribe(mControl.get(), OFFLINE);
  const size_t before = Probe()->ReceivedCount();
  SendAndPump(M_ALL_SET_CURRENT_STORE, StatusRecord(1, true, true, false));
  std::vector<VX_NET_DATA_SCALE> order;
  for (const auto& m : Probe()->ReceivedSince(before)) order.push_back(m.mMethod);
  EXPECT_EQ(order, (std::vector<VX_NET_DATA_SCALE>{LOGGING, ACTIVE}));
  EXPECT_EQ(Received(ACTIVE).back().mPayload, TypedBool(true));
  EXPECT_EQ(driver->mActivations, 1);
  EXPECT_TRUE(driver->IsDeviceEnabled());

  cTraceCapture traces;
  // Each flag is the opposite of the stored one, so even a partly applied record would show in the
  // status read below.
  SendAndPump(M_ALL_SET_CURRENT_STORE, StatusRecord(2, false, false, true));
  EXPECT_TRUE(traces.Contains("Invalid version in device control 1 SetStatus"));
  EXPECT_EQ(Status(mControl.get()), StatusRecord(1, true, true, false));

  // Clearing the flag through its own method reaches the driver as well, so both ways of setting
  // ACTIVE start and stop it.
  SendAndPump(ACTIVE, TypedBool(false));
  EXPECT_EQ(driver->mDeactivations, 1);
}

TEST_F(cDeviceControlTest, ShortOrMistypedPayloadsAreDroppedWithATrace) {
  // The variable is a number, so the rows for VAR0 are refused for their payload and not because
  // the variable is missing or of another type.
  InstallScripted({NumVar(0, "level")});
  cTraceCapture traces;
  // Payload items carry their type, so a byte 1 does not pass for a bool, nor the string "1" for a
  // number. The short rows stop before a needed item, such as a status record with a version and
  // no flags, or a number type with no value after it.
  struct {
    VX_NET_DATA_SCALE mMethod;
    tBytes mPayload;
  } rows[] = {
      {ACTIVE, {}},
      {ACTIVE, Typed([](sMessageWriter& w) { w.WriteUBYTE(1); })},
      {CONFIG, TypedBool(false)},
      {CONFIG, Typed([](sMessageWriter& w) { w.WriteQString("{}"); })},
      {M_ALL_SET_CURRENT_STORE, Typed([](sMessageWriter& w) { w.WriteUBYTE(1); })},
      {M_ALL_SET_CURRENT_STORE, {}},
      {VAR0, Typed([](sMessageWriter& w) { w.WriteUBYTE(DEVICE_CONTROL_VAR_NUM); })},
      {VAR0, Typed([](sMessageWriter& w) {
         w.WriteUBYTE(DEVICE_CONTROL_VAR_NUM);
         w.WriteQString("1");
       })},
      {VAR0, Bytes({0x55, 2, 0x40})},
  };
  Subscribe(mControl.get(), ACTIVE, Other());
  Subscribe(mControl.get(), VAR0, Other());
  for (const auto& row : rows) {
    // Cleared for each row, so that a "dropped" trace left by an earlier row cannot satisfy the
    // check.
    traces.Clear();
    SendAndPump(row.mMethod, row.mPayload);
    EXPECT_TRUE(traces.Contains("dropped")) << row.mMethod;
  }
  EXPECT_TRUE(Other()->Received(ACTIVE).empty());
  EXPECT_TRUE(Other()->Received(VAR0).empty());
  EXPECT_EQ(Status(mControl.get()), StatusRecord(1, false, false, false));
  EXPECT_FALSE(QFile::exists(ConfigFile()));
}

TEST_F(cDeviceControlTest, AcceptedConfigurationIsStoredIndentedAndReportedCompact) {
  Subscribe(mControl.get(), CONFIG);
  Subscribe(mControl.get(), ALL_VARS);
  Configure(UNCONFIGURED);
  // File names count from 1 while slots count from 0, so slot 0 keeps its configuration in 1.cfg.
  EXPECT_EQ(ConfigFile(), cFileLocations::DeviceControlDirectory() + QDir::separator() + "1.cfg");
  EXPECT_EQ(ReadAll(ConfigFile()), QJsonDocument::fromJson(UNCONFIGURED).toJson(QJsonDocument::Indented));
  ASSERT_EQ(Received(CONFIG).size(), 1u);
  EXPECT_EQ(Received(CONFIG)[0].mPayload, ConfigValue(Compact(UNCONFIGURED)));
  EXPECT_EQ(Received(ALL_VARS).back().mPayload, AllVars("Projector", 0));
  EXPECT_EQ(mControl->GetDeviceName(), "Projector");
  ASSERT_NE(mControl->GetImpl(), nullptr);
  // Nothing but the file is left in the folder.
  EXPECT_EQ(QDir(cFileLocations::DeviceControlDirectory()).entryList(QDir::Files), QStringList{"1.cfg"});

  // The new slot reads the indented file and still reports the compact form, so the layout on disk
  // does not affect what subscribers see.
  Make();
  EXPECT_EQ(SyncValue(mControl.get(), CONFIG), ConfigValue(Compact(UNCONFIGURED)));
  EXPECT_EQ(SyncValue(mControl.get(), ALL_VARS), AllVars("Projector", 0));
}

// The entries are checked in the order name, mode, config. "[1,2]" is valid JSON but no object, so
// it fails at the missing name and not at parsing. The last two rows pass these checks and fail on
// the mode, which is compared with its case: "Unconfigured" is not "unconfigured". They are still
// answered, with an empty text.
TEST_F(cDeviceControlTest, RefusedConfigurationsAnswerOnlyTheSenderAndChangeNothing) {
  Configure(UNCONFIGURED);
  cDeviceControlImpl* driver = mControl->GetImpl();
  const QByteArray stored = ReadAll(ConfigFile());
  // The other object subscribes to the error and must not get it, while the probe never subscribes
  // and does: the error is a direct answer to the sender, not a broadcast.
  Subscribe(mControl.get(), CONFIG_ERROR, Other());
  Subscribe(mControl.get(), CONFIG, Other());
  struct {
    QByteArray mContent;
    QString mError;
  } rows[] = {
      {"not json", "JSON parse error in Device Control config - not a valid JSON file"},
      {"[1,2]", "Device Control config file must contain 'deviceName' string entry"},
      {R"({"deviceName":3,"deviceControlMode":"unconfigured","deviceConfig":{}})",
       "Device Control config file must contain 'deviceName' string entry"},
      {R"({"deviceName":"A","deviceConfig":{}})",
       "Device Control config file must contain 'deviceControlMode' string entry"},
      {R"({"deviceName":"A","deviceControlMode":"unconfigured","deviceConfig":[]})",
       "Device Control config file must contain 'deviceConfig' JSON Object entry"},
      {R"({"deviceName":"A","deviceControlMode":"Unconfigured","deviceConfig":{}})", ""},
      {R"({"deviceName":"A","deviceControlMode":"HTTP","deviceConfig":{}})", ""},
  };
  for (const auto& row : rows) {
    const size_t before = Probe()->ReceivedCount();
    Configure(row.mContent);
    const auto received = Probe()->ReceivedSince(before);
    ASSERT_EQ(received.size(), 1u) << row.mContent.constData();
    EXPECT_EQ(received[0].mMethod, CONFIG_ERROR);
    EXPECT_EQ(received[0].mPayload, ErrorText(row.mError)) << row.mContent.constData();
  }
  EXPECT_TRUE(Other()->Received(CONFIG_ERROR).empty());
  EXPECT_TRUE(Other()->Received(CONFIG).empty());
  // Comparing the pointer shows that the running driver was kept, not replaced by an equal one.
  EXPECT_EQ(mControl->GetImpl(), driver);
  EXPECT_EQ(mControl->GetDeviceName(), "Projector");
  EXPECT_EQ(ReadAll(ConfigFile()), stored);
}

TEST_F(cDeviceControlTest, EmptyContentClearsTheSetFlagsRemovesTheFileAndUnconfigures) {
  Configure(UNCONFIGURED);
  // Active is left false on purpose. Only flags that were set are cleared and announced, so ACTIVE
  // is missing from the expected order although the probe subscribes to it.
  SendAndPump(M_ALL_SET_CURRENT_STORE, StatusRecord(1, true, false, true));
  for (VX_NET_DATA_SCALE method : {LOGGING, ACTIVE, OFFLINE, ALL_VARS, CONFIG}) Subscribe(mControl.get(), method);
  const size_t before = Probe()->ReceivedCount();
  Configure(QByteArray());
  std::vector<VX_NET_DATA_SCALE> order;
  for (const auto& m : Probe()->ReceivedSince(before)) order.push_back(m.mMethod);
  EXPECT_EQ(order, (std::vector<VX_NET_DATA_SCALE>{LOGGING, OFFLINE, ALL_VARS, CONFIG}));
  EXPECT_EQ(Received(LOGGING).back().mPayload, TypedBool(false));
  EXPECT_EQ(Received(ALL_VARS).back().mPayload, AllVars("", 0));
  EXPECT_EQ(Received(CONFIG).back().mPayload, ConfigValue(QByteArray()));
  EXPECT_FALSE(QFile::exists(ConfigFile()));
  EXPECT_EQ(Status(mControl.get()), StatusRecord(1, false, false, false));
  // After clearing, the slot holds a disabled driver, whereas a slot that starts without a file
  // has none. Callers of GetImpl() have to cope with both.
  ASSERT_NE(mControl->GetImpl(), nullptr);
  EXPECT_FALSE(mControl->GetImpl()->IsDeviceEnabled());

  // No file at all is no error.
  cTraceCapture traces;
  Configure(QByteArray());
  EXPECT_EQ(traces.Count("ERROR"), 0);
}

TEST_F(cDeviceControlTest, RestoreClearsTheActiveFlagAndStopsTheRunningDriver) {
  // Active has to be set before the driver is installed, because InstallScripted() passes the
  // slot's current flag to the driver as its enabled state.
  SendAndPump(ACTIVE, TypedBool(true));
  auto* driver = InstallScripted({BoolVar(false, "power")});
  ASSERT_TRUE(driver->IsDeviceEnabled());
  Subscribe(mControl.get(), ACTIVE, Other());
  // Restored content the factory refuses: the old driver stays, and stops with the flag.
  Configure(R"({"deviceName":"A","deviceControlMode":"nope","deviceConfig":{}})", true);
  EXPECT_EQ(mControl->GetImpl(), driver);
  ASSERT_EQ(Other()->Received(ACTIVE).size(), 1u);
  EXPECT_EQ(Other()->Received(ACTIVE)[0].mPayload, TypedBool(false));
  EXPECT_FALSE(driver->IsDeviceEnabled());
  EXPECT_EQ(driver->mDeactivations, 1);
}

// The outcome depends on how far the stored file can be read. If it does not parse, the slot has
// no driver and reports empty content. If it parses but is refused, the slot gets a disabled
// driver and still reports the stored content, so a user can see what was wrong.
TEST_F(cDeviceControlTest, StoredFilesThatCannotBeUsed) {
  struct {
    QByteArray mContent;
    const char* mTrace;
    bool mBaseDriver;
  } rows[] = {
      {"{oops", "Unable to parse JSON device control config file", false},
      {R"({"deviceName":"A","deviceControlMode":"unconfigured","deviceConfig":"x"})",
       "Device 1 - error in stored config file, reverting to unconfigured:\n"
       "Device Control config file must contain 'deviceConfig' JSON Object entry",
       true},
      {R"({"deviceName":"A","deviceControlMode":"tcpx","deviceConfig":{}})",
       "Device 1 - error in stored config file, reverting to unconfigured:\n", true},
  };
  for (const auto& row : rows) {
    ASSERT_TRUE(WriteAll(ConfigFile(), row.mContent));
    // Set before the restart, so that a driver found disabled afterwards is disabled because of
    // the bad file and not because the flag was never set.
    SendAndPump(ACTIVE, TypedBool(true));
    cTraceCapture traces;
    Make();
    EXPECT_TRUE(traces.Contains(row.mTrace)) << row.mContent.constData();
    EXPECT_EQ(mControl->GetImpl() != nullptr, row.mBaseDriver);
    if (row.mBaseDriver) {
      EXPECT_FALSE(mControl->GetImpl()->IsDeviceEnabled());
      EXPECT_EQ(SyncValue(mControl.get(), CONFIG), ConfigValue(Compact(row.mContent)));
    } else {
      EXPECT_EQ(SyncValue(mControl.get(), CONFIG), ConfigValue(QByteArray()));
    }
    // A bad file is left exactly as it was; falling back to unconfigured does not overwrite it.
    EXPECT_EQ(ReadAll(ConfigFile()), row.mContent);
  }
}

TEST_F(cDeviceControlTest, SetsReachTheDriverOnlyWhenTheyChangeAWritableTarget) {
  auto* driver = InstallScripted({BoolVar(false, "power"), NumVar(1.5f, "level"), StringVar("a", "input")});
  // Index 2 is "input", so a set to it must stop before the driver even though "b" differs from
  // its target "a".
  driver->mReadOnly = {2};
  Subscribe(mControl.get(), VAR0 + 1, Other());

  // 1.5 is already the target of "level", so the driver is not asked again.
  SendAndPump(VAR0 + 1, VarValue(NumVar(1.5f)));
  EXPECT_TRUE(driver->mSets.empty());
  SendAndPump(VAR0 + 2, VarValue(StringVar("b")));
  EXPECT_TRUE(driver->mSets.empty());
  // The driver is asked and says no, so the target stays at 1.5. That is why the same 3.0 reaches
  // the driver again below; had the target moved, the second set would have been dropped as
  // unchanged.
  driver->mAcceptSets = false;
  SendAndPump(VAR0 + 1, VarValue(NumVar(3.0f)));
  EXPECT_EQ(driver->mSets.size(), 1u);
  EXPECT_TRUE(Received(VAR0 + 1).empty());
  EXPECT_TRUE(Other()->Received(VAR0 + 1).empty());

  driver->mAcceptSets = true;
  SendAndPump(VAR0 + 1, VarValue(NumVar(3.0f)));
  ASSERT_EQ(driver->mSets.size(), 2u);
  EXPECT_EQ(driver->mSets[1].first, 1);
  EXPECT_EQ(driver->mSets[1].second, NumVar(3.0f));
  // The requester hears the new target too (the message comes from the slot itself).
  Subscribe(mControl.get(), VAR0 + 1);
  // An accepted set moves only the target, here from 3 to 4. The current value stays 1.5 and the
  // status never healthy until the driver reports a reading.
  SendAndPump(VAR0 + 1, VarValue(NumVar(4.0f)));
  ASSERT_EQ(Received(VAR0 + 1).size(), 1u);
  const sVarRecord record = ReadVarRecord(Received(VAR0 + 1)[0].mPayload);
  EXPECT_EQ(record.mName, "level");
  EXPECT_EQ(record.mCurrent, NumVar(1.5f));
  EXPECT_EQ(record.mTarget, NumVar(4.0f));
  EXPECT_EQ(record.mStatus, DEVICE_CONTROL_NEVER_HEALTHY);
  // A variable beyond the list is ignored.
  SendAndPump(VAR0 + 3, VarValue(BoolVar(true)));
  // The three calls are the refused 3.0, the accepted 3.0 and the 4.0.
  EXPECT_EQ(driver->mSets.size(), 3u);
}

// In UpdateVarFromImpl() the second argument is the reading and the third the target. A null
// reading means that the read failed; a null target with a good reading leaves the target alone.
// Subscribers get a record only when something in it has changed.
TEST_F(cDeviceControlTest, DriverResultsSetHealthCurrentAndTarget) {
  InstallScripted({BoolVar(false, "power"), BoolVar(false, "mute")});
  Subscribe(mControl.get(), VAR0);
  Subscribe(mControl.get(), VAR0 + 1);
  const sDeviceControlVar on = BoolVar(true, "power");

  // A failed read of a never-healthy variable keeps status 2 and sends nothing.
  mControl->UpdateVarFromImpl(1, nullptr, nullptr);
  Pump();
  EXPECT_TRUE(Received(VAR0 + 1).empty());

  // The reading turns the current value true while the target stays false, so the two differ. The
  // failed read further down relies on this to show the target being pulled to the current value.
  mControl->UpdateVarFromImpl(0, &on, nullptr);
  Pump();
  ASSERT_EQ(Received(VAR0).size(), 1u);
  sVarRecord record = ReadVarRecord(Received(VAR0).back().mPayload);
  EXPECT_EQ(record.mStatus, DEVICE_CONTROL_HEALTHY);
  EXPECT_TRUE(record.mCurrent.mBoolValue);
  EXPECT_FALSE(record.mTarget.mBoolValue);

  // The same reading again changes nothing.
  mControl->UpdateVarFromImpl(0, &on, nullptr);
  Pump();
  EXPECT_EQ(Received(VAR0).size(), 1u);

  // A failed read of a healthy variable: not healthy, target back to current.
  mControl->UpdateVarFromImpl(0, nullptr, nullptr);
  Pump();
  ASSERT_EQ(Received(VAR0).size(), 2u);
  record = ReadVarRecord(Received(VAR0).back().mPayload);
  EXPECT_EQ(record.mStatus, DEVICE_CONTROL_NOT_HEALTHY);
  EXPECT_TRUE(record.mTarget.mBoolValue);

  const sDeviceControlVar off = BoolVar(false, "power");
  mControl->UpdateVarFromImpl(0, &off, &off);
  Pump();
  record = ReadVarRecord(Received(VAR0).back().mPayload);
  EXPECT_EQ(record.mStatus, DEVICE_CONTROL_HEALTHY);
  EXPECT_FALSE(record.mCurrent.mBoolValue);
  EXPECT_FALSE(record.mTarget.mBoolValue);

  // Out of range: nothing.
  mControl->UpdateVarFromImpl(2, &on, &on);
  Pump();
  EXPECT_EQ(Received(VAR0 + 1).size(), 0u);
}

// The two drivers have variables of different types, so a late report of 7 from the old one would
// be seen in the new record, as a number where a string belongs or as a status other than never
// healthy.
TEST_F(cDeviceControlTest, ReplacedDriverIsStoppedBeforeItCanReportIntoTheNewVariables) {
  SendAndPump(ACTIVE, TypedBool(true));
  auto* old = InstallScripted({NumVar(0, "level")});
  // The report is only queued here and runs when events are processed, which happens after the
  // replacement is in place.
  old->ReportLater(0, NumVar(7, "level"));
  auto* replacement = new cScriptedDeviceDriver(mControl.get(), {StringVar("", "input")}, true);
  mControl->InstallDriver(tDeviceControlDriver(replacement));
  // Checked before Pump(), which also runs deferred deletions; the old driver must not be touched
  // through this pointer after that.
  EXPECT_EQ(old->mDeactivations, 1);
  Pump();
  ASSERT_EQ(mControl->GetImpl(), replacement);
  const sVarRecord record = ReadVarRecord(SyncValue(mControl.get(), VAR0));
  EXPECT_EQ(record.mType, int(DEVICE_CONTROL_VAR_STRING));
  EXPECT_EQ(record.mStatus, int(DEVICE_CONTROL_NEVER_HEALTHY));
}

// Of the single variable methods only the last is subscribed to, so three messages stand for the
// full sequence: all variables, then each variable by itself, then the configuration.
TEST_F(cDeviceControlTest, ConfigChangeReportsEveryVariableThenTheConfiguration) {
  std::vector<sDeviceControlVar> vars;
  for (int i = 0; i < 128; ++i) vars.push_back(NumVar(float(i), "v"));
  Subscribe(mControl.get(), ALL_VARS);
  Subscribe(mControl.get(), VAR0 + 127);
  Subscribe(mControl.get(), CONFIG);
  const size_t before = Probe()->ReceivedCount();
  InstallScripted(vars);
  std::vector<VX_NET_DATA_SCALE> order;
  for (const auto& m : Probe()->ReceivedSince(before)) order.push_back(m.mMethod);
  EXPECT_EQ(order, (std::vector<VX_NET_DATA_SCALE>{ALL_VARS, VAR0 + 127, CONFIG}));

  cTypedPayload all(Received(ALL_VARS).back().mPayload);
  // The name is empty because the driver was installed directly, without a configuration that
  // would give the device one.
  EXPECT_EQ(all->ReadQString(), "");
  ASSERT_EQ(all->ReadUWORD(), 128);
  // Each variable starts with its own index as its value, so a record that is missing, repeated or
  // out of place shows up at once.
  for (int i = 0; i < 128; ++i) {
    const sVarRecord record = ReadVarRecord(*all);
    EXPECT_EQ(record.mCurrent.mNumValue, float(i));
    EXPECT_EQ(record.mStatus, DEVICE_CONTROL_NEVER_HEALTHY);
  }
  EXPECT_FALSE(all->Overran());
  EXPECT_FALSE(all->MoreToRead());

  // Variable 127 is the last one with a method.
  const sVarRecord last = ReadVarRecord(SyncValue(mControl.get(), VAR0 + 127));
  EXPECT_EQ(last.mCurrent.mNumValue, 127.0f);
  auto* driver = static_cast<cScriptedDeviceDriver*>(mControl->GetImpl());
  SendAndPump(VAR0 + 127, VarValue(NumVar(5.0f)));
  ASSERT_EQ(driver->mSets.size(), 1u);
  EXPECT_EQ(driver->mSets[0].first, 127);
  cTraceCapture traces;
  SendAndPump(VAR0 + 128, VarValue(NumVar(5.0f)));
  EXPECT_EQ(driver->mSets.size(), 1u);
  EXPECT_TRUE(traces.Contains("Unknown Method"));
}

// The name in front of the logged text comes from the configuration, which is why one is loaded
// first.
TEST_F(cDeviceControlTest, LogLinesOnlyWhileLoggingIsActive) {
  Configure(UNCONFIGURED);
  cTraceCapture traces;
  mControl->Log("poll sent");
  EXPECT_FALSE(traces.Contains("DEVICE LOGGING"));
  SendAndPump(LOGGING, TypedBool(true));
  mControl->Log("poll sent");
  EXPECT_TRUE(traces.Contains("DEVICE LOGGING Projector: poll sent"));
}

// The inputs are raw strings, so each backslash is a real character. A pair becomes one backslash,
// a known letter becomes its control character, an unknown one keeps its backslash, and a lone
// backslash at the end is dropped. Reading goes left to right: in the last row the first two
// backslashes form a pair and the third belongs to the n.
TEST(cDeviceControlText, UnescapeSpecialCharacters) {
  struct {
    const char* mIn;
    QByteArray mOut;
  } rows[] = {
      {"plain", "plain"},
      {R"(a\\b)", "a\\b"},
      {R"(\a\b\f\n\r\t\v)", "\a\b\f\n\r\t\v"},
      {R"(\d+)", "\\d+"},
      {R"(end\)", "end"},
      {R"(x\\\n)", "x\\\n"},
  };
  for (const auto& row : rows)
    EXPECT_EQ(cDeviceControl::UnescapeSpecialCharacters(row.mIn).toUtf8(), row.mOut) << row.mIn;
}

TEST(cDeviceControlManagerTest, SixtyFourSlotsInOrderWithTheirOwnStorage) {
  // Locals are destroyed in reverse order, so the manager goes before the storage it was built on,
  // and the router goes last. Keep this order of declaration.
  cTestRouter router;
  cUnitFiles files;
  {
    // The inner block destroys the manager before the storage is reopened, as after a shutdown,
    // and takes all its slots off the router.
    tOwned<cDeviceControlManager> manager(new cDeviceControlManager(*files.mStorage));
    for (int slot = 0; slot < cDeviceControlManager::NUMBER_OF_DEVICES; ++slot) {
      const std::string name = Format("Device Control %02d", slot + 1);
      ASSERT_EQ(Object(name), manager->GetDevice(slot)) << name;
      EXPECT_EQ(manager->GetDevice(slot)->GetSlot(), slot);
    }
    EXPECT_FALSE(Exists("Device Control 65"));
    router.Send(manager->GetDevice(63), M_ALL_SET_CURRENT_STORE, Typed([](sMessageWriter& w) {
                  w.WriteUBYTE(1);
                  w.WriteBool(false);
                  w.WriteBool(true);
                  w.WriteBool(false);
                }));
  }
  EXPECT_FALSE(Exists("Device Control 01"));
  files.ReopenStorage();
  tOwned<cDeviceControlManager> manager(new cDeviceControlManager(*files.mStorage));
  // The neighbouring slot is still inactive, which shows that setting slot 63 did not write into
  // the storage of slot 62.
  EXPECT_FALSE(manager->GetDevice(62)->IsActive());
  EXPECT_TRUE(manager->GetDevice(63)->IsActive());
}

// The manager's slots run their drivers on a thread of their own: what a driver reports
// reaches subscribers in the order reported, a set is decided there before its target is
// informed, and what a replaced driver reports after the change is dropped.
TEST(cDeviceControlManagerTest, DriversRunOnTheirOwnThreadAndReportInOrder) {
  cTestRouter router;
  cUnitFiles files;
  tOwned<cDeviceControlManager> manager(new cDeviceControlManager(*files.mStorage));
  cDeviceControl* control = manager->GetDevice(0);
  // Enabled by hand, since ReportLater() reports nothing from a disabled driver and the slot's own
  // active flag was never set.
  auto* driver = new cScriptedDeviceDriver(control, {NumVar(0, "level")}, true);
  control->InstallDriver(tDeviceControlDriver(driver));
  EXPECT_EQ(driver->thread(), manager->GetDriverThread());
  EXPECT_NE(manager->GetDriverThread(), QThread::currentThread());
  router.Subscribe(control, VAR0);
  // Decodes the current values of the records received from position "from" on, so that a later
  // phase can leave out what earlier ones received.
  auto currents = [&](size_t from) {
    std::vector<float> values;
    const auto received = router.Received(VAR0);
    for (size_t i = from; i < received.size(); ++i)
      values.push_back(ReadVarRecord(received[i].mPayload).mCurrent.mNumValue);
    return values;
  };
  auto waitFor = [&](float last, size_t from) {
    return WaitForEvents(
        [&] {
          Drain();
          const auto values = currents(from);
          return !values.empty() && values.back() == last;
        },
        20000);
  };

  const int COUNT = 300;
  std::vector<float> expected;
  // Every value differs from the one before, so each report causes a record of its own; equal
  // readings would send nothing. The comparison below then proves that none of the 300 was lost,
  // merged or reordered.
  for (int i = 1; i <= COUNT; ++i) {
    driver->ReportLater(0, NumVar(float(i), "level"));
    expected.push_back(float(i));
  }
  ASSERT_TRUE(waitFor(float(COUNT), 0));
  EXPECT_EQ(currents(0), expected);

  size_t before = router.Received(VAR0).size();
  router.Send(control, VAR0, VarValue(NumVar(5)));
  ASSERT_TRUE(WaitForEvents(
      [&] {
        Drain();
        return router.Received(VAR0).size() > before;
      },
      20000));
  const sVarRecord record = ReadVarRecord(router.Received(VAR0).back().mPayload);
  EXPECT_EQ(record.mTarget.mNumValue, 5.0f);
  EXPECT_EQ(record.mCurrent.mNumValue, float(COUNT));
  // The set is decided on the driver's thread before the new target is announced, so the list is
  // read only after that record has arrived.
  ASSERT_EQ(driver->mSets.size(), 1u);
  EXPECT_EQ(driver->mSets[0].second.mNumValue, 5.0f);

  before = router.Received(VAR0).size();
  // Queued on the old driver just before it is replaced. The 77 must not appear: the expected 0 is
  // the starting value sent when the replacement is installed, and the 9 is the replacement's own
  // report.
  driver->ReportLater(0, NumVar(77, "level"));
  auto* replacement = new cScriptedDeviceDriver(control, {NumVar(0, "level")}, true);
  control->InstallDriver(tDeviceControlDriver(replacement));
  replacement->ReportLater(0, NumVar(9, "level"));
  ASSERT_TRUE(waitFor(9, before));
  EXPECT_EQ(currents(before), (std::vector<float>{0, 9}));
}
