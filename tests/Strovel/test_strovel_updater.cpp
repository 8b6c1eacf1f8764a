// The firmware updater of the PC: its version comparison, progress texts, outcome rules
// and reply checks on a backend of its own, then whole updates over TCP against simulated
// 32- and 64-channel units on this test's own loopback addresses, and the dialogs.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTest>
#include <functional>
#include <memory>

#include "FileLocations.h"
#include "Strovel.h"
#include "StrovelTestSupport.h"
#include "Support/ConnectedPC.h"
#include "Support/RecordingObject.h"
#include "Support/TestAddresses.h"
#include "Syscall.h"
#include "SystemBuilder.h"
#include "ThemeColours.h"
#include "TraceCapture.h"
#include "UpdaterBackend.h"
#include "UnitFinder.h"
#include "UpdaterReplies.h"
#include "Support/QmlModule.h"

namespace {

// The call runs while namespace-scope objects are initialised, so the network environment is
// registered before the tests start. googletest owns the environment from then on, and nothing
// here may delete it.
const ::testing::Environment* const gNetworkEnvironment =
    ::testing::AddGlobalTestEnvironment(new nConnectedPC::cPCNetwork());

using nConnectedPC::WaitFor;

// The simulated units in the TCP tests report this same version, so those updates go from one
// version to an equal one. That counts as no downgrade and leaves the settings restorable.
const char* const THIS_VERSION = ZMX_VERSION_TEXT;
const int TEST_TICK_MS = 400;

// The development packages the build placed beside ZMXStrovel.
void UseProgramFolder() { cFileLocations::SetApplicationDirectory(QString::fromUtf8(ZMX_STROVEL_FOLDER)); }

// Releases through the backend's own deleter and then carries out the deferred deletions posted so
// far. The null receiver covers objects of this thread in general, so nothing waits for an event
// loop that a plain test may never enter.
struct sBackendRelease {
  void operator()(cUpdaterBackend* backend) const {
    cUpdaterBackend::sRelease()(backend);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
};
using tBackend = std::unique_ptr<cUpdaterBackend, sBackendRelease>;

// The program folder is set before the constructor runs. Passing false keeps the folder the caller
// has chosen, which is how the package test gets a backend that has no package beside it.
tBackend NewBackend(bool programFolder = true) {
  if (programFolder) UseProgramFolder();
  // Held until the new backend is inside its smart pointer, so the whole construction happens
  // under the lock.
  cSyscallLocker lock;
  return tBackend(new cUpdaterBackend(nullptr));
}

// Hears what the backend sends on 4096, 4097 and 4101, as the uploader would.
class cListener {
 public:
  // The running count gives each listener a name of its own, since several are created in one test
  // run, such as one per row of the outcome table.
  explicit cListener(cUpdaterBackend* backend) {
    static int sCount = 0;
    mName = "Updater Listener " + QByteArray::number(++sCount);
    cSyscallLocker lock;
    mObject.reset(new cRecordingObject(mName.constData()));
    // Each message arrives under the number it was sent with, which is what lets Methods() and the
    // tests tell the three apart.
    for (VX_NET_DATA_SCALE method : {4096, 4097, 4101})
      backend->AddObjectToInformList(LOCAL_CONNECTION_ID, mObject->GetHandle(), method, method, 0, 0, false);
  }
  // Every message sent before now has arrived: a message to itself comes behind them.
  std::vector<sRecordedMessage> Flush() {
    const size_t before = mObject->ReceivedCount();
    {
      // The lock covers only the sending of the mark and is released before the wait for its
      // arrival.
      cSyscallLocker lock;
      cVIDurMessage mark = MakeMessage(LOCAL_CONNECTION_ID, mObject->GetHandle(), mObject->GetHandle(), MARK);
      SyscallSendMessage(mark);
    }
    EXPECT_TRUE(mObject->WaitForCount(before + 1));
    std::vector<sRecordedMessage> sent;
    // The record is not cleared between calls, so a later Flush returns the earlier messages
    // again, without the marks. A test that flushes twice therefore compares the whole history:
    // one 4097 followed by silence still reads as a single 4097.
    for (const sRecordedMessage& m : mObject->Received())
      if (m.mMethod != MARK) sent.push_back(m);
    return sent;
  }
  std::vector<VX_NET_DATA_SCALE> Methods() {
    std::vector<VX_NET_DATA_SCALE> methods;
    for (const sRecordedMessage& m : Flush()) methods.push_back(m.mMethod);
    return methods;
  }

 private:
  // Lies outside the three numbers listened for, so filtering it out can't hide a message of the
  // backend.
  static const VX_NET_DATA_SCALE MARK = 4200;
  // Declared before the object that was given its text, so it is destroyed after that object.
  QByteArray mName;
  std::unique_ptr<cRecordingObject> mObject;
};

// Joins the texts with their terminating zero bytes, the form in which the replies carry them.
// "V1" and "M4" give 3 + 3 = 6 bytes, and an empty text still adds its one zero byte.
QByteArray Texts(std::initializer_list<const char*> texts) {
  QByteArray bytes;
  for (const char* text : texts) bytes.append(text, int(strlen(text)) + 1);
  return bytes;
}

// The two handles stay zero because the message is passed straight to EntrypointMessage and is
// never sent through the message system.
cVIDurMessage Message(VX_NET_DATA_SCALE method, const QByteArray& payload) {
  return MakeMessage(LOCAL_CONNECTION_ID, 0, 0, method, tBytes(payload.begin(), payload.end()));
}

// --- Versions

TEST(UpdaterVersions, DowngradeAndRestoreFollowTheVersionDigits) {
  struct sCase {
    const char* current;
    const char* fresh;
    bool downgrade;
    bool restore;
  };
  // The rows mark out the limits. Moving up from 1.42 offers no restore, while moving up from 1.43
  // to 1.50 does. From 2.00 to 1.99 is a downgrade although the minor digits and the revision are
  // higher, so the major digit decides first. An equal version is no downgrade and allows a
  // restore.
  const sCase cases[] = {
      {"V1.61 - Rev. 94016", "V1.60 - Rev. 93000", true, false},
      {"V1.42 - Rev. 80000", "V1.61 - Rev. 94016", false, false},
      {"V1.61 - Rev. 94016", "V1.62 - Rev. 95000", false, true},
      {"V1.61 - Rev. 94016", "V1.61 - Rev. 94016", false, true},
      {"V1.43 - Rev. 81000", "V1.50 - Rev. 85000", false, true},
      // One digit after the point: the third digits are not compared, and 1.5 so written
      // is not 1.50 or later.
      {"V1.50 - Rev. 85000", "V1.5 - Rev. 85000", false, false},
      {"V1.43 - Rev. 81000", "V1.5 - Rev. 85000", false, false},
      {"V1.61 - Rev. 94016", "V1.5 - Rev. 85000", true, false},
      {"V2.00 - Rev. 1", "V1.99 - Rev. 2", true, false},
  };
  // One backend serves all the rows, so each announcement must fully replace the flags and the
  // status text left by the row before.
  tBackend backend = NewBackend();
  for (const sCase& c : cases) {
    SCOPED_TRACE(std::string(c.current) + " -> " + c.fresh);
    QSignalSpy ready(backend.get(), &cUpdaterBackend::readyToUpdateChanged);
    backend->ReadyToBeginSlot(QString::fromLatin1(c.current), QString(), QString::fromLatin1(c.fresh), QString());
    EXPECT_TRUE(backend->readyToUpdate());
    EXPECT_TRUE(backend->finishedUpload());
    EXPECT_EQ(backend->isDowngrade(), c.downgrade);
    EXPECT_EQ(backend->canRestoreSettings(), c.restore);
    EXPECT_EQ(backend->updateStatus(), c.downgrade ? QString() : QStringLiteral("Press OK to proceed with update"));
    // From the second row on readyToUpdate is already true, yet one signal is still expected: the
    // backend has to notify on each announcement, not just on a change of value.
    EXPECT_EQ(ready.count(), 1);
  }
  // A digit that can't be read gives -1 in its own field and leaves the others usable: here the x
  // spoils just the third digit.
  const cUpdaterBackend::sVersion parsed = cUpdaterBackend::ParseVersion(QStringLiteral("V1.6x"));
  EXPECT_EQ(parsed.major, 1);
  EXPECT_EQ(parsed.minor, 6);
  EXPECT_EQ(parsed.third, -1);
  // The leading V must be a capital, otherwise even the major digit is rejected.
  EXPECT_EQ(cUpdaterBackend::ParseVersion(QStringLiteral("v1.61 - Rev. 1")).major, -1);
  // Four characters are too short for a minor digit to be accepted, while the five of "V1.6x"
  // above gave 6.
  EXPECT_EQ(cUpdaterBackend::ParseVersion(QStringLiteral("V1.6")).minor, -1);
}

// --- Upload progress

TEST(UpdaterProgress, ReportsGiveTheUploadingAndExtractingTexts) {
  struct sCase {
    float progress;
    const char* status;  // null: unchanged
  };
  // The percentage is progress times 100 as a whole number, so 0.004 shows 0%. The change to
  // extracting falls between 0.99, which still shows 99%, and 0.995. A progress of exactly 0
  // leaves the text alone and signals nothing.
  const sCase cases[] = {{0.0f, nullptr}, {0.5f, "Uploading... 50%"}, {0.004f, "Uploading... 0%"},
                         {0.99f, "Uploading... 99%"}, {0.995f, "Extracting firmware..."}};
  tBackend backend = NewBackend();
  for (const sCase& c : cases) {
    SCOPED_TRACE(c.progress);
    // Taken before the report, because a row with a null status expects the text of the previous
    // row to stay.
    const QString before = backend->updateStatus();
    QSignalSpy status(backend.get(), &cUpdaterBackend::updateStatusChanged);
    backend->ProgressReported(c.progress);
    EXPECT_EQ(backend->updateStatus(), c.status ? QString::fromLatin1(c.status) : before);
    EXPECT_EQ(status.count(), c.status ? 1 : 0);
  }
  // Nothing after the upload phase.
  backend->ReadyToBeginSlot(QString::fromLatin1(THIS_VERSION), QString(), QString::fromLatin1(THIS_VERSION), QString());
  backend->ProgressReported(0.5f);
  EXPECT_EQ(backend->updateStatus(), QStringLiteral("Press OK to proceed with update"));
}

// --- The unit's state after the update

TEST(UpdaterOutcome, TheStateAfterTheRestartDecides) {
  // The rows fix the order in which the reasons count. A missing reboot wins over the unit's own
  // text, and that text wins over any comparison of versions. For a release the unit version is
  // checked before the M4; for a development version a differing unit version is accepted and the
  // M4 alone decides. A failure text ends with the result code in brackets, so "Disk full" with
  // code 3 becomes "Disk full (3)".
  struct sCase {
    const char* what;
    int code;
    bool notRebooted;
    const char* unit;
    const char* m4;
    // The text the unit itself sends. When it is empty, the backend has to find the reason from
    // the flag and the versions.
    const char* status;
    bool success;
    const char* finalStatus;
  };
  // Uploaded: "V1.62 - Rev. 95000" with board controller "M4-2".
  const sCase cases[] = {
      {"unit's text", 3, false, "V1.62 - Rev. 95000", "M4-2", "Disk full", false, "Disk full (3)"},
      {"unit's text, not rebooted", 3, true, "V1.62 - Rev. 95000", "M4-2", "Disk full", false,
       "Unit did not reboot - manual reboot required (3)"},
      {"not rebooted", 0, true, "V1.62 - Rev. 95000", "M4-2", "", false,
       "Unit did not reboot - manual reboot required (0)"},
      {"development, same M4", 0, false, "V1.63 dev", "M4-2", "", true, ""},
      {"development, other M4", 2, false, "V1.63 dev", "M4-1", "", false, "Failed to update LPC (2)"},
      {"release, other version", 1, false, "V1.61 - Rev. 94016", "M4-2", "", false, "Failed to update (1)"},
      {"release, other M4", 4, false, "V1.62 - Rev. 95000", "M4-1", "", false, "Failed to update LPC (4)"},
      {"all equal", 0, false, "V1.62 - Rev. 95000", "M4-2", "", true, ""},
  };
  for (const sCase& c : cases) {
    SCOPED_TRACE(c.what);
    tBackend backend = NewBackend();
    // With so long a period no tick is due while a row runs, so the state moves only through the
    // calls made here.
    backend->SetTickPeriodForTest(60000);
    // Registered before the confirmation, as the 4096 checked at the end is sent by confirmUpdate.
    cListener listener(backend.get());
    backend->ReadyToBeginSlot(QStringLiteral("V1.61 - Rev. 94016"), QStringLiteral("M4-1"),
                              QStringLiteral("V1.62 - Rev. 95000"), QStringLiteral("M4-2"));
    // Puts the backend into the state in which it awaits an installation. Without this step the
    // report below would be ignored, as the next test shows.
    backend->confirmUpdate(true);
    // The spies start after the confirmation, so their counts cover the outcome alone.
    QSignalSpy succeeded(backend.get(), &cUpdaterBackend::updateSuccessfulChanged);
    QSignalSpy failed(backend.get(), &cUpdaterBackend::updateFailedChanged);
    backend->ReestablishedConnectionReceivedInfoSlot(c.code, c.notRebooted, QString::fromLatin1(c.unit),
                                                     QString::fromLatin1(c.m4), QString::fromLatin1(c.status));
    EXPECT_EQ(backend->updateSuccessful(), c.success);
    EXPECT_EQ(backend->updateFailed(), !c.success);
    EXPECT_EQ(backend->updateStatus(), QString::fromLatin1(c.finalStatus));
    EXPECT_EQ(backend->currentUnitFirmwareVersion(), QString::fromLatin1(c.unit));
    EXPECT_EQ(backend->currentM4FirmwareVersion(), QString::fromLatin1(c.m4));
    // Both signals are expected once whatever the result, so the one whose value stays false is
    // notified too.
    EXPECT_EQ(succeeded.count(), 1);
    EXPECT_EQ(failed.count(), 1);

    // A second state, and a cancel after the outcome, change and send nothing.
    backend->ReestablishedConnectionReceivedInfoSlot(9, false, QStringLiteral("V9.99 - Rev. 1"), QString(), QString());
    backend->cancelUpdate();
    EXPECT_EQ(backend->updateStatus(), QString::fromLatin1(c.finalStatus));
    EXPECT_EQ(backend->updateSuccessful(), c.success);
    EXPECT_EQ(backend->updateFailed(), !c.success);
    // The single message allowed is the confirmation, which proves that the late cancel sent no
    // 4097.
    const std::vector<sRecordedMessage> sent = listener.Flush();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].mMethod, 4096u);
    EXPECT_EQ(sent[0].mPayload, tBytes{1});  // restore asked and possible (1.61 and 1.62)
  }
}

// No upload was announced or confirmed on this new backend, so the report has nothing to complete.
// Even the version it carries must not be taken over.
TEST(UpdaterOutcome, StateIgnoredWhenNoInstallationIsAwaited) {
  tBackend backend = NewBackend();
  QSignalSpy status(backend.get(), &cUpdaterBackend::updateStatusChanged);
  backend->ReestablishedConnectionReceivedInfoSlot(0, false, QString::fromLatin1(THIS_VERSION), QString(), QString());
  EXPECT_FALSE(backend->updateSuccessful());
  EXPECT_FALSE(backend->updateFailed());
  EXPECT_EQ(backend->currentUnitFirmwareVersion(), QString());
  EXPECT_EQ(status.count(), 0);
}

TEST(UpdaterOutcome, CancelBeforeConfirmationSendsTheCancelAndFails) {
  tBackend backend = NewBackend();
  cListener listener(backend.get());
  backend->ReadyToBeginSlot(QString::fromLatin1(THIS_VERSION), QString(), QString::fromLatin1(THIS_VERSION), QString());
  backend->cancelUpdate();
  EXPECT_TRUE(backend->updateFailed());
  EXPECT_EQ(listener.Methods(), std::vector<VX_NET_DATA_SCALE>{4097});
  // A refusal after that keeps the update's end as it was.
  cTraceCapture trace;
  backend->CannotBeginSlot(QStringLiteral("Error: Authentication Error"));
  // The listener returns its full history, so the same single 4097 shows that the refusal sent
  // nothing more.
  EXPECT_EQ(listener.Methods(), std::vector<VX_NET_DATA_SCALE>{4097});
}

// --- Replies from the unit

TEST(UpdaterReplies, MalformedRepliesAreDroppedWithATrace) {
  // The rows give the layout of the replies. 4099 needs four terminated texts and 4100 needs one;
  // 4102 needs two bytes, the result code and the not-rebooted flag, followed by three terminated
  // texts. A last text without its zero byte makes the reply malformed, as with the "M4" and
  // "status" rows.
  struct sCase {
    VX_NET_DATA_SCALE method;
    QByteArray payload;
    bool taken;
  };
  const sCase cases[] = {
      {4099, QByteArray(), false},
      {4099, Texts({"V1", "", "V2"}), false},
      {4099, Texts({"V1", "", "V2"}) + "M4", false},
      {4099, Texts({"V1", "", "V2", ""}), true},
      {4100, QByteArray(), false},
      {4100, QByteArray("no end"), false},
      {4100, Texts({"Incorrect Admin password"}), true},
      {4102, QByteArray(1, '\0'), false},
      {4102, QByteArray(2, '\0'), false},
      {4102, QByteArray(2, '\0') + Texts({"V1", ""}), false},
      {4102, QByteArray("\x03\x01", 2) + Texts({"V1", ""}) + "status", false},
      {4102, QByteArray("\x03\x01", 2) + Texts({"V1", "M4", ""}), true},
  };
  tBackend backend = NewBackend();
  for (const sCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.method) + " of " + std::to_string(c.payload.size()) + " bytes");
    cTraceCapture trace;
    // New spies for each row, so the sum of the three counts is exactly one for a reply that is
    // taken. The sum doesn't tell which of the signals it was.
    QSignalSpy ready(backend.get(), &cUpdaterBackend::ReadyToBeginSignal);
    QSignalSpy cannot(backend.get(), &cUpdaterBackend::CannotBeginSignal);
    QSignalSpy state(backend.get(), &cUpdaterBackend::ReestablishedConnectionReceivedInfoSignal);
    cVIDurMessage message = Message(c.method, c.payload);
    backend->EntrypointMessage(message);
    EXPECT_EQ(ready.count() + cannot.count() + state.count(), c.taken ? 1 : 0);
    EXPECT_EQ(trace.Count("dropped"), c.taken ? 0 : 1);
  }
  nUpdaterReplies::sStateAfterUpdate decoded;
  const char* why = nullptr;
  // The decoder is also called directly, because the signal counts above say nothing about the
  // decoded values. The first byte, 7, must come out as the result code and the second, 1, as the
  // flag.
  const QByteArray state = QByteArray("\x07\x01", 2) + Texts({"V1.61 - Rev. 94016", "Version 1.3", ""});
  ASSERT_TRUE(nUpdaterReplies::DecodeStateAfterUpdate(reinterpret_cast<const UBYTE*>(state.constData()),
                                                      size_t(state.size()), decoded, why));
  EXPECT_EQ(decoded.resultCode, 7);
  EXPECT_TRUE(decoded.notRebooted);
  EXPECT_EQ(decoded.currentM4, QStringLiteral("Version 1.3"));
  // Delivers what is still posted while the backend exists, so that it isn't left for a later
  // test.
  QCoreApplication::sendPostedEvents();
}

// Types 1 and 4 share one package and types 2 and 3 the other. The paths are relative to the
// program folder.
TEST(UpdaterPackages, TheUnitTypeChoosesThePackageBesideTheProgram) {
  EXPECT_EQ(cUpdaterBackend::PackagedFirmwareFor(1), QStringLiteral("PackagedFirmware/Firmware.tar.xz"));
  EXPECT_EQ(cUpdaterBackend::PackagedFirmwareFor(2), QStringLiteral("PackagedFirmware32/Firmware.tar.xz"));
  EXPECT_EQ(cUpdaterBackend::PackagedFirmwareFor(3), QStringLiteral("PackagedFirmware32/Firmware.tar.xz"));
  EXPECT_EQ(cUpdaterBackend::PackagedFirmwareFor(4), QStringLiteral("PackagedFirmware/Firmware.tar.xz"));
  // The temporary backend lives until the end of this statement, so it is gone before the folder
  // is changed below.
  EXPECT_TRUE(NewBackend()->hasPackagedFirmware());
  cFileLocations::SetApplicationDirectory(QDir::tempPath());
  EXPECT_FALSE(NewBackend(false)->hasPackagedFirmware());
  // The folder setting outlasts this test, so it is put back for the ones that follow.
  UseProgramFolder();
}


// --- The dialogs

// The unit page of a PC session, with lookups of visible items (popups included).
class cUpdatePageView {
 public:
  explicit cUpdatePageView(cStrovel* strovel) {
    // The page's colours must exist before its QML is loaded. The object is created once and
    // shared by later views, so this class doesn't delete it.
    if (!gThemeColours) gThemeColours = new cThemeColours();
    // Has to come before setSource, so that the page finds the shell when its bindings are first
    // evaluated.
    nTestQml::ShowShell(mView.engine(), strovel);
    mView.setResizeMode(QQuickView::SizeRootObjectToView);
    mView.resize(1280, 900);
    mView.setSource(QUrl::fromLocalFile(QString::fromUtf8(ZMX_QML_FOLDER) + QStringLiteral("/Pages/Unit/UnitForm.qml")));
    mView.show();
  }
  // To be asserted before the other methods are used: after a failed load there is no root object,
  // and Popup() goes through it.
  bool Ready() const { return mView.status() == QQuickView::Ready; }
  QString Errors() const { return mView.errors().value(0).toString(); }
  // The first visible item the test accepts, searched from the window's top item.
  QQuickItem* Find(const std::function<bool(QQuickItem*)>& wanted, int timeoutMs = 10000) {
    QQuickItem* found = nullptr;
    WaitFor([&] {
      QQuickItem* root = mView.contentItem();
      while (root->parentItem()) root = root->parentItem();
      // Searches depth first, with a parent tested before its children. An invisible item ends the
      // search of its whole branch, while a matching item of zero width is passed over but its
      // children are still searched. A named std::function is used because a lambda can't call
      // itself.
      std::function<QQuickItem*(QQuickItem*)> search = [&](QQuickItem* from) -> QQuickItem* {
        if (!from->isVisible()) return nullptr;
        if (wanted(from) && from->width() > 0) return from;
        for (QQuickItem* child : from->childItems())
          if (QQuickItem* hit = search(child)) return hit;
        return nullptr;
      };
      return (found = search(root)) != nullptr;
    }, timeoutMs);
    // Each round overwrites the result, so a search that times out returns null.
    return found;
  }
  QQuickItem* Item(const QString& name, int timeoutMs = 10000) {
    return Find([&](QQuickItem* item) { return item->objectName() == name; }, timeoutMs);
  }
  bool Click(QQuickItem* item) {
    // Lets a failed lookup pass straight in from Click(name) and show up as a failed assertion in
    // the test.
    if (!item) return false;
    QTest::mouseClick(&mView, Qt::LeftButton, Qt::NoModifier, Centre(item));
    return true;
  }
  bool Click(const QString& name) { return Click(Item(name)); }
  bool Type(const QString& name, const QString& text) {
    QQuickItem* field = Item(name);
    // Keys go to the item that has the focus, so typing waits until the click has given it to this
    // field.
    if (!Click(field) || !WaitFor([&] { return field->hasActiveFocus(); }, 5000)) return false;
    // The typed text replaces the old one. Without this the full address in the dialog test would
    // be appended to the "127.0.0." typed before it.
    QMetaObject::invokeMethod(field, "selectAll");
    for (const QChar c : text) QTest::keyClick(&mView, c.toLatin1());
    return true;
  }
  QString Text(const QString& name) {
    QQuickItem* item = Item(name, 2000);
    // The placeholder keeps an item that can't be found apart from one whose text is empty.
    return item ? item->property("text").toString() : QStringLiteral("<none>");
  }
  // A QML popup is an object but not an item, so Find() can't return it and it is looked up by
  // object name instead.
  QObject* Popup(const QString& name) { return mView.rootObject()->findChild<QObject*>(name); }
  bool Opened(const QString& name) {
    // The property turns true once the opening transition has ended, so tests that have just
    // opened a popup wait for it.
    QObject* popup = Popup(name);
    return popup && popup->property("opened").toBool();
  }
  void Shot(const QString& file) {
    const QImage image = mView.grabWindow();
    EXPECT_FALSE(image.isNull());
    image.save(QString::fromUtf8(ZMX_SHOT_FOLDER) + QStringLiteral("/") + file);
  }

 private:
  // The middle of an item once it has stopped moving (popups open with a transition).
  static QPoint Centre(QQuickItem* item) {
    // A point no item can have, so the first reading never counts as steady. That reading sets the
    // count to 0 and the next three equal ones bring it to 3, which makes four equal readings in a
    // row. If the item is still moving after 5 seconds, the last point is used.
    QPointF point(-1e9, -1e9);
    int steady = 0;
    WaitFor([&] {
      const QPointF now = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
      steady = now == point ? steady + 1 : 0;
      point = now;
      return steady >= 3;
    }, 5000);
    return point.toPoint();
  }
  QQuickView mView;
};

// With no unit on the network the list says so and is disabled; Update waits for a valid
// address, and an address nobody answers leaves the selection open with no upload.
TEST(UpdaterDialogs, WithoutUnitsOnlyAValidAddressEnablesUpdate) {
  UseProgramFolder();
  // Units of other programs on this host answer the finder's requests: it stops for the
  // test, and the found lists empty.
  struct sFinderPause {
    // Done by constructor and destructor because a failed ASSERT leaves the test early, and the
    // finder must be started again then too. The object is declared before the session, so the
    // finder resumes after the session has closed.
    sFinderPause() { gMultiUnitFinder->StopFindingUnits(QStringLiteral("Vosker Find")); }
    ~sFinderPause() { gMultiUnitFinder->StartFindingUnits(QStringLiteral("Vosker Find"), true); }
  } pause;
  nConnectedPC::cPCSession pc;
  ASSERT_TRUE(WaitFor([&] { return pc.Shell()->unitList()->found()->availableUnitsForConnection()->count() == 0; }));
  cUpdatePageView page(pc.Shell());
  ASSERT_TRUE(page.Ready()) << page.Errors().toStdString();
  ASSERT_TRUE(page.Click(QStringLiteral("firmwareUpdaterButton")));
  QQuickItem* list = page.Item(QStringLiteral("updateUnitList"));
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->property("displayText").toString(), QStringLiteral("No Units Detected"));
  EXPECT_FALSE(list->isEnabled());
  QQuickItem* start = page.Item(QStringLiteral("updateStartButton"));
  ASSERT_NE(start, nullptr);
  EXPECT_FALSE(start->isEnabled());

  ASSERT_TRUE(page.Click(QStringLiteral("updateAddressChoice")));
  // An address without its fourth part must leave Update disabled.
  ASSERT_TRUE(page.Type(QStringLiteral("updateAddressField"), QStringLiteral("127.0.0.")));
  EXPECT_FALSE(start->isEnabled());
  const QString nobody = nTestAddresses::Host(199);
  ASSERT_TRUE(page.Type(QStringLiteral("updateAddressField"), nobody));
  EXPECT_TRUE(WaitFor([&] { return start->isEnabled(); }));
  page.Shot(QStringLiteral("update_selection.png"));
  ASSERT_TRUE(page.Click(start));
  ASSERT_TRUE(pc.WaitDialog());
  EXPECT_EQ(pc.Dialogs().last(), QStringLiteral("Unable to contact unit"));
  EXPECT_TRUE(page.Opened(QStringLiteral("updateSelectionPopup")));
  EXPECT_FALSE(page.Opened(QStringLiteral("updatePopup")));
  // The name stays empty because the attempt ended at the address check, before any upload began.
  EXPECT_EQ(pc.Shell()->updaterBackend()->unitName(), QString());
}

// --- Whole updates over TCP

class UpdaterOverTcp : public ::testing::Test {
 protected:
  void SetUp() override { UseProgramFolder(); }
  // The update's end, success or failure.
  static bool WaitOutcome(cUpdaterBackend* backend, int timeoutMs = 300000) {
    // Returns true for either end, so the caller still has to check which one it was.
    return WaitFor([&] { return backend->updateSuccessful() || backend->updateFailed(); }, timeoutMs);
  }
};

// A 32-channel unit: a wrong password is refused; the right one brings the versions, the
// unit installs and restarts, and the updater finds it again and reports success. A client
// of the uploader hears the refusal and the announcement.
TEST_F(UpdaterOverTcp, BrindelUnitRefusesAWrongPasswordThenUpdatesAndRestarts) {
  nConnectedPC::cSimulatedUnit unit(nConnectedPC::ZMX_32, nTestAddresses::UniqueName(QStringLiteral("Upd32")), 41);
  ASSERT_TRUE(unit.WaitBooted()) << unit.Output().constData();
  nConnectedPC::cPCSession pc;
  ASSERT_TRUE(pc.WaitListed(unit.Name()));
  cUpdaterBackend* backend = pc.Shell()->updaterBackend();
  ASSERT_NE(backend, nullptr);
  backend->SetTickPeriodForTest(TEST_TICK_MS);

  std::unique_ptr<cRecordingObject> client;
  {
    cSyscallLocker lock;
    client.reset(new cRecordingObject("Uploader Client"));
  }
  const QByteArray uploader = (unit.Name() + QStringLiteral("/Update Uploader")).toLatin1();
  QueueParameterLink(uploader.constData(), 4099, "Uploader Client", 4099, false);
  QueueParameterLink(uploader.constData(), 4100, "Uploader Client", 4100, false);
  // The links must stand before the upload starts, otherwise the client could miss the unit's
  // first reply.
  ASSERT_TRUE(nConnectedPC::LinksDone());

  backend->uploadPackagedFirmware(unit.Name(), QStringLiteral("wrong"));
  ASSERT_TRUE(WaitOutcome(backend, 120000));
  EXPECT_TRUE(backend->updateFailed());
  EXPECT_FALSE(backend->readyToUpdate());
  EXPECT_EQ(backend->updateStatus(), QStringLiteral("Unable to update (Incorrect Admin password)"));
  // The client gets its copy of the refusal over its own link, so the backend's failure doesn't
  // prove that it has arrived. The round trip to the unit gives it time to.
  ASSERT_TRUE(nConnectedPC::RoundTrip(unit.Name()));
  ASSERT_FALSE(client->Received(4100).empty());
  EXPECT_EQ(client->Received(4100).front().Text(), "Incorrect Admin password");

  // Attached after the refused attempt, so the messages counted below belong to the second upload
  // alone.
  cListener listener(backend);
  backend->uploadPackagedFirmware(unit.Name(), QString::fromLatin1(nConnectedPC::ADMIN_PASSWORD));
  // The first attempt left updateFailed set, so this wait relies on the new upload clearing it at
  // once. Otherwise it would end immediately and the next assertion would fail.
  ASSERT_TRUE(WaitFor([&] { return backend->readyToUpdate() || backend->updateFailed(); }, 120000))
      << backend->updateStatus().toStdString();
  ASSERT_TRUE(backend->readyToUpdate()) << backend->updateStatus().toStdString();
  EXPECT_EQ(backend->unitTypeString(), QStringLiteral("ZMX-32"));
  EXPECT_EQ(backend->currentUnitFirmwareVersion(), QString::fromLatin1(THIS_VERSION));
  EXPECT_EQ(backend->uploadedUnitFirmwareVersion(), QString::fromLatin1(THIS_VERSION));
  EXPECT_EQ(backend->uploadedM4FirmwareVersion(), QString());
  EXPECT_FALSE(backend->isDowngrade());
  EXPECT_TRUE(backend->canRestoreSettings());
  EXPECT_EQ(backend->updateStatus(), QStringLiteral("Press OK to proceed with update"));
  // The unit took the pieces, so the authorisation went first, and only once.
  const std::vector<sRecordedMessage> sent = listener.Flush();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].mMethod, 4101u);
  EXPECT_EQ(sent[0].mPayload.size(), 4u);
  ASSERT_TRUE(nConnectedPC::RoundTrip(unit.Name()));
  // One announcement in total also shows that the refused attempt brought none.
  ASSERT_EQ(client->Received(4099).size(), 1u);
  EXPECT_TRUE(WaitFor([&] {
    return unit.EventLogCount("Firmware upload complete - Waiting for confirmation to continue with update") == 1;
  }));

  backend->confirmUpdate(false);
  // The simulated unit just prints its reboot, and the test has to restart the process itself. The
  // event log is checked before that, and the updater then has to find the restarted unit without
  // further help.
  ASSERT_TRUE(unit.Process().WaitForOutput("[SIMULATED] reboot")) << unit.Output().constData();
  EXPECT_TRUE(WaitFor([&] { return unit.EventLogCount("Update complete, rebooting...") == 1; }));
  ASSERT_TRUE(unit.Process().Restart());
  ASSERT_TRUE(unit.WaitBooted()) << unit.Output().constData();
  ASSERT_TRUE(WaitOutcome(backend)) << backend->updateStatus().toStdString();
  EXPECT_TRUE(backend->updateSuccessful()) << backend->updateStatus().toStdString();
  EXPECT_EQ(backend->currentUnitFirmwareVersion(), QString::fromLatin1(THIS_VERSION));
}

// A 64-channel unit takes the package and flags it for its next start; it does not
// restart by itself, and the updater says so with the unit's result code.
TEST_F(UpdaterOverTcp, VoskerUnitFlagsTheUpdateAndReportsNoReboot) {
  nConnectedPC::cSimulatedUnit unit(nConnectedPC::ZMX_64, nTestAddresses::UniqueName(QStringLiteral("Upd64")), 42);
  ASSERT_TRUE(unit.WaitBooted()) << unit.Output().constData();
  nConnectedPC::cPCSession pc;
  ASSERT_TRUE(pc.WaitListed(unit.Name()));
  cUpdaterBackend* backend = pc.Shell()->updaterBackend();
  backend->SetTickPeriodForTest(TEST_TICK_MS);

  backend->uploadPackagedFirmware(unit.Name(), QString::fromLatin1(nConnectedPC::ADMIN_PASSWORD));
  ASSERT_TRUE(WaitFor([&] { return backend->readyToUpdate() || backend->updateFailed(); }, 120000))
      << backend->updateStatus().toStdString();
  ASSERT_TRUE(backend->readyToUpdate()) << backend->updateStatus().toStdString();
  // Type 1 is the one for which PackagedFirmwareFor gives the PackagedFirmware folder rather than
  // PackagedFirmware32.
  EXPECT_EQ(backend->unitBeingUpdatedType(), 1);
  EXPECT_EQ(backend->unitTypeString(), QStringLiteral("ZMX-64"));
  EXPECT_EQ(backend->uploadedUnitFirmwareVersion(), QString::fromLatin1(THIS_VERSION));
  EXPECT_EQ(backend->uploadedM4FirmwareVersion(), QStringLiteral("Version 1.3"));
  EXPECT_EQ(backend->currentM4FirmwareVersion(), QStringLiteral("Version 1.3"));
  EXPECT_FALSE(backend->unitBeingUpdatedIsDevMode());

  backend->confirmUpdate(false);
  EXPECT_TRUE(WaitFor([&] { return unit.EventLogCount("Firmware update confirmed, starting update...") == 1; }));
  // The process is not restarted here. The unit answers with result code 0, and the update still
  // counts as failed because the missing reboot outweighs the code.
  ASSERT_TRUE(WaitOutcome(backend)) << backend->updateStatus().toStdString();
  EXPECT_TRUE(backend->updateFailed());
  EXPECT_EQ(backend->updateStatus(), QStringLiteral("Unit did not reboot - manual reboot required (0)"));
  EXPECT_EQ(backend->currentUnitFirmwareVersion(), QString::fromLatin1(THIS_VERSION));
}

// The whole update through the dialogs against a simulated 32-channel unit.
TEST_F(UpdaterOverTcp, DialogsFollowAnUpdateToCompleted) {
  nConnectedPC::cSimulatedUnit unit(nConnectedPC::ZMX_32, nTestAddresses::UniqueName(QStringLiteral("Gui32")), 43);
  ASSERT_TRUE(unit.WaitBooted()) << unit.Output().constData();
  nConnectedPC::cPCSession pc;
  ASSERT_TRUE(pc.WaitListed(unit.Name()));
  cUpdaterBackend* backend = pc.Shell()->updaterBackend();
  backend->SetTickPeriodForTest(TEST_TICK_MS);
  cUpdatePageView page(pc.Shell());
  ASSERT_TRUE(page.Ready()) << page.Errors().toStdString();

  ASSERT_TRUE(page.Click(QStringLiteral("firmwareUpdaterButton")));
  QQuickItem* list = page.Item(QStringLiteral("updateUnitList"));
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->property("displayText").toString(), QStringLiteral("Please Select Unit..."));
  // The unit's row of the list (other programs' units may be listed too).
  const QString shown = unit.Name() + QStringLiteral(" (ZMX-32  ") + QString::fromLatin1(THIS_VERSION) + ")";
  const int index = list->property("model").toStringList().indexOf(shown);
  // A row that isn't found gives -1, and row 0 isn't accepted as a unit either. The failure
  // message prints the whole list.
  ASSERT_GT(index, 0) << list->property("model").toStringList().join('|').toStdString();
  // Set as a property instead of by clicking a row; the displayed text checked next shows that the
  // list has followed.
  list->setProperty("currentIndex", index);
  EXPECT_TRUE(WaitFor([&] { return list->property("displayText").toString() == shown; }));
  ASSERT_TRUE(page.Type(QStringLiteral("updatePasswordField"), QString::fromLatin1(nConnectedPC::ADMIN_PASSWORD)));
  QQuickItem* start = page.Item(QStringLiteral("updateStartButton"));
  ASSERT_TRUE(WaitFor([&] { return start && start->isEnabled(); }));
  ASSERT_TRUE(page.Click(start));

  ASSERT_TRUE(WaitFor([&] { return page.Opened(QStringLiteral("updatePopup")); }));
  QQuickItem* ok = page.Item(QStringLiteral("updateOkButton"));
  ASSERT_NE(ok, nullptr);
  // Also ends on a failed upload, so the assertion below reports its status at once and not after
  // two minutes.
  ASSERT_TRUE(WaitFor([&] { return ok->isEnabled() || backend->updateFailed(); }, 120000));
  ASSERT_TRUE(ok->isEnabled()) << backend->updateStatus().toStdString();
  EXPECT_EQ(page.Text(QStringLiteral("updateNewVersion")), QStringLiteral("New Unit Firmware: ") + THIS_VERSION);
  EXPECT_TRUE(page.Item(QStringLiteral("updateRestoreCheck"))->property("checked").toBool());
  page.Shot(QStringLiteral("update_confirm.png"));
  ASSERT_TRUE(page.Click(ok));

  ASSERT_TRUE(WaitFor([&] { return page.Opened(QStringLiteral("updateProgressPopup")); }));
  // Read before the unit is restarted, since the heading changes once the outcome is known.
  EXPECT_EQ(page.Text(QStringLiteral("updateProgressHeading")),
            QStringLiteral("Update being applied - please wait (may take up to 3 minutes)"));
  page.Shot(QStringLiteral("update_progress.png"));
  ASSERT_TRUE(unit.Process().WaitForOutput("[SIMULATED] reboot")) << unit.Output().constData();
  ASSERT_TRUE(unit.Process().Restart());
  ASSERT_TRUE(unit.WaitBooted()) << unit.Output().constData();
  ASSERT_TRUE(WaitOutcome(backend)) << backend->updateStatus().toStdString();
  // The backend reaches its outcome first and the dialog follows it, so the heading is waited for
  // separately.
  EXPECT_TRUE(WaitFor([&] { return page.Text(QStringLiteral("updateProgressHeading")) == QStringLiteral("Update Completed"); }))
      << page.Text(QStringLiteral("updateProgressHeading")).toStdString();
  EXPECT_EQ(page.Text(QStringLiteral("updateResultVersion")), QStringLiteral("Current Unit Firmware: ") + THIS_VERSION);
  page.Shot(QStringLiteral("update_completed.png"));
  ASSERT_TRUE(page.Click(QStringLiteral("updateCloseButton")));
  EXPECT_TRUE(WaitFor([&] { return !page.Opened(QStringLiteral("updateProgressPopup")); }));
}

// Nobody of that name answers: the upload ends at the search. An address nobody answers
// is reported by dialog.
TEST_F(UpdaterOverTcp, AUnitNeverFoundAndAnAddressNobodyAnswers) {
  nConnectedPC::cPCSession pc;
  cUpdaterBackend* backend = pc.Shell()->updaterBackend();
  QSignalSpy failed(backend, &cUpdaterBackend::updateFailedChanged);
  backend->uploadPackagedFirmware(nTestAddresses::UniqueName(QStringLiteral("Nobody")), QStringLiteral("pw"));
  // Expected right after the call, before any waiting, so the status has to be set within
  // uploadPackagedFirmware itself.
  EXPECT_EQ(backend->updateStatus(), QStringLiteral("Connecting to Unit..."));
  ASSERT_TRUE(WaitFor([&] { return backend->updateFailed(); }, 120000));
  EXPECT_EQ(backend->updateStatus(), QStringLiteral("Unable to update (Could not connect to unit)"));
  EXPECT_TRUE(backend->finishedUpload());
  // The count of seconds without progress must be back at zero once the upload has ended.
  EXPECT_EQ(backend->uploadNoProgressSeconds(), 0);

  // The call returns false straight away, while the dialog may come later and is waited for.
  EXPECT_FALSE(backend->checkDottedAddress(nTestAddresses::Host(199)));
  ASSERT_TRUE(pc.WaitDialog());
  EXPECT_EQ(pc.Dialogs().last(), QStringLiteral("Unable to contact unit"));
}

}  // namespace
