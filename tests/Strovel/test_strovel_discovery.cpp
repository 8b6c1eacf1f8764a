// Identification and login pieces of the PC on the real object network of the test
// process: the discovery object against a stand-in "Box Identification", the reachability
// check against real sockets, the login check over received profiles, the password hash.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <map>
#include <memory>

#include "DiscoveryObject.h"
#include "DottedIPAddressConnectionCheck.h"
#include "RegisterTypes.h"
#include "Strovel.h"
#include "FoundUnits.h"
#include "InputsPage.h"
#include "OfflineRunner.h"
#include "ProjectUnit.h"
#include "Projects.h"
#include "RecentLists.h"
#include "SocketHubs.h"
#include "TextChecks.h"
#include "UnitIdentity.h"
#include "UnitList.h"
#include "UnitLogin.h"
#include "UnitMirror.h"
#include "UnitPage.h"
#include "ZonesPage.h"
#include "OwnedLater.h"
#include "Support/RecordingObject.h"
#include "Syscall.h"
#include "SyscallThread.h"
#include "TraceCapture.h"
#include "UIUserProfileManager.h"
#include "UserPermissionsQuery.h"
#include "Support/WaitFor.h"

namespace {

// Exercises the discovery object, reachability check, login manager and text checks with hand-made
// answers. This environment starts the syscall layer and its thread once for the whole process,
// and the discovery tests depend on it. There a cStandInBox answers numbered methods from queues
// while an sDiscovery asks them, and the tests compare the fields read with the order of methods
// asked. Net objects are created and deleted under cSyscallLocker because messages are handled on
// the syscall thread, so tests wait with WaitFor instead of reading results at once.
class cNetworkEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    RegisterTypes();
    InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, true);
    mSyscallThread = new cSyscallThread();
    mSyscallThread->StartSyscall();
  }
  // Runs in the reverse order of SetUp: the thread has to be gone before the layer it works on is
  // uninitialised.
  void TearDown() override {
    delete mSyscallThread;
    UninitialiseSyscall();
  }

 private:
  cSyscallThread* mSyscallThread = nullptr;
};
// The initialiser of this constant registers the environment before main runs, early enough for
// googletest to call SetUp. Googletest takes ownership of the pointer, so nothing here may delete
// it.
const ::testing::Environment* const gNetworkEnvironment =
    ::testing::AddGlobalTestEnvironment(new cNetworkEnvironment());

using nTestWait::WaitFor;

// Builds a text payload that carries its closing zero: Text("ab") is three bytes long.
tBytes Text(const std::string& text) {
  tBytes bytes(text.begin(), text.end());
  bytes.push_back(0);
  return bytes;
}

// Builds a field of fixed width. Longer text is cut at size, and text that fills the field leaves
// no closing zero; "SimUnit" in 17 bytes is seven letters followed by ten zeros.
tBytes Padded(const std::string& text, size_t size, char pad) {
  tBytes bytes(size, UBYTE(pad));
  for (size_t i = 0; i < text.size() && i < size; ++i) bytes[i] = UBYTE(text[i]);
  return bytes;
}

// One flag byte and five blank-padded fields of 16 make 81 bytes, which is why an answer of 80
// counts as short further down. The leading 1 is read back as mDHCPEnabled, and the last two
// fields end up all blanks.
tBytes NetworkAnswer() {
  tBytes bytes{1};
  for (const char* field : {"192.168.1.90", "255.255.255.0", "192.168.1.254", "", "  "}) {
    const tBytes padded = Padded(field, 16, ' ');
    bytes.insert(bytes.end(), padded.begin(), padded.end());
  }
  return bytes;
}

// 16 bytes of address and 18 of MAC give 34 bytes, padded with zeros here and not with blanks as
// in NetworkAnswer.
tBytes AddressesAnswer() {
  tBytes bytes = Padded("127.0.0.1", 16, '\0');
  const tBytes mac = Padded("02:00:00:00:00:01", 18, '\0');
  bytes.insert(bytes.end(), mac.begin(), mac.end());
  return bytes;
}

// A stand-in "Box Identification": each method answers from its queue of payloads (the
// last one repeats); a method without answers is refused.
class cStandInBox {
 public:
  // Fills in a complete set of good answers, so a test replaces just the entries it is about, and
  // does so before it creates its sDiscovery.
  explicit cStandInBox(const std::string& boxType) {
    mAnswers[256] = {Text(boxType)};
    mAnswers[257] = {{0}};
    mAnswers[259] = {Padded("SimUnit", 17, '\0')};
    mAnswers[261] = {NetworkAnswer()};
    mAnswers[263] = {Text("M4 2.07")};
    mAnswers[265] = {{0, 1, 0, 0, 1, 0}};
    mAnswers[267] = {{1}};
    mAnswers[268] = {AddressesAnswer()};
    mAnswers[269] = {{25}};
    // The hooks are set before the object is built with their address, so a message that arrives
    // as soon as the object exists already finds its handler.
    mHooks.mOnMessage = [this](cRecordingObject& object, cVIDurMessage& message) { Answer(object, message); };
    cSyscallLocker lock;
    mObject.reset(new cRecordingObject("Box Identification", 0, false, false, nullptr, &mHooks));
  }
  // Deletes the object explicitly so that it happens under the lock; plain member destruction
  // would also drop it before the hooks and answers, but without the lock.
  ~cStandInBox() {
    cSyscallLocker lock;
    mObject.reset();
  }
  // Lists the methods in the order they arrived, repeats included, so a question asked twice shows
  // up twice. The tests call it after discovery has completed.
  std::vector<VX_NET_DATA_SCALE> Asked() {
    std::vector<VX_NET_DATA_SCALE> asked;
    for (const sRecordedMessage& m : mObject->Received()) asked.push_back(m.mMethod);
    return asked;
  }

  std::map<VX_NET_DATA_SCALE, std::vector<tBytes>> mAnswers;
  // Runs before the answer to a method, on the syscall thread.
  std::function<void(VX_NET_DATA_SCALE, const cVIDurMessage&)> mBeforeAnswer;

 private:
  void Answer(cRecordingObject& object, cVIDurMessage& message) {
    // Called before the lookup, so whatever the hook sends leaves ahead of the genuine answer.
    if (mBeforeAnswer) mBeforeAnswer(message.mMethod, message);
    // Uses find and not the index operator, which would insert an empty entry for a method nobody
    // set up.
    auto found = mAnswers.find(message.mMethod);
    if (found == mAnswers.end() || found->second.empty()) {
      object.Reply(message, M_REPLY_FAIL);
      return;
    }
    // Takes a copy, because the erase below would destroy the element a reference pointed to.
    const tBytes answer = found->second.front();
    // Keeps the last payload. With {short, full} the first request gets the short one, and the
    // second and all later ones get the full one.
    if (found->second.size() > 1) found->second.erase(found->second.begin());
    object.Reply(message, M_REPLY_OK, answer.data(), VX_NET_DATA_SCALE(answer.size()));
  }

  sObjectHooks mHooks;
  std::unique_ptr<cRecordingObject> mObject;
};

struct sDiscovery {
  explicit sDiscovery(const QString& unitName = QString(), int attempts = -1) {
    // Counts over the whole process, so each discovery object gets a name of its own: U0-SV, U1-SV
    // and so on.
    static int number = 0;
    // Held in a local so that the characters behind constData stay alive while the constructor
    // runs.
    const QByteArray name = QStringLiteral("U%1-SV Discovery Object").arg(number++).toLatin1();
    // One lock covers both the creation and the spy, so the enquiry cannot complete on the syscall
    // thread before the spy is listening.
    cSyscallLocker lock;
    mObject.reset(new cDiscoveryObject(name.constData(), unitName, attempts));
    mSpy.reset(new QSignalSpy(mObject.get(), &cDiscoveryObject::InitialEnquiryCompleteSignal));
  }
  bool WaitComplete() {
    return WaitFor([&] { return mSpy->count() > 0; });
  }
  // Declared before the spy, so the spy is destroyed first and never outlives the object it
  // watches.
  tOwned<cDiscoveryObject> mObject;
  std::unique_ptr<QSignalSpy> mSpy;
};

TEST(DiscoveryObject, ReadsTheWholeRecordOfACurrentUnit) {
  cStandInBox box("ZMX-32-Unit V1.61 - Rev. 94016");
  sDiscovery discovery;
  ASSERT_TRUE(discovery.WaitComplete());
  const cDiscoveryObject& r = *discovery.mObject;
  EXPECT_TRUE(r.mFound);
  EXPECT_EQ(r.mUnitType, 2);
  // The part of the box type behind the unit name becomes the version text. From "V1.61" the
  // digits split into major 1, minor 6 and sub digit 1.
  EXPECT_STREQ(r.mVersionText, "V1.61 - Rev. 94016");
  EXPECT_EQ(r.mVersionMajor, 1);
  EXPECT_EQ(r.mVersionMinor, 6);
  EXPECT_EQ(r.mVersionSubDigit, 1);
  EXPECT_FALSE(r.mVersionHasLetter);
  EXPECT_EQ(std::vector<int>({r.mNumberOfInputs, r.mNumberOfMixes, r.mNumberOfLocalOutputs, r.mNumberOfMicPres}),
            std::vector<int>({32, 32, 12, 12}));
  EXPECT_STREQ(r.mUnitName, "SimUnit");
  EXPECT_TRUE(r.mDHCPEnabled);
  EXPECT_STREQ(r.mIPAddress, "192.168.1.90");
  EXPECT_STREQ(r.mGateway, "192.168.1.254");
  EXPECT_STREQ(r.mDNS2, "");  // all blanks
  EXPECT_STREQ(r.mLPCVersion, "M4 2.07");
  EXPECT_EQ(std::vector<bool>(r.mDIPSwitches, r.mDIPSwitches + 6),
            std::vector<bool>({false, true, false, false, true, false}));
  EXPECT_EQ(r.mExpansionModuleType, 1);
  EXPECT_EQ(r.mExpansionModuleMode, 25);
  EXPECT_STREQ(r.mActualIPAddress, "127.0.0.1");
  EXPECT_STREQ(r.mMACAddress, "02:00:00:00:00:01");
  EXPECT_EQ(r.mBootStatus, 0);
  // Pins the order as well as the set: the name comes right after the box type, 269 is asked
  // before 268, and the boot status 257 is last. A repeated question would fail here too.
  EXPECT_EQ(box.Asked(), std::vector<VX_NET_DATA_SCALE>({256, 259, 261, 263, 265, 267, 269, 268, 257}));
  EXPECT_EQ(discovery.mSpy->count(), 1);
}

TEST(DiscoveryObject, OlderVersionsAreNotAskedWhatTheyCannotAnswer) {
  struct sCase {
    const char* boxType;
    std::vector<VX_NET_DATA_SCALE> asked;
    int expansionType;
    int expansionMode;
    const char* actualAddress;
  };
  // Each row adds the questions a newer version can answer: 267 appears between V1.05 and V1.15,
  // 268 by V1.25 and 269 by V1.61. V2.00 guards against comparing the minor digit alone, since its
  // 0 is below the 6 of V1.61. Fields not asked for keep their defaults: '?' for the type, 0 for
  // the mode and an empty address.
  const sCase cases[] = {
      {"ZMX-64-Unit V1.05", {256, 259, 261, 263, 265, 257}, '?', 0, ""},
      {"ZMX-64-Unit V1.15", {256, 259, 261, 263, 265, 267, 257}, 1, 0, ""},
      {"ZMX-64-Unit V1.25", {256, 259, 261, 263, 265, 267, 268, 257}, 1, 0, "127.0.0.1"},
      {"ZMX-64-Unit V1.61", {256, 259, 261, 263, 265, 267, 269, 268, 257}, 1, 25, "127.0.0.1"},
      {"ZMX-64-Unit V2.00", {256, 259, 261, 263, 265, 267, 269, 268, 257}, 1, 25, "127.0.0.1"},
  };
  for (const sCase& c : cases) {
    SCOPED_TRACE(c.boxType);
    // Box and discovery live for one pass only. The discovery goes first, then the box, which
    // frees the name "Box Identification" for the next row.
    cStandInBox box(c.boxType);
    sDiscovery discovery;
    ASSERT_TRUE(discovery.WaitComplete());
    EXPECT_EQ(box.Asked(), c.asked);
    EXPECT_EQ(discovery.mObject->mExpansionModuleType, c.expansionType);
    EXPECT_EQ(discovery.mObject->mExpansionModuleMode, c.expansionMode);
    EXPECT_STREQ(discovery.mObject->mActualIPAddress, c.actualAddress);
  }
}

TEST(DiscoveryObject, VersionLettersAndDIPAnswersOfOlderUnits) {
  cTraceCapture trace;
  cStandInBox box("ZMX-16-Unit V1.3a");
  // Four bytes are a full answer for this question although six switches are kept; the missing two
  // read as false. The 2 is no proper boolean, so it reads as true and leaves a trace.
  box.mAnswers[265] = {{2, 0, 1, 0}};
  sDiscovery discovery;
  ASSERT_TRUE(discovery.WaitComplete());
  const cDiscoveryObject& r = *discovery.mObject;
  // In "V1.3a" a letter stands where "V1.61" has its second digit, so the letter is stored and the
  // sub digit stays 0.
  EXPECT_TRUE(r.mVersionHasLetter);
  EXPECT_EQ(r.mVersionLetter, 'a');
  EXPECT_EQ(r.mVersionSubDigit, 0);
  EXPECT_EQ(r.mUnitType, 3);
  EXPECT_EQ(std::vector<bool>(r.mDIPSwitches, r.mDIPSwitches + 6),
            std::vector<bool>({true, false, true, false, false, false}));
  EXPECT_TRUE(trace.Contains("Bad conversion to boolean for UBYTE with value 0x2"));
}

// Short answers and failed answers are asked again, whatever the question.
TEST(DiscoveryObject, ShortOrFailedAnswersAreAskedAgain) {
  cTraceCapture trace;
  cStandInBox box("ZMX-64-Unit V1.61 - Rev. 94016");
  // Each queue below starts with a payload under the needed length and ends with a usable one: 3
  // of 17 bytes here, then 80 of 81 and 20 of 34.
  box.mAnswers[259] = {{'S', 'i', 'm'}, Padded("SimUnit", 17, '\0')};
  box.mAnswers[261] = {tBytes(80, ' '), NetworkAnswer()};
  box.mAnswers[268] = {tBytes(20, 'x'), AddressesAnswer()};
  // Two switch bytes are too few while four are enough, so the second answer is taken and its last
  // 1 lands in switch 3.
  box.mAnswers[265] = {{1, 1}, {0, 0, 0, 1}};
  box.mAnswers[257] = {{}, {0}};
  sDiscovery discovery;
  ASSERT_TRUE(discovery.WaitComplete());
  const cDiscoveryObject& r = *discovery.mObject;
  EXPECT_STREQ(r.mUnitName, "SimUnit");
  EXPECT_STREQ(r.mIPAddress, "192.168.1.90");
  EXPECT_STREQ(r.mMACAddress, "02:00:00:00:00:01");
  EXPECT_TRUE(r.mDIPSwitches[3]);
  EXPECT_EQ(r.mBootStatus, 0);
  // The five short questions appear twice in a row: a question is repeated at once, before the
  // next one is asked, and 256, 263, 267 and 269 are asked a single time.
  EXPECT_EQ(box.Asked(), std::vector<VX_NET_DATA_SCALE>(
                             {256, 259, 259, 261, 261, 263, 265, 265, 267, 269, 268, 268, 257, 257}));
  EXPECT_EQ(trace.Count("short answer"), 5);
}

TEST(DiscoveryObject, RepliesFromAnyOtherObjectAreIgnored) {
  cTraceCapture trace;
  cStandInBox box("ZMX-64-Unit V1.61 - Rev. 94016");
  std::unique_ptr<cRecordingObject> intruder;
  {
    cSyscallLocker lock;
    intruder.reset(new cRecordingObject("Intruder"));
  }
  // Before the genuine name, another object answers in its place.
  box.mBeforeAnswer = [&](VX_NET_DATA_SCALE method, const cVIDurMessage& request) {
    // Limits the intrusion to the name question, so the other answers come from the box alone.
    if (method != 259) return;
    const tBytes name = Padded("Impostor", 17, '\0');
    // Copies connection, target, reply code and length of a good answer. Only the sender differs,
    // so the sender must be what makes discovery drop it. No lock is taken, as the hook already
    // runs on the syscall thread.
    intruder->SendBytes(request.mConnectionId, request.mSource, M_REPLY_OK, name.data(), 17);
  };
  sDiscovery discovery;
  ASSERT_TRUE(discovery.WaitComplete());
  EXPECT_STREQ(discovery.mObject->mUnitName, "SimUnit");
  EXPECT_TRUE(trace.Contains("ignored"));
  // The intruder is deleted by hand because its unique_ptr would otherwise do so at the end of the
  // test, when this lock is already released.
  cSyscallLocker lock;
  intruder.reset();
}

TEST(DiscoveryObject, AnObjectThatIsNeverFoundCompletesAfterTheLastAttempt) {
  sDiscovery discovery(QStringLiteral(""), 2);
  ASSERT_TRUE(WaitFor([&] { return discovery.mObject->mState == cDiscoveryObjectBase::STATE_RETRY_WAIT; }));
  // Steps the retry timer by hand, one lock per tick, so that the syscall thread can get its turn
  // between ticks.
  auto tick = [&](int n) {
    for (int i = 0; i < n; ++i) {
      cSyscallLocker lock;
      discovery.mObject->ActionTick();
    }
  };
  // The wait between finds is 125 ticks: after 124 nothing has changed, and the next one starts
  // the second find.
  tick(124);
  EXPECT_EQ(discovery.mObject->mState, cDiscoveryObjectBase::STATE_RETRY_WAIT);
  tick(1);  // the second find
  EXPECT_EQ(discovery.mObject->mAttemptsMade, 2);
  ASSERT_TRUE(WaitFor([&] { return discovery.mObject->mState == cDiscoveryObjectBase::STATE_RETRY_WAIT; }));
  EXPECT_EQ(discovery.mSpy->count(), 0);
  // With both attempts used up there is no further wait of 125 ticks; the first tick after the
  // failed find finishes the enquiry and signals it.
  tick(1);
  EXPECT_EQ(discovery.mObject->mState, cDiscoveryObjectBase::STATE_FINISHED);
  EXPECT_EQ(discovery.mSpy->count(), 1);
  EXPECT_FALSE(discovery.mObject->mFound);
  // More ticks in the finished state must not signal a second time.
  tick(5);
  EXPECT_EQ(discovery.mSpy->count(), 1);
}

TEST(DiscoveryObject, LongUnitNamesAreCutBeforeTheSlash) {
  sDiscovery discovery(QStringLiteral("ABCDEFGHIJKLMNOPQRS"), 1);
  // The 19 letters are cut to 16 and the slash is added afterwards, so the prefix is 17 characters
  // long. An empty unit name gives no prefix, not even a slash.
  EXPECT_STREQ(discovery.mObject->mHostPrefix, "ABCDEFGHIJKLMNOP/");
  sDiscovery local;
  EXPECT_STREQ(local.mObject->mHostPrefix, "");
}

// --- Reachability check

TEST(DottedIPAddressConnectionCheck, AListeningServerGetsTheGoodbyeAndOneSuccess) {
  QTcpServer server;
  // Port 0 lets the system pick a free port, which is then handed to the check, so the test does
  // not depend on a fixed port being free.
  ASSERT_TRUE(server.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0));
  cDottedIPAddressConnectionCheck::SetPortForTests(server.serverPort());
  cDottedIPAddressConnectionCheck check("127.0.0.1", nullptr);
  QSignalSpy success(&check, &cDottedIPAddressConnectionCheck::ConnectedSuccessSignal);
  QSignalSpy failure(&check, &cDottedIPAddressConnectionCheck::ConnectionFailureSignal);
  emit check.StartSignal();
  ASSERT_TRUE(WaitFor([&] { return server.hasPendingConnections(); }));
  QTcpSocket* peer = server.nextPendingConnection();
  QByteArray received;
  // Collects bytes while waiting, since the goodbye may arrive in pieces, and stops once the peer
  // is no longer connected.
  ASSERT_TRUE(WaitFor([&] {
    received += peer->readAll();
    return peer->state() != QAbstractSocket::ConnectedState;
  }));
  // Fetches whatever came in after the last read inside the wait.
  received += peer->readAll();
  // The length 7 is given because the second byte is zero and would end the text early. The
  // literal is split so that the B of "BYE" is not read as another hex digit of \x03.
  EXPECT_EQ(received, QByteArray("\xE0\x00\x03" "BYE\xE7", 7));
  // The time limit passes without a second result.
  QTest::qWait(cDottedIPAddressConnectionCheck::TIME_LIMIT_MS + 300);
  EXPECT_EQ(success.count(), 1);
  EXPECT_EQ(failure.count(), 0);
  // The port is shared by all checks in the process, so it is put back for the tests that follow.
  cDottedIPAddressConnectionCheck::SetPortForTests(51321);
}

TEST(DottedIPAddressConnectionCheck, NothingListeningFailsOnceWhenTheTimeIsUp) {
  // Listens briefly just to learn a free port, then closes it, which leaves a port where nothing
  // answers.
  QTcpServer probe;
  ASSERT_TRUE(probe.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0));
  const quint16 closedPort = probe.serverPort();
  probe.close();
  cDottedIPAddressConnectionCheck::SetPortForTests(closedPort);
  // The second spelling, padded with zeros, has to go through the same steps and end in the same
  // single failure.
  for (const char* address : {"127.0.0.1", "127.000.000.0011"}) {
    SCOPED_TRACE(address);
    cDottedIPAddressConnectionCheck check(address, nullptr);
    QSignalSpy success(&check, &cDottedIPAddressConnectionCheck::ConnectedSuccessSignal);
    QSignalSpy failure(&check, &cDottedIPAddressConnectionCheck::ConnectionFailureSignal);
    QElapsedTimer timer;
    timer.start();
    emit check.StartSignal();
    ASSERT_TRUE(WaitFor([&] { return failure.count() > 0; }, 8000));
    // A local refusal arrives almost at once, so a failure after at least half the limit shows
    // that the timer reports it.
    EXPECT_GE(timer.elapsed(), cDottedIPAddressConnectionCheck::TIME_LIMIT_MS / 2);  // not the refusal itself
    QTest::qWait(300);
    EXPECT_EQ(failure.count(), 1);
    EXPECT_EQ(success.count(), 0);
  }
  cDottedIPAddressConnectionCheck::SetPortForTests(51321);
}

// --- Login check and permissions

cUserProfile Profile(const char* name, const char* password, bool active, bool needsNew) {
  cUserProfile profile;
  profile.SetUserName(QString::fromLatin1(name));
  // Stores the hash and not the text, because SetCurrentUser is given a hash to compare with.
  profile.password = cStrovel::HashPassword(QString::fromLatin1(password));
  profile.isActive = active;
  profile.needsNewPassword = needsNew;
  profile.SetPermission(true, cUserProfile::INPUT_PROCESSING_PERMISSION);
  return profile;
}

TEST(UserProfileManager, LoginTakesTheFirstActiveProfileWithNameAndPassword) {
  std::unique_ptr<cUIUserProfileManager, sRegistryDeleteLater> manager;
  {
    cSyscallLocker lock;
    manager.reset(new cUIUserProfileManager("U9-SV User Profile Manager", 3, QStringLiteral("Nowhere/User Profile Manager")));
  }
  // Type 3 keeps four profiles, indexes 0 to 3. The initial inquiry is complete when all four have
  // arrived.
  ASSERT_EQ(manager->NumberOfProfiles(), 4);
  QSignalSpy complete(manager.get(), &cUIUserProfileManager::InitialInquiryCompleteSignal);
  manager->UserProfileReceivedSlot(0, cUserProfile::CreateAdminProfile());
  manager->UserProfileReceivedSlot(1, Profile("Bob", "pw", false, false));
  manager->UserProfileReceivedSlot(2, Profile("Carol", "pw", true, true));
  EXPECT_EQ(complete.count(), 0);
  manager->UserProfileReceivedSlot(3, Profile("Bob", "right", true, false));
  EXPECT_EQ(complete.count(), 1);
  // A later update of a profile already received must not announce completion again.
  manager->UserProfileReceivedSlot(3, Profile("Bob", "right", true, false));
  EXPECT_EQ(complete.count(), 1);
  manager->UserProfileReceivedSlot(4, Profile("Dave", "pw", true, false));  // not shown for this type

  struct sCase {
    const char* name;
    const char* password;
    bool accepted;
  };
  // Names match by case and without trimming, so "admin" and "Bob " fail. "Bob" with "pw" fails
  // because that profile is inactive, Carol because she needs a new password, Dave because index 4
  // lies outside the four profiles. "Bob" with "right" passes over the inactive entry at 1 and
  // matches the one at 3.
  const sCase cases[] = {
      {"Admin", "", true},     {"admin", "", false}, {"Admin", "x", false}, {"Bob", "pw", false},
      {"Carol", "pw", false},  {"Bob", "right", true}, {"Dave", "pw", false}, {"Bob ", "right", false},
  };
  for (const sCase& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "/" + c.password);
    EXPECT_EQ(manager->SetCurrentUser(QString::fromLatin1(c.name), cStrovel::HashPassword(QString::fromLatin1(c.password))),
              c.accepted);
  }
  // Two refused logins follow Bob's accepted one, so this also shows that a refusal leaves the
  // current user in place.
  ASSERT_NE(manager->currentUserProfile(), nullptr);
  EXPECT_EQ(manager->currentUserProfile()->userName(), QStringLiteral("Bob"));
  EXPECT_EQ(manager->currentUserProfile()->permissionsText(), QStringLiteral("Input Processing"));
}

// Profile messages of another version, or too short for their texts, leave the item alone.
TEST(UserProfileManager, MalformedProfileMessagesAreDropped) {
  cTraceCapture trace;
  std::unique_ptr<cUIUserProfileManager, sRegistryDeleteLater> manager;
  {
    cSyscallLocker lock;
    manager.reset(new cUIUserProfileManager("U8-SV User Profile Manager", 3, QStringLiteral("Nowhere/User Profile Manager")));
  }
  QSignalSpy received(manager.get(), &cUIUserProfileManager::UserProfileReceivedSignal);
  cVIDurMessage good;
  cUserProfile::PackVIDurMessage(Profile("Eve", "pw", true, false), good);
  std::vector<cVIDurMessage> bad;
  // The first byte carries the version. The contents are otherwise those of the good message, so 0
  // and 4 are refused for the version alone.
  for (UBYTE version : {UBYTE(0), UBYTE(4)}) {
    cVIDurMessage message(good);
    message.SetDataBufferUBYTE(version, 0);
    bad.push_back(message);
  }
  // The reverse case: an accepted version 3, but just three bytes, too few for the texts that
  // should follow.
  bad.emplace_back(VX_NET_DATA_SCALE(3));
  bad.back().SetDataBufferUBYTE(3, 0);
  for (cVIDurMessage& message : bad) {
    // The offset from 4096 selects the profile, so all of these messages aim at item 1, where Eve
    // turns up later.
    message.mMethod = 4096 + 1;
    manager->EntrypointMessage(message);
  }
  EXPECT_EQ(received.count(), 0);
  good.mMethod = 4096 + 1;
  manager->EntrypointMessage(good);
  ASSERT_TRUE(WaitFor([&] { return manager->userProfiles()->at(1)->userName() == QStringLiteral("Eve"); }));
  // The bad messages went in first, so a signal of theirs that came late would have been counted
  // by now.
  EXPECT_EQ(received.count(), 1);
}

TEST(UserPermissions, TextsAndQueries) {
  cUserPermissionsQuery query(nullptr);
  // Before any permissions are set each query is answered with no, not with an error.
  EXPECT_FALSE(query.hasPermission(cUserProfile::ADMIN_PERMISSION));
  QList<bool> permissions(cUserProfile::NUMBER_OF_PERMISSIONS, false);
  permissions[cUserProfile::CONFIG_PERMISSION] = true;
  query.SetPermissions(permissions);
  EXPECT_TRUE(query.hasPermission(cUserProfile::CONFIG_PERMISSION));
  // Indexes outside the list, above or below, count as not granted.
  EXPECT_FALSE(query.hasPermission(17));
  EXPECT_FALSE(query.hasPermission(-1));
  // An empty demand is met by anyone.
  EXPECT_TRUE(query.hasAllPermissions({}));
  // CONFIG_PERMISSION is index 1 and is granted, so it drops out; the other two keep their order
  // in the demand. With nothing missing the result is empty, without brackets.
  EXPECT_EQ(query.missingPermissionsString({1, 0, 16}), QStringLiteral("(Admin,Events)"));
  EXPECT_EQ(query.missingPermissionsString({1}), QString());
  EXPECT_EQ(cUserPermissionsQuery::textForPermission(0), QStringLiteral("Admin"));
  EXPECT_EQ(cUserPermissionsQuery::textForPermission(10), QStringLiteral("Room Configuration"));
  EXPECT_EQ(cUserPermissionsQuery::textForPermission(17), QStringLiteral("Unknown Permission Item"));
}

TEST(PasswordHash, SixteenCharactersBlankPaddedWideCharactersAsZero) {
  EXPECT_EQ(cStrovel::HashPassword(QString()), cEncryption::EncryptPassword("                "));
  EXPECT_EQ(cStrovel::HashPassword(QStringLiteral("abc")), cEncryption::EncryptPassword("abc             "));
  // Characters after the sixteenth do not enter the hash, so two passwords with the same first
  // sixteen are equal to it.
  EXPECT_EQ(cStrovel::HashPassword(QStringLiteral("0123456789abcdefXYZW")),
            cEncryption::EncryptPassword("0123456789abcdef"));
  // The euro sign does not fit in one byte and becomes zero. The b and the thirteen blanks behind
  // it are kept, so the array has to spell them out.
  const char withZero[17] = {'a', 0, 'b', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', 0};
  EXPECT_EQ(cStrovel::HashPassword(QStringLiteral("a\u20ACb")), cEncryption::EncryptPassword(withZero));
  EXPECT_EQ(cStrovel::HashPassword(QStringLiteral("\u00E9")), cEncryption::EncryptPassword("\xE9               "));
}

TEST(TextChecks, UnitUserNamesAndAddresses) {
  std::unique_ptr<cStrovel> owner(new cStrovel());
  const cStrovel* strovel = owner.get();
  const QString sixteen = QStringLiteral("  ABCDEFGHIJKLMNOP  ");
  // Outer blanks are trimmed before the length is checked, so these 20 characters count as 16. One
  // letter more is refused, and so is a slash, the character that ends the unit name in a host
  // prefix.
  EXPECT_TRUE(strovel->texts()->isUnitNameValid(sixteen));
  EXPECT_FALSE(strovel->texts()->isUnitNameValid(QStringLiteral("ABCDEFGHIJKLMNOPQ")));
  EXPECT_FALSE(strovel->texts()->isUnitNameValid(QStringLiteral("a/b")));
  EXPECT_FALSE(strovel->texts()->isUnitNameValid(QStringLiteral("   ")));
  EXPECT_TRUE(strovel->texts()->isUserNameValid(QStringLiteral(" Admin ")));
  EXPECT_TRUE(strovel->texts()->isIPAddressValid(QStringLiteral("192.168.001.010")));
  // A last part of 255 is refused, while padded zeros as in 001 are allowed.
  EXPECT_FALSE(strovel->texts()->isIPAddressValid(QStringLiteral("192.168.1.255")));
  EXPECT_FALSE(strovel->texts()->isIPAddressValid(QStringLiteral("example.com")));
  // Host names pass only when the second argument permits them.
  EXPECT_TRUE(strovel->texts()->isIPAddressValid(QStringLiteral("example.com"), true));
  // Addresses are not trimmed, unlike names, so a trailing blank makes them invalid.
  EXPECT_FALSE(strovel->texts()->isIPAddressValid(QStringLiteral("192.168.1.1 ")));
}

TEST(TextChecks, ByteListNumberTexts) {
  std::unique_ptr<cStrovel> owner(new cStrovel());
  const cTextChecks* texts = owner->texts();
  QStringList fiftyOne;
  for (int i = 0; i < 51; ++i) fiftyOne << QStringLiteral("7F");
  const QString manyValues = fiftyOne.join(QLatin1Char(' '));
  const QString wide = QStringLiteral("1 2\u01003");  // a character from 256 up spoils its token
  struct sCase {
    QString text;
    int base;
    int midi;    // verifyMIDIFromQString and verifyCustomIPMessageFromQString
    int preset;  // verifyPresetCustomIPMessageFromQString
    QList<int> values;
  };
  // A check returns -1 for a good text. Otherwise it gives a position: the separator after the bad
  // token, or the last character if the token ends the text. "12 300 4" gives 6, the blank behind
  // 300, and "1 2 zz" gives 5. Conversion does not stop there: an unreadable token becomes 0 and
  // keeps its place, while 300 stays 300.
  const sCase cases[] = {
      {QStringLiteral("F0 7E,7F  F7"), 16, -1, -1, {240, 126, 127, 247}},
      {QStringLiteral("F0 7F,00"), 16, -1, -1, {240, 127, 0}},
      {QStringLiteral("12 300 4"), 10, 6, 6, {12, 300, 4}},
      {QStringLiteral("1 2 zz"), 16, 5, 5, {1, 2, 0}},
      {QStringLiteral("F0 G1"), 16, 4, 4, {240, 0}},
      {QStringLiteral("-1,2 x 3"), 10, 6, 6, {-1, 2, 0, 3}},
      {QStringLiteral("99999999999 1"), 10, 11, 11, {0, 1}},
      {QStringLiteral("1,,2 ,3"), 10, -1, -1, {1, 2, 3}},
      {QStringLiteral("abc"), 10, 2, 2, {0}},
      {QStringLiteral(" ,, , "), 16, -1, -1, {}},
      {QString(), 16, -1, -1, {}},
      {wide, 10, 4, 4, {1, 0}},
      {manyValues, 16, -50, -1, QList<int>()},
  };
  for (const sCase& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    EXPECT_EQ(texts->verifyMIDIFromQString(c.text, c.base), c.midi);
    EXPECT_EQ(texts->verifyCustomIPMessageFromQString(c.text, c.base), c.midi);
    EXPECT_EQ(texts->verifyPresetCustomIPMessageFromQString(c.text, c.base), c.preset);
    // The row with 51 values lists none to compare, so its conversion is checked by size after the
    // loop.
    if (c.text != manyValues) {
      EXPECT_EQ(texts->convertMIDIFromQString(c.text, c.base), c.values);
      EXPECT_EQ(texts->convertCustomIPFromQString(c.text, c.base), c.values);
    }
  }
  // The limit of 50 belongs to the check; conversion still returns all 51 values.
  EXPECT_EQ(texts->convertMIDIFromQString(manyValues, 16).size(), 51);
  QStringList thousandOne;
  for (int i = 0; i < 1001; ++i) thousandOne << QStringLiteral("1");
  // Too many values are reported as the negative limit: -1000 here and -50 for the smaller lists,
  // which no position can be mistaken for.
  EXPECT_EQ(texts->verifyPresetCustomIPMessageFromQString(thousandOne.join(QLatin1Char(',')), 10), -1000);

  // Numbers are written with at least two digits in either base, so 5 becomes "05" and 0 becomes
  // "00".
  EXPECT_EQ(texts->convertMIDIOrCustomIPToQString({240, 0, 127}, 16), QStringLiteral("F0,00,7F"));
  EXPECT_EQ(texts->convertMIDIOrCustomIPToQString({5, 10, 255}, 10), QStringLiteral("05,10,255"));
  EXPECT_EQ(texts->convertMIDIOrCustomIPToQString({}, 16), QString());
  QList<int> all;
  for (int v = 0; v < 256; ++v) all << v;
  EXPECT_EQ(texts->convertMIDIFromQString(texts->convertMIDIOrCustomIPToQString(all, 16), 16), all);
}

TEST(TextChecks, ByteListPlainTexts) {
  std::unique_ptr<cStrovel> owner(new cStrovel());
  const cTextChecks* texts = owner->texts();
  // An unknown escape such as \q keeps its backslash as 92, and a single backslash at the end is
  // dropped, so three in a row give one 92. Characters above 255 become '?'.
  const struct {
    QString text;
    QList<int> values;
  } cases[] = {
      {QStringLiteral("A\\n\\q"), {65, 10, 92, 113}},
      {QStringLiteral("ab\\"), {97, 98}},
      {QStringLiteral("\\0\\\\\\a\\b\\f\\n\\r\\t\\v"), {0, 92, 7, 8, 12, 10, 13, 9, 11}},
      {QStringLiteral("\\\\"), {92}},
      {QStringLiteral("\\\\\\"), {92}},
      {QStringLiteral("\u00E9\u20AC"), {0xE9, '?'}},
      {QString(), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    EXPECT_EQ(texts->convertPlainStringToList(c.text), c.values);
  }
  QList<int> all;
  for (int v = 0; v < 256; ++v) all << v;
  const QString plain = texts->convertCustomIPToPlainQString(all);
  EXPECT_TRUE(plain.startsWith(QStringLiteral("\\0")));
  // All 256 values must survive the way to text and back, including zero and the backslash, which
  // are written as escapes.
  EXPECT_EQ(texts->convertPlainStringToList(plain), all);
  EXPECT_EQ(texts->convertCustomIPToPlainQString({0, 65, 92, 13}), QStringLiteral("\\0A\\\\\\r"));

  EXPECT_TRUE(texts->verifyCustomIPPlainString(QString(50, QLatin1Char('x'))));
  EXPECT_FALSE(texts->verifyCustomIPPlainString(QString(51, QLatin1Char('x'))));
  // The limit counts values, not characters: the 51st character is a lone backslash, which yields
  // no value.
  EXPECT_TRUE(texts->verifyCustomIPPlainString(QString(50, QLatin1Char('x')) + QStringLiteral("\\")));
  EXPECT_TRUE(texts->verifyPresetCustomIPPlainString(QString(51, QLatin1Char('x'))));
  EXPECT_TRUE(texts->verifyPresetCustomIPPlainString(QString(1000, QLatin1Char('x'))));
  // The preset variant uses the same counting with a limit of 1000.
  EXPECT_FALSE(texts->verifyPresetCustomIPPlainString(QString(1001, QLatin1Char('x'))));
}

}  // namespace
