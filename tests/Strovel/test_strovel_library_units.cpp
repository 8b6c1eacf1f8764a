// Library entries against a simulated ZMX-32 over TCP: a store takes the unit objects'
// current stores byte for byte and a recall puts them back, onto the channel and a stereo
// pair, down to the EQ words in the simulated DSP; and the library window of the inputs
// page, driven by clicks and keys.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <memory>
#include <vector>

#include "DSP/FDSPDriver.h"
#include "DSP/FPGAInputProc.h"
#include "FileLocations.h"
#include "InputChannelBackend.h"
#include "InputsPage.h"
#include "LibraryEntryType.h"
#include "LibraryManager.h"
#include "ProcessingBlocks/ParametricEQBand.h"
#include "Support/ConnectedPC.h"
#include "ThemeColours.h"
#include "UnitMirror.h"
#include "Support/QmlModule.h"

using namespace nLibraryEntryType;
using nConnectedPC::WaitFor;

namespace {

// The comma expression drops the pointer that AddGlobalTestEnvironment returns and leaves 0, so a
// namespace-scope variable can do the registration while statics are initialised, before the tests
// run. gtest owns the environment and deletes it.
int RegisterNetwork = (::testing::AddGlobalTestEnvironment(new nConnectedPC::cPCNetwork()), 0);

// A VIDur client of the unit's objects: finds them by path, sets parameters and reads
// their current stores (method 11).
class cObjectClient : public cNetObject {
 public:
  cObjectClient() : cNetObject("Library Test Client", 0) {}
  // Unregister is called under the syscall lock, as the sends are. The lock is a local of the
  // destructor body, so it is released before the mutex and the reply members are destroyed.
  ~cObjectClient() override {
    cSyscallLocker lock;
    Unregister();
  }
  // Keeps just the latest reply and ignores messages that are not replies. The counter is raised
  // last, so that when Ask sees it move, the bytes, the result and the connection already belong
  // to the new reply.
  void EntrypointMessage(cVIDurMessage& message) override {
    if (message.mMethod != M_REPLY_OK && message.mMethod != M_REPLY_FAIL) return;
    QMutexLocker lock(&mMutex);
    // This QByteArray constructor makes a deep copy, so the reply stays readable after the message
    // is gone.
    mReply = QByteArray(reinterpret_cast<const char*>(message.GetDataBuffer()), int(message.GetLength()));
    mReplyOk = message.mMethod == M_REPLY_OK;
    mReplyConnection = message.mConnectionId;
    ++mReplies;
  }
  // Where a unit object is reached: connection and handle together. A default-constructed one
  // means not found, and callers test the handle against INVALID_HANDLE.
  struct sObject {
    UWORD connection = INVALID_CONNECTION_ID;
    VX_NET_DATA_SCALE handle = INVALID_HANDLE;
  };
  sObject Find(const QByteArray& path) {
    // One byte more than the path, which leaves room for a terminating zero.
    cVIDurMessage find(VX_NET_DATA_SCALE(path.size() + 1));
    find.SetDataBufferString(path.constData(), 0);
    find.mConnectionId = LOCAL_CONNECTION_ID;
    find.mDestination = 0;
    find.mMethod = M_REG_FIND_OBJECT;
    if (!Ask(find)) return {};
    QMutexLocker lock(&mMutex);
    if (!mReplyOk) return {};
    // The reply's length tells how wide the handle is: 4 or 5 bytes hold a 32-bit handle, 2 or 3
    // bytes a 16-bit one, high byte first; an extra last byte is not read. For example 00 00 01 02
    // gives 0x0102. With another length the object counts as not found.
    if (mReply.size() == 4 || mReply.size() == 5)
      return {mReplyConnection, VX_NET_DATA_SCALE(quint8(mReply[0])) << 24 | VX_NET_DATA_SCALE(quint8(mReply[1])) << 16 |
                                    VX_NET_DATA_SCALE(quint8(mReply[2])) << 8 | quint8(mReply[3])};
    if (mReply.size() == 2 || mReply.size() == 3)
      return {mReplyConnection, VX_NET_DATA_SCALE(quint8(mReply[0])) << 8 | quint8(mReply[1])};
    return {};
  }
  // Sends without waiting for an answer. Callers that need the effect follow it with a Status call
  // on the same object, or poll for the result.
  void Send(const sObject& object, VX_NET_DATA_SCALE method, const QByteArray& payload = QByteArray()) {
    cSyscallLocker lock;
    SendBytes(object.connection, object.handle, method, reinterpret_cast<const UBYTE*>(payload.constData()),
              VX_NET_DATA_SCALE(payload.size()));
  }
  // The object's current store; a set sent before it has been taken by then.
  QByteArray Status(const sObject& object) {
    cVIDurMessage get(0);
    get.mConnectionId = object.connection;
    get.mDestination = object.handle;
    get.mMethod = M_ALL_GET_CURRENT_STORE;
    // A timeout gives this text instead of an empty array, so it shows up readably in a failed
    // comparison.
    if (!Ask(get)) return QByteArray("no answer");
    QMutexLocker lock(&mMutex);
    return mReply;
  }
  // Words of the simulated DSP from address on, read through its "DSP Simulator" (method
  // 256); empty when the read fails.
  std::vector<ULONG> DSPWords(const sObject& simulator, UBYTE processor, UWORD address, UWORD count) {
    // Address and count go high byte first: address 0x0123 with 40 words becomes 01 23 00 28 after
    // the processor byte.
    const UBYTE request[5] = {processor, UBYTE(address >> 8), UBYTE(address), UBYTE(count >> 8), UBYTE(count)};
    cVIDurMessage read(5);
    for (VX_NET_DATA_SCALE k = 0; k < 5; ++k) read.SetDataBufferUBYTE(request[k], k);
    read.mConnectionId = simulator.connection;
    read.mDestination = simulator.handle;
    read.mMethod = 256;
    if (!Ask(read)) return {};
    QMutexLocker lock(&mMutex);
    std::vector<ULONG> words;
    // Five bytes are expected per word, so 40 words must come as 200 bytes. A failed or
    // differently sized reply yields an empty vector, which callers must tell apart from words
    // that merely differ.
    if (!mReplyOk || mReply.size() != 5 * count) return words;
    for (int at = 1; at < mReply.size(); at += 5)  // a written flag, then the word
      words.push_back(ULONG(quint8(mReply[at])) << 24 | ULONG(quint8(mReply[at + 1])) << 16 |
                      ULONG(quint8(mReply[at + 2])) << 8 | quint8(mReply[at + 3]));
    return words;
  }

 private:
  // Sends one request and waits until the reply counter moves. The counter is read before sending,
  // so a reply that arrives during the send is not missed. Replies are not matched to requests, so
  // one request at a time may be outstanding.
  bool Ask(cVIDurMessage& message) {
    const int before = mReplies.load();
    message.mSource = GetHandle();
    {
      // The lock has its own scope so that it is not held during the wait below.
      cSyscallLocker lock;
      SyscallSendMessage(message);
    }
    return WaitFor([&] { return mReplies.load() > before; });
  }
  // Guards the reply bytes, result and connection, which EntrypointMessage writes and the test
  // reads.
  QMutex mMutex;
  // Atomic because Ask polls it without taking the mutex.
  std::atomic<int> mReplies{0};
  QByteArray mReply;
  bool mReplyOk = false;
  UWORD mReplyConnection = INVALID_CONNECTION_ID;
};

// Two bytes, high byte first, as the payloads need them: 1234 is 0x04D2 and gives 04 D2. Bits
// above the low 16 are dropped.
QByteArray Word(int value) { return QByteArray(1, char(value >> 8)) + char(value); }
QByteArray Long(ULONG value) { return Word(int(value >> 16)) + Word(int(value & 0xFFFF)); }
// The inverse of Long. The quint8 casts matter where char is signed: a byte such as 0x80 would
// otherwise be sign-extended and set the higher bits. The caller makes sure that at + 3 is inside
// the array.
ULONG LongAt(const QByteArray& bytes, int at) {
  return ULONG(quint8(bytes[at])) << 24 | ULONG(quint8(bytes[at + 1])) << 16 | ULONG(quint8(bytes[at + 2])) << 8 |
         quint8(bytes[at + 3]);
}

// The DSP memory words an EQ status's bands give: per band its five words b0, b1, b2, c3,
// c4 as one biquad command leaves them (b2, b1, b0, c4, c3, low bits masked, the first
// marked).
std::vector<ULONG> MemoryWordsOfStatus(const QByteArray& status) {
  const int length = int(nParametricEQ::BAND_RECORD_LENGTH);
  std::vector<ULONG> words;
  // Records begin after one leading byte, and the bound keeps at least one byte after the last
  // record out of the loop. Eight records of length L therefore need a status of at least 8 * L +
  // 2 bytes.
  for (int record = 1; record + length <= status.size() - 1; record += length) {
    ULONG w[5];
    for (int k = 0; k < 5; ++k) w[k] = LongAt(status, record + 4 * k);
    // The low four bits are cleared in all five words and bit 0 is then set in the first. A b2 of
    // 0x12345678 becomes 0x12345671, while a b1 of 0x0000001F becomes 0x00000010.
    for (ULONG word : {(w[2] & ~0xFu) | 1u, w[1] & ~0xFu, w[0] & ~0xFu, w[4] & ~0xFu, w[3] & ~0xFu})
      words.push_back(word);
  }
  return words;
}

// Depth-first search through the visual tree, which returns the first item of that name or null.
// The starting item itself is tested too and must not be null.
QQuickItem* FindItem(QQuickItem* from, const QString& name) {
  if (from->objectName() == name) return from;
  for (QQuickItem* child : from->childItems())
    if (QQuickItem* found = FindItem(child, name)) return found;
  return nullptr;
}

// One simulated unit serves the whole suite, while each test gets its own PC session, client and
// temporary application folder. Library files therefore do not carry over between tests, but the
// unit's stores do, so a test sets or resets the objects it compares.
class LibraryUnitTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    sUnit = new nConnectedPC::cSimulatedUnit(nConnectedPC::ZMX_32,
                                             nTestAddresses::UniqueName(QStringLiteral("LB")), 7);
    // The result is kept and asserted in SetUp, so that a unit that did not boot fails the tests
    // there together with its output.
    sStarted = sUnit->WaitBooted();
  }
  static void TearDownTestSuite() {
    delete sUnit;
    sUnit = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(sStarted) << sUnit->Output().constData();
    ASSERT_TRUE(mApplication.isValid());
    // Set before the session is created, so that the session starts with this test's own folder
    // and an empty user library.
    cFileLocations::SetApplicationDirectory(mApplication.path());
    mPC.reset(new nConnectedPC::cPCSession());
    mUnit = mPC->Connect(sUnit->Address());
    ASSERT_NE(mUnit, nullptr) << mPC->Dialogs().join(QLatin1Char('|')).toStdString();
    mManager = mPC->Shell()->libraryManager();
    ASSERT_NE(mManager, nullptr);
    // Held while the client is constructed, as its destructor holds it for Unregister, and
    // released when SetUp returns.
    cSyscallLocker lock;
    mClient.reset(new cObjectClient());
  }
  void TearDown() override {
    // The client goes before the session, and both before the application directory is set back.
    // The temporary folder itself is removed later, with the fixture's members.
    mClient.reset();
    mPC.reset();
    cFileLocations::SetApplicationDirectory(QString());
  }
  // Builds the path as unit address, slash and object name, with channels counted from 1: channel
  // 3 with the gate format ends in "Gate Input Channel 03". The format must take exactly one int.
  // A missing object fails the test but is still returned, with an invalid handle.
  cObjectClient::sObject Object(const char* format, int channel) {
    const cObjectClient::sObject object =
        mClient->Find((sUnit->Address() + QLatin1Char('/') + QString::asprintf(format, channel)).toLatin1());
    EXPECT_NE(object.handle, INVALID_HANDLE) << format << " " << channel;
    return object;
  }
  // Counts channels from 0, unlike Object, so Input(0) and Object(..., 1) are the same input.
  cInputChannelBackend* Input(int channel) {
    return qobject_cast<cInputChannelBackend*>(mUnit->mirror()->inputs()->inputChannelBackend(channel));
  }
  // Also true at once when no action is running, so it proves completion only after an action has
  // started.
  bool ActionDone() { return WaitFor([&] { return !mManager->busy(); }); }

  static nConnectedPC::cSimulatedUnit* sUnit;
  static bool sStarted;
  QTemporaryDir mApplication;
  std::unique_ptr<nConnectedPC::cPCSession> mPC;
  cUnitManager* mUnit = nullptr;
  cLibraryManager* mManager = nullptr;
  std::unique_ptr<cObjectClient> mClient;
};
nConnectedPC::cSimulatedUnit* LibraryUnitTest::sUnit = nullptr;
bool LibraryUnitTest::sStarted = false;

// The order is shared with the arrays changed and kinds in the store test: index k means the same
// block in all three, and the EQ is index 4.
const char* const INPUT_OBJECTS[] = {"Delay, Input Channel %02d", "Gate Input Channel %02d",
                                     "SCF Gate, Input Channel %02d", "Compressor Input Channel %02d",
                                     "Parametric EQ, Input Channel %02d"};

}  // namespace

// The test goes from the changed objects to the library file, then resets the targets and recalls.
// The same five snapshots are the reference at both ends, first for the file's bytes and then for
// the stores read back.
TEST_F(LibraryUnitTest, StoreTakesTheObjectsStoresAndRecallPutsThemBackOnTheChannelAndAPair) {
  cInputChannelBackend* input1 = Input(0);
  ASSERT_NE(input1, nullptr);
  // Input 1's delay, gate and EQ changed by another client.
  const cObjectClient::sObject delay = Object("Delay, Input Channel %02d", 1);
  const cObjectClient::sObject gate = Object("Gate Input Channel %02d", 1);
  const cObjectClient::sObject peq = Object("Parametric EQ, Input Channel %02d", 1);
  const QByteArray defaults = mClient->Status(delay);
  mClient->Send(delay, 4096, Word(1234));
  mClient->Send(gate, 4097, Word(30000));
  // Band 5 of the EQ a +6 dB bell, as a band message with the words its settings give.
  nParametricEQ::sBand bell;
  bell.mType = nPEQ::PEQ_BELL;
  bell.mFrequency = 36706;
  // Gain is in steps of 1/256 dB, so +6 dB is 1536.
  bell.mGain = 6 * 256;
  bell.mQ = 512;
  // Index 4 is band 5 counted from 0, the same index that leads the band message below.
  nParametricEQ::ComputeBandWords({1.0, 1.0 / 96000.0, 96000.0, double(0x10000000), false}, 4, bell, false,
                                  bell.mWords);
  QByteArray band(1, '\x04');
  for (ULONG word : bell.mWords) band += Long(word);
  // After the index byte and the coefficient words of four bytes each, the message carries gain,
  // frequency and Q in two bytes each, then type and bypass in one byte each.
  band += Word(bell.mGain) + Word(bell.mFrequency) + Word(bell.mQ) + char(bell.mType) + char(bell.mBypass);
  mClient->Send(peq, 4096, band);
  mClient->Send(peq, 4098, QByteArray(1, '\x01'));
  QByteArray changed[5];
  // Taken after all the sends, so these snapshots hold the changed values.
  for (int k = 0; k < 5; ++k) changed[k] = mClient->Status(Object(INPUT_OBJECTS[k], 1));
  ASSERT_NE(changed[0], defaults) << "the delay did not change";
  const std::vector<ULONG> storedWords = MemoryWordsOfStatus(changed[4]);
  ASSERT_EQ(storedWords.size(), 8u * 5u);
  // The offset skips the leading byte and four whole records, and so lands on the first word of
  // the fifth band.
  ASSERT_EQ(LongAt(changed[4], 1 + 4 * int(nParametricEQ::BAND_RECORD_LENGTH)), bell.mWords[0]) << "band 5 took the bell";

  // The EQ words of input channel n (from 1) in the simulated DSP.
  const cObjectClient::sObject simulator =
      mClient->Find((sUnit->Address() + QStringLiteral("/DSP Simulator")).toLatin1());
  ASSERT_NE(simulator.handle, INVALID_HANDLE);
  // The coefficient base is asked for with the channel counted from 0, hence the minus one. Eight
  // bands of five words make 40 words per read.
  auto dspWords = [&](int channel) {
    return mClient->DSPWords(simulator, FDSP_INPUT_PROCESSOR, cFPGAInputProc::GetPEQCoeffBase(UBYTE(channel - 1)),
                             8 * 5);
  };
  EXPECT_TRUE(WaitFor([&] { return dspWords(1) == storedWords; })) << "the DSP has input 1's changed bands";

  QSignalSpy listed(mManager, &cLibraryManager::userLibraryEntriesChanged);
  mManager->storeLibraryEntry(input1, nullptr, -1, true, LIBRARY_ENTRY_INPUT, QStringLiteral("Lead"));
  // Checked straight after the call: the action is still running when it returns, and without this
  // the wait below could pass without a store having started.
  ASSERT_TRUE(mManager->busy());
  ASSERT_TRUE(ActionDone());
  // The entry list is waited for separately from the end of the action, since it need not be
  // refreshed at the same moment.
  ASSERT_TRUE(WaitFor([&] { return !mManager->userLibraryEntries().isEmpty(); }));
  QFile file(QDir(cFileLocations::UserLibraryPath()).filePath(QStringLiteral("Input/Lead.lbf")));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // The length is given because the literal starts with a zero byte, at which a plain C string
  // would end.
  QByteArray expected("\x00\x01\x05", 3);
  const quint8 kinds[5] = {0, 1, 2, 3, 6};
  // A block is its kind byte, a 16-bit length with the high byte first, and the store unchanged. A
  // store of 300 bytes is preceded by its kind and 01 2C.
  for (int k = 0; k < 5; ++k) expected += char(kinds[k]) + Word(changed[k].size()) + changed[k];
  EXPECT_EQ(file.readAll(), expected);

  // The blocks of input 1 and of inputs 3 and 4 back to their defaults.
  for (int channel : {1, 3, 4})
    for (const char* format : INPUT_OBJECTS) mClient->Send(Object(format, channel), M_ALL_COPY_DEFAULT_TO_CURRENT_STORE);
  // These two checks show that the reset took effect; otherwise the comparison after the recall
  // could pass on values that had never left the objects.
  EXPECT_NE(mClient->Status(delay), changed[0]);
  EXPECT_NE(mClient->Status(peq), changed[4]);
  for (int channel : {1, 3, 4})
    EXPECT_TRUE(WaitFor([&] {
      // A failed read gives an empty vector, which also differs from the stored words, so
      // emptiness is ruled out first.
      const std::vector<ULONG> words = dspWords(channel);
      return !words.empty() && words != storedWords;
    }))
        << "input " << channel << "'s EQ words are not the stored ones before the recall";

  EXPECT_EQ(mManager->recallLibraryEntry(input1, nullptr, -1, true, LIBRARY_ENTRY_INPUT, QStringLiteral("Lead"), true),
            QString());
  ASSERT_TRUE(ActionDone());
  // Onto the pair 3/4 as its left half.
  const nLibraryKinds::sChannel pair{mUnit->mirror(), true, 2, 0, true};
  EXPECT_EQ(mManager->RecallLibraryEntry(pair, -1, true, LIBRARY_ENTRY_INPUT, QStringLiteral("Lead"), true), QString());
  ASSERT_TRUE(ActionDone());
  for (int channel : {1, 3, 4})
    for (int k = 0; k < 5; ++k)
      EXPECT_EQ(mClient->Status(Object(INPUT_OBJECTS[k], channel)), changed[k]) << INPUT_OBJECTS[k] << " " << channel;
  // The recalled EQs' words reach the DSP: those of the stored bands.
  for (int channel : {1, 3, 4})
    EXPECT_TRUE(WaitFor([&] { return dspWords(channel) == storedWords; })) << "input " << channel << "'s EQ words";
}

// Works through the window from storing to importing, while the results are checked outside it
// too: in the unit's delay object, in the library files and in the session's dialogs.
TEST_F(LibraryUnitTest, LibraryWindowStoresRecallsExportsAndImports) {
  const cObjectClient::sObject delay1 = Object("Delay, Input Channel %02d", 1);
  const cObjectClient::sObject delay2 = Object("Delay, Input Channel %02d", 2);
  mClient->Send(delay1, 4096, Word(2222));
  const QByteArray stored = mClient->Status(delay1);
  // Input 2 must start with a different delay, or the recall would have nothing to show.
  mClient->Send(delay2, M_ALL_COPY_DEFAULT_TO_CURRENT_STORE);
  ASSERT_NE(mClient->Status(delay2), stored);

  // Declared before the view and so destroyed after it, which keeps the global colours alive as
  // long as the QML that may read them. The destructor also clears the global when an ASSERT
  // leaves the test early.
  struct sTheme {
    sTheme() { gThemeColours = new cThemeColours(); }
    ~sTheme() {
      delete gThemeColours;
      gThemeColours = nullptr;
    }
  } theme;
  QQuickView view;
  nTestQml::ShowShell(view.engine(), mPC->Shell());
  // Initial properties must be set before setSource, which loads the page and creates its root
  // object.
  view.setInitialProperties({{QStringLiteral("unit"), QVariant::fromValue<QObject*>(mUnit)},
                             {QStringLiteral("model"), QVariant::fromValue<QObject*>(mUnit->mirror()->inputs())}});
  view.setResizeMode(QQuickView::SizeRootObjectToView);
  view.resize(1400, 900);
  view.setSource(QUrl::fromLocalFile(QString::fromUtf8(ZMX_QML_FOLDER) + QStringLiteral("/Pages/Inputs/InputsForm.qml")));
  ASSERT_EQ(view.status(), QQuickView::Ready) << view.errors().value(0).toString().toStdString();
  view.show();
  // Looks the item up afresh on each call, because items appear while windows open and lists fill.
  auto item = [&](const QString& name) { return FindItem(view.contentItem(), name); };
  // Searched in the QObject tree rather than with FindItem, and used only through its properties
  // and invokable methods.
  auto window = [&]() -> QObject* { return view.rootObject()->findChild<QObject*>(QStringLiteral("libraryWindow")); };
  // A click in the middle of an item once it is there and enabled.
  auto click = [&](const QString& name) {
    QQuickItem* found = nullptr;
    EXPECT_TRUE(WaitFor([&] {
      view.update();  // a frame, so the layouts place what just appeared
      found = item(name);
      return found && found->isVisible() && found->isEnabled() && found->width() > 0;
    })) << name.toStdString();
    // EXPECT_TRUE does not leave the lambda after a timeout, so a missing item has to end here
    // before it is dereferenced.
    if (!found) return;
    // Wide strips scroll sideways: the list is scrolled until the item is in view.
    QPointF at = found->mapToScene(QPointF(found->width() / 2, found->height() / 2));
    if (at.x() > view.width() - 20)
      if (QQuickItem* strips = item(QStringLiteral("inputList"))) {
        // Moves the item to the middle of the view. With a width of 1400 and an item at x = 1700,
        // contentX grows by 1000 and the item lands at 700.
        strips->setProperty("contentX", strips->property("contentX").toReal() + at.x() - view.width() / 2);
        EXPECT_TRUE(WaitFor([&] {
          at = found->mapToScene(QPointF(found->width() / 2, found->height() / 2));
          return at.x() < view.width() - 20;
        }));
      }
    QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier,
                      found->mapToScene(QPointF(found->width() / 2, found->height() / 2)).toPoint());
  };
  // The pictures are saved for looking at; no check compares them.
  auto shot = [&](const char* name) {
    const QString folder = QString::fromUtf8(ZMX_SHOT_FOLDER);
    view.grabWindow().save(folder + QLatin1Char('/') + QLatin1String(name));
  };
  auto entries = [&] {
    QStringList names;
    for (QObject* entry : mManager->libraryEntriesForSelectedType()) names.append(entry->property("name").toString());
    return names;
  };

  // Store input 1 as "Lead".
  click(QStringLiteral("inputLibrary0"));
  ASSERT_TRUE(WaitFor([&] { return window() && window()->property("opened").toBool(); }));
  click(QStringLiteral("libraryNameField"));
  // The keys go to the view, so they reach the field only because the click before gave it the
  // focus.
  for (char key : std::string("Lead")) QTest::keyClick(&view, key);
  click(QStringLiteral("libraryStoreButton"));
  ASSERT_TRUE(WaitFor([&] { return entries().contains(QStringLiteral("Lead")); }));
  QQuickItem* list = item(QStringLiteral("libraryEntryList"));
  ASSERT_NE(list, nullptr);
  EXPECT_TRUE(WaitFor([&] { return list->property("count").toInt() == 1; }));
  // The field still holds "Lead" after the store, so the name now collides with the entry just
  // written.
  EXPECT_TRUE(WaitFor([&] { return item(QStringLiteral("libraryNameCheck"))->property("text").toString() ==
                                   QStringLiteral("Name already in use"); }));
  shot("library_store.png");
  QMetaObject::invokeMethod(window(), "close");
  // The same window object serves the next channel, so it has to be gone before it is opened
  // again.
  ASSERT_TRUE(WaitFor([&] { return !window()->property("visible").toBool(); }));

  // Recall it onto input 2 from input 2's window.
  click(QStringLiteral("inputLibrary1"));
  ASSERT_TRUE(WaitFor([&] { return window()->property("opened").toBool(); }));
  EXPECT_EQ(window()->property("inputChannel").value<QObject*>(), Input(1));
  ASSERT_TRUE(WaitFor([&] { return list->property("count").toInt() == 1; }));
  QQuickItem* first = nullptr;
  ASSERT_TRUE(WaitFor([&] {
    // The content item may have children that are not rows. They are passed over because a missing
    // text property reads as an empty string.
    const QList<QQuickItem*> delegates = list->property("contentItem").value<QQuickItem*>()->childItems();
    for (QQuickItem* delegate : delegates)
      if (delegate->property("text").toString() == QStringLiteral("Lead")) first = delegate;
    return first != nullptr && first->width() > 0;
  }));
  QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier,
                    first->mapToScene(QPointF(first->width() / 2, first->height() / 2)).toPoint());
  click(QStringLiteral("libraryRecallButton"));
  EXPECT_TRUE(WaitFor([&] { return mClient->Status(delay2) == stored; }));
  EXPECT_EQ(item(QStringLiteral("libraryStatus"))->property("text").toString(), QString());

  // Export the chosen entry, change it, and import it back over the changed one.
  QObject* exportDialog = view.rootObject()->findChild<QObject*>(QStringLiteral("libraryExportDialog"));
  QObject* importDialog = view.rootObject()->findChild<QObject*>(QStringLiteral("libraryImportDialog"));
  ASSERT_NE(exportDialog, nullptr);
  ASSERT_NE(importDialog, nullptr);
  mManager->selectAllUserLibraries();
  // The button opens the file dialog; the file it would give is handed to the window as
  // the dialog hands it.
  click(QStringLiteral("libraryExportButton"));
  ASSERT_TRUE(WaitFor([&] { return exportDialog->property("visible").toBool(); }));
  QMetaObject::invokeMethod(exportDialog, "close");
  QTemporaryDir target;
  // The upper-case ending is deliberate input: it is not taken as the archive's extension, so the
  // file expected below is mine.LBA.lba.
  const QString archive = target.filePath(QStringLiteral("mine.LBA"));
  QMetaObject::invokeMethod(window(), "exportTo", Q_ARG(QVariant, QUrl::fromLocalFile(archive)));
  ASSERT_TRUE(WaitFor([&] { return QFile::exists(archive + QStringLiteral(".lba")); }));
  EXPECT_TRUE(mPC->Dialogs().contains(QStringLiteral("Export complete")));
  EXPECT_FALSE(mPC->Shell()->isBusy());

  const QString entryFile = QDir(cFileLocations::UserLibraryPath()).filePath(QStringLiteral("Input/Lead.lbf"));
  QFile original(entryFile);
  ASSERT_TRUE(original.open(QIODevice::ReadOnly));
  const QByteArray originalBytes = original.readAll();
  original.close();
  // Replaces the entry with three other bytes, so that only a real import can bring the original
  // content back.
  ASSERT_TRUE(nConnectedPC::WriteFile(entryFile, QByteArray("\x00\x01\x00", 3)));

  click(QStringLiteral("libraryImportButton"));
  ASSERT_TRUE(WaitFor([&] { return importDialog->property("visible").toBool(); }));
  QMetaObject::invokeMethod(importDialog, "close");
  QMetaObject::invokeMethod(window(), "importFrom", Q_ARG(QVariant, QUrl::fromLocalFile(archive + QStringLiteral(".lba"))));
  ASSERT_TRUE(WaitFor([&] { return mManager->archiveLibraryEntries().size() == 1; }));
  shot("library_import_list.png");
  click(QStringLiteral("librarySelectAllImport"));
  click(QStringLiteral("libraryImportConfirm"));
  // The first confirmation only raises the warning, since Lead already exists; the second one
  // carries out the import.
  ASSERT_TRUE(WaitFor([&] { return item(QStringLiteral("libraryCollisionWarning"))->isVisible(); }));
  shot("library_import_warning.png");
  click(QStringLiteral("libraryImportConfirm"));
  ASSERT_TRUE(WaitFor([&] { return mPC->Dialogs().contains(QStringLiteral("Library import complete")); }));
  QFile imported(entryFile);
  ASSERT_TRUE(imported.open(QIODevice::ReadOnly));
  EXPECT_EQ(imported.readAll(), originalBytes);
  shot("library_imported.png");
  QMetaObject::invokeMethod(window(), "close");
}
