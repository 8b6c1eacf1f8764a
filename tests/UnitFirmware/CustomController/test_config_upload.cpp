// Layout upload to "Custom Controller Config Manager" on the real router: peers on their
// own connection ids (their messages posted as from the network, what is sent to them
// taken by an interceptor), files in a temporary folder.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <map>
#include <memory>

#include "CustomController/ConfigManager.h"
#include "Support/TestRouter.h"
#include "TraceCapture.h"

using namespace CustomController;

namespace {

// Supplies one active user, number 0, and lets a test choose how parsing ends, so uploads can be
// run to each outcome without a real layout.
class cUploadTestManager : public cConfigManager {
public:
  cUploadTestManager(const QString& path, QMutex* lock) : cConfigManager("any", 0xFFFF, 500, path, lock) {}
  // The base version still runs for its effects, but its result and its delayed flag are replaced
  // by the test's two switches.
  bool ParseNewConfig(bool& delayed) override {
    cConfigManager::ParseNewConfig(delayed);
    delayed = mDelay;
    return mParses;
  }
  void GetNetObjectNameAndParameter(const QString&, UWORD&, tNameParameterList&) override {}
  QString UserName(UWORD user) override { return user == 0 ? "Admin" : QString(); }
  QString UserPassword(UWORD) override { return "4000"; }
  bool UserHasPassword(UWORD) override { return true; }
  bool UserIsActive(UWORD user) override { return user == 0; }
  UWORD NumberOfUserProfiles() const override { return 32; }
  QString GetSceneName(UWORD) const override { return QString(); }

  bool mParses = true;
  bool mDelay = false;
};

// Qt's Keccak_512 uses the original Keccak padding, so its 64 bytes differ from those of standard
// SHA3-512. Both ends of the login must use the same one.
QByteArray Keccak(const QByteArray& data) { return QCryptographicHash::hash(data, QCryptographicHash::Keccak_512); }
// The data is XORed with the salt byte by byte over the shorter of the two lengths, then hashed
// again. The caller's array is left as it was.
QByteArray Salted(const QByteArray& data, const QByteArray& salt) {
  QByteArray copy = data;
  for (int i = 0; i < qMin(copy.size(), salt.size()); ++i) copy[i] = char(copy[i] ^ salt[i]);
  return Keccak(copy);
}
tBytes Text(const QByteArray& text) { return Bytes(text + '\0'); }
tBytes Join(tBytes a, const tBytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
// The header is four bytes, both numbers high byte first. The second is the number of the last
// chunk, not the count, so a file in three pieces uses 0, 1, 2 with last 2.
tBytes Chunk(UWORD sequence, UWORD last, const QByteArray& bytes = QByteArray()) {
  return Join({UBYTE(sequence >> 8), UBYTE(sequence), UBYTE(last >> 8), UBYTE(last)}, Bytes(bytes));
}

// (connection, handle) of a peer.
typedef std::pair<UWORD, VX_NET_DATA_SCALE> tPeer;
// The peers overlap on purpose: one shares the uploader's handle on another connection and one
// shares its connection with another handle, so comparing only half of the pair would be noticed.
const tPeer UPLOADER{5, 0x77};
const tPeer SAME_HANDLE_ELSEWHERE{6, 0x77};
const tPeer UPLOADER_OTHER_HANDLE{5, 0x78};
const tPeer SECOND_EDITOR{7, 0x40};
const tPeer STRANGER{8, 0x41};

// Acts as the far end of several network connections: From posts a peer's message, and the send
// callback keeps what the manager answers, sorted by peer.
class ConfigUploadTest : public cRouterFixture, public cSyscallSendMessageCallback {
protected:
  // The path, the mutex and the folder are declared before the manager, so they exist when it is
  // built and outlast it.
  ConfigUploadTest() : mPath(mDir.filePath("CustomControllerConfig.xml")) {
    {
      cSyscallLocker lock;
      mManager.reset(new cUploadTestManager(mPath, &mLock));
    }
    SetSyscallSendMessageCallback(this);
  }
  // The callback is removed before the members go, since it writes to mSent and would otherwise be
  // called on a partly destroyed fixture.
  ~ConfigUploadTest() override { SetSyscallSendMessageCallback(nullptr); }

  // Returning false leaves local messages to the router, so probes and subscriptions work as
  // usual; true takes the message, which then exists only in mSent.
  bool SendMessageHandler(cVIDurMessage& m) override {
    if (m.mConnectionId == LOCAL_CONNECTION_ID) return false;
    mSent[tPeer(m.mConnectionId, m.mDestination)].push_back(sRecordedMessage::From(m));
    return true;
  }
  // Draining before returning means that the replies can be checked at once.
  void From(const tPeer& peer, VX_NET_DATA_SCALE method, const tBytes& payload) {
    Post(MakeMessage(peer.first, mManager->GetHandle(), peer.second, method, payload));
    Drain();
  }
  // A peer that was sent nothing gets an empty entry here, so the result is an empty list.
  std::vector<sRecordedMessage> SentTo(const tPeer& peer, VX_NET_DATA_SCALE method) {
    return WithMethod(mSent[peer], method);
  }
  // Two steps: an empty request brings the salt, and the second message proves knowledge of name
  // and password without sending them. The replies are cleared at the end so that later checks see
  // only upload traffic.
  void LogIn(const tPeer& peer) {
    From(peer, cConfigManager::M_AUTHENTICATE, {});
    const sRecordedMessage salt = mSent[peer].back();
    // 88 base64 characters and a NUL; 88 characters are what 64 bytes encode to, the length of the
    // digest it is mixed with.
    ASSERT_EQ(salt.mPayload.size(), 89u);
    const QByteArray bytes =
        QByteArray::fromBase64(QByteArray(reinterpret_cast<const char*>(salt.mPayload.data()), 88));
    // Name and password are each hashed, salted and hashed again, then sent as two NUL-terminated
    // base64 texts, name first.
    From(peer, cConfigManager::M_AUTHENTICATE_PART_2,
         Join(Text(Salted(Keccak("Admin"), bytes).toBase64()), Text(Salted(Keccak("4000"), bytes).toBase64())));
    ASSERT_EQ(mSent[peer].back().mMethod, VX_NET_DATA_SCALE(M_REPLY_OK));
    mSent[peer].clear();
  }
  // Status replies (method 256) a peer received.
  std::vector<UWORD> Statuses(const tPeer& peer) {
    std::vector<UWORD> out;
    for (const sRecordedMessage& m : SentTo(peer, cConfigManager::M_UPLOAD_STATUS)) {
      EXPECT_EQ(m.mPayload.size(), 2u);
      out.push_back(UWORD(m.mPayload[0] << 8 | m.mPayload[1]));
    }
    return out;
  }
  // Payloads are kept raw: each repeats the sequence and last numbers of the chunk it
  // acknowledges.
  std::vector<tBytes> Progress(const tPeer& peer) {
    std::vector<tBytes> out;
    for (const sRecordedMessage& m : SentTo(peer, cConfigManager::M_UPLOAD_PROGRESS)) out.push_back(m.mPayload);
    return out;
  }
  // A missing file gives a marker text, so it cannot be mistaken for a stored file of no bytes.
  QByteArray Stored() {
    QFile file(mPath);
    if (!file.open(QIODevice::ReadOnly)) return QByteArray("<missing>");
    return file.readAll();
  }
  // The file is closed when the function ends, so the bytes are on disk before the manager looks.
  void Store(const QByteArray& bytes) {
    QFile file(mPath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
  }
  // The upload is collected beside the target, under the same name with "_tmp" added.
  bool TempExists() const { return QFile::exists(mPath + "_tmp"); }

  QTemporaryDir mDir;
  QString mPath;
  QMutex mLock;
  tOwned<cUploadTestManager> mManager;
  std::map<tPeer, std::vector<sRecordedMessage>> mSent;
};

}  // namespace

TEST_F(ConfigUploadTest, ChunksAreStoredByteForByteAndAnnouncedToEveryoneButTheUploader) {
  for (const tPeer& peer : {UPLOADER, SAME_HANDLE_ELSEWHERE}) LogIn(peer);
  LogIn({9, 0x10});
  // The uploader registers as a sync client too, so its silence later shows that it was left out,
  // not that it never asked.
  From(UPLOADER, cConfigManager::M_ADD_SYNC_CLIENT, {});
  From(SAME_HANDLE_ELSEWHERE, cConfigManager::M_ADD_SYNC_CLIENT, {});
  From({9, 0x10}, cConfigManager::M_ADD_RUNNER, {1});
  // Has-file: 0 before the first upload, and subscribers hear 1 after it.
  EXPECT_EQ(SyncValue(mManager.get(), cConfigManager::M_HAS_CONFIG_FILE), (tBytes{0}));
  // No current value is requested here, so the single message counted later can only come from the
  // upload.
  Subscribe(mManager.get(), cConfigManager::M_HAS_CONFIG_FILE);

  // Carriage returns and a NUL survive.
  const QByteArray pieces[] = {QByteArray("<Controls>\r\n"), QByteArray("  <Layouts/>\r\n\0x", 16),
                               QByteArray("</Controls>")};
  for (UWORD s = 0; s < 3; ++s) From(UPLOADER, cConfigManager::M_STORE_CONFIG, Chunk(s, 2, pieces[s]));
  // Every chunk is acknowledged, the last included, while the status comes once, at the end.
  EXPECT_EQ(Progress(UPLOADER), (std::vector<tBytes>{{0, 0, 0, 2}, {0, 1, 0, 2}, {0, 2, 0, 2}}));
  EXPECT_EQ(Statuses(UPLOADER), std::vector<UWORD>{STATUS_OK});
  // The second piece was given its length, 16, because a plain C string would have ended at the
  // NUL and lost the x behind it.
  EXPECT_EQ(Stored(), pieces[0] + pieces[1] + pieces[2]);
  EXPECT_FALSE(TempExists());
  EXPECT_TRUE(SentTo(UPLOADER, cConfigManager::M_CONFIG_UPDATED).empty());
  EXPECT_EQ(SentTo(SAME_HANDLE_ELSEWHERE, cConfigManager::M_CONFIG_UPDATED).size(), 1u);
  EXPECT_EQ(SentTo({9, 0x10}, cConfigManager::M_CONFIG_UPDATED).size(), 1u);
  ASSERT_EQ(Received(cConfigManager::M_HAS_CONFIG_FILE).size(), 1u);
  EXPECT_EQ(Received(cConfigManager::M_HAS_CONFIG_FILE)[0].mPayload, (tBytes{1}));
  EXPECT_EQ(SyncValue(mManager.get(), cConfigManager::M_HAS_CONFIG_FILE), (tBytes{1}));

  // An empty file is one empty chunk 0 of 0.
  mSent.clear();
  // The chunk is first and last at once and holds only its header; it must open, finish and
  // replace the earlier file with an empty one.
  From(UPLOADER, cConfigManager::M_STORE_CONFIG, Chunk(0, 0));
  EXPECT_EQ(Progress(UPLOADER), (std::vector<tBytes>{{0, 0, 0, 0}}));
  EXPECT_EQ(Statuses(UPLOADER), std::vector<UWORD>{STATUS_OK});
  EXPECT_EQ(Stored(), QByteArray());
  EXPECT_FALSE(mManager->UploadInProgress());
}

TEST_F(ConfigUploadTest, RefusalsAndStrayChunks) {
  // An earlier file is in place, so the final check also shows that a finished upload replaces it.
  Store("old");
  for (const tPeer& peer : {UPLOADER, UPLOADER_OTHER_HANDLE, SECOND_EDITOR}) LogIn(peer);
  cTraceCapture traces;
  // Not logged in, and chunks before any upload.
  From(STRANGER, cConfigManager::M_STORE_CONFIG, Chunk(0, 0, "x"));
  EXPECT_EQ(Statuses(STRANGER), std::vector<UWORD>{STATUS_NOT_AUTHENTICATED});
  // A chunk other than 0 cannot open an upload; it is traced and gets no reply.
  From(UPLOADER, cConfigManager::M_STORE_CONFIG, Chunk(1, 2, "x"));
  EXPECT_TRUE(traces.Contains("Received unexpected sequence number 1"));
  // One byte short of the chunk header.
  From(UPLOADER, cConfigManager::M_STORE_CONFIG, {0, 0, 0});
  EXPECT_TRUE(traces.Contains("Unexpected message size"));
  EXPECT_TRUE(mSent[UPLOADER].empty());

  From(UPLOADER, cConfigManager::M_STORE_CONFIG, Chunk(0, 2, "new "));
  ASSERT_TRUE(mManager->UploadInProgress());
  // Clears the traces of the stray chunks above, which would otherwise satisfy or break the checks
  // in the loop.
  traces.Clear();
  // A chunk 0 during an upload is answered busy, even from the uploader itself; a later chunk from
  // the wrong peer gets only a trace. Sources are printed in decimal: 0x40 is 64 and 0x78 is 120.
  const struct {
    const char* label;
    tPeer peer;
    tBytes chunk;
    std::vector<UWORD> statuses;
    const char* trace;
  } strays[] = {
      {"first chunk of another editor", SECOND_EDITOR, Chunk(0, 1, "other"), {STATUS_BUSY}, nullptr},
      {"first chunk again from the uploader", UPLOADER, Chunk(0, 1, "again"), {STATUS_BUSY}, nullptr},
      {"next chunk of another editor", SECOND_EDITOR, Chunk(1, 2, "other"), {},
       "Received unexpected data from connection 7, source 64"},
      {"another handle on the uploader's connection", UPLOADER_OTHER_HANDLE, Chunk(1, 2, "other"), {},
       "Received unexpected data from connection 5, source 120"},
  };
  for (const auto& c : strays) {
    mSent.clear();
    traces.Clear();
    From(c.peer, cConfigManager::M_STORE_CONFIG, c.chunk);
    EXPECT_EQ(Statuses(c.peer), c.statuses) << c.label;
    EXPECT_TRUE(Progress(c.peer).empty()) << c.label;
    // A null trace means that nothing at all may be traced, not that the trace is left unchecked.
    if (c.trace) {
      EXPECT_TRUE(traces.Contains(c.trace)) << c.label;
    } else {
      EXPECT_TRUE(traces.Lines().empty()) << c.label;
    }
  }
  // The running upload goes on untouched.
  mSent.clear();
  From(UPLOADER, cConfigManager::M_STORE_CONFIG, Chunk(1, 2, "and "));
  From(UPLOADER, cConfigManager::M_STORE_CONFIG, Chunk(2, 2, "last"));
  EXPECT_EQ(Statuses(UPLOADER), std::vector<UWORD>{STATUS_OK});
  // None of the refused texts may appear: "again" did not restart the file and "other" was not
  // added to it.
  EXPECT_EQ(Stored(), QByteArray("new and last"));
}

TEST_F(ConfigUploadTest, EveryEndOfAnUploadLetsTheNextOneStart) {
  Store("old");
  LogIn(UPLOADER);
  LogIn(SECOND_EDITOR);
  cTraceCapture traces;
  // The number is the sequence of the second chunk sent. 3 lies above the last, 2, and is refused;
  // 2 equals it and ends the upload, so parsing decides the outcome.
  const struct {
    const char* label;
    UWORD lastSequence;
    bool parses;
    bool delayed;
    std::vector<UWORD> statuses;
    const char* trace;
  } cases[] = {
      {"sequence above the last", 3, true, false, {STATUS_SEQUENCE_ERROR}, "Unexpected sequence number 3 2"},
      {"parse failure", 2, false, false, {STATUS_PARSE_FAILED}, nullptr},
      {"delayed parse", 2, true, true, {}, nullptr},
  };
  for (const auto& c : cases) {
    mManager->mParses = c.parses;
    mManager->mDelay = c.delayed;
    mSent.clear();
    traces.Clear();
    From(UPLOADER, cConfigManager::M_STORE_CONFIG, Chunk(0, 2, "a"));
    From(UPLOADER, cConfigManager::M_STORE_CONFIG, Chunk(c.lastSequence, 2, "b"));
    // A delayed parse sends no status at this point, yet the upload counts as over in all three
    // cases.
    EXPECT_EQ(Statuses(UPLOADER), c.statuses) << c.label;
    EXPECT_FALSE(mManager->UploadInProgress()) << c.label;
    if (c.trace) {
      EXPECT_TRUE(traces.Contains(c.trace)) << c.label;
    }
    // Another editor starts at once.
    From(SECOND_EDITOR, cConfigManager::M_STORE_CONFIG, Chunk(0, 1, "c"));
    EXPECT_TRUE(Statuses(SECOND_EDITOR).empty()) << c.label;
    // Progress without a busy status shows that the second editor now owns the upload.
    EXPECT_EQ(Progress(SECOND_EDITOR), (std::vector<tBytes>{{0, 0, 0, 1}})) << c.label;
    {
      cSyscallLocker lock;
      // Ends the upload just begun, so the next case starts with none running; the second editor
      // then logs in again for its next turn.
      mManager->ConnectionTerminated(SECOND_EDITOR.first, true);
    }
    LogIn(SECOND_EDITOR);
  }
}

TEST_F(ConfigUploadTest, TheUploadersConnectionEndingDropsTheTemporaryFile) {
  Store("kept");
  LogIn(UPLOADER);
  From(UPLOADER, cConfigManager::M_STORE_CONFIG, Chunk(0, 3, "part"));
  ASSERT_TRUE(TempExists());
  {
    cSyscallLocker lock;
    // Another connection ending must not disturb the upload, although that peer is known to the
    // fixture; the match is on the connection number.
    mManager->ConnectionTerminated(SECOND_EDITOR.first, true);
  }
  EXPECT_TRUE(mManager->UploadInProgress());
  {
    cSyscallLocker lock;
    mManager->ConnectionTerminated(UPLOADER.first, true);
  }
  EXPECT_FALSE(mManager->UploadInProgress());
  EXPECT_FALSE(TempExists());
  // The stored file is replaced only when an upload completes, so the partial one leaves it as it
  // was.
  EXPECT_EQ(Stored(), QByteArray("kept"));
}

TEST_F(ConfigUploadTest, FileFailuresAnswerStatusOneAndKeepTheStoredFile) {
  LogIn(UPLOADER);
  cTraceCapture traces;
  // A temporary file that cannot be removed (a folder with a file in it).
  ASSERT_TRUE(QDir(mDir.path()).mkpath("CustomControllerConfig.xml_tmp/inside"));
  // File removal does not work on a folder, so the upload fails before it can begin its temporary
  // file.
  From(UPLOADER, cConfigManager::M_STORE_CONFIG, Chunk(0, 0, "x"));
  EXPECT_EQ(Statuses(UPLOADER), std::vector<UWORD>{STATUS_FILE_ERROR});
  EXPECT_TRUE(traces.Contains("Unable to delete temp file"));
  EXPECT_FALSE(mManager->UploadInProgress());
  // The obstacle has to go, or the second half would fail at the same step and never reach the
  // rename.
  ASSERT_TRUE(QDir(mPath + "_tmp").removeRecursively());

  // A target the rename cannot replace: what is there stays, the temporary file goes.
  mSent.clear();
  ASSERT_TRUE(QDir(mDir.path()).mkpath("CustomControllerConfig.xml/inside"));
  From(UPLOADER, cConfigManager::M_STORE_CONFIG, Chunk(0, 0, "x"));
  // The chunk is written and acknowledged first; the failure comes only when the file is moved
  // into place, so both a progress and an error status arrive.
  EXPECT_EQ(Progress(UPLOADER), (std::vector<tBytes>{{0, 0, 0, 0}}));
  EXPECT_EQ(Statuses(UPLOADER), std::vector<UWORD>{STATUS_FILE_ERROR});
  EXPECT_TRUE(traces.Contains("Unable to move temp file"));
  // The absence of this trace, with the folder still there below, shows that the existing target
  // was not lost on the way to the failed move.
  EXPECT_FALSE(traces.Contains("Unable to remove existing config file"));
  EXPECT_TRUE(QDir(mPath + "/inside").exists());
  EXPECT_FALSE(TempExists());
  // A failed move ends the upload as well, so the next one can start.
  EXPECT_FALSE(mManager->UploadInProgress());
}
