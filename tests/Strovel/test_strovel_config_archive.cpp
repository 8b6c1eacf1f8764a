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

#include "MessageReaderWriter.h"
#include "Scenes/SceneManagerIntermediate.h"
#include "ArchiveManager.h"
#include "ConfigArchive.h"
#include "CustomControllerConfigTransferClient.h"
#include "ScenesArchiverRestorer.h"
#include "Support/ConnectedPC.h"
#include "Support/RecordingObject.h"
#include "Syscall.h"
#include "Support/TestAddresses.h"
#include "UnitConfigArchive.h"
#include "UnitManager.h"
#include "UnitMirror.h"

namespace {

const ::testing::Environment* const gNetworkEnvironment =
    ::testing::AddGlobalTestEnvironment(new nConnectedPC::cPCNetwork());

using nConnectedPC::WaitFor;
typedef cScenesArchiverRestorer A;

constexpr VX_NET_DATA_SCALE M_DELETE = 259;
constexpr VX_NET_DATA_SCALE M_DOWNLOAD = 261;
constexpr VX_NET_DATA_SCALE M_UPLOAD = 263;
constexpr VX_NET_DATA_SCALE M_UPLOAD_MESSAGE = 264;

cUnitScene Named(const char* name, int dataBytes = 0) {
  cUnitScene scene;
  scene.mHeader.SetName(name);
  if (dataBytes > 0) {
    // Records of at most 30000 bytes each.
    for (int left = dataBytes; left > 0; left -= 30000) {
      std::vector<UBYTE> status(static_cast<size_t>(std::min(left, 30000)));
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
  cFakeSceneManager() : cNetObject("Unit Scene Manager", 15) {}
  ~cFakeSceneManager() override {
    cSyscallLocker lock;
    Unregister();
  }
  void EntrypointMessage(cVIDurMessage& message) override {
    if (message.mMethod < NON_PARAMETER_BASE) {
      cNetObject::EntrypointMessage(message);
      return;
    }
    {
      std::lock_guard<std::mutex> lock(mMutex);
      mRequests.push_back(sRecordedMessage::From(message));
    }
    if (message.mMethod != M_DOWNLOAD || message.GetLength() < 2 || mSilent) return;
    const UWORD index = message.GetDataBufferUWORD(0);
    if (index == A::CURRENT_SETTINGS && mBusy) {
      Reply(message, M_REPLY_FAIL);
      return;
    }
    const auto stored = mScenes.find(index);
    const cUnitScene scene = stored == mScenes.end() ? cUnitScene() : stored->second;
    cVIDurMessage reply;
    scene.mHeader.CreateVIDurMessage(reply);
    ReplyMessage(message, reply, M_REPLY_OK);
    {
      sMessageWriter writer(reply);
      scene.mRecallFilter.AddSceneSafesOrRecallFilterToVIDurMessage(writer);
    }
    ReplyMessage(message, reply, M_REPLY_OK);
    if (index == mGarbledAfterFilters) {
      reply.SetLength(2);  // a data length without its last two bytes
      ReplyMessage(message, reply, M_REPLY_OK);
      return;
    }
    reply.SetLength(4);
    reply.SetDataBufferULONG(scene.mData.len, 0);
    ReplyMessage(message, reply, M_REPLY_OK);
    ULONG position = 0;
    while (position < scene.mData.len) {
      scene.mData.CreateVIDurMessage(reply, position);
      ReplyMessage(message, reply, M_REPLY_OK);
    }
  }
  std::vector<sRecordedMessage> Requests() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mRequests;
  }
  // Set before the archiver is made.
  std::map<UWORD, cUnitScene> mScenes;
  bool mBusy = false;
  bool mSilent = false;
  UWORD mGarbledAfterFilters = 0xFFFF;

 private:
  std::mutex mMutex;
  std::vector<sRecordedMessage> mRequests;
};

UWORD IndexOf(const sRecordedMessage& m) {
  return m.mPayload.size() >= 2 ? UWORD(m.mPayload[0] << 8 | m.mPayload[1]) : UWORD(0xFFFF);
}

void WriteScene(const QString& path, const cUnitScene& scene) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file << scene;
}

class ScenesArchiver : public ::testing::Test {
 protected:
  void SetUp() override {
    cSyscallLocker lock;
    mManager.reset(new cFakeSceneManager());
  }
  void TearDown() override {
    mArchiver.reset();
    mManager.reset();
  }
  void Start(A::eMode mode, const char* managerPath = "Unit Scene Manager") {
    mArchiver.reset();
    cSyscallLocker lock;
    mArchiver.reset(new A("SV Scenes Archiver", managerPath, mFolder.path(), mode));
  }
  bool Done() {
    return WaitFor([this] { return !mArchiver->Busy(); });
  }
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
  mManager->mScenes[6] = Named("Seven", 70000);  // several data chunks
  Start(A::ARCHIVE);
  ASSERT_TRUE(Done());
  EXPECT_FALSE(mArchiver->Failed());
  EXPECT_EQ(Files(), (QStringList{"CurrentSettings.dat", "Scene7.dat"}));
  const std::vector<sRecordedMessage> requests = mManager->Requests();
  ASSERT_EQ(requests.size(), size_t(A::SCENES + 1));
  EXPECT_EQ(IndexOf(requests[0]), A::CURRENT_SETTINGS);
  for (UWORD k = 0; k < A::SCENES; ++k) {
    ASSERT_EQ(requests[k + 1].mMethod, M_DOWNLOAD);
    ASSERT_EQ(IndexOf(requests[k + 1]), k);
  }
  cUnitScene seven;
  ASSERT_TRUE(A::ReadSceneFile(mFolder.filePath("Scene7.dat"), seven));
  EXPECT_STREQ(seven.mHeader.name, "Seven");
  ASSERT_EQ(seven.mData.len, mManager->mScenes[6].mData.len);
  EXPECT_EQ(0, memcmp(seven.mData.Buffer(), mManager->mScenes[6].mData.Buffer(), seven.mData.len));
}

// A busy manager refuses the current settings: no scene file, and the archive ends.
TEST_F(ScenesArchiver, BusySceneManagerEndsTheArchiveQuietly) {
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
    other.write(QByteArray(40, '\x09'));
  }
  Start(A::RESTORE);
  ASSERT_TRUE(Done());
  ASSERT_TRUE(WaitFor([&] {
    const auto requests = mManager->Requests();
    return !requests.empty() && requests.back().mMethod == M_UPLOAD_MESSAGE && IndexOf(requests.back()) == 0;
  }));
  // Each upload (263 and its 264 messages) read back as the unit would.
  std::map<UWORD, cUnitScene> uploaded;
  std::vector<UWORD> deleted;
  std::unique_ptr<cSceneUploaderDownloader> reader;
  cUnitScene scene;
  UWORD uploading = 0xFFFF;
  for (const sRecordedMessage& m : mManager->Requests()) {
    if (m.mMethod == M_DELETE) {
      deleted.push_back(IndexOf(m));
    } else if (m.mMethod == M_UPLOAD) {
      uploading = IndexOf(m);
      scene = cUnitScene();
      reader.reset(new cSceneUploaderDownloader(scene));
      reader->NewScene();
    } else if (m.mMethod == M_UPLOAD_MESSAGE && reader) {
      cVIDurMessage message = MakeMessage(0, 0, 0, M_REPLY_OK, m.mPayload);
      const auto progress = reader->SceneGotInfo(message);
      ASSERT_NE(progress, cSceneUploaderDownloader::REFUSED);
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
  ASSERT_EQ(deleted.size(), size_t(499));
  EXPECT_EQ(std::count(deleted.begin(), deleted.end(), UWORD(2)), 0);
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
  ASSERT_TRUE(WaitFor([&] { return mArchiver->SearchEnded(); }));
  EXPECT_TRUE(mArchiver->Busy());
  EXPECT_FALSE(mArchiver->Found());
  mManager->mSilent = true;
  Start(A::ARCHIVE);
  ASSERT_TRUE(WaitFor([&] { return mArchiver->Found() && !mManager->Requests().empty(); }));
  const unsigned activity = mArchiver->Activity();
  EXPECT_TRUE(mArchiver->Busy());
  EXPECT_EQ(mArchiver->Activity(), activity);
}

// ---------------------------------------------------------------- what the archive decides

namespace {
using namespace nConfigArchive;
using namespace nConfigOptionsNameSpace;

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
  EXPECT_EQ(TargetFileName("setup.CFG"), "setup.CFG.cfg");
  const std::pair<int, const char*> types[] = {{0, "UnitType_Error.txt"},
                                               {1, "UnitType_ZMX-64-Unit.txt"},
                                               {2, "UnitType_ZMX-32-Unit.txt"},
                                               {3, "UnitType_ZMX-16-Unit.txt"},
                                               {4, "UnitType_Error.txt"},
                                               {-1, "UnitType_Error.txt"}};
  for (const auto& [type, name] : types) EXPECT_EQ(UnitTypeFileName(type), name) << type;
  EXPECT_EQ(UserProfileFileName(0), "User001.dat");
  EXPECT_EQ(UserProfileFileName(31), "User032.dat");
}

TEST(ConfigArchiveRules, HeaderFilesReadBack) {
  QTemporaryDir dir;
  ASSERT_TRUE(WriteHeaderFiles(dir.path(), 2, "V1.61 - Rev. 94016"));
  QFile version(dir.filePath("Version.txt"));
  ASSERT_TRUE(version.open(QIODevice::ReadOnly));
  EXPECT_EQ(version.readAll(), QByteArray("7\nV1.61 - Rev. 94016\n"));
  EXPECT_EQ(QFileInfo(dir.filePath("UnitType_ZMX-32-Unit.txt")).size(), 0);
  EXPECT_EQ(ArchiveUnitType(dir.path()), 2);
  EXPECT_EQ(ArchiveVersion(dir.path()), 7);
}

TEST(ConfigArchiveRules, ArchiveVersions) {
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
  EXPECT_EQ(ArchiveVersion(none.path()), 0);
}

// The first unit-type file in the order Error, 64, 32, 16 names the type; none: ZMX-64.
TEST(ConfigArchiveRules, ArchiveUnitType) {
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
    int audio = -1;
    EXPECT_EQ(OfferedOptions(c.mFolder, c.mArchiveType, c.mUnitType, c.mAdmin, &audio), c.mOptions) << c.mName;
    EXPECT_EQ(audio, c.mAudioFiles) << c.mName;
  }
}

TEST(ConfigArchiveRules, AudioUploadNames) {
  const std::pair<const char*, const char*> cases[] = {
      {"3 - Intro.wav", "Intro.wav"},       {" - Intro.wav", " - Intro.wav"}, {"Intro.wav", "Intro.wav"},
      {"1 - 2 - Two.mp3", "2 - Two.mp3"},   {"12 - ", "12 - "},               {"a-b.wav", "a-b.wav"},
  };
  for (const auto& [name, upload] : cases) EXPECT_EQ(AudioUploadName(name), upload) << name;
}

TEST(ConfigArchiveRules, SaveProgress) {
  const int AUDIO = CONFIG_OPTIONS_AUDIO, CC = CONFIG_OPTIONS_CUSTOM_CONTROLLER;
  struct sCase {
    sSaveProgress mIn;
    int mOut;
  };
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

class ConfigArchiveOnAUnit : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    sUnit = new nConnectedPC::cSimulatedUnit(nConnectedPC::ZMX_16, nTestAddresses::UniqueName(QStringLiteral("CA")), 41);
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
    mArchiver.reset();
    if (mPC) mPC->DisconnectAll();
    mPC.reset();
  }
  // The unit's scenes set from a folder, as the archive's restore does.
  bool SetScenes(cUnitMirror* mirror, const QString& folder) {
    mArchiver.reset();
    {
      const QByteArray path = mirror->Naming().UnitPath("Unit Scene Manager").toLatin1();
      cSyscallLocker lock;
      mArchiver.reset(new A(mirror->Naming().LocalName("SV Test Scenes").constData(), path.constData(), folder,
                            A::RESTORE));
    }
    return WaitFor([&] { return !mArchiver->Busy(); });
  }
  // The unit's layout file, as a download brings it.
  QByteArray UnitLayout(cCustomControllerConfigTransferClient* transfer, const QString& folder) {
    QDir().mkpath(folder);
    QSignalSpy done(transfer, &cCustomControllerConfigTransferClient::downloadComplete);
    if (!transfer->StartDownload(folder) || !WaitFor([&] { return done.count() == 1; })) return "<no download>";
    QFile file(folder + "/CustomControllerConfig.xml");
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<no file>");
  }
  bool Upload(cCustomControllerConfigTransferClient* transfer, const QString& folder, const QByteArray& layout) {
    Touch(folder + "/CustomControllerConfig.xml", layout);
    QSignalSpy done(transfer, &cCustomControllerConfigTransferClient::uploadComplete);
    return transfer->StartUpload(folder) && WaitFor([&] { return done.count() == 1; });
  }
  static QStringList Members(const QString& archive, const QString& into) {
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

  const int USERS = CONFIG_OPTIONS_USERS, CC = CONFIG_OPTIONS_CUSTOM_CONTROLLER;
  EXPECT_EQ(config->availableWriteConfigOptions() & (USERS | CC), USERS | CC);
  QSignalSpy writing(config, &cUnitConfigArchive::writingConfigChanged);
  config->WriteConfig(work.filePath("saved"), USERS | CC);
  EXPECT_TRUE(config->writingConfig());
  EXPECT_TRUE(unit->isBusy());
  ASSERT_TRUE(WaitFor([&] { return !config->writingConfig(); }, 180000));
  EXPECT_FALSE(unit->isBusy());
  const QString saved = work.filePath("saved.cfg");
  ASSERT_TRUE(QFileInfo::exists(saved)) << mPC->Dialogs().join(' ').toStdString();
  const QStringList members = Members(saved, work.filePath("x"));
  for (const char* name : {"archive/UnitType_ZMX-16-Unit.txt", "archive/Version.txt", "archive/Scene7.dat",
                           "archive/Mixer.cfg", "archive/CustomControllerConfig.xml",
                           "archive/UserProfiles/User001.dat", "archive/UserProfiles/User004.dat"})
    EXPECT_TRUE(members.contains(name)) << name << ": " << members.join(' ').toStdString();
  EXPECT_FALSE(members.contains("archive/UserProfiles/User005.dat"));
  EXPECT_EQ(members.filter(QRegularExpression("^archive/Scene[0-9]+\\.dat$")), QStringList{"archive/Scene7.dat"});

  // The unit changed: no scene 7, another layout.
  QDir().mkpath(work.filePath("none"));
  ASSERT_TRUE(SetScenes(mirror, work.filePath("none")));
  ASSERT_TRUE(Upload(transfer, work.filePath("second"), "<layout name=\"second\"/>"));

  QSignalSpy offered(config, &cUnitConfigArchive::showRestoreConfigOptions);
  QSignalSpy completed(config, &cUnitConfigArchive::completedRestoringConfig);
  int highest = 0;
  QObject::connect(config, &cUnitConfigArchive::configProgressChanged, config,
          [&] { highest = std::max(highest, config->configProgress()); });
  config->RestoreConfig(saved, false, false);
  ASSERT_EQ(offered.count(), 1);
  EXPECT_EQ(config->configOptions(), USERS | CC);
  EXPECT_TRUE(config->restoringConfig());
  config->continueRestoreConfig(CC);
  ASSERT_TRUE(WaitFor([&] { return completed.count() == 1; }, 180000)) << mPC->Dialogs().join(' ').toStdString();
  ASSERT_TRUE(WaitFor([&] { return !unit->isBusy(); }));
  EXPECT_FALSE(config->restoringConfig());
  EXPECT_GT(highest, 0);
  EXPECT_EQ(config->configProgress(), 0);
  EXPECT_EQ(UnitLayout(transfer, work.filePath("back")), layout);

  // Saved again: scene 7 is back.
  config->WriteConfig(work.filePath("again.cfg"), 0);
  ASSERT_TRUE(WaitFor([&] { return !config->writingConfig(); }, 180000));
  const QStringList again = Members(work.filePath("again.cfg"), work.filePath("y"));
  EXPECT_EQ(again.filter(QRegularExpression("^archive/Scene[0-9]+\\.dat$")), QStringList{"archive/Scene7.dat"});
  EXPECT_FALSE(again.contains("archive/CustomControllerConfig.xml"));
  EXPECT_FALSE(again.contains("archive/UserProfiles/User001.dat"));
  cUnitScene seven;
  ASSERT_TRUE(A::ReadSceneFile(work.filePath("y/archive/Scene7.dat"), seven));
  EXPECT_STREQ(seven.mHeader.name, "Seven");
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
  ASSERT_TRUE(cArchiveManager::ArchiveDirectory(work.filePath("archive"), work.filePath("other.tar"),
                                                cArchiveManager::GZIP, nullptr, true));
  QSignalSpy offered(config, &cUnitConfigArchive::showRestoreConfigOptions);
  config->RestoreConfig(work.filePath("other.tar.gz"), false, false);
  ASSERT_EQ(offered.count(), 1);
  EXPECT_EQ(config->configOptions(), int(CONFIG_OPTIONS_DIFFERENT_UNIT_TYPE_ZMX32));
  config->cancelRestoreConfig();
  EXPECT_FALSE(config->restoringConfig());

  Touch(work.filePath("junk.cfg"), "not an archive");
  const int dialogs = mPC->DialogSpy().count();
  config->RestoreConfig(work.filePath("junk.cfg"), false, false);
  ASSERT_TRUE(mPC->WaitDialog(dialogs + 1));
  EXPECT_EQ(mPC->Dialogs().last(), "Unable to restore configuration - Incompatible version");
  EXPECT_FALSE(config->restoringConfig());
  EXPECT_FALSE(unit->isBusy());

  QSignalSpy restoring(config, &cUnitConfigArchive::restoringConfigChanged);
  config->restoreTemplateConfig(config->templateConfigList().size());
  config->restoreTemplateConfig(-1);
  EXPECT_EQ(restoring.count(), 0);
}
