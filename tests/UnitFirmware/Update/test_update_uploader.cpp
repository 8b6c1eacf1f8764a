// Firmware update uploader: packages made with the real tar and xz, sent by file
// transfer, under a data root whose path holds a blank.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QProcess>
#include <map>
#include <memory>

#include "BrindelAndQuendle/BrindelFirmwarePackage.h"
#include "MixerConfiguration/MixerConfigurationNonVolatile.h"
#include "NonVolatileStorage.h"
#include "Simulation/SimulatedSystemReboot.h"
#include "SystemReboot.h"
#include "TraceCapture.h"
#include "MessageReaderWriter.h"
#include "UnitScene.h"
#include "Support/FakeNetwork.h"
#include "UnitFirmware/Services/ServicesTestSupport.h"
#include "UpdateUploader/UpdateUploader.h"
#include "UserProfiles/UserProfileManager.h"
#include "VIDurFileTransfer.h"
#include "Vosker/VoskerFirmwarePackage.h"

namespace {
// UseFamily stores this value in the administrator profile and Authorise sends it by default, so
// the two agree. The refusal test sends it plus one as the wrong password.
const ULONG PASSWORD = 0x5EC12E7u;
// A second client, registered with the fake network in SetUp. Answers to it are looked up in
// mNetwork->mSent, while those for connection 0 come back through the fixture's requester.
const UWORD OTHER_CONNECTION = 7;
#ifdef ZMX_PC_BUILD
const bool CAN_EXTRACT = false;  // the PC build has no shell helper
#else
const bool CAN_EXTRACT = true;
#endif
typedef std::map<QString, QByteArray> tFiles;

// Going through cVIDurMessage gives the bytes the order the unit's own messages use, so the tests
// need not assume one.
tBytes UlongBytes(ULONG value) {
  cVIDurMessage m(4);
  m.SetDataBufferULONG(value, 0);
  return tBytes(m.GetDataBuffer(), m.GetDataBuffer() + 4);
}

// Splits at NUL bytes and keeps terminated texts alone: "a\0\0b\0" gives "a", "" and "b", while
// bytes after the last NUL are dropped. A payload without a NUL therefore gives an empty list.
std::vector<std::string> Texts(const tBytes& payload) {
  std::vector<std::string> texts;
  std::string current;
  for (UBYTE b : payload) {
    if (b == 0) {
      texts.push_back(current);
      current.clear();
    } else {
      current += char(b);
    }
  }
  return texts;
}

// False on a failed start, a time-out, a crash or a non-zero exit code. The exit status is tested
// before the code because Qt defines the code for a normal exit only.
bool RunTool(const QString& program, const QStringList& arguments, const QString& directory = QString()) {
  QProcess process;
  if (!directory.isEmpty()) process.setWorkingDirectory(directory);
  process.start(program, arguments);
  return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}
}  // namespace

// Plays the client of an uploader that works on real files. UseFamily builds profiles and uploader
// under a temporary data root, Package makes an archive, and Authorise, Upload and Confirm send
// what a client would. Received messages pile up during a test, so checks compare whole lists,
// counts or the last entry.
class UpdateUploaderTest : public cServicesFixture {
protected:
  void SetUp() override {
    cServicesFixture::SetUp();
    mNetwork.reset(new cFakeNetwork());
    mNetwork->AddConnection(OTHER_CONNECTION, true);
    UseFamily(UNIT_FAMILY_BRINDEL);
  }
  // The uploader goes first because it was handed raw pointers to the profiles, the mixer
  // configuration and the scene manager. The configuration likewise goes before the storage it was
  // built on.
  void TearDown() override {
    mUploader.reset();
    mConfiguration.reset();
    mStorage.reset();
    mProfiles.reset();
    mSceneManager.reset();
    // Some tests register mSimulatedReboot, a member of this fixture, so the global pointer must
    // be cleared before the fixture is destroyed.
    cSystemReboot::SetInstance(nullptr);
    mNetwork.reset();
    cServicesFixture::TearDown();
  }

  // Can be called again within a test: it replaces the profiles and the uploader but keeps the
  // same data root, so files written earlier are still there when the new uploader is constructed.
  // A mixer configuration or scene manager must be handed over again after each call.
  void UseFamily(eUnitFamily family) {
    mUploader.reset();
    cFileLocations::ResetConfiguration();
    cFileLocations::SetUnitFamily(family);
    cFileLocations::SetDataRoot(mDir.path() + QStringLiteral("/zmx root"));
    QDir().mkpath(U());
    QDir().mkpath(EMMC());
    mProfiles.reset();
    mProfiles.reset(new cUserProfileManager(false));
    // The administrator's password, set as a client sets it.
    cUserProfile admin = cUserProfile::CreateAdminProfile();
    admin.password = PASSWORD;
    cVIDurMessage message;
    cUserProfile::PackVIDurMessage(admin, message);
    // A profile is addressed by its parameter number, PARAMETER_BASE plus the user id, so this
    // message reaches the administrator's entry.
    Send(mProfiles.get(), PARAMETER_BASE + cUserProfileManager::ADMIN_USER_ID,
         tBytes(message.GetDataBuffer(), message.GetDataBuffer() + message.GetLength()));
    // The choice follows Brindel(), not family, so a PC build gets the Vosker package even for the
    // Brindel family. The cast gives both branches the common base class, without which the
    // conditional has no type.
    mUploader.reset(
        new cUpdateUploader(Brindel() ? static_cast<const cFirmwarePackage&>(mBrindelPackage) : mVoskerPackage,
                            family == UNIT_FAMILY_VOSKER ? "SIM-1.00" : "", mProfiles.get()));
    Drain();
    // The subscriptions belong to the uploader just built, so they are made again each time
    // UseFamily replaces it.
    Subscribe(mUploader.get(), cUpdateUploader::M_UPLOAD_COMPLETE, cUpdateUploader::M_UPLOAD_COMPLETE);
    Subscribe(mUploader.get(), cUpdateUploader::M_UPDATE_ERROR, cUpdateUploader::M_UPDATE_ERROR);
  }
  // Picks the package class, the folder name and the version files together, so the three match.
  // In a PC build it is false whatever family is set.
  static bool Brindel() {
#ifdef ZMX_PC_BUILD
    return false;
#else
    return cFileLocations::GetUnitFamily() == UNIT_FAMILY_BRINDEL;
#endif
  }
  // The tests append file names directly to this path and to EMMC(), so both have to end in a
  // slash.
  static QString U() { return cFileLocations::FirmwareUpdateBase(); }
  static QString EMMC() { return cFileLocations::BootPartitionDirectory(); }
  static QString Folder() { return Brindel() ? QStringLiteral("BrindelFirmware") : QStringLiteral("Firmware"); }

  // Version files of the family's package.
  static tFiles Versions() {
    // One version file here and two for Vosker: that is why the fourth text of a Brindel
    // announcement is empty. The final newline of each file does not show up in the announcement.
    if (Brindel()) return {{QStringLiteral("UnitVersion"), "V1.62 - Rev. 95000\n"}};
    return {{QStringLiteral("VoskerUnitVersion"), "V1.62 - Rev. 95000\n"}, {QStringLiteral("VoskerM4Version"), "M4-2.00\n"}};
  }

  // Builds folder/<files> under a fresh stage and packs it with tar -cJf; md5 names
  // members that get an md5sum file. extra are further tar arguments (after the folder).
  QString Package(const QString& name, const QString& folder, const tFiles& files, const QStringList& md5 = {},
                  const QStringList& extra = {}) {
    // A new number for each package keeps files of an earlier one out of the archive.
    const QString stage = mWork.path() + QStringLiteral("/stage-") + QString::number(++mPackages);
    for (const auto& f : files) EXPECT_TRUE(WriteAll(stage + '/' + folder + '/' + f.first, f.second));
    for (const QString& member : md5) {
      QProcess sum;
      sum.setWorkingDirectory(stage + '/' + folder);
      // Run inside the folder, so that the checksum file names the bare member and not a path of
      // the build stage.
      sum.start(QStringLiteral("md5sum"), {member});
      EXPECT_TRUE(sum.waitForFinished(60000));
      EXPECT_TRUE(WriteAll(stage + '/' + folder + '/' + member + ".md5", sum.readAllStandardOutput()));
    }
    const QString out = mWork.path() + '/' + name;
    // Packing from the stage makes the member names start with the folder. The extra arguments
    // come last, so they can add further members.
    EXPECT_TRUE(RunTool(QStringLiteral("tar"), QStringList{QStringLiteral("-cJf"), out, folder} + extra, stage));
    return out;
  }

  // Passing another value plays a wrong password. An accepted password ties the authorisation to
  // the given connection.
  void Authorise(UWORD connection = 0, ULONG value = PASSWORD) {
    Send(mUploader.get(), cUpdateUploader::M_ADMIN_PASSWORD, UlongBytes(value), connection);
  }
  // Sends a whole file on 4098; the number of M_REPLY_FAIL answers on connection 0.
  int Upload(const QString& path, UWORD connection = 0) {
    std::unique_ptr<cVIDurFileTransfer> transfer(cVIDurFileTransfer::Construct(path));
    EXPECT_TRUE(transfer);
    // -1 keeps a package that could not be opened apart from 0, which means that no piece was
    // refused.
    if (!transfer) return -1;
    int failures = 0;
    cVIDurMessage message;
    // The loop goes on after a refusal, so a refused upload still sends all its pieces and the
    // count can be compared with the number of error texts.
    while (transfer->PackMessage(message)) {
      message.mConnectionId = connection;
      message.mDestination = mUploader->GetHandle();
      message.mSource = mRequester->GetHandle();
      message.mMethod = cUpdateUploader::M_FIRMWARE_FILE;
      for (const auto& m : Send(mUploader.get(), cUpdateUploader::M_FIRMWARE_FILE,
                                tBytes(message.GetDataBuffer(), message.GetDataBuffer() + message.GetLength()),
                                connection))
        if (m.mMethod == M_REPLY_FAIL) ++failures;
    }
    return failures;
  }
  // The first text of each error since the subscription, oldest first. An error payload without a
  // terminating NUL makes at(0) throw, so the termination is tested along the way.
  std::vector<std::string> Errors() {
    std::vector<std::string> out;
    for (const auto& m : ReceivedWithMethod(cUpdateUploader::M_UPDATE_ERROR)) out.push_back(Texts(m.mPayload).at(0));
    return out;
  }
  size_t Announcements() { return ReceivedWithMethod(cUpdateUploader::M_UPLOAD_COMPLETE).size(); }
  // An empty payload confirms the update without keeping the configuration; {1} asks for it to be
  // kept.
  void Confirm(const tBytes& payload = {}, UWORD connection = 0) {
    Send(mUploader.get(), cUpdateUploader::M_CONFIRM_UPDATE, payload, connection);
  }
  // Nothing of an upload is left in U.
  void ExpectNoUploadLeft() {
    // The list covers the stored package, the unpacked folders of both families and the hidden
    // working names, so one check serves whichever step an upload stopped at.
    for (const char* name : {"Firmware.tar.xz", "BrindelFirmware", "Firmware", ".firmware_upload", ".firmware_extract"})
      EXPECT_FALSE(QFileInfo::exists(U() + name)) << name;
  }

  // Packages are built here, apart from the data root, so nothing of the building can be mistaken
  // for a leftover of the uploader.
  QTemporaryDir mWork;
  int mPackages = 0;
  // Declared before mUploader, which is constructed on one of the two packages, so they outlive
  // it.
  const cBrindelFirmwarePackage mBrindelPackage{};
  const cVoskerFirmwarePackage mVoskerPackage{};
  cSimulatedSystemReboot mSimulatedReboot;
  std::unique_ptr<cFakeNetwork> mNetwork;
  tOwned<cUserProfileManager> mProfiles;
  tOwned<cUpdateUploader> mUploader;
  std::unique_ptr<cNonVolatileStorageManager> mStorage;
  tOwned<cMixerConfigurationNonVolatile> mConfiguration;
  // Records requests and answers none of them, which lets a test play the scene manager's replies
  // itself or leave them out.
  std::unique_ptr<cRecordingObject> mSceneManager;
};

TEST_F(UpdateUploaderTest, BrindelPackageInstallsUnderTheRootAndRebootsSimulated) {
  if (!Brindel()) GTEST_SKIP() << "the PC build defers the installation";
  // Must be in place before the confirmation, so that the reboot ends in a marker file the test
  // can look for.
  cSystemReboot::SetInstance(&mSimulatedReboot);
  tFiles files = Versions();
  files[QStringLiteral("BrindelUnit")] = "new program";
  // This member changes its name on installation: it is looked for below as uramdisk.image.gz.
  files[QStringLiteral("uramdisk.imageeMMC.gz")] = "new rootfs";
  files[QStringLiteral("devicetree.dtb")] = "new tree";
  files[QStringLiteral("FPGAImage/image.bin")] = "fpga";
  ASSERT_TRUE(WriteAll(U() + "BrindelUnit", "old program"));
  // A file the package does not hold, to show that the FPGA folder is replaced as a whole and not
  // merged.
  ASSERT_TRUE(WriteAll(U() + "FPGAImage/stale.bin", "stale"));
  ASSERT_TRUE(WriteAll(EMMC() + "uImage", "old kernel"));
  // No kernel in the package: that step is skipped, the rest installed.
  const QString package = Package(QStringLiteral("Firmware.tar.xz"), Folder(), files,
                                  {QStringLiteral("BrindelUnit"), QStringLiteral("uramdisk.imageeMMC.gz"),
                                   QStringLiteral("devicetree.dtb")});
  // Created before the upload, because the first expected line is traced when the upload begins.
  cTraceCapture trace;
  Authorise();
  ASSERT_EQ(Upload(package), 0);
  // A missing announcement does not prove that an error came, so the list is tested before front()
  // is used for the message.
  ASSERT_EQ(Announcements(), 1u) << (Errors().empty() ? "" : Errors().front());
  // The order is the running program's version, the version text given to the constructor, then
  // the package's two version files. The second and fourth are empty for this family.
  EXPECT_EQ(Texts(ReceivedWithMethod(cUpdateUploader::M_UPLOAD_COMPLETE)[0].mPayload),
            (std::vector<std::string>{ZMX_VERSION_TEXT, "", "V1.62 - Rev. 95000", ""}));

  Confirm();
  // The streamed part is evaluated just when the check fails, and then the list has an entry for
  // front().
  EXPECT_TRUE(Errors().empty()) << Errors().front();
  EXPECT_TRUE(QFile::exists(cFileLocations::FirmwareUpdateResetConfigFlagFile()));
  EXPECT_EQ(ReadAll(U() + "BrindelUnit"), QByteArray("new program"));
  EXPECT_EQ(ReadAll(EMMC() + "uramdisk.image.gz"), QByteArray("new rootfs"));
  EXPECT_EQ(ReadAll(EMMC() + "devicetree.dtb"), QByteArray("new tree"));
  EXPECT_EQ(ReadAll(EMMC() + "uImage"), QByteArray("old kernel"));
  EXPECT_EQ(ReadAll(U() + "FPGAImage/image.bin"), QByteArray("fpga"));
  EXPECT_FALSE(QFile::exists(U() + "FPGAImage/stale.bin"));
  EXPECT_TRUE(QDir(EMMC()).entryList(QDir::Files | QDir::Hidden).filter(".new").isEmpty());
  ExpectNoUploadLeft();
  EXPECT_TRUE(QFile::exists(cSimulatedSystemReboot::MarkerPath()));
  // The update uses up the authorisation, so another one needs the password again.
  EXPECT_FALSE(mUploader->IsAuthorised());
  for (const char* line : {"Firmware Upload beginning...", "Firmware updated", "Rootfs updated", "Device tree updated",
                           "FPGA Image updated", "Update complete, rebooting..."})
    EXPECT_TRUE(trace.Contains(line)) << line;
  EXPECT_FALSE(trace.Contains("Kernel updated"));
}

TEST_F(UpdateUploaderTest, BrindelChecksumMismatchInstallsNothingAndDoesNotReboot) {
  if (!Brindel()) GTEST_SKIP() << "the PC build defers the installation";
  cSystemReboot::SetInstance(&mSimulatedReboot);
  tFiles files = Versions();
  files[QStringLiteral("BrindelUnit")] = "new program";
  files[QStringLiteral("uImage")] = "new kernel";
  files[QStringLiteral("uImage.md5")] = " " + QCryptographicHash::hash("new kernel", QCryptographicHash::Md5).toHex() +
                                        "  uImage\n";  // leading blank: the first part is empty
  ASSERT_TRUE(WriteAll(EMMC() + "uImage", "old kernel"));
  // The md5 file of uImage is already among the files, so naming uImage here would overwrite it
  // with a matching one. BrindelUnit gets a correct checksum and must still not be installed,
  // which shows that the checks come before the first file is moved.
  const QString package = Package(QStringLiteral("Firmware.tar.xz"), Folder(), files, {QStringLiteral("BrindelUnit")});
  Authorise();
  ASSERT_EQ(Upload(package), 0);
  ASSERT_EQ(Announcements(), 1u) << (Errors().empty() ? "" : Errors().back());
  Confirm({1});  // keeping the configuration needs services this unit lacks
  ASSERT_EQ(Errors(), std::vector<std::string>{"Error: Configuration cannot be kept"});
  // The refusal above kept both package and authorisation, so this second confirmation gets as far
  // as the checksums.
  Confirm();
  ASSERT_EQ(Errors().size(), 2u);
  EXPECT_EQ(Errors()[1], "Error: Checksum mismatch uImage");
  EXPECT_FALSE(QFile::exists(U() + "BrindelUnit"));
  EXPECT_EQ(ReadAll(EMMC() + "uImage"), QByteArray("old kernel"));
  EXPECT_FALSE(QFile::exists(cSimulatedSystemReboot::MarkerPath()));
  ExpectNoUploadLeft();
  EXPECT_FALSE(mUploader->IsAuthorised());
}

TEST_F(UpdateUploaderTest, BrindelRefusesAPackageOfTheOtherFamily) {
  if (!Brindel()) GTEST_SKIP() << "the PC build takes that package";
  const QString package = Package(QStringLiteral("Firmware.tar.xz"), QStringLiteral("Firmware"),
                                  {{QStringLiteral("VoskerUnitVersion"), "V2\n"}});
  Authorise();
  // Each piece is accepted; the refusal comes afterwards as an update error and not as a failed
  // reply.
  ASSERT_EQ(Upload(package), 0);
  EXPECT_EQ(Errors(), std::vector<std::string>{"Error: Updating this unit requires Strovel V1.2 or above"});
  ExpectNoUploadLeft();
}

TEST_F(UpdateUploaderTest, VoskerKeepsTheConfigurationAndFlagsTheNextBoot) {
  if (!CAN_EXTRACT) GTEST_SKIP() << "no shell helper";
  UseFamily(UNIT_FAMILY_VOSKER);
  // Set up after UseFamily, because the pointers have to go to the uploader it has just built.
  mStorage.reset(new cNonVolatileStorageManager(mWork.path() + "/nv.bin", 0x200000, false, true));
  mConfiguration.reset(new cMixerConfigurationNonVolatile(*mStorage, nullptr, 64, 64, 52));
  mSceneManager.reset(new cRecordingObject("Unit Scene Manager"));
  Drain();
  mUploader->SetMixerConfiguration(mConfiguration.get());
  mUploader->SetUnitSceneManager(mSceneManager.get());

  // The sender's name is ignored: the package is stored as Firmware.tar.xz.
  const QString package = Package(QStringLiteral("sneaky name.bin"), Folder(), Versions());
  Authorise();
  ASSERT_EQ(Upload(package), 0);
  EXPECT_FALSE(QFile::exists(U() + "sneaky name.bin"));
  ASSERT_EQ(Announcements(), 1u) << (Errors().empty() ? "" : Errors().front());
  EXPECT_EQ(Texts(ReceivedWithMethod(cUpdateUploader::M_UPLOAD_COMPLETE)[0].mPayload),
            (std::vector<std::string>{ZMX_VERSION_TEXT, "SIM-1.00", "V1.62 - Rev. 95000", "M4-2.00"}));

  // Left over on purpose: a confirmation that keeps the configuration has to remove an existing
  // reset flag.
  ASSERT_TRUE(WriteAll(cFileLocations::FirmwareUpdateResetConfigFlagFile(), ""));
  Confirm({1});
  const auto requests = mSceneManager->Received();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].mMethod, VX_NET_DATA_SCALE(cUpdateUploader::M_SCENE_REQUEST));
  EXPECT_EQ(requests[0].mPayload, tBytes({0xFF, 0xFE}));
  // The confirmation has returned but the update is not flagged yet; it waits for the scene
  // manager's answers played below.
  ASSERT_TRUE(mUploader->IsFetchingSettings());
  EXPECT_TRUE(QFile::exists(cFileLocations::FirmwareUpdateMixerConfigFile()));
  EXPECT_FALSE(QFile::exists(cFileLocations::FirmwareUpdateResetConfigFlagFile()));
  // The scene manager's download of current settings: header, filters, length, data in two
  // chunks; the uploader keeps it in the scene file format the scene manager reads back.
  cUnitScene sent;
  sent.mHeader.SetName("Before update");
  const UBYTE record[] = {3, 1, 2, 3, 4, 5, 6, 7, 8};
  ASSERT_TRUE(sent.mData.AppendRecord("Mixer", record, sizeof(record)));
  // Takes the first four bytes of the same array, so the two records differ in length as well as
  // in name.
  ASSERT_TRUE(sent.mData.AppendRecord("Parametric EQ, Input Channel 01", record, 4));
  // One filter differs from its default. Input 0 must come back false and input 1 true, which
  // shows that the filters were stored and not just defaulted.
  sent.mRecallFilter.mInputs[0].mParametricEQ = false;
  auto payload = [](const cVIDurMessage& m) { return tBytes(m.GetDataBuffer(), m.GetDataBuffer() + m.GetLength()); };
  cVIDurMessage header(0), filters(0), data(0);
  sent.mHeader.CreateVIDurMessage(header);
  {
    sMessageWriter writer(filters);
    sent.mRecallFilter.AddSceneSafesOrRecallFilterToVIDurMessage(writer);
  }
  std::vector<tBytes> pieces = {payload(header), payload(filters), UlongBytes(sent.mData.len)};
  const tBytes records(sent.mData.Buffer(), sent.mData.Buffer() + sent.mData.len);
  // The cut falls inside the first record, whose data alone has nine bytes, so the uploader has to
  // join chunks by the announced length and cannot count on whole records.
  pieces.emplace_back(records.begin(), records.begin() + 7);
  pieces.emplace_back(records.begin() + 7, records.end());
  const VX_NET_DATA_SCALE from = mSceneManager->GetHandle();
  for (const tBytes& piece : pieces) {
    // Sent as replies from the scene manager's handle and handled one at a time, since the meaning
    // of a piece depends on its place in the sequence.
    Post(MakeMessage(0, mUploader->GetHandle(), from, M_REPLY_OK, piece));
    Drain();
  }
  // The fetch ends by itself once the announced number of bytes has arrived; no closing message is
  // sent.
  EXPECT_FALSE(mUploader->IsFetchingSettings());
  QFile kept(cFileLocations::FirmwareUpdateSettingsSceneFile());
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_EQ(kept.size(), qint64(33610 + sent.mData.len)) << "the scene file format";
  cUnitScene read;
  kept >> read;
  EXPECT_STREQ(read.mHeader.name, "Before update");
  ASSERT_EQ(read.mData.len, sent.mData.len);
  EXPECT_EQ(tBytes(read.mData.Buffer(), read.mData.Buffer() + read.mData.len), records);
  EXPECT_FALSE(read.mRecallFilter.mInputs[0].mParametricEQ);
  EXPECT_TRUE(read.mRecallFilter.mInputs[1].mParametricEQ);
  for (const char* flag : {".update_requested", ".dsp_update_on_boot_requested", ".reboot_required"})
    EXPECT_TRUE(QFile::exists(U() + flag)) << flag;
  EXPECT_FALSE(mUploader->IsAuthorised());

  // The status shows the reboot is required.
  Subscribe(mUploader.get(), cUpdateUploader::M_UPDATE_STATUS, cUpdateUploader::M_UPDATE_STATUS, true);
  const auto status = ReceivedWithMethod(cUpdateUploader::M_UPDATE_STATUS);
  ASSERT_EQ(status.size(), 1u);
  // With an empty second version the status has 24 bytes, as the last test shows. The 8 characters
  // of "SIM-1.00" bring it to 32.
  ASSERT_EQ(status[0].mPayload.size(), 8u + 24u);
  EXPECT_EQ(status[0].mPayload[1], 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&status[0].mPayload[2])), ZMX_VERSION_TEXT);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&status[0].mPayload[21])), "SIM-1.00");
  EXPECT_EQ(status[0].mPayload.back(), 0);
}

TEST_F(UpdateUploaderTest, SettingsFetchWithoutAnswerGivesUpAndUpdates) {
  if (!CAN_EXTRACT) GTEST_SKIP() << "no shell helper";
  UseFamily(UNIT_FAMILY_VOSKER);
  mStorage.reset(new cNonVolatileStorageManager(mWork.path() + "/nv.bin", 0x200000, false, true));
  mConfiguration.reset(new cMixerConfigurationNonVolatile(*mStorage, nullptr, 64, 64, 52));
  mSceneManager.reset(new cRecordingObject("Unit Scene Manager"));
  Drain();
  mUploader->SetMixerConfiguration(mConfiguration.get());
  mUploader->SetUnitSceneManager(mSceneManager.get());
  Authorise();
  ASSERT_EQ(Upload(Package(QStringLiteral("p.tar.xz"), Folder(), Versions())), 0);
  Confirm({1});
  ASSERT_TRUE(mUploader->IsFetchingSettings());
  {
    // The block limits the lock to the tick, so it is released before the state is checked.
    cSyscallLocker lock;
    mUploader->ActionTick();  // well inside the limit
  }
  EXPECT_TRUE(mUploader->IsFetchingSettings());
  // With a limit of zero the next tick already counts as too late, so the test need not wait.
  mUploader->SetSettingsFetchTimeout(0);
  {
    cSyscallLocker lock;
    mUploader->ActionTick();
  }
  EXPECT_FALSE(mUploader->IsFetchingSettings());
  // The update goes ahead without the settings: the request flag is written but no scene file is.
  EXPECT_TRUE(QFile::exists(U() + ".update_requested"));
  EXPECT_FALSE(QFile::exists(cFileLocations::FirmwareUpdateSettingsSceneFile()));
}

TEST_F(UpdateUploaderTest, RefusedRequests) {
  UseFamily(UNIT_FAMILY_VOSKER);
  const QString package = Package(QStringLiteral("Firmware.tar.xz"), Folder(), Versions());

  // No password: the upload is refused piece by piece, each refusal says why, and
  // nothing is stored.
  const int refused = Upload(package);
  EXPECT_GT(refused, 0);
  // The exact list matters: one text for each refused piece and nothing else.
  EXPECT_EQ(Errors(), std::vector<std::string>(size_t(refused), "Error: Authentication Error"));
  ExpectNoUploadLeft();
  EXPECT_EQ(Announcements(), 0u);

  // A wrong password; then a confirmation with no upload.
  Authorise(0, PASSWORD + 1);
  // This text lacks the "Error: " that starts the upload and confirmation errors.
  EXPECT_EQ(Errors().back(), "Incorrect Admin password");
  EXPECT_GT(Upload(package), 0);
  EXPECT_EQ(Errors().back(), "Error: Authentication Error");
  Confirm();
  EXPECT_EQ(Errors().back(), "Error: Authentication Error");
  EXPECT_FALSE(QFile::exists(cFileLocations::FirmwareUpdateResetConfigFlagFile()));

  // Authorised, but a confirmation before any upload is still refused.
  Authorise();
  EXPECT_TRUE(mUploader->IsAuthorised());
  Confirm();
  // The password was accepted, yet the answer has the same text as for a missing one; the missing
  // upload is what differs from a confirmation that works.
  EXPECT_EQ(Errors().back(), "Error: Authentication Error");
  EXPECT_FALSE(QFile::exists(U() + ".update_requested"));

  // Another connection can neither upload nor confirm nor cancel.
  const size_t sentBefore = mNetwork->mSent.size();
  Upload(package, OTHER_CONNECTION);
  // The count Upload returns covers connection 0, so the refusal is looked for among the messages
  // sent to the network.
  ASSERT_GT(mNetwork->mSent.size(), sentBefore);
  EXPECT_EQ(mNetwork->mSent.back().mMethod, VX_NET_DATA_SCALE(M_REPLY_FAIL));
  ExpectNoUploadLeft();
  // The checks up to here need no unpacking; those below do.
  if (!CAN_EXTRACT) return;
  ASSERT_EQ(Upload(package), 0);
  ASSERT_EQ(Announcements(), 1u) << (Errors().empty() ? "" : Errors().back());
  Confirm({}, OTHER_CONNECTION);
  EXPECT_EQ(Errors().back(), "Error: Authentication Error");
  Send(mUploader.get(), cUpdateUploader::M_CANCEL_UPDATE, {}, OTHER_CONNECTION);
  EXPECT_FALSE(QFile::exists(U() + ".update_requested"));
  // The package of connection 0 has to survive both the confirmation and the cancel of the other
  // connection.
  EXPECT_TRUE(QFile::exists(U() + "Firmware.tar.xz"));

  // The authorising connection ends: the authorisation and the package go with it.
  Authorise(OTHER_CONNECTION);
  EXPECT_TRUE(mUploader->IsAuthorised());
  ExpectNoUploadLeft();  // the first connection's package is dropped
  {
    cSyscallLocker lock;
    mUploader->ConnectionTerminated(OTHER_CONNECTION, false);
  }
  EXPECT_FALSE(mUploader->IsAuthorised());

  // A cancel by the sender fails the upload and leaves nothing.
  QByteArray noise(200000, 0);
  quint32 seed = 12345;
  // Pseudo-random bytes hardly compress, so the package stays too big for its first message to
  // complete it. The top eight bits are taken because the low bits of such a generator repeat
  // quickly, and the fixed seed gives the same content on each run.
  for (char& c : noise) c = char((seed = seed * 1103515245u + 12345u) >> 24);
  tFiles large = Versions();
  large[QStringLiteral("noise.bin")] = noise;
  const QString big = Package(QStringLiteral("big.tar.xz"), Folder(), large);
  Authorise();
  std::unique_ptr<cVIDurFileTransfer> transfer(cVIDurFileTransfer::Construct(big));
  cVIDurMessage header;
  // Just the first message of the transfer is sent, which leaves the upload open for the cancel.
  ASSERT_TRUE(transfer->PackMessage(header));
  Send(mUploader.get(), cUpdateUploader::M_FIRMWARE_FILE,
       tBytes(header.GetDataBuffer(), header.GetDataBuffer() + header.GetLength()));
  ASSERT_FALSE(mUploader->IsAuthorised() && Errors().back() == "Error: File upload error");
  // An empty payload in place of the next piece is the cancel.
  Send(mUploader.get(), cUpdateUploader::M_FIRMWARE_FILE, {});
  EXPECT_EQ(Errors().back(), "Error: File upload error");
  ExpectNoUploadLeft();
  EXPECT_FALSE(mUploader->IsAuthorised());
}

TEST_F(UpdateUploaderTest, HostilePackagesLeaveNothingOutside) {
  if (!CAN_EXTRACT) GTEST_SKIP() << "no shell helper";
  UseFamily(UNIT_FAMILY_VOSKER);
  const QString outside = mWork.path() + QStringLiteral("/outside");
  ASSERT_TRUE(QDir().mkpath(outside));
  ASSERT_TRUE(WriteAll(mWork.path() + "/stage-escape/Firmware/placeholder", ""));

  // mBuild makes the package and returns its path; mCheck runs after the upload and looks for
  // effects outside the upload's own folder.
  struct sCase {
    const char* mName;
    std::function<QString()> mBuild;
    std::function<void()> mCheck;
  };
  const std::vector<sCase> cases = {
      {"dot-dot member",
       [&] {
         EXPECT_TRUE(WriteAll(mWork.path() + "/escape.txt", "escaped"));
         // The stage is a folder directly in mWork, so ../escape.txt names the file written above.
         // With -P tar keeps the leading dots in the member name instead of stripping them.
         return Package(QStringLiteral("dotdot.tar.xz"), Folder(), Versions(), {}, {QStringLiteral("-P"), QStringLiteral("../escape.txt")});
       },
       [&] {
         EXPECT_FALSE(QFile::exists(U() + "escape.txt"));
         EXPECT_FALSE(QFile::exists(U() + "../escape.txt"));
       }},
      {"absolute member",
       [&] {
         const QString target = outside + "/absolute.txt";
         EXPECT_TRUE(WriteAll(target, "hostile"));
         const QString out = mWork.path() + "/absolute.tar.xz";
         EXPECT_TRUE(RunTool(QStringLiteral("tar"), {QStringLiteral("-cJPf"), out, target}));
         // Changed after packing, so an extraction that followed the absolute name would show by
         // bringing "hostile" back.
         EXPECT_TRUE(WriteAll(target, "original"));
         return out;
       },
       [&] { EXPECT_EQ(ReadAll(outside + "/absolute.txt"), QByteArray("original")); }},
      {"symbolic link",
       [&] {
         tFiles files = Versions();
         const QString stage = mWork.path() + "/stage-link";
         for (const auto& f : files) EXPECT_TRUE(WriteAll(stage + "/Firmware/" + f.first, f.second));
         EXPECT_TRUE(QFile::link(outside, stage + "/Firmware/link"));
         // In this second stage link is a real folder, which is how the archive gets a member
         // whose path runs through the symbolic link stored before it.
         EXPECT_TRUE(WriteAll(mWork.path() + "/stage-through/Firmware/link/evil.txt", "evil"));
         const QString tarPath = mWork.path() + "/link.tar";
         EXPECT_TRUE(RunTool(QStringLiteral("tar"), {QStringLiteral("-cf"), tarPath, QStringLiteral("Firmware")}, stage));
         // tar cannot append to a compressed archive, so the file stays plain until both parts are
         // in and xz packs it afterwards.
         EXPECT_TRUE(RunTool(QStringLiteral("tar"), {QStringLiteral("-rf"), tarPath, QStringLiteral("Firmware/link/evil.txt")},
                         mWork.path() + "/stage-through"));
         EXPECT_TRUE(RunTool(QStringLiteral("xz"), {QStringLiteral("-f"), tarPath}));
         return tarPath + ".xz";
       },
       [&] { EXPECT_FALSE(QFile::exists(outside + "/evil.txt")); }},
      {"version file that is a link",
       [&] {
         const QString stage = mWork.path() + "/stage-versionlink";
         EXPECT_TRUE(WriteAll(outside + "/secret", "secret\n"));
         EXPECT_TRUE(WriteAll(stage + "/Firmware/VoskerUnitVersion", "V2\n"));
         // Reading this version file through the link would put the content of an outside file
         // into the announcement, so the loop also checks that no announcement came.
         EXPECT_TRUE(QFile::link(outside + "/secret", stage + "/Firmware/VoskerM4Version"));
         const QString out = mWork.path() + "/versionlink.tar.xz";
         EXPECT_TRUE(RunTool(QStringLiteral("tar"), {QStringLiteral("-cJf"), out, QStringLiteral("Firmware")}, stage));
         return out;
       },
       [&] { EXPECT_EQ(ReadAll(outside + "/secret"), QByteArray("secret\n")); }},
  };
  for (const sCase& c : cases) {
    SCOPED_TRACE(c.mName);
    // Errors and announcements of earlier cases are still in the lists, so each case is measured
    // against the counts before it.
    const size_t errorsBefore = Errors().size();
    const size_t announcedBefore = Announcements();
    const QString package = c.mBuild();
    // Needed in each round, because the failed extraction of the round before withdrew the
    // authorisation.
    Authorise();
    Upload(package);
    EXPECT_EQ(Announcements(), announcedBefore) << c.mName;
    ASSERT_EQ(Errors().size(), errorsBefore + 1);
    // rfind with position 0 gives 0 just when the text starts with the prefix, which leaves the
    // rest of the message open.
    EXPECT_EQ(Errors().back().rfind("Error: Could not extract firmware", 0), 0u) << Errors().back();
    c.mCheck();
    ExpectNoUploadLeft();
    EXPECT_FALSE(mUploader->IsAuthorised());
  }
}

TEST_F(UpdateUploaderTest, LastUpdateStateIsReadAtConstruction) {
  ASSERT_TRUE(WriteAll(U() + ".update_progress", "-3\n"));
  cTraceCapture trace;
  // The same family again: the point is to construct a new uploader now that the progress file
  // exists and the trace is being captured.
  UseFamily(cFileLocations::GetUnitFamily());
  EXPECT_EQ(mUploader->GetLastUpdateState(), -3);
  EXPECT_TRUE(trace.Contains("Unit Firmware Last Update State: -3"));
  Subscribe(mUploader.get(), cUpdateUploader::M_UPDATE_STATUS, cUpdateUploader::M_UPDATE_STATUS, true);
  const auto status = ReceivedWithMethod(cUpdateUploader::M_UPDATE_STATUS);
  ASSERT_EQ(status.size(), 1u);
  EXPECT_EQ(status[0].mPayload.size(), 24u);
  // The state is sent as one signed byte: -3 is 256 - 3 = 253, or 0xFD.
  EXPECT_EQ(status[0].mPayload[0], 0xFD);
  // No reboot is pending here; the Vosker test finds 1 in this byte once its update is flagged.
  EXPECT_EQ(status[0].mPayload[1], 0);
}
