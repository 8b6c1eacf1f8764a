// Stores and recalls of the library manager against unit objects on the test's own
// router: what is asked, what is written, what is sent back and to whom, and the refusals.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <map>
#include <memory>

#include "FileLocations.h"
#include "LibraryEntryType.h"
#include "LibraryFolders.h"
#include "LibraryManager.h"
#include "Support/TestRouter.h"
#include "TraceCapture.h"
#include "ZoneChannelBackend.h"

using namespace nLibraryEntryType;

namespace {

// A unit object with a current store: it answers a get with its status (or a refusal, or
// not at all) and logs every set it takes.
class cStoreObject : public cNetObject {
 public:
  // ANSWER replies M_REPLY_OK with the status, REFUSE replies M_REPLY_FAIL, and SILENT sends
  // nothing, which leaves the manager waiting and busy.
  enum eAnswer { ANSWER, REFUSE, SILENT };
  cStoreObject(const char* name, const QByteArray& status, std::vector<std::string>* log, eAnswer answer = ANSWER)
      : cNetObject(name, 0), mLabel(name), mStatus(status), mLog(log), mAnswer(answer) {}
  // The object unregisters in its own destructor, under the lock, so that no message can be routed
  // to it once its members are being destroyed.
  ~cStoreObject() override {
    cSyscallLocker lock;
    Unregister();
  }
  // A get is counted before the kind of answer is chosen, so mGets shows that even a silent object
  // was asked. Messages other than these two go on to the base class.
  void EntrypointMessage(cVIDurMessage& message) override {
    if (message.mMethod == M_ALL_GET_CURRENT_STORE) {
      ++mGets;
      if (mAnswer == ANSWER)
        Reply(message, M_REPLY_OK, reinterpret_cast<const UBYTE*>(mStatus.constData()), VX_NET_DATA_SCALE(mStatus.size()));
      else if (mAnswer == REFUSE)
        Reply(message, M_REPLY_FAIL);
      return;
    }
    if (message.mMethod == M_ALL_SET_CURRENT_STORE) {
      // The set is copied with its explicit length, so a zero byte inside the data would not cut
      // it short. A set of "gate" is logged as "Gate Input Channel 03 <- gate".
      const QByteArray set(reinterpret_cast<const char*>(message.GetDataBuffer()), int(message.GetLength()));
      mLog->push_back(mLabel + " <- " + set.toStdString());
      return;
    }
    cNetObject::EntrypointMessage(message);
  }
  const std::string mLabel;
  QByteArray mStatus;
  // Not owned: it points to the fixture's one log. Since every object writes there, the log also
  // shows the order of sets between objects, which a log per object could not.
  std::vector<std::string>* mLog;
  eAnswer mAnswer;
  int mGets = 0;
};

// A file that cannot be opened gives the same empty array as an empty file, so tests that expect
// no file ask QFile::exists instead.
QByteArray FileBytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString UserFile(int type, const QString& name) {
  return QDir(cFileLocations::UserLibraryPath()).filePath(FolderForEntryType(type) + QLatin1Char('/') + name + ".lbf");
}

// Indexes count from zero while object names count from one: Input(0) is "Input Channel 01". The
// number of ways stays 0 for an input.
nLibraryKinds::sChannel Input(int index, bool stereo = false) { return {nullptr, true, index, 0, stereo}; }
// The second argument is the number of ways, not a chosen way: Zone(4, 2) is "XOver Zone 05" with
// ways "01 - 02" and "02 - 02".
nLibraryKinds::sChannel Zone(int index, int ways, bool stereo = false) { return {nullptr, false, index, ways, stereo}; }

class LibraryActions : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(mApplication.isValid());
    cFileLocations::SetApplicationDirectory(mApplication.path());
    // Entries left by an earlier run must be gone before the manager is built, or they would
    // appear in its lists.
    QDir(cFileLocations::UserLibraryPath()).removeRecursively();
    cSyscallLocker lock;
    mManager.reset(new cLibraryManager(nullptr));
  }
  void TearDown() override {
    // Objects and manager are destroyed here while the router and the log, both members of the
    // fixture, still exist.
    mObjects.clear();
    mManager.reset();
    QDir(cFileLocations::UserLibraryPath()).removeRecursively();
    cFileLocations::SetApplicationDirectory(QString());
  }
  // The name has to match the manager's spelling exactly, comma included ("Delay, Input Channel
  // 01" but "Gate Input Channel 01"), otherwise the object counts as missing. The returned pointer
  // belongs to mObjects and is valid until TearDown.
  cStoreObject* Add(const char* name, const QByteArray& status,
                    cStoreObject::eAnswer answer = cStoreObject::ANSWER) {
    cSyscallLocker lock;
    mObjects.emplace_back(new cStoreObject(name, status, &mLog, answer));
    return mObjects.back().get();
  }
  // Delivers the router's messages until the manager's action has ended.
  bool RunAction() {
    // The limit of 1000 rounds turns an action that never ends into a false result instead of a
    // hanging test.
    for (int k = 0; k < 1000 && mManager->busy(); ++k) Drain();
    return !mManager->busy();
  }

  QTemporaryDir mApplication;
  // Declared before the log, the objects and the manager, so it is built first and destroyed last.
  cTestRouter mRouter;
  std::vector<std::string> mLog;
  std::vector<std::unique_ptr<cStoreObject>> mObjects;
  tOwned<cLibraryManager> mManager;
};

}  // namespace

TEST_F(LibraryActions, StoreWritesEachAnswerAndRecallSendsItToTheChannelThenItsPartner) {
  Add("Delay, Input Channel 01", "dly");
  Add("Gate Input Channel 01", "gate");
  Add("SCF Gate, Input Channel 01", "x", cStoreObject::REFUSE);
  // "Compressor Input Channel 01" is missing: its item stays empty and the store goes on.
  Add("Parametric EQ, Input Channel 01", "peq");
  // All ten targets of channels 3 and 4 exist, so the SCF gates and compressors missing from the
  // log below can only be due to their empty items. The status is never read, because a recall
  // only sends sets.
  for (const char* name : {"Delay, Input Channel 03", "Gate Input Channel 03", "SCF Gate, Input Channel 03",
                           "Compressor Input Channel 03", "Parametric EQ, Input Channel 03", "Delay, Input Channel 04",
                           "Gate Input Channel 04", "SCF Gate, Input Channel 04", "Compressor Input Channel 04",
                           "Parametric EQ, Input Channel 04"})
    Add(name, "unused");

  QSignalSpy busy(mManager.get(), &cLibraryManager::busyChanged);
  QSignalSpy listed(mManager.get(), &cLibraryManager::userLibraryEntriesChanged);
  mManager->StartStore(Input(0), -1, true, LIBRARY_ENTRY_INPUT, QStringLiteral("Lead"));
  EXPECT_TRUE(mManager->busy());
  {
    // A recall while the store waits is refused with the still-ongoing text.
    EXPECT_EQ(mManager->RecallLibraryEntry(Input(0), -1, true, LIBRARY_ENTRY_INPUT, QStringLiteral("Lead"), true),
              QString::fromLatin1(cLibraryManager::ONGOING_TEXT));
    // StartStore returns nothing, so its refusal is looked for in the trace, whereas the recall
    // above returns the same text. The different type and name let the check for the missing file
    // below tell this store from the running one.
    cTraceCapture trace;
    mManager->StartStore(Input(0), -1, true, LIBRARY_ENTRY_GATE, QStringLiteral("Other"));
    EXPECT_EQ(trace.Count(cLibraryManager::ONGOING_TEXT), 1);
  }
  ASSERT_TRUE(RunAction());
  // One change at the start and one at the end; the refused recall and store in between add none.
  EXPECT_EQ(busy.count(), 2);
  EXPECT_FALSE(QFile::exists(UserFile(LIBRARY_ENTRY_GATE, QStringLiteral("Other"))));

  // 3 + 5 x 3 header bytes, the refused and the missing object with length 00 00.
  const QByteArray expected = QByteArray("\x00\x01\x05", 3) + QByteArray("\x00\x00\x03", 3) + "dly" +
                              QByteArray("\x01\x00\x04", 3) + "gate" + QByteArray("\x02\x00\x00", 3) +
                              QByteArray("\x03\x00\x00", 3) + QByteArray("\x06\x00\x03", 3) + "peq";
  // Each item is its kind, a length of two bytes with the high byte first, then the data: 06 00 03
  // is followed by "peq". That makes 18 header bytes and 10 data bytes, 28 in all. Header and data
  // are separate literals because the "d" of "dly" would otherwise be read as part of the hex
  // escape before it.
  EXPECT_EQ(FileBytes(UserFile(LIBRARY_ENTRY_INPUT, QStringLiteral("Lead"))), expected);

  // Listed only once the queued slot ran.
  EXPECT_EQ(listed.count(), 0);
  EXPECT_TRUE(mManager->userLibraryEntries().isEmpty());
  // Draining the router does not run the queued slot; wait() runs the event loop that delivers it.
  ASSERT_TRUE(listed.wait());
  ASSERT_EQ(mManager->userLibraryEntries().size(), 1);

  // Onto the stereo pair 3/4: every item with data to channel 3, then to 4; empty ones to nobody.
  EXPECT_EQ(mManager->RecallLibraryEntry(Input(2, true), -1, true, LIBRARY_ENTRY_INPUT, QStringLiteral("Lead"), true),
            QString());
  // An empty text means only that the recall has started. The sets still have to be delivered
  // before the log can be compared.
  EXPECT_TRUE(mManager->busy());
  ASSERT_TRUE(RunAction());
  // The order is item by item and not channel by channel: the partner gets an item before the next
  // item goes to the first channel.
  EXPECT_EQ(mLog, (std::vector<std::string>{"Delay, Input Channel 03 <- dly", "Delay, Input Channel 04 <- dly",
                                            "Gate Input Channel 03 <- gate", "Gate Input Channel 04 <- gate",
                                            "Parametric EQ, Input Channel 03 <- peq",
                                            "Parametric EQ, Input Channel 04 <- peq"}));
  EXPECT_EQ(busy.count(), 4);
}

TEST_F(LibraryActions, CrossoverEntryAppliesWayNToWayNAndSkipsMissingTargets) {
  // A two-way entry: levels, then the six kinds of way 1, then of way 2.
  std::vector<nLibraryFile::sItem> items{{11, "levels"}};
  // The kinds repeat for each way, so only an item's position tells its way. The data spells it
  // out for the log: kind 6 of way 2 carries "6w2". With the levels this makes 1 + 2 x 6 = 13
  // items.
  for (int way = 1; way <= 2; ++way)
    for (quint8 kind : {6, 0, 5, 7, 8, 12}) items.push_back({kind, QByteArray::number(kind) + "w" + QByteArray::number(way)});
  ASSERT_TRUE(nLibraryFolders::WriteEntry(cFileLocations::UserLibraryPath(), LIBRARY_ENTRY_XOVER_2WAY, "Sub", items));
  // Only four of the thirteen targets exist. The other nine items have no receiver and must not
  // stop those that follow.
  Add("XOver Levels 05", "");
  Add("Parametric EQ, XOver Zone 05 Way 01 - 02", "");
  Add("Parametric EQ, XOver Zone 05 Way 02 - 02", "");
  Add("Allpass EQ, XOver Zone 05 Way 02 - 02", "");

  // Way 0 is passed, yet objects of both ways are expected in the log: a crossover entry covers
  // all its ways, whichever is chosen.
  EXPECT_EQ(mManager->RecallLibraryEntry(Zone(4, 2), 0, true, LIBRARY_ENTRY_XOVER_2WAY, QStringLiteral("Sub"), true),
            QString());
  ASSERT_TRUE(RunAction());
  EXPECT_EQ(mLog, (std::vector<std::string>{"XOver Levels 05 <- levels",
                                            "Parametric EQ, XOver Zone 05 Way 01 - 02 <- 6w1",
                                            "Parametric EQ, XOver Zone 05 Way 02 - 02 <- 6w2",
                                            "Allpass EQ, XOver Zone 05 Way 02 - 02 <- 12w2"}));
}

TEST_F(LibraryActions, RecallRefusalsAndAFileWhoseFirstItemHasNoTarget) {
  // The first item (a gate) belongs to no object of a PEQ entry: nothing starts.
  ASSERT_TRUE(nLibraryFolders::WriteEntry(cFileLocations::UserLibraryPath(), LIBRARY_ENTRY_PEQ, "Odd",
                                          {{1, "gate"}, {6, "peq"}}));
  // The target of the second item does exist, so the empty log shows that the recall did not skip
  // the gate and carry on with the PEQ.
  Add("Parametric EQ, Input Channel 01", "");
  QSignalSpy busy(mManager.get(), &cLibraryManager::busyChanged);
  // The empty text says that the recall was not refused, although there is nothing to wait for:
  // busy neither turns on nor signals.
  EXPECT_EQ(mManager->RecallLibraryEntry(Input(0), -1, true, LIBRARY_ENTRY_PEQ, QStringLiteral("Odd"), true), QString());
  EXPECT_FALSE(mManager->busy());
  Drain();
  EXPECT_TRUE(mLog.empty());
  EXPECT_EQ(busy.count(), 0);

  const QString versionTwo = UserFile(LIBRARY_ENTRY_PEQ, QStringLiteral("Two"));
  QFile file(versionTwo);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // The second byte is the version, which the stores of these tests write as 1. No items follow,
  // so nothing but the version can cause the refusal.
  file.write(QByteArray("\x05\x02\x00", 3));
  file.close();
  struct sCase {
    nLibraryKinds::sChannel channel;
    int type;
    QString name;
    bool user;
    QString text;
  };
  // "Odd" was stored only as a user PEQ entry, so asking for it as a factory entry finds no file.
  // The three wrong types have no such file either but report the type, which shows that the type
  // is checked before the file is looked for.
  const sCase cases[] = {
      {Input(0), LIBRARY_ENTRY_PEQ, "Two", true, "Library file version is not supported"},
      {Input(0), LIBRARY_ENTRY_PEQ, "Odd", false, "Unable to locate file"},
      {Input(0), LIBRARY_ENTRY_PEQ, "../PEQ/Odd", true, "Unable to locate file"},
      {Input(0), LIBRARY_ENTRY_ANC, "Odd", true, "Unhandled eLibraryEntryType"},
      {Zone(0, 0), LIBRARY_ENTRY_GATE, "Odd", true, "Unhandled eLibraryEntryType"},
      {Input(0), NUMBER_OF_LIBRARY_ENTRY_TYPES, "Odd", true, "Unhandled eLibraryEntryType"},
  };
  for (const sCase& c : cases)
    EXPECT_EQ(mManager->RecallLibraryEntry(c.channel, -1, true, c.type, c.name, c.user), c.text) << c.type << " " << c.name.toStdString();
  EXPECT_EQ(mManager->recallLibraryEntry(nullptr, nullptr, -1, true, LIBRARY_ENTRY_PEQ, QStringLiteral("Odd"), true),
            QStringLiteral("Unhandled eLibraryEntryType"));
  EXPECT_FALSE(mManager->busy());
  EXPECT_TRUE(mLog.empty());
}

TEST_F(LibraryActions, StoreRefusalsAndAStoreWhoseConnectionEnds) {
  // Both objects of a gate entry exist, so a count of zero gets below means that the refusals came
  // before any request and not that nobody was there to ask.
  cStoreObject* gate = Add("Gate Input Channel 01", "g");
  Add("SCF Gate, Input Channel 01", "s");
  struct sCase {
    nLibraryKinds::sChannel channel;
    int type;
    QString name;
  };
  // Six bad names come first, then a type out of range and two types that the channel does not
  // have: a gate on a zone and a limiter on an input.
  const sCase cases[] = {
      {Input(0), LIBRARY_ENTRY_GATE, "a/b"},  {Input(0), LIBRARY_ENTRY_GATE, "a\\b"},
      {Input(0), LIBRARY_ENTRY_GATE, "a\tb"}, {Input(0), LIBRARY_ENTRY_GATE, "   "},
      {Input(0), LIBRARY_ENTRY_GATE, ""},     {Input(0), LIBRARY_ENTRY_GATE, "../Gate"},
      {Input(0), -1, "Fine"},                 {Zone(0, 0), LIBRARY_ENTRY_GATE, "Fine"},
      {Input(0), LIBRARY_ENTRY_LIMITER, "Fine"},
  };
  for (const sCase& c : cases) {
    cTraceCapture trace;
    mManager->StartStore(c.channel, -1, true, c.type, c.name);
    EXPECT_FALSE(mManager->busy()) << c.name.toStdString();
    EXPECT_EQ(trace.Lines().size(), 1u) << c.name.toStdString();
  }
  {
    cTraceCapture trace;
    mManager->storeLibraryEntry(nullptr, nullptr, -1, true, LIBRARY_ENTRY_GATE, QStringLiteral("Fine"));
    EXPECT_EQ(trace.Count("Unhandled eLibraryEntryType"), 1);
  }
  Drain();
  EXPECT_EQ(gate->mGets, 0);
  // SetUp removed the folder, so its absence shows that a refused store does not even create
  // directories.
  EXPECT_FALSE(QDir(cFileLocations::UserLibraryPath()).exists());

  // The gate answers nothing and its connection then ends: the store is given up.
  gate->mAnswer = cStoreObject::SILENT;
  mManager->StartStore(Input(0), -1, true, LIBRARY_ENTRY_GATE, QStringLiteral("Fine"));
  Drain();
  EXPECT_EQ(gate->mGets, 1);
  ASSERT_TRUE(mManager->busy());
  {
    // The inner block releases the lock before the next Drain. The objects live on the test's own
    // router, hence the local connection id.
    cTraceCapture trace;
    cSyscallLocker lock;
    mManager->ConnectionTerminated(LOCAL_CONNECTION_ID, true);
    EXPECT_TRUE(trace.Contains("abandoned"));
  }
  // Busy ends within the call itself, with no message delivered in between.
  EXPECT_FALSE(mManager->busy());
  Drain();
  // Router messages and Qt events are both run, so that a late completion would have had its
  // chance to write the file.
  QCoreApplication::processEvents();
  EXPECT_FALSE(QFile::exists(UserFile(LIBRARY_ENTRY_GATE, QStringLiteral("Fine"))));

  // The next store runs as usual.
  gate->mAnswer = cStoreObject::ANSWER;
  // The same name is used again, which shows that the abandoned store left nothing behind that
  // blocks it.
  mManager->StartStore(Input(0), -1, true, LIBRARY_ENTRY_GATE, QStringLiteral("Fine"));
  ASSERT_TRUE(RunAction());
  // Three header bytes and two items of 3 + 1 bytes make 11. The length is given because the
  // literal contains zero bytes.
  EXPECT_EQ(FileBytes(UserFile(LIBRARY_ENTRY_GATE, QStringLiteral("Fine"))),
            QByteArray("\x07\x01\x02\x01\x00\x01g\x02\x00\x01s", 11));
}

TEST_F(LibraryActions, ZoneBackendGivesItsIndexWaysAndPartner) {
  tOwned<cZoneChannelBackend> left;
  tOwned<cZoneChannelBackend> right;
  {
    cSyscallLocker lock;
    left.reset(new cZoneChannelBackend(nullptr, 2, nullptr));
    // Only the right side is handed its partner, so the left one has to be built first. Being
    // declared first, it is also destroyed last.
    right.reset(new cZoneChannelBackend(nullptr, 3, left.get()));
  }
  left->SetStereoStatus(true, 1, false, true);
  right->SetStereoStatus(true, 1, false, true);
  ASSERT_TRUE(left->isStereoLHS());
  ASSERT_TRUE(nLibraryFolders::WriteEntry(cFileLocations::UserLibraryPath(), LIBRARY_ENTRY_LIMITER, "Lim", {{8, "L"}}));
  Add("Limiter, XOver Zone 03 Way 01 - 01", "");
  Add("Limiter, XOver Zone 04 Way 01 - 01", "");
  // The recall is given only the left backend, so the object names must come from it: index 2
  // gives "Zone 03", way 0 gives "Way 01", and its partner with index 3 gives "Zone 04".
  EXPECT_EQ(mManager->recallLibraryEntry(nullptr, left.get(), 0, true, LIBRARY_ENTRY_LIMITER, QStringLiteral("Lim"), true),
            QString());
  ASSERT_TRUE(RunAction());
  EXPECT_EQ(mLog, (std::vector<std::string>{"Limiter, XOver Zone 03 Way 01 - 01 <- L",
                                            "Limiter, XOver Zone 04 Way 01 - 01 <- L"}));
}
