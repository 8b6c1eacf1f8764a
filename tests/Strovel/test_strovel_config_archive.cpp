// The configuration archive's scene transfer: the scenes archiver against a "Unit Scene
// Manager" of this process that the test answers for (archive and restore, a busy manager,
// replies out of form, no manager at all).
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <map>
#include <mutex>
#include <ostream>
#include <set>

#include "MessageReaderWriter.h"
#include "Scenes/SceneManagerIntermediate.h"
#include "ArchiveManager.h"
#include "ConfigArchive.h"
#include "CustomControllerConfigTransferClient.h"
#include "ScenesArchiverRestorer.h"
#include "Support/ConnectedPC.h"
#include "Support/RecordingObject.h"
#include "SceneBackend.h"
#include "SceneManagerBackend.h"
#include "SceneRows.h"
#include "StrovelMixerConfigurationDiscovery.h"
#include "Syscall.h"
#include "Support/TestAddresses.h"
#include "Support/UnitObjectWatcher.h"
#include "Strovel.h"
#include "UnitConfigArchive.h"
#include "UnitList.h"
#include "UnitManager.h"
#include "UnitMirror.h"

namespace {

// Checks the saving and restoring of a unit's configuration in three layers. The scenes archiver
// first runs against cFakeSceneManager, which records requests and answers downloads from a map of
// scenes. The rules for names, versions, offered options and progress are then called as plain
// functions on tables of cases. Last, two fixtures start a simulated unit once per suite, open a
// new PC session for each test and follow whole saves and restores through signals, archive
// contents and the unit's resulting state. The environment below is registered during static
// initialisation, so it exists before the tests run; gtest owns and deletes it.
const ::testing::Environment* const gNetworkEnvironment =
    ::testing::AddGlobalTestEnvironment(new nConnectedPC::cPCNetwork());

using nConnectedPC::WaitFor;
typedef cScenesArchiverRestorer A;

typedef sSceneManagerRows S;
// The comments further down call these methods by number: 259 is delete, 261 download, 263 upload
// and 264 the messages that follow an upload.
constexpr VX_NET_DATA_SCALE M_DELETE = S::METHOD_DELETE;
constexpr VX_NET_DATA_SCALE M_DOWNLOAD = S::METHOD_DOWNLOAD;
constexpr VX_NET_DATA_SCALE M_UPLOAD = S::METHOD_UPLOAD;
constexpr VX_NET_DATA_SCALE M_UPLOAD_MESSAGE = S::METHOD_UPLOAD_MESSAGE;

// A name alone is enough for the archiver to treat a scene as not empty, so dataBytes may stay 0.
// With data, the bytes are split into records: 70000 gives 30000, 30000 and 10000.
cUnitScene Named(const char* name, int dataBytes = 0) {
  cUnitScene scene;
  scene.mHeader.SetName(name);
  if (dataBytes > 0) {
    // Records of at most 30000 bytes each.
    for (int left = dataBytes; left > 0; left -= 30000) {
      std::vector<UBYTE> status(static_cast<size_t>(std::min(left, 30000)));
      // The pattern depends on left, so records start differently and a swapped or repeated record
      // shows up in a comparison. For 70000 bytes the three records start with 112, 64 and 16.
      for (size_t k = 0; k < status.size(); ++k) status[k] = UBYTE(k * 7 + left);
      EXPECT_TRUE(scene.mData.AppendRecord("Test Object", status.data(), ULONG(status.size())));
    }
    scene.mHeader.hasData = true;
  }
  return scene;
}

// "Unit Scene Manager" as the test answers for it: each download request (261) gets the
// stored scene (an empty one when none is stored) as header, filters, length and data
// chunks; the current settings are refused while busy. Requests are kept in order.
class cFakeSceneManager : public cNetObject {
 public:
  cFakeSceneManager() : cNetObject(S::OBJECT_NAME, 15) {}
  // The destructor body runs before the members are destroyed, so the object is unregistered while
  // the mutex, the request list and the scenes that EntrypointMessage uses still exist.
  ~cFakeSceneManager() override {
    cSyscallLocker lock;
    Unregister();
  }
  // Records the request first and decides on an answer afterwards, so refused and unanswered
  // requests are in the list too. A download is answered in the order header, filters, data
  // length, data chunks, the same order the archiver's uploads have.
  void EntrypointMessage(cVIDurMessage& message) override {
    // Messages below this base go to the base class and are not recorded, which lets the tests
    // compare exact request counts and positions.
    if (message.mMethod < NON_PARAMETER_BASE) {
      cNetObject::EntrypointMessage(message);
      return;
    }
    {
      // The lock covers the recording alone and is released before replies go out, so a test
      // thread calling Requests() does not wait for a whole scene to be sent.
      std::lock_guard<std::mutex> lock(mMutex);
      mRequests.push_back(sRecordedMessage::From(message));
    }
    // Deletes and uploads end here: they are recorded but get no reply. A download too short to
    // hold a two-byte index is dropped as well, since the index is read next.
    if (message.mMethod != M_DOWNLOAD || message.GetLength() < 2 || mSilent) return;
    const UWORD index = message.GetDataBufferUWORD(0);
    // Being busy concerns the current settings and not the stored scenes. An archiver that carried
    // on after the refusal would still get its scenes, and the extra requests would be seen.
    if (index == A::CURRENT_SETTINGS && mBusy) {
      Reply(message, M_REPLY_FAIL);
      return;
    }
    const auto stored = mScenes.find(index);
    // An index without an entry is answered with a default scene instead of a refusal. That is how
    // the archiver learns that a scene is empty and needs no file.
    const cUnitScene scene = stored == mScenes.end() ? cUnitScene() : stored->second;
    cVIDurMessage reply;
    scene.mHeader.CreateVIDurMessage(reply);
    ReplyMessage(message, reply, M_REPLY_OK);
    {
      sMessageWriter writer(reply);
      scene.mRecallFilter.AddSceneSafesOrRecallFilterToVIDurMessage(writer);
    }
    ReplyMessage(message, reply, M_REPLY_OK);
    // Header and filters have gone out correctly by now, so the archiver is in the middle of a
    // scene when the malformed length arrives.
    if (index == mGarbledAfterFilters) {
      reply.SetLength(2);  // a data length without its last two bytes
      ReplyMessage(message, reply, M_REPLY_OK);
      return;
    }
    reply.SetLength(4);
    // The total goes ahead of the data so that the receiver can tell when the scene is complete.
    // For an empty scene it is 0, the loop below does not run and the answer consists of three
    // replies.
    reply.SetDataBufferULONG(scene.mData.len, 0);
    ReplyMessage(message, reply, M_REPLY_OK);
    ULONG position = 0;
    while (position < scene.mData.len) {
      // The call moves position past the bytes it put into the message; the loop relies on that to
      // end.
      scene.mData.CreateVIDurMessage(reply, position);
      ReplyMessage(message, reply, M_REPLY_OK);
    }
  }
  // Returns a copy taken under the lock, so a test can walk through it while further requests
  // arrive.
  std::vector<sRecordedMessage> Requests() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mRequests;
  }
  // Set before the archiver is made.
  std::map<UWORD, cUnitScene> mScenes;
  bool mBusy = false;
  // Requests are still recorded while this is set, so a test can wait for one to arrive and know
  // that it got no answer.
  bool mSilent = false;
  // The default matches no scene index, as those run from 0 to 499, so by default no scene is
  // answered out of form.
  UWORD mGarbledAfterFilters = 0xFFFF;

 private:
  // Guards mRequests, which EntrypointMessage fills while the test reads it. The scenes and flags
  // are not covered, so they have to be set before an archiver can send requests.
  std::mutex mMutex;
  std::vector<sRecordedMessage> mRequests;
};

// The index is in the first two payload bytes, high byte first: 0x01 0xF3 gives 499. A shorter
// payload gives 0xFFFF, which is no scene index, so it fails a comparison instead of passing as
// scene 0.
UWORD IndexOf(const sRecordedMessage& m) {
  return m.mPayload.size() >= 2 ? UWORD(m.mPayload[0] << 8 | m.mPayload[1]) : UWORD(0xFFFF);
}

// The file is closed when the QFile goes out of scope, so its content is complete on return. A
// failed ASSERT leaves this function but not the test that called it.
void WriteScene(const QString& path, const cUnitScene& scene) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file << scene;
}

// Gives each test its own empty folder and its own manager. The manager exists after SetUp, the
// archiver not before Start, so a test can fill the scenes and set the flags in between.
class ScenesArchiver : public ::testing::Test {
 protected:
  void SetUp() override {
    cSyscallLocker lock;
    mManager.reset(new cFakeSceneManager());
  }
  // The archiver goes before the manager, so it does not outlive the object it talks to.
  void TearDown() override {
    mArchiver.reset();
    mManager.reset();
  }
  void Start(A::eMode mode, const char* managerPath = "Unit Scene Manager") {
    // The previous archiver is destroyed before the next is made, because both use the same object
    // name. This happens outside the lock, which is taken for the construction.
    mArchiver.reset();
    cSyscallLocker lock;
    mArchiver.reset(new A("SV Scenes Archiver", managerPath, mFolder.path(), mode));
  }
  // True means that the archiver stopped being busy, not that it succeeded; the tests look at
  // Failed() separately. False means that the wait ran out.
  bool Done() {
    return WaitFor([this] { return !mArchiver->Busy(); });
  }
  // Sorted by name, so the expected lists have to be written in name order.
  QStringList Files() const { return QDir(mFolder.path()).entryList(QDir::Files, QDir::Name); }

  QTemporaryDir mFolder;
  std::unique_ptr<cFakeSceneManager> mManager;
  tOwned<A> mArchiver;
};

}  // namespace

// Only scene 7 stored: the current settings and scene 7 get files; every scene is asked
// for, the current settings first.
TEST_F(ScenesArchiver, ArchivesTheScenesThatAreNotEmpty) {
  mManager->mScenes[A::CURRENT_SETTINGS] = Named("Now", 300);
  // File numbers count from 1 and indexes from 0, so index 6 becomes Scene7.dat.
  mManager->mScenes[6] = Named("Seven", 70000);  // several data chunks
  Start(A::ARCHIVE);
  ASSERT_TRUE(Done());
  EXPECT_FALSE(mArchiver->Failed());
  EXPECT_EQ(Files(), (QStringList{"CurrentSettings.dat", "Scene7.dat"}));
  const std::vector<sRecordedMessage> requests = mManager->Requests();
  // The 500 scenes and the current settings make 501 requests. Empty scenes are requested too,
  // since their answer is what shows that they are empty.
  ASSERT_EQ(requests.size(), size_t(A::SCENES + 1));
  EXPECT_EQ(IndexOf(requests[0]), A::CURRENT_SETTINGS);
  for (UWORD k = 0; k < A::SCENES; ++k) {
    // Request 0 is the one for the current settings, which shifts every scene by one: scene index
    // k is request k + 1.
    ASSERT_EQ(requests[k + 1].mMethod, M_DOWNLOAD);
    ASSERT_EQ(IndexOf(requests[k + 1]), k);
  }
  cUnitScene seven;
  ASSERT_TRUE(A::ReadSceneFile(mFolder.filePath("Scene7.dat"), seven));
  EXPECT_STREQ(seven.mHeader.name, "Seven");
  // The lengths have to agree before the memcmp below, which would otherwise read past the end of
  // the shorter buffer.
  ASSERT_EQ(seven.mData.len, mManager->mScenes[6].mData.len);
  EXPECT_EQ(0, memcmp(seven.mData.Buffer(), mManager->mScenes[6].mData.Buffer(), seven.mData.len));
}

// A busy manager refuses the current settings: no scene file, and the archive ends.
TEST_F(ScenesArchiver, BusySceneManagerEndsTheArchiveQuietly) {
  // This scene is there to be left out: if the archiver went on after the refusal, Scene7.dat
  // would appear and the request count would exceed one.
  mManager->mScenes[6] = Named("Seven");
  mManager->mBusy = true;
  Start(A::ARCHIVE);
  ASSERT_TRUE(Done());
  EXPECT_FALSE(mArchiver->Failed());
  EXPECT_TRUE(Files().isEmpty());
  EXPECT_EQ(mManager->Requests().size(), size_t(1));
}

// A reply out of form ends the archive as failed with the scenes fetched so far.
TEST_F(ScenesArchiver, ReplyOutOfFormFailsTheArchive) {
  mManager->mScenes[1] = Named("Two");
  mManager->mScenes[5] = Named("Six");
  // The bad reply falls between the two stored scenes: index 1 has been fetched by then and index
  // 5 has not, which leaves Scene2.dat alone. The current settings were empty and got no file.
  mManager->mGarbledAfterFilters = 3;
  Start(A::ARCHIVE);
  ASSERT_TRUE(Done());
  EXPECT_TRUE(mArchiver->Failed());
  EXPECT_EQ(Files(), QStringList{"Scene2.dat"});
}

// Scene 3 has a file; scene 4's is empty and scene 5's of another version, both count as
// missing: scene 3 is sent, the 499 others deleted, then default current settings sent.
TEST_F(ScenesArchiver, RestoresFilesAndDeletesTheRest) {
  WriteScene(mFolder.filePath("Scene3.dat"), Named("Three", 40000));
  WriteScene(mFolder.filePath("Scene4.dat"), cUnitScene());
  {
    QFile other(mFolder.filePath("Scene5.dat"));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    // The content is not a scene written by this program: 40 bytes that are all 9, so the version
    // read from it does not match.
    other.write(QByteArray(40, '\x09'));
  }
  Start(A::RESTORE);
  ASSERT_TRUE(Done());
  // The current settings go last: their header, filters and (zero) length.
  ASSERT_TRUE(WaitFor([&] {
    // The archiver may stop being busy before the manager has recorded its last messages, so the
    // test waits for the requests themselves. The search runs backwards to the last upload, and
    // the distance from rbegin is the number of requests after it. At least three are needed:
    // header, filters and length.
    const auto requests = mManager->Requests();
    const auto last263 = std::find_if(requests.rbegin(), requests.rend(),
                                      [](const sRecordedMessage& m) { return m.mMethod == M_UPLOAD; });
    return last263 != requests.rend() && IndexOf(*last263) == A::CURRENT_SETTINGS &&
           std::distance(requests.rbegin(), last263) >= 3;
  }));
  // Each upload (263 and its 264 messages) read back as the unit would.
  std::map<UWORD, cUnitScene> uploaded;
  std::vector<UWORD> deleted;
  // Takes in one upload at a time and writes into scene, which it holds by reference. It is empty
  // between uploads, so a 264 message with no 263 before it is passed over.
  std::unique_ptr<cSceneUploaderDownloader> reader;
  cUnitScene scene;
  UWORD uploading = 0xFFFF;
  for (const sRecordedMessage& m : mManager->Requests()) {
    if (m.mMethod == M_DELETE) {
      deleted.push_back(IndexOf(m));
    } else if (m.mMethod == M_UPLOAD) {
      uploading = IndexOf(m);
      // The scene is cleared before the new reader is attached to it; otherwise data of the
      // previous upload could remain in the next one.
      scene = cUnitScene();
      reader.reset(new cSceneUploaderDownloader(scene));
      reader->NewScene();
    } else if (m.mMethod == M_UPLOAD_MESSAGE && reader) {
      // The payload is wrapped as a successful reply because the reader is the one used for
      // downloads. This works since an upload carries the same sequence of messages as the answer
      // to a download.
      cVIDurMessage message = MakeMessage(0, 0, 0, M_REPLY_OK, m.mPayload);
      const auto progress = reader->SceneGotInfo(message);
      ASSERT_NE(progress, cSceneUploaderDownloader::REFUSED);
      // The reader reports completion from the announced data length, so scenes with and without
      // data end correctly. An upload that breaks off does not reach the map and fails the count
      // below.
      if (progress == cSceneUploaderDownloader::COMPLETE) {
        uploaded[uploading] = scene;
        reader.reset();
      }
    }
  }
  ASSERT_EQ(uploaded.size(), size_t(2));
  EXPECT_STREQ(uploaded[2].mHeader.name, "Three");
  EXPECT_EQ(uploaded[2].mData.len, Named("Three", 40000).mData.len);
  ASSERT_TRUE(uploaded.count(A::CURRENT_SETTINGS));
  EXPECT_TRUE(uploaded[A::CURRENT_SETTINGS].IsEmpty());
  // Of the 500 scenes one is uploaded, which leaves 499 deletions, including those of indexes 3
  // and 4, whose files could not be used.
  ASSERT_EQ(deleted.size(), size_t(499));
  EXPECT_EQ(std::count(deleted.begin(), deleted.end(), UWORD(2)), 0);
  // Index 2 was uploaded and is absent from the list, so the deletions run 0, 1, 3 and position 2
  // holds index 3.
  EXPECT_EQ(deleted[2], 3);
  EXPECT_EQ(deleted.back(), 499);
  // The current settings go last.
  const auto requests = mManager->Requests();
  const auto last263 = std::find_if(requests.rbegin(), requests.rend(),
                                    [](const sRecordedMessage& m) { return m.mMethod == M_UPLOAD; });
  EXPECT_EQ(IndexOf(*last263), A::CURRENT_SETTINGS);
}

// What the owner's time-out looks at: no manager found, or a manager that never answers.
TEST_F(ScenesArchiver, NoAnswerLeavesItBusyAndQuiet) {
  Start(A::ARCHIVE, "No Such Scene Manager");
  // The end of the search is waited for first, because Found() is false during the search as well
  // and would say nothing.
  ASSERT_TRUE(WaitFor([&] { return mArchiver->SearchEnded(); }));
  EXPECT_TRUE(mArchiver->Busy());
  EXPECT_FALSE(mArchiver->Found());
  // Set between the two archivers: the first looks for a name that does not exist and sends this
  // manager nothing, and Start replaces it with one that finds the manager.
  mManager->mSilent = true;
  Start(A::ARCHIVE);
  // Once the request has been recorded the archiver is known to be waiting for a reply, and
  // Activity() has nothing to count from then on.
  ASSERT_TRUE(WaitFor([&] { return mArchiver->Found() && !mManager->Requests().empty(); }));
  const unsigned activity = mArchiver->Activity();
  EXPECT_TRUE(mArchiver->Busy());
  EXPECT_EQ(mArchiver->Activity(), activity);
}

// ---------------------------------------------------------------- what the archive decides

namespace {
using namespace nConfigArchive;
using namespace nConfigOptionsNameSpace;

// Creates the parent folders and replaces any earlier content. Without content it leaves an empty
// file, which is enough where the name alone matters, as with the unit-type files.
void Touch(const QString& path, const QByteArray& content = QByteArray()) {
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(content);
}
}  // namespace

TEST(ConfigArchiveRules, TargetNamesAndUnitTypeFiles) {
  EXPECT_EQ(TargetFileName("setup"), "setup.cfg");
  EXPECT_EQ(TargetFileName("setup.cfg"), "setup.cfg");
  // The suffix is compared with its case, so an upper-case one does not count and a second one is
  // added.
  EXPECT_EQ(TargetFileName("setup.CFG"), "setup.CFG.cfg");
  // Types 1, 2 and 3 stand for the 64, 32 and 16 units. Any other number tried here, below or
  // above that range, gives the error name.
  const std::pair<int, const char*> types[] = {{0, "UnitType_Error.txt"},
                                               {1, "UnitType_ZMX-64-Unit.txt"},
                                               {2, "UnitType_ZMX-32-Unit.txt"},
                                               {3, "UnitType_ZMX-16-Unit.txt"},
                                               {4, "UnitType_Error.txt"},
                                               {-1, "UnitType_Error.txt"}};
  for (const auto& [type, name] : types) EXPECT_EQ(UnitTypeFileName(type), name) << type;
  // The index counts from 0 and the file number from 1, padded to three digits.
  EXPECT_EQ(UserProfileFileName(0), "User001.dat");
  EXPECT_EQ(UserProfileFileName(31), "User032.dat");
}

TEST(ConfigArchiveRules, HeaderFilesReadBack) {
  QTemporaryDir dir;
  ASSERT_TRUE(WriteHeaderFiles(dir.path(), 2, "V1.61 - Rev. 94016"));
  QFile version(dir.filePath("Version.txt"));
  ASSERT_TRUE(version.open(QIODevice::ReadOnly));
  // The first line is the number of the archive format and the second the software version handed
  // in. ArchiveVersion reads back the first, hence the 7 below.
  EXPECT_EQ(version.readAll(), QByteArray("7\nV1.61 - Rev. 94016\n"));
  EXPECT_EQ(QFileInfo(dir.filePath("UnitType_ZMX-32-Unit.txt")).size(), 0);
  EXPECT_EQ(ArchiveUnitType(dir.path()), 2);
  EXPECT_EQ(ArchiveVersion(dir.path()), 7);
}

TEST(ConfigArchiveRules, ArchiveVersions) {
  // The first line alone decides and may end in CR LF, LF or nothing. It has to be a number as a
  // whole, so 7a is refused though it begins with an accepted one. The accepted numbers have gaps:
  // 2 is refused between 1 and 3, and 152 is accepted although 8 is not.
  const std::pair<QByteArray, bool> cases[] = {
      {"1\n", true},   {"3\n", true},   {"4\r\nV", true}, {"5", true},     {"6\nx", true},  {"7\nV1.61\n", true},
      {"152\n", true}, {"2\n", false},  {"0\n", false},   {"abc\n", false}, {"", false},    {"7a\n", false},
      {"8\n", false},  {"-1\n", false},
  };
  for (const auto& [text, accepted] : cases) {
    QTemporaryDir dir;
    Touch(dir.filePath("Version.txt"), text);
    EXPECT_EQ(AcceptedVersion(ArchiveVersion(dir.path())), accepted) << text.constData();
  }
  QTemporaryDir none;
  // A missing file reads as version 0, which is refused like any other unknown version, so callers
  // need no separate check for it.
  EXPECT_EQ(ArchiveVersion(none.path()), 0);
}

// The first unit-type file in the order Error, 64, 32, 16 names the type; none: ZMX-64.
TEST(ConfigArchiveRules, ArchiveUnitType) {
  // With the files for 32 and 16 both present the result is 2, since 32 is looked for first. An
  // error file wins even over a valid one beside it, and an unknown type name counts as no file at
  // all.
  const std::pair<QStringList, int> cases[] = {
      {{}, 1},
      {{"UnitType_ZMX-16-Unit.txt"}, 3},
      {{"UnitType_ZMX-32-Unit.txt", "UnitType_ZMX-16-Unit.txt"}, 2},
      {{"UnitType_Error.txt", "UnitType_ZMX-64-Unit.txt"}, 0},
      {{"UnitType_Other.txt"}, 1},
  };
  for (const auto& [files, type] : cases) {
    QTemporaryDir dir;
    for (const QString& f : files) Touch(dir.filePath(f));
    EXPECT_EQ(ArchiveUnitType(dir.path()), type) << files.join(',').toStdString();
  }
}

TEST(ConfigArchiveRules, OfferedOptions) {
  // Holds one audio file of each kind and a text file that must not be counted. That gives 3 on a
  // ZMX-64, and 2 on a ZMX-32, where the flac is left out.
  QTemporaryDir full;
  Touch(full.filePath("UserProfiles/User001.dat"));
  Touch(full.filePath("Audio/1 - One.wav"));
  Touch(full.filePath("Audio/Two.mp3"));
  Touch(full.filePath("Audio/Three.flac"));
  Touch(full.filePath("Audio/notes.txt"));
  Touch(full.filePath("CustomControllerConfig.xml"));
  QTemporaryDir bare;
  QTemporaryDir flacOnly;
  Touch(flacOnly.filePath("Audio/Three.flac"));
  struct sCase {
    const char* mName;
    QString mFolder;
    // Both types use the numbering of the unit-type files: 1 for ZMX-64, 2 for ZMX-32, 3 for
    // ZMX-16 and 0 for the error type.
    int mArchiveType;
    int mUnitType;
    bool mAdmin;
    int mOptions;
    int mAudioFiles;
  };
  const int USERS = CONFIG_OPTIONS_USERS, AUDIO = CONFIG_OPTIONS_AUDIO, CC = CONFIG_OPTIONS_CUSTOM_CONTROLLER;
  const sCase cases[] = {
      {"everything into a ZMX-64", full.path(), 1, 1, true, USERS | AUDIO | CC, 3},
      {"no flac on a ZMX-32", full.path(), 2, 2, true, USERS | AUDIO | CC, 2},
      {"users only for an administrator", full.path(), 1, 1, false, AUDIO | CC, 3},
      {"ZMX-32 archive into a ZMX-64", bare.path(), 2, 1, true, CONFIG_OPTIONS_DIFFERENT_UNIT_TYPE_ZMX32, 0},
      {"ZMX-16 archive into a ZMX-32", bare.path(), 3, 2, true, CONFIG_OPTIONS_DIFFERENT_UNIT_TYPE_ZMX16, 0},
      {"ZMX-64 archive into a ZMX-16", bare.path(), 1, 3, true, CONFIG_OPTIONS_DIFFERENT_UNIT_TYPE_ZMX64, 0},
      {"error-type archive offers no type bit", bare.path(), 0, 1, true, 0, 0},
      {"same type, nothing in it", bare.path(), 3, 3, true, 0, 0},
      {"flac alone into a ZMX-16", flacOnly.path(), 3, 3, true, 0, 0},
      {"flac alone into a ZMX-64", flacOnly.path(), 1, 1, true, AUDIO, 1},
  };
  for (const sCase& c : cases) {
    // Starts at a value that is no count, so the cases expecting 0 show that the function wrote
    // its result and did not leave the variable alone.
    int audio = -1;
    EXPECT_EQ(OfferedOptions(c.mFolder, c.mArchiveType, c.mUnitType, c.mAdmin, &audio), c.mOptions) << c.mName;
    EXPECT_EQ(audio, c.mAudioFiles) << c.mName;
  }
}

TEST(ConfigArchiveRules, AudioUploadNames) {
  // Cuts everything up to the first " - ", once: "1 - 2 - Two.mp3" keeps its second number. The
  // name stays whole if nothing stands before the separator, if nothing would be left after it, or
  // if the dash has no spaces around it.
  const std::pair<const char*, const char*> cases[] = {
      {"3 - Intro.wav", "Intro.wav"},       {" - Intro.wav", " - Intro.wav"}, {"Intro.wav", "Intro.wav"},
      {"1 - 2 - Two.mp3", "2 - Two.mp3"},   {"12 - ", "12 - "},               {"a-b.wav", "a-b.wav"},
  };
  for (const auto& [name, upload] : cases) EXPECT_EQ(AudioUploadName(name), upload) << name;
}

TEST(ConfigArchiveRules, MultiUnitStatusTexts) {
  // Statuses 2 and 8 show the percentage; the other texts ignore it. 0 and numbers outside 1 to 13
  // give an empty text.
  const std::pair<int, const char*> cases[] = {
      {0, ""},  {1, "Pending..."}, {2, "Saving: 40%"}, {3, "Save complete"}, {4, "Skipped by User"},
      {5, "Cancelled"}, {6, "Error during save"}, {7, "Pending..."}, {8, "Restoring: 40%"},
      {9, "Restore complete"}, {10, "No config found for unit"}, {11, "Skipped by User"}, {12, "Cancelled"},
      {13, "Error during restore"}, {14, ""}, {-1, ""},
  };
  for (const auto& [status, text] : cases) EXPECT_EQ(MultiConfigStatusText(status, 40), text) << status;
}

TEST(ConfigArchiveRules, SaveProgress) {
  const int AUDIO = CONFIG_OPTIONS_AUDIO, CC = CONFIG_OPTIONS_CUSTOM_CONTROLLER;
  struct sCase {
    sSaveProgress mIn;
    int mOut;
  };
  // The arguments follow the order of the assignments below; the trailing numbers in the table are
  // tracks, downloading, percent and layout fraction.
  auto in = [](int options, int step, bool archiver, int scene, int tracks, bool downloading, int percent,
               float layout) {
    sSaveProgress p;
    p.mOptions = options;
    p.mStep = step;
    p.mArchiver = archiver;
    p.mSceneIndex = scene;
    p.mTracks = tracks;
    p.mAudioDownloading = downloading;
    p.mDownloadPercent = percent;
    p.mLayoutFraction = layout;
    return p;
  };
  // Scenes count 1 each and audio tracks 50 each, so ten tracks make the total 500 + 500 = 1000.
  // The result is scaled to 95, or to 90 when a layout follows, whose download adds the last 5.
  // Half a layout gives 0.5 * 5 + 90 = 92.5, cut to 92. In none of these cases does a save report
  // 100 while it is still running.
  const sCase cases[] = {
      {in(0, 0, true, 250, 0, false, 0, 0), 47},          // 250 * 95 / 500
      {in(CC, 0, true, 250, 0, false, 0, 0), 45},         // 250 * 90 / 500
      {in(AUDIO, 0, true, 250, 10, false, 0, 0), 23},     // 250 * 95 / 1000
      {in(0, 0, true, 0xFFFE, 0, false, 0, 0), 0},        // the current settings
      {in(0, 0, true, 499, 0, false, 0, 0), 94},
      {in(0, 0, false, 0, 0, false, 0, 0), 95},
      {in(AUDIO, 2, false, 0, 10, true, 50, 0), 71},      // (10 * 50 / 2 + 500) * 95 / 1000
      {in(AUDIO | CC, 2, false, 0, 10, true, 100, 0), 90},
      {in(AUDIO, 2, false, 0, 10, false, 50, 0), 95},
      {in(CC, 3, false, 0, 0, false, 0, 0.5f), 92},       // trunc(2.5 + 90)
      {in(CC, 3, false, 0, 0, false, 0, 1.0f), 95},
      {in(0, 1, false, 0, 0, false, 0, 0), 95},
      {in(0, 4, false, 0, 0, false, 0, 0), 95},
  };
  for (size_t k = 0; k < sizeof(cases) / sizeof(cases[0]); ++k) EXPECT_EQ(SaveProgress(cases[k].mIn), cases[k].mOut) << k;
}

TEST(ConfigArchiveRules, RestoreProgress) {
  const int AUDIO = CONFIG_OPTIONS_AUDIO, CC = CONFIG_OPTIONS_CUSTOM_CONTROLLER;
  struct sCase {
    sRestoreProgress mIn;
    int mOut;
  };
  // The arguments follow the order of the assignments below; the last two are the fraction of the
  // current file and that of the layout.
  auto in = [](int options, int step, bool archiver, int scene, bool waiting, int files, int remaining,
               float fraction, float layout) {
    sRestoreProgress p;
    p.mOptions = options;
    p.mStep = step;
    p.mArchiver = archiver;
    p.mSceneIndex = scene;
    p.mWaitingForMixerConfiguration = waiting;
    p.mAudioFiles = files;
    p.mFilesRemaining = remaining;
    p.mFileFraction = fraction;
    p.mLayoutFraction = layout;
    return p;
  };
  // Same weights as for a save, scaled to 100, or to 95 with a layout. The finished part of the
  // audio is files - remaining - 1 + fraction: 4 files with 2 remaining and half a file sent give
  // 1.5, so 75 + 500 = 575 of 700, which is 82. The current settings count as 500 here because a
  // restore sends them last, while a save fetches them first and counts them as 0.
  const sCase cases[] = {
      {in(0, 0, false, 0, false, 0, 0, 0, 0), 0},
      {in(0, 0, true, 250, false, 0, 0, 0, 0), 50},        // 250 * 100 / 500
      {in(CC, 0, true, 250, false, 0, 0, 0, 0), 47},       // 250 * 95 / 500
      {in(AUDIO, 0, true, 250, false, 4, 0, 0, 0), 35},    // 250 * 100 / 700
      {in(0, 0, true, 0xFFFE, false, 0, 0, 0, 0), 100},    // 500 * 100 / 500
      {in(0, 0, true, 0xFFFE, true, 0, 0, 0, 0), 0},
      {in(AUDIO, 2, false, 0, false, 4, 4, 0.0f, 0), 71},  // x < 0: 500 * 100 / 700
      {in(AUDIO, 2, false, 0, false, 4, 2, 0.5f, 0), 82},  // trunc(1.5 * 50 + 500) * 100 / 700
      {in(AUDIO | CC, 2, false, 0, false, 4, 1, 1.0f, 0), 88},  // trunc(3 * 50 + 500) * 95 / 700
      {in(CC, 3, false, 0, false, 0, 0, 0, 0.5f), 97},
      {in(0, 4, false, 0, false, 0, 0, 0, 0), 100},
  };
  for (size_t k = 0; k < sizeof(cases) / sizeof(cases[0]); ++k)
    EXPECT_EQ(RestoreProgress(cases[k].mIn), cases[k].mOut) << k;
}

// ---------------------------------------------------------------- against a unit program

namespace {

// A unit's zone layout as the PC mirrors it.
struct sLayout {
  int mZones = 0;
  QList<bool> mPairs;
  QList<int> mWays;
  QList<bool> mSubs;
  QList<bool> mInputs;
  bool operator==(const sLayout& o) const {
    return mZones == o.mZones && mPairs == o.mPairs && mWays == o.mWays && mSubs == o.mSubs && mInputs == o.mInputs;
  }
};
// A snapshot of the live mirror, so a layout taken before a change can be compared with the mirror
// later. The initialisers have to stay in the order of the fields of sLayout; three of them are of
// the same type and would swap unnoticed.
sLayout LayoutOf(const cStrovelMixerConfigurationDiscovery* mixer) {
  return {mixer->NumberOfZones(), mixer->ZoneStereoPairList(), mixer->ZoneXOverWaysList(),
          mixer->ZoneXOverMonoSubList(), mixer->InputStereoPairList()};
}
// Lets gtest print a layout when a comparison fails. Stereo pairs show as S and mono as m, the
// letters the Mixer.cfg texts below use too.
std::ostream& operator<<(std::ostream& out, const sLayout& l) {
  out << "zones " << l.mZones << " pairs";
  for (bool b : l.mPairs) out << (b ? 'S' : 'm');
  out << " ways";
  for (int w : l.mWays) out << w;
  out << " subs";
  for (bool b : l.mSubs) out << (b ? 'Y' : 'N');
  out << " inputs";
  for (bool b : l.mInputs) out << (b ? 'S' : 'm');
  return out;
}

using nConnectedPC::cUnitObjectWatcher;

// The scene indexes of what the scene manager was sent with method.
std::vector<UWORD> IndexesSent(const cUnitObjectWatcher& watcher, VX_NET_DATA_SCALE method) {
  std::vector<UWORD> indexes;
  // Object 0 is the first one the watcher was told to watch, here the scene manager.
  for (const cUnitObjectWatcher::sSent& s : watcher.Sent(0, method)) indexes.push_back(s.FirstWord());
  return indexes;
}

// A save asks for the current settings, then for every scene from the first.
std::vector<UWORD> SaveRequests() {
  std::vector<UWORD> indexes{A::CURRENT_SETTINGS};
  for (UWORD k = 0; k < A::SCENES; ++k) indexes.push_back(k);
  return indexes;
}

// A restore as the scene manager got it: each scene deleted (259) or uploaded (263, then
// its 264 messages), with its index and, for an upload, the number of 264 messages after it.
struct sRestoreStep {
  VX_NET_DATA_SCALE mMethod;
  UWORD mIndex;
  int mMessages;
  // Leaves out mMessages, because RestoreOf cannot know how many chunks a scene takes and puts 0
  // there. The number of messages is checked on its own by the test.
  bool operator==(const sRestoreStep& o) const { return mMethod == o.mMethod && mIndex == o.mIndex; }
};
std::ostream& operator<<(std::ostream& out, const sRestoreStep& s) {
  return out << s.mMethod << ":" << s.mIndex << "+" << s.mMessages;
}
// Folds the message stream into one entry per scene, so that a whole restore can be compared with
// RestoreOf as a list.
std::vector<sRestoreStep> RestoreSteps(const std::vector<cUnitObjectWatcher::sSent>& sent, size_t object) {
  std::vector<sRestoreStep> steps;
  for (const cUnitObjectWatcher::sSent& s : sent) {
    if (s.mObject != object) continue;
    // A delete or upload opens a step and the 264 messages after an upload are counted into it. A
    // 264 message that follows no upload, or any download, becomes a step of its own; RestoreOf
    // does not contain such steps, so the comparison fails and prints where it happened.
    if (s.mMethod == M_DELETE || s.mMethod == M_UPLOAD)
      steps.push_back({s.mMethod, s.FirstWord(), 0});
    else if (s.mMethod == M_UPLOAD_MESSAGE && !steps.empty() && steps.back().mMethod == M_UPLOAD)
      ++steps.back().mMessages;
    else if (s.mMethod == M_UPLOAD_MESSAGE || s.mMethod == M_DOWNLOAD)
      steps.push_back({s.mMethod, s.FirstWord(), 0});  // out of place
  }
  return steps;
}
// Every scene but the uploaded ones deleted, in index order, then the current settings.
std::vector<sRestoreStep> RestoreOf(const std::set<UWORD>& uploaded) {
  std::vector<sRestoreStep> steps;
  // RestoreOf({6}) gives 501 steps: deletions of 0 to 5, an upload of 6, deletions of 7 to 499 and
  // the upload of the current settings.
  for (UWORD k = 0; k < A::SCENES; ++k) steps.push_back({uploaded.count(k) ? M_UPLOAD : M_DELETE, k, 0});
  steps.push_back({M_UPLOAD, A::CURRENT_SETTINGS, 0});
  return steps;
}

// One simulated unit serves all tests of the suite, while each test has its own PC session. Scenes
// and layouts that a test sets stay on the unit for the next one, so tests have to set up or read
// the state they start from.
class ConfigArchiveOnAUnit : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    sUnit = new nConnectedPC::cSimulatedUnit(nConnectedPC::ZMX_16, nTestAddresses::UniqueName(QStringLiteral("CA")), 41);
    // The outcome is kept instead of asserted, so that SetUp can fail every test with the unit's
    // own output as the explanation.
    sStarted = sUnit->WaitBooted();
  }
  static void TearDownTestSuite() {
    delete sUnit;
    sUnit = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(sStarted) << sUnit->Output().constData();
    mPC.reset(new nConnectedPC::cPCSession());
    ASSERT_TRUE(mPC->WaitListed(sUnit->Name()));
  }
  void TearDown() override {
    // The archiver is released while the session still exists, and the connections are closed
    // before the session goes. SetUp may have failed before making a session, hence the check.
    mArchiver.reset();
    if (mPC) mPC->DisconnectAll();
    mPC.reset();
  }
  // The unit's scenes set from a folder, as the archive's restore does.
  bool SetScenes(cUnitMirror* mirror, const QString& folder) {
    // A restore deletes every scene that has no file, so the folder describes the complete set:
    // one with Scene7.dat leaves scene 7 alone, an empty one clears them all.
    mArchiver.reset();
    {
      // Kept in a variable because the constructor gets a bare pointer into it.
      const QByteArray path = mirror->Naming().UnitPath(S::OBJECT_NAME).toLatin1();
      cSyscallLocker lock;
      mArchiver.reset(new A(mirror->Naming().LocalName("SV Test Scenes").constData(), path.constData(), folder,
                            A::RESTORE));
    }
    return WaitFor([&] { return !mArchiver->Busy(); });
  }
  // The unit's layout file, as a download brings it.
  QByteArray UnitLayout(cCustomControllerConfigTransferClient* transfer, const QString& folder) {
    QDir().mkpath(folder);
    // The spy is connected before the download starts, so a signal sent during the start is
    // counted too. Failures come back as marker texts, which then appear in the caller's
    // comparison with the expected layout.
    QSignalSpy done(transfer, &cCustomControllerConfigTransferClient::downloadComplete);
    if (!transfer->StartDownload(folder) || !WaitFor([&] { return done.count() == 1; })) return "<no download>";
    QFile file(folder + "/CustomControllerConfig.xml");
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<no file>");
  }
  bool Upload(cCustomControllerConfigTransferClient* transfer, const QString& folder, const QByteArray& layout) {
    Touch(folder + "/CustomControllerConfig.xml", layout);
    // Connected before the upload starts, so a completion signalled straight away is not missed.
    QSignalSpy done(transfer, &cCustomControllerConfigTransferClient::uploadComplete);
    return transfer->StartUpload(folder) && WaitFor([&] { return done.count() == 1; });
  }
  static QStringList Members(const QString& archive, const QString& into) {
    // A failed extraction gives a single marker entry, so the checks of the caller fail and show
    // the cause in place of an empty list.
    if (!cArchiveManager::Extract(archive, into)) return {"<not extracted>"};
    QStringList names;
    QDirIterator it(into, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) names.append(QDir(into).relativeFilePath(it.next()));
    names.sort();
    return names;
  }

  static nConnectedPC::cSimulatedUnit* sUnit;
  static bool sStarted;
  std::unique_ptr<nConnectedPC::cPCSession> mPC;
  tOwned<A> mArchiver;
};
nConnectedPC::cSimulatedUnit* ConfigArchiveOnAUnit::sUnit = nullptr;
bool ConfigArchiveOnAUnit::sStarted = false;

}  // namespace

// Scene 7, the user profiles and the layout saved, the unit changed, the archive restored:
// scene 7 and the layout are back.
TEST_F(ConfigArchiveOnAUnit, SavesAndRestoresScenesUsersAndLayout) {
  cUnitManager* unit = mPC->Connect(sUnit->Name());
  ASSERT_NE(unit, nullptr) << mPC->Dialogs().join(' ').toStdString();
  cUnitMirror* mirror = unit->mirror();
  // The transfer client appears some time after the connection is made, so the pointer is fetched
  // after this wait.
  ASSERT_TRUE(WaitFor([&] { return mirror->ConfigTransfer() != nullptr; }));
  ASSERT_TRUE(nConnectedPC::LinksDone());
  cCustomControllerConfigTransferClient* transfer = mirror->ConfigTransfer();
  cUnitConfigArchive* config = unit->config();
  QTemporaryDir work;
  const QByteArray layout = "<layout name=\"first\"/>";
  ASSERT_TRUE(Upload(transfer, work.filePath("first"), layout));
  ASSERT_TRUE(WaitFor([&] { return transfer->UnitHasConfig(); }));
  QDir().mkpath(work.filePath("seven"));
  WriteScene(work.filePath("seven/Scene7.dat"), Named("Seven", 2000));
  ASSERT_TRUE(SetScenes(mirror, work.filePath("seven")));
  ASSERT_TRUE(nConnectedPC::RoundTrip(unit->connectedUnitNameOrAddress()));

  // The scene manager as the unit gets its requests: a save asks for the current settings
  // and then every scene in order; the restore below deletes or uploads each.
  cUnitObjectWatcher watcher;
  ASSERT_TRUE(watcher.Watch(mirror->Naming().UnitPath(S::OBJECT_NAME)));
  const std::string archiver = mirror->Naming().LocalName(A::OBJECT_NAME).toStdString();

  // A save with no options: the type and version files, the scenes, the mixer
  // configuration and the device files only.
  config->WriteConfig(work.filePath("plain.cfg"), 0);
  ASSERT_TRUE(WaitFor([&] { return !config->writingConfig(); }, 180000));
  EXPECT_EQ(IndexesSent(watcher, M_DOWNLOAD), SaveRequests());
  // The sender is compared as well, so the 501 requests are known to come from the archiver of
  // this connection and not from another object on the network.
  for (const cUnitObjectWatcher::sSent& s : watcher.Sent(0, M_DOWNLOAD)) ASSERT_EQ(s.mSender, archiver);
  const QStringList plain = Members(work.filePath("plain.cfg"), work.filePath("y"));
  for (const QString& member : plain)
    EXPECT_TRUE(member == "archive/UnitType_ZMX-16-Unit.txt" || member == "archive/Version.txt" ||
                member == "archive/Mixer.cfg" || member == "archive/CurrentSettings.dat" ||
                member == "archive/Scene7.dat" || member.startsWith("archive/Devices/"))
        << member.toStdString();
  EXPECT_TRUE(plain.contains("archive/Scene7.dat")) << plain.join(' ').toStdString();
  EXPECT_TRUE(plain.contains("archive/Mixer.cfg"));
  cUnitScene seven;
  ASSERT_TRUE(A::ReadSceneFile(work.filePath("y/archive/Scene7.dat"), seven));
  EXPECT_STREQ(seven.mHeader.name, "Seven");

  const int USERS = CONFIG_OPTIONS_USERS, CC = CONFIG_OPTIONS_CUSTOM_CONTROLLER;
  // Masked because other options may be offered too; these two are the ones the test goes on to
  // use.
  EXPECT_EQ(config->availableWriteConfigOptions() & (USERS | CC), USERS | CC);
  // The application follows the unit's save: writing, its progress, and its own busy
  // flag cleared once no unit writes.
  cStrovel* shell = mPC->Shell();
  cUnitList* list = shell->unitList();
  // A set, since the same figure may be reported several times and the checks ask for different
  // values between 0 and 100.
  std::set<int> listProgress;
  int highest = 0;
  // Ends the watching lambdas with this case, whatever the chains still do.
  QObject watching;
  QObject::connect(list, &cUnitList::configProgressChanged, &watching,
                   [&] { listProgress.insert(list->configProgress()); });
  QSignalSpy listWriting(list, &cUnitList::writingConfigChanged);
  // Set by hand, as the application would before a save. The list has to clear it when the last
  // unit has finished writing.
  shell->setIsBusy(true);
  // The name is given without its suffix; the archive appears as saved.cfg.
  config->WriteConfig(work.filePath("saved"), USERS | CC);
  // Checked without waiting: the flags and the first signal are there when WriteConfig returns.
  // The second signal comes at the end, which makes the later count 2.
  EXPECT_TRUE(config->writingConfig());
  EXPECT_TRUE(list->writingConfig());
  EXPECT_EQ(listWriting.count(), 1);
  EXPECT_TRUE(unit->isBusy());
  ASSERT_TRUE(WaitFor([&] { return !config->writingConfig(); }, 180000));
  EXPECT_FALSE(unit->isBusy());
  EXPECT_FALSE(list->writingConfig());
  EXPECT_EQ(listWriting.count(), 2);
  EXPECT_FALSE(shell->isBusy());
  EXPECT_EQ(list->configProgress(), 100);
  // Several figures between the start and the end, none of them 100 while writing.
  EXPECT_GE(std::count_if(listProgress.begin(), listProgress.end(), [](int p) { return p > 0 && p < 100; }), 2)
      << listProgress.size();
  const QString saved = work.filePath("saved.cfg");
  ASSERT_TRUE(QFileInfo::exists(saved)) << mPC->Dialogs().join(' ').toStdString();
  const QStringList members = Members(saved, work.filePath("x"));
  for (const char* name : {"archive/UnitType_ZMX-16-Unit.txt", "archive/Version.txt", "archive/Scene7.dat",
                           "archive/Mixer.cfg", "archive/CustomControllerConfig.xml",
                           "archive/UserProfiles/User001.dat", "archive/UserProfiles/User004.dat"})
    EXPECT_TRUE(members.contains(name)) << name << ": " << members.join(' ').toStdString();
  // The unit has four user profiles, so the numbering must stop at 004.
  EXPECT_FALSE(members.contains("archive/UserProfiles/User005.dat"));
  EXPECT_EQ(members.filter(QRegularExpression("^archive/Scene[0-9]+\\.dat$")), QStringList{"archive/Scene7.dat"});

  // The unit changed: no scene 7, another layout, another zone layout.
  QDir().mkpath(work.filePath("none"));
  // The empty folder makes this restore delete every scene, scene 7 among them.
  ASSERT_TRUE(SetScenes(mirror, work.filePath("none")));
  cSceneManagerBackend* scenes = mirror->sceneManager();
  ASSERT_NE(scenes, nullptr);
  // The deletion reaches the PC through the mirror with a delay. Without this wait the name could
  // still be the old one, and the final check for its return would prove nothing.
  ASSERT_TRUE(WaitFor([&] { return scenes->sceneBackends()->at(6)->name() != "Seven"; }));
  ASSERT_TRUE(Upload(transfer, work.filePath("second"), "<layout name=\"second\"/>"));
  cStrovelMixerConfigurationDiscovery* mixer = mirror->MixerConfiguration();
  const sLayout before = LayoutOf(mixer);
  // The lists keep the sizes the unit reported. The first pair is inverted instead of set to a
  // fixed value, so the layout differs from the saved one whatever that was.
  QList<bool> pairs(before.mPairs.size(), false);
  QList<int> ways(before.mWays.size(), 0);
  pairs[0] = !before.mPairs.value(0);
  ways[2] = 2;
  mixer->SetZonesConfig(4, pairs, ways, QList<bool>(before.mSubs.size(), false), false);
  // The change is made on the unit and mirrored back, so the test waits until the mirror shows it
  // and the unit has settled. A restore started earlier could meet a layout still in motion.
  ASSERT_TRUE(WaitFor([&] { return mixer->NumberOfZones() == 4 && mixer->ZoneXOverWays(2) == 2 && !unit->isBusy(); }));
  ASSERT_FALSE(LayoutOf(mixer) == before);

  QSignalSpy offered(config, &cUnitConfigArchive::showRestoreConfigOptions);
  QSignalSpy completed(config, &cUnitConfigArchive::completedRestoringConfig);
  QSignalSpy listRestoring(list, &cUnitList::restoringConfigChanged);
  QObject::connect(config, &cUnitConfigArchive::configProgressChanged, &watching,
                   [&] { highest = std::max(highest, config->configProgress()); });
  // Drops the requests of the save and of the deletion above, so that the steps compared below
  // belong to the restore alone.
  watcher.Clear();
  config->RestoreConfig(saved, false, false);
  // The options are offered before RestoreConfig returns. Nothing is sent until
  // continueRestoreConfig is called with the chosen ones.
  ASSERT_EQ(offered.count(), 1);
  EXPECT_EQ(config->configOptions(), USERS | CC);
  EXPECT_TRUE(config->restoringConfig());
  EXPECT_TRUE(list->restoringConfig());
  EXPECT_GE(listRestoring.count(), 1);
  // Throws away the figures of the save, because the connection filling this set has been in place
  // since then.
  listProgress.clear();
  // The users are offered but not chosen, so a restore of part of the offer is covered.
  config->continueRestoreConfig(CC);
  ASSERT_TRUE(WaitFor([&] { return completed.count() == 1; }, 180000)) << mPC->Dialogs().join(' ').toStdString();
  ASSERT_TRUE(WaitFor([&] { return !unit->isBusy(); }));
  EXPECT_FALSE(config->restoringConfig());
  EXPECT_FALSE(list->restoringConfig());
  EXPECT_GT(highest, 0);
  // The unit's progress falls back to 0 at the end, which is why the highest figure was collected
  // along the way.
  EXPECT_EQ(config->configProgress(), 0);
  EXPECT_GE(std::count_if(listProgress.begin(), listProgress.end(), [](int p) { return p > 0 && p < 100; }), 1);
  // The zone layout of the save is back (the scenes waited for the unit to settle it).
  EXPECT_EQ(LayoutOf(mixer), before);
  EXPECT_EQ(UnitLayout(transfer, work.filePath("back")), layout);
  // Scene 7 uploaded, the others deleted, then the current settings uploaded.
  const std::vector<sRestoreStep> steps = RestoreSteps(watcher.Sent(), 0);
  EXPECT_EQ(steps, RestoreOf({6}));
  for (const sRestoreStep& step : steps)
    if (step.mMethod == M_UPLOAD) EXPECT_GE(step.mMessages, 3) << step;  // header, filters, length

  // Scene 7 is back on the unit.
  EXPECT_TRUE(WaitFor([&] { return scenes->sceneBackends()->at(6)->name() == "Seven"; }))
      << scenes->sceneBackends()->at(6)->name().toStdString();
}

// An archive of another type offers its type; an index outside the template list
// restores nothing; a file that is no archive is refused as of an incompatible version.
TEST_F(ConfigArchiveOnAUnit, OffersAndRefusals) {
  cUnitManager* unit = mPC->Connect(sUnit->Name());
  ASSERT_NE(unit, nullptr);
  cUnitConfigArchive* config = unit->config();
  QTemporaryDir work;
  Touch(work.filePath("archive/UnitType_ZMX-32-Unit.txt"));
  Touch(work.filePath("archive/Version.txt"), "7\nV1.61 - Rev. 94016\n");
  // The archiver adds .gz to the given name when it compresses, so the restore below opens
  // other.tar.gz.
  ASSERT_TRUE(cArchiveManager::ArchiveDirectory(work.filePath("archive"), work.filePath("other.tar"),
                                                cArchiveManager::GZIP, nullptr, true));
  QSignalSpy offered(config, &cUnitConfigArchive::showRestoreConfigOptions);
  config->RestoreConfig(work.filePath("other.tar.gz"), false, false);
  ASSERT_EQ(offered.count(), 1);
  // The archive names a ZMX-32 and the unit is a ZMX-16. With no profiles, audio or layout in it,
  // the type is all there is to offer.
  EXPECT_EQ(config->configOptions(), int(CONFIG_OPTIONS_DIFFERENT_UNIT_TYPE_ZMX32));
  config->cancelRestoreConfig();
  EXPECT_FALSE(config->restoringConfig());

  Touch(work.filePath("junk.cfg"), "not an archive");
  // Earlier dialogs remain in the spy, so the test waits for one more than there were.
  const int dialogs = mPC->DialogSpy().count();
  config->RestoreConfig(work.filePath("junk.cfg"), false, false);
  ASSERT_TRUE(mPC->WaitDialog(dialogs + 1));
  EXPECT_EQ(mPC->Dialogs().last(), "Unable to restore configuration - Incompatible version");
  EXPECT_FALSE(config->restoringConfig());
  EXPECT_FALSE(unit->isBusy());

  QSignalSpy restoring(config, &cUnitConfigArchive::restoringConfigChanged);
  // The size is the first index past the end, and -1 lies before the start. Neither may even
  // announce a restore, so the signal count stays 0.
  config->restoreTemplateConfig(config->templateConfigList().size());
  config->restoreTemplateConfig(-1);
  EXPECT_EQ(restoring.count(), 0);
}

// A unit's part in a run over every unit of a project: a save moves pending to saving to
// complete, or to error when the file cannot be written; a restore publishes what the
// archive offers and waits for the run to proceed (a zone layout settling meanwhile
// starts nothing), then moves to restoring and complete; an archive refused ends in error.
TEST_F(ConfigArchiveOnAUnit, MultiUnitStatusesFollowTheChains) {
  cUnitManager* unit = mPC->Connect(sUnit->Name());
  ASSERT_NE(unit, nullptr);
  ASSERT_TRUE(nConnectedPC::LinksDone());
  cUnitConfigArchive* config = unit->config();
  QTemporaryDir work;
  std::vector<int> statuses;
  std::set<QString> texts;
  QObject watching;
  QObject::connect(config, &cUnitConfigArchive::multiConfigStatusChanged, &watching, [&] {
    // The signal also comes when just the percentage has changed. Repeats of the same status are
    // folded together, leaving the sequence of states to compare, while every text goes into the
    // set.
    if (statuses.empty() || statuses.back() != config->multiConfigStatus()) statuses.push_back(config->multiConfigStatus());
    texts.insert(config->multiConfigStatusString());
  });

  config->SetMultiConfigStatus(MULTI_SAVE_PENDING);
  EXPECT_EQ(config->multiConfigStatusString(), "Pending...");
  config->WriteConfig(work.filePath("multi.cfg"), CONFIG_OPTIONS_USERS);
  ASSERT_TRUE(WaitFor([&] { return !config->writingConfig(); }, 180000));
  EXPECT_EQ(statuses, (std::vector<int>{MULTI_SAVE_PENDING, MULTI_SAVING, MULTI_SAVE_COMPLETE}));
  EXPECT_EQ(config->multiConfigStatusString(), "Save complete");
  // At least one text has to carry a figure other than 0, which shows that the progress reaches
  // the status text during the save.
  EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const QString& t) {
    return t.startsWith("Saving: ") && t != "Saving: 0%" && t.endsWith('%');
  })) << QStringList(texts.begin(), texts.end()).join('|').toStdString();

  // Makes plain an ordinary file, so plain/multi.cfg below cannot be created and the save has to
  // end in an error.
  Touch(work.filePath("plain"));
  statuses.clear();
  config->SetMultiConfigStatus(MULTI_SAVE_PENDING);
  config->WriteConfig(work.filePath("plain/multi.cfg"), 0);
  ASSERT_TRUE(WaitFor([&] { return !config->writingConfig(); }, 180000));
  EXPECT_EQ(statuses, (std::vector<int>{MULTI_SAVE_PENDING, MULTI_SAVING, MULTI_SAVE_ERROR}));
  EXPECT_EQ(config->multiConfigStatusString(), "Error during save");

  QSignalSpy offered(config, &cUnitConfigArchive::showRestoreConfigOptions);
  QSignalSpy published(config, &cUnitConfigArchive::multiConfigOptionsChanged);
  config->SetMultiConfigStatus(MULTI_RESTORE_PENDING);
  // The second argument marks the restore as part of a run over several units: the options are
  // published through multiConfigOptions and no dialog is asked for.
  config->RestoreConfig(work.filePath("multi.cfg"), true, false);
  EXPECT_EQ(offered.count(), 0);
  EXPECT_EQ(published.count(), 1);
  EXPECT_EQ(config->multiConfigOptions(), int(CONFIG_OPTIONS_USERS));
  EXPECT_TRUE(config->restoringConfig());
  // Another layout settles while the run has not proceeded: no scene goes out.
  cStrovelMixerConfigurationDiscovery* mixer = unit->mirror()->MixerConfiguration();
  // This is also the layout inside multi.cfg, since nothing changed it after that save. The end of
  // the restore is compared with it.
  const sLayout saved = LayoutOf(mixer);
  QList<bool> pairs(saved.mPairs.size(), false);
  pairs[1] = !saved.mPairs.value(1);
  mixer->SetZonesConfig(6, pairs, QList<int>(saved.mWays.size(), 0), QList<bool>(saved.mSubs.size(), false), false);
  // Waits until the mirror shows the new layout; before that, the absence of a scene transfer
  // would prove nothing.
  ASSERT_TRUE(WaitFor([&] { return mixer->NumberOfZones() == 6 && mixer->ZonePairIsStereo(1) == pairs[1]; }));
  ASSERT_FALSE(LayoutOf(mixer) == saved);
  EXPECT_FALSE(config->ScenesTransferRunning());
  EXPECT_EQ(config->multiConfigStatus(), MULTI_RESTORE_PENDING);
  EXPECT_TRUE(config->restoringConfig());

  // Forgets the pending status, so the list starts with what proceeding causes.
  statuses.clear();
  QSignalSpy completed(config, &cUnitConfigArchive::completedRestoringConfig);
  config->continueRestoreConfig(0);
  EXPECT_TRUE(config->multiConfigStatusString().startsWith("Restoring: "));
  ASSERT_TRUE(WaitFor([&] { return completed.count() == 1 && !unit->isBusy(); }, 180000))
      << mPC->Dialogs().join(' ').toStdString();
  EXPECT_EQ(statuses, (std::vector<int>{MULTI_RESTORING, MULTI_RESTORE_COMPLETE}));
  EXPECT_EQ(config->multiConfigStatusString(), "Restore complete");
  EXPECT_EQ(LayoutOf(mixer), saved);

  Touch(work.filePath("junk.cfg"), "not an archive");
  config->SetMultiConfigStatus(MULTI_RESTORE_PENDING);
  // The refusal is complete when the call returns, so the status is checked without waiting.
  config->RestoreConfig(work.filePath("junk.cfg"), true, false);
  EXPECT_EQ(config->multiConfigStatus(), MULTI_RESTORE_ERROR);
  EXPECT_EQ(config->multiConfigStatusString(), "Error during restore");
  EXPECT_FALSE(config->restoringConfig());
  EXPECT_FALSE(unit->isBusy());
}

// ---------------------------------------------------------------- another unit type

namespace {

// Built like the fixture above around a ZMX-32, with a unit name of its own. It has no archiver
// because its test brings its scenes in through archives.
class ConfigArchiveOnAZMX32 : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    sUnit = new nConnectedPC::cSimulatedUnit(nConnectedPC::ZMX_32, nTestAddresses::UniqueName(QStringLiteral("CB")), 42);
    sStarted = sUnit->WaitBooted();
  }
  static void TearDownTestSuite() {
    delete sUnit;
    sUnit = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(sStarted) << sUnit->Output().constData();
    mPC.reset(new nConnectedPC::cPCSession());
    ASSERT_TRUE(mPC->WaitListed(sUnit->Name()));
  }
  void TearDown() override {
    // SetUp may have stopped before a session was made, so the pointer can be empty here.
    if (mPC) mPC->DisconnectAll();
    mPC.reset();
  }
  static nConnectedPC::cSimulatedUnit* sUnit;
  static bool sStarted;
  std::unique_ptr<nConnectedPC::cPCSession> mPC;
};
nConnectedPC::cSimulatedUnit* ConfigArchiveOnAZMX32::sUnit = nullptr;
bool ConfigArchiveOnAZMX32::sStarted = false;

}  // namespace

// Archives of a 16- and a 64-mix unit restored into a 32-mix unit: the other type is
// offered (so the dialog shows), the mixer configuration is fitted to 32 mixes and the
// archive's scene arrives.
TEST_F(ConfigArchiveOnAZMX32, ArchivesOfOtherTypesAreOfferedAndFitted) {
  cUnitManager* unit = mPC->Connect(sUnit->Name());
  ASSERT_NE(unit, nullptr) << mPC->Dialogs().join(' ').toStdString();
  ASSERT_TRUE(nConnectedPC::LinksDone());
  cUnitMirror* mirror = unit->mirror();
  // The expected sizes below, 16 pairs and 32 ways, hold for 32 mixes.
  ASSERT_EQ(mirror->unitNumberOfMixes(), 32);
  cStrovelMixerConfigurationDiscovery* mixer = mirror->MixerConfiguration();
  cUnitConfigArchive* config = unit->config();
  struct sCase {
    const char* mName;
    const char* mSceneName;  // of scene 7
    const char* mTypeFile;
    QByteArray mMixer;
    int mOffered;
    int mZones;
    QList<int> mStereoPairs;   // of the zones
    // Zones that are not listed must have no ways, so an empty map demands that all of them were
    // cleared.
    std::map<int, int> mWays;  // zone -> ways; every other zone none
  };
  // In the mixer text the third line describes the zone pairs, the fourth the number of zones and
  // the fifth the ways of each zone. For the ZMX-16 the S at position 1 gives stereo pair 1, and
  // the 3 at position 4 gives zone 4 three ways; its shorter lists are filled up for 32 mixes.
  const sCase cases[] = {
      {"from a ZMX-16", "From16", "UnitType_ZMX-16-Unit.txt",
       "MixerConfigV2\nSmmmmmmm\nmSmmmmmm\n6\n0000300000000000\nNNNNNNNN\n",
       CONFIG_OPTIONS_DIFFERENT_UNIT_TYPE_ZMX16, 6, {1}, {{4, 3}}},
      // 40 zones do not fit: 32 zones and no ways; the pair beyond 16 pairs goes.
      {"from a ZMX-64", "From64", "UnitType_ZMX-64-Unit.txt",
       "MixerConfigV2\n" + QByteArray(32, 'm') + "\nmmSmmmmmmmmmmmmmmmmmmmmSmmmmmmmm\n40\n" +
           QByteArray("0000022000") + QByteArray(54, '0') + "\n" + QByteArray(32, 'N') + "\n",
       CONFIG_OPTIONS_DIFFERENT_UNIT_TYPE_ZMX64, 32, {2}, {}},
  };
  QTemporaryDir work;
  for (const sCase& c : cases) {
    SCOPED_TRACE(c.mName);
    const QString folder = work.filePath(c.mName);
    Touch(folder + "/archive/" + c.mTypeFile);
    Touch(folder + "/archive/Version.txt", "7\nV1.61 - Rev. 94016\n");
    Touch(folder + "/archive/Mixer.cfg", c.mMixer);
    WriteScene(folder + "/archive/Scene7.dat", Named(c.mSceneName, 500));
    ASSERT_TRUE(cArchiveManager::ArchiveDirectory(folder + "/archive", folder + "/saved.tar", cArchiveManager::GZIP,
                                                  nullptr, true));
    // New spies for each archive, so the counts start from 0 in both rounds.
    QSignalSpy offered(config, &cUnitConfigArchive::showRestoreConfigOptions);
    QSignalSpy completed(config, &cUnitConfigArchive::completedRestoringConfig);
    config->RestoreConfig(folder + "/saved.tar.gz", false, false);
    ASSERT_EQ(offered.count(), 1);
    EXPECT_EQ(config->configOptions(), c.mOffered);
    // Passes the offer back unchanged, so the bit for the other unit type is among the options the
    // restore has to cope with.
    config->continueRestoreConfig(config->configOptions());
    ASSERT_TRUE(WaitFor([&] { return completed.count() == 1 && !unit->isBusy(); }, 180000))
        << mPC->Dialogs().join(' ').toStdString();
    const sLayout fitted = LayoutOf(mixer);
    EXPECT_EQ(fitted.mZones, c.mZones) << fitted;
    // The sizes are asserted first because the loops below index the lists with fixed bounds.
    ASSERT_EQ(fitted.mPairs.size(), 16) << fitted;
    ASSERT_EQ(fitted.mWays.size(), 32) << fitted;
    for (int p = 0; p < 16; ++p)
      EXPECT_EQ(fitted.mPairs[p], std::count(c.mStereoPairs.begin(), c.mStereoPairs.end(), p) > 0) << p << fitted;
    for (int z = 0; z < 32; ++z) {
      // A zone without an entry is expected to have 0 ways, so leftovers of the previous round are
      // found as well.
      const auto ways = c.mWays.find(z);
      EXPECT_EQ(fitted.mWays[z], ways == c.mWays.end() ? 0 : ways->second) << z << fitted;
    }
    // The archive's scene 7 followed the layout.
    EXPECT_TRUE(WaitFor([&] { return mirror->sceneManager()->sceneBackends()->at(6)->name() == c.mSceneName; }))
        << mirror->sceneManager()->sceneBackends()->at(6)->name().toStdString();
  }
}
