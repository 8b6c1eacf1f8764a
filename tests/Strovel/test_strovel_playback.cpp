// The playback page's backend: value texts, the messages it sends to a "Playback
// Manager" in this process, the archive downloader against crafted file transfers, and
// the whole page's work against a real 32-channel unit program on this test's own
// loopback address.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QQuickItem>
#include <QQuickWindow>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>
#include <memory>

#include "AudioPlaybackBackend.h"
#include "ConfigAudioDownloader.h"
#include "DuckerRows.h"
#include "IntegerHandle.h"
#include "MessageReaderWriter.h"
#include "MirrorParts.h"
#include "StrovelTestSupport.h"
#include "Support/ConnectedPC.h"
#include "Support/RecordingObject.h"
#include "Support/TestAddresses.h"
#include "Support/WavFiles.h"
#include "TraceCapture.h"
#include "UnitManager.h"
#include "UnitMirror.h"
#include "UserPermissionsQuery.h"
#include "RegisterTypes.h"
#include "Support/QmlPageHarness.h"

namespace {

// Registered while statics are initialised, before main runs the tests. GoogleTest takes ownership
// of the environment, so nothing here deletes the pointer.
const ::testing::Environment* const gNetworkEnvironment =
    ::testing::AddGlobalTestEnvironment(new nConnectedPC::cPCNetwork());

using nConnectedPC::WaitFor;

// A fake df in the unit's sim/bin: the free space the unit reports follows from it.
bool WriteFakeDf(const QString& bin, qint64 freeKB) {
  // A failed mkpath is not checked here; the open that follows then fails and returns false.
  QDir().mkpath(bin);
  QFile file(bin + "/df");
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  // Only %1 is a placeholder for arg(): the other percent signs have no digit behind them and stay
  // as text. freeKB lands in the fourth column, under "Available".
  file.write(QStringLiteral("#!/bin/sh\necho 'Filesystem 1K-blocks Used Available Use% Mounted on'\n"
                            "echo \"/dev/sim 9999999 1 %1 1% /\"\n")
                 .arg(freeKB)
                 .toLatin1());
  // Closing flushes the script to disk before it is made executable. The file is rewritten during
  // a test, so each rewrite goes through the same steps.
  file.close();
  return file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
}

// A missing file and an empty one both give an empty array, so a comparison with non-empty content
// also proves that the file exists.
QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A file transfer's single message: header and the whole content, under any name.
cVIDurMessage OneMessageFile(const QByteArray& name, const QByteArray& content, UWORD connectionId,
                             VX_NET_DATA_SCALE destination, VX_NET_DATA_SCALE source) {
  // The extra byte is the name's terminating zero: "../evil.wav" has 11 characters and adds 12 to
  // the fixed part.
  const ULONG headerLength = nFileTransfer::HEADER_FIXED_LENGTH + ULONG(name.size()) + 1;
  cVIDurMessage message(VX_NET_DATA_SCALE(headerLength + ULONG(content.size())));
  // The header's length goes in bytes 0 and 1, the next UWORD in bytes 2 and 3, the content's size
  // in bytes 4 to 7. The content is found through the header's length, so that value must count
  // the name and its zero.
  message.SetDataBufferUWORD(UWORD(headerLength), 0);
  message.SetDataBufferUWORD(1, 2);
  message.SetDataBufferULONG(ULONG(content.size()), 4);
  std::memcpy(message.GetDataBuffer() + nFileTransfer::HEADER_FIXED_LENGTH, name.constData(), size_t(name.size()));
  // The copy above brings in only the name's characters, so its terminator is written by hand in
  // the last byte of the header.
  message.GetDataBuffer()[headerLength - 1] = 0;
  std::memcpy(message.GetDataBuffer() + headerLength, content.constData(), size_t(content.size()));
  message.mConnectionId = connectionId;
  message.mDestination = destination;
  message.mSource = source;
  message.mMethod = NON_PARAMETER_BASE;
  return message;
}

}  // namespace

TEST(PlaybackTexts, TimesSizesRatesAndPercentages) {
  // The rows sit on the limits of the rule: 1023 stays in kB and 1024 becomes 1MB. 1126 / 1024 is
  // 1.0996 and shows as 1.1MB, while 10752 / 1024 is 10.5, which is not below ten and so rounds to
  // a whole 11MB.
  struct sSize {
    ULONG kB;
    const char* text;
  };
  // 1536 kB is 1.5MB: a value below ten that is not whole keeps its decimal.
  for (const sSize& c : {sSize{0, "0kB"}, sSize{1000, "1000kB"}, sSize{1023, "1023kB"}, sSize{1024, "1MB"},
                         sSize{1126, "1.1MB"}, sSize{1536, "1.5MB"}, sSize{2048, "2MB"}, sSize{20480, "20MB"},
                         sSize{10752, "11MB"}, sSize{1048576, "1GB"}, sSize{1572864, "1.5GB"}})
    EXPECT_EQ(nPlaybackText::Size(c.kB), QString::fromLatin1(c.text)) << c.kB;
  EXPECT_EQ(nPlaybackText::SampleRate(44100), QStringLiteral("44.1kHz"));
  EXPECT_EQ(nPlaybackText::SampleRate(48000), QStringLiteral("48kHz"));
  // 22.05 rounds up to one decimal, where 48.0 above drops its decimal altogether.
  EXPECT_EQ(nPlaybackText::SampleRate(22050), QStringLiteral("22.1kHz"));
  // 3725 is 3600 + 2 × 60 + 5.
  EXPECT_EQ(nPlaybackText::Time(3725), QStringLiteral("01:02:05"));
  EXPECT_EQ(nPlaybackText::Time(0), QStringLiteral("00:00:00"));
  // Hours do not wrap into days and may take more than two digits: 360000 / 3600 is 100.
  EXPECT_EQ(nPlaybackText::Time(360000), QStringLiteral("100:00:00"));

  // Before any SetElapsed the percentage must already be a valid text, 0%.
  cPlayingTrack playing(cPlayback::Stereo);
  EXPECT_EQ(playing.elapsedPercentageString(), QStringLiteral("0%"));
  playing.SetElapsed(30, 120);
  EXPECT_EQ(playing.elapsedPercentageString(), QStringLiteral("25%"));
  EXPECT_EQ(playing.elapsedString(), QStringLiteral("00:00:30"));
  EXPECT_EQ(playing.durationString(), QStringLiteral("00:02:00"));
  // Elapsed × 100 beyond 32 bits.
  playing.SetElapsed(50000000, 100000000);
  // 50000000 × 100 is 5000000000. Cut to 32 bits that would be 705032704, and the text would read
  // 7%.
  EXPECT_EQ(playing.elapsedPercentageString(), QStringLiteral("50%"));

  struct sMode {
    int mode;
    const char* text;
  };
  // Mode 0 has no text. The 9 lies outside the four modes and must fall into the last case instead
  // of giving an empty or undefined text.
  for (const sMode& c : {sMode{0, ""}, sMode{1, "(Play All)"}, sMode{2, "(Repeat)"}, sMode{3, "(Repeat All)"},
                         sMode{9, "(Repeat All)"}}) {
    playing.SetTrackMode(cPlayback::ePlaybackTrackMode(c.mode));
    EXPECT_EQ(playing.trackModeString(), QString::fromLatin1(c.text)) << c.mode;
  }
}

// The backend against a "Playback Manager" of this process.
class PlaybackBackendLocal : public ::testing::Test {
 protected:
  // Leaves each test with a backend that has found its manager and a recorder that is empty, so
  // the counts in the tests start at zero.
  void SetUp() override {
    {
      // The lock covers only the construction of the two objects. The waits below run without it.
      cSyscallLocker lock;
      mManager.reset(new cRecordingObject("Playback Manager", 11));
      // The last argument is false here; PlaybackBackendAlone passes true and then reads
      // exclusiveSplitMono() and supportsFLAC() as true.
      mBackend.reset([](cMirrorParts& parts) { return cAudioPlaybackBackend::Make(parts, nullptr, false); });
    }
    ASSERT_TRUE(nConnectedPC::LinksDone());
    // The handle is -1 until the manager is found by its name, so a value of 0 or more means that
    // requests have somewhere to go.
    ASSERT_TRUE(WaitFor([&] { return mBackend->ManagerHandle() >= 0; }));
    // Posted events are run before the recorder is cleared, so that work left over from connecting
    // is not counted in a test.
    QCoreApplication::sendPostedEvents();
    mManager->Clear();
  }
  // The backend goes before the manager it talks to. Objects given to deleteLater are destroyed
  // only by the explicit DeferredDelete pass, as no event loop runs here to do it.
  void TearDown() override {
    mBackend.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    mManager.reset();
  }
  // A message from the unit object as the links deliver it.
  void Deliver(cVIDurMessage message, VX_NET_DATA_SCALE method) {
    // The message is taken by value, so stamping the method and addresses on it leaves the
    // caller's message as it was.
    message.mMethod = method;
    message.mConnectionId = LOCAL_CONNECTION_ID;
    message.mSource = mManager->GetHandle();
    {
      cSyscallLocker lock;
      message.mDestination = mBackend->GetHandle();
      // The entry point is called directly under the lock. What the backend posts to the Qt side
      // then runs in sendPostedEvents after the lock is released, so a test can check the result
      // as soon as Deliver returns.
      mBackend->EntrypointMessage(message);
    }
    QCoreApplication::sendPostedEvents();
  }
  // Each pair is a track number and its sample rate. The writes must keep the order in which the
  // backend reads them: the count, then for each track its number, name, suffix and three ULONGs,
  // the second of which is the sample rate.
  void DeliverTracks(const std::vector<std::pair<UWORD, ULONG>>& tracks) {
    cVIDurMessage message;
    sMessageWriter writer(message);
    writer.WriteUWORD(UWORD(tracks.size()));
    for (const auto& t : tracks) {
      writer.WriteUWORD(t.first);
      writer.WriteQString(QStringLiteral("Track %1").arg(t.first));
      writer.WriteQString(QStringLiteral("WAV"));
      writer.WriteULONG(60);
      writer.WriteULONG(t.second);
      writer.WriteULONG(100);
    }
    Deliver(message, cAudioPlaybackBackend::P_TRACK_LIST);
  }
  // Parameter and method messages the manager got after a round trip of the registry.
  std::vector<sRecordedMessage> Sent(VX_NET_DATA_SCALE method) {
    // Lets pending Qt work finish first, since a request may still be waiting there.
    QCoreApplication::sendPostedEvents();
    return mManager->Received(method);
  }

  tOwned<cRecordingObject> mManager;
  tPartsOf<cAudioPlaybackBackend> mBackend;
};

TEST_F(PlaybackBackendLocal, TrackListOrderLookupsAndLabels) {
  QSignalSpy names(mBackend.get(), &cAudioPlaybackBackend::trackNamesChanged);
  // Out of order and with track 5 twice: the list must come out as 2, 5, 7, sorted by number with
  // the duplicate dropped.
  DeliverTracks({{7, 48000}, {2, 0}, {5, 44100}, {5, 44100}});
  ASSERT_EQ(mBackend->trackList()->count(), 3);
  EXPECT_EQ(mBackend->trackList()->at(0)->uniqueIndex(), 2);
  EXPECT_EQ(mBackend->trackList()->at(1)->uniqueIndex(), 5);
  EXPECT_EQ(mBackend->trackList()->at(2)->uniqueIndex(), 7);
  // The position is the row in the sorted list, not the track's number; a number that is not in
  // the list gives -1.
  EXPECT_EQ(mBackend->positionForUniqueIndex(5), 1);
  EXPECT_EQ(mBackend->positionForUniqueIndex(4), -1);
  // Track 2 was sent with a sample rate of 0, which is how a format that cannot be played shows
  // up.
  EXPECT_FALSE(mBackend->trackList()->at(0)->supportedFormat());
  EXPECT_TRUE(mBackend->trackList()->at(1)->supportedFormat());
  EXPECT_EQ(mBackend->trackList()->at(1)->sampleRateString(), QStringLiteral("44.1kHz"));
  EXPECT_EQ(mBackend->trackListStringsWithID(),
            (QStringList{QStringLiteral("2: Track 2"), QStringLiteral("5: Track 5"), QStringLiteral("7: Track 7")}));
  // One signal for the whole list, not one for each track in it.
  EXPECT_EQ(names.count(), 1);

  auto* labels = qobject_cast<cTrackNameBackend*>(mBackend->trackNameBackend());
  ASSERT_NE(labels, nullptr);
  // Number 0 means that no track is chosen. Only the label knows this case; the title treats 0
  // like any other number that is not in the list.
  EXPECT_EQ(labels->labelForUniqueIndex(0), QStringLiteral("No Track Chosen"));
  EXPECT_EQ(labels->titleForUniqueIndex(0), QStringLiteral("<Track Deleted>"));
  EXPECT_EQ(labels->labelForUniqueIndex(5), QStringLiteral("5: Track 5"));
  EXPECT_EQ(labels->titleForUniqueIndex(5), QStringLiteral("Track 5"));
  EXPECT_EQ(labels->labelForUniqueIndex(4), QStringLiteral("4: <Track Deleted>"));
  EXPECT_EQ(labels->titleForUniqueIndex(4), QStringLiteral("<Track Deleted>"));

  // A list cut short is dropped whole.
  cTraceCapture trace;
  cVIDurMessage cut;
  sMessageWriter writer(cut);
  // The message promises 40000 tracks and ends within the first one. The reader must notice this
  // and keep the three tracks it had, instead of showing a partial list.
  writer.WriteUWORD(40000);
  writer.WriteUWORD(1);
  writer.WriteQString(QStringLiteral("One"));
  Deliver(cut, cAudioPlaybackBackend::P_TRACK_LIST);
  EXPECT_EQ(mBackend->trackList()->count(), 3);
  EXPECT_TRUE(trace.Contains("track list of"));
}

TEST_F(PlaybackBackendLocal, PlayRequestsModesAndRefusals) {
  mBackend->startPlayingTrack(cPlayback::MonoRight, 12, 1);
  ASSERT_TRUE(WaitFor([&] { return Sent(cAudioPlaybackBackend::P_START_PLAYING).size() == 1; }));
  // The payload is the channel, the mode and the track number with its high byte first. Mode index
  // 1 travels as 2, since the page's order of modes differs from the unit's.
  EXPECT_EQ(Sent(cAudioPlaybackBackend::P_START_PLAYING)[0].mPayload, (tBytes{3, 2, 0, 12}));

  // Mode indexes 0 to 3: once, repeat, all, repeat all.
  const UBYTE modes[4] = {0, 2, 1, 3};
  // 0x0102 has two different bytes, so swapped bytes in the payload would be noticed.
  for (int index = 0; index < 4; ++index) mBackend->startPlayingTrack(cPlayback::Stereo, 0x0102, index);
  // Refused: a mode index beyond the four, a channel that is not a playback channel.
  {
    cTraceCapture trace;
    mBackend->startPlayingTrack(cPlayback::Stereo, 1, 4);
    mBackend->startPlayingTrack(cPlayback::Stereo, 1, -1);
    // The old right channel has the value 1, as the trace text below shows, and 5 is one beyond
    // Stereo, which is sent as 4.
    mBackend->startPlayingTrack(cPlayback::OldMonoRight, 1, 0);
    mBackend->startPlayingTrack(5, 1, 0);
    EXPECT_TRUE(trace.Contains("play mode index 4 refused"));
    EXPECT_TRUE(trace.Contains("play on channel 1 refused"));
  }
  // Idle channels: pause/play and stop send nothing.
  for (cPlayingTrack* playing : mBackend->currentlyPlaying()->toList()) {
    playing->playPause();
    playing->stop();
  }
  // Five are expected: the first request and the four accepted modes. The wait accepts more, so
  // that a request sent in spite of a refusal fails the exact count below instead of running into
  // the timeout.
  ASSERT_TRUE(WaitFor([&] { return Sent(cAudioPlaybackBackend::P_START_PLAYING).size() >= 5; }));
  ASSERT_TRUE(nConnectedPC::WaitFor([] { return true; }, 0));
  const auto plays = Sent(cAudioPlaybackBackend::P_START_PLAYING);
  ASSERT_EQ(plays.size(), 5u);
  // Entry 0 is the MonoRight request from the start of the test, so the four modes begin at entry
  // 1.
  for (int index = 0; index < 4; ++index)
    EXPECT_EQ(plays[size_t(index) + 1].mPayload, (tBytes{4, modes[index], 1, 2})) << index;
  // Proves that playPause() and stop() on the idle channels above sent no request.
  EXPECT_TRUE(Sent(cAudioPlaybackBackend::P_REQUEST_STATE).empty());

  // A channel state from the unit; then pause/play and stop ask for the state change.
  cVIDurMessage state;
  sMessageWriter writer(state);
  writer.WriteUWORD(12);
  writer.WriteUBYTE(cPlayback::MonoRight);
  writer.WriteUBYTE(cPlayback::Playing);
  writer.WriteQString(QStringLiteral("Twelve"));
  writer.WriteUWORD(12);
  writer.WriteUBYTE(cPlayback::SingleTrackRepeat);
  // Elapsed and duration end the message: 30 × 100 / 120 gives the 25% checked below.
  writer.WriteULONG(30);
  writer.WriteULONG(120);
  QSignalSpy count(mBackend.get(), &cAudioPlaybackBackend::currentlyPlayingCountChanged);
  Deliver(state, cAudioPlaybackBackend::P_CHANNEL_STATE);
  // Position 1 in the list is the right mono channel, although its channel value in messages is 3.
  // Positions and channel values must not be mixed up.
  cPlayingTrack* right = mBackend->currentlyPlaying()->at(1);
  EXPECT_EQ(right->name(), QStringLiteral("Twelve"));
  EXPECT_EQ(right->playState(), cPlayback::Playing);
  EXPECT_EQ(right->trackModeString(), QStringLiteral("(Repeat)"));
  EXPECT_EQ(right->elapsedPercentageString(), QStringLiteral("25%"));
  EXPECT_EQ(mBackend->currentlyPlayingCount(), 1);
  EXPECT_EQ(count.count(), 1);
  // On a playing channel playPause() asks for Paused, and stop() asks for Idle. Both name the
  // channel in the first byte and the wanted state in the second.
  right->playPause();
  right->stop();
  ASSERT_TRUE(WaitFor([&] { return Sent(cAudioPlaybackBackend::P_REQUEST_STATE).size() == 2; }));
  EXPECT_EQ(Sent(cAudioPlaybackBackend::P_REQUEST_STATE)[0].mPayload, (tBytes{3, cPlayback::Paused}));
  EXPECT_EQ(Sent(cAudioPlaybackBackend::P_REQUEST_STATE)[1].mPayload, (tBytes{3, cPlayback::Idle}));

  // Deletions go straight to the manager.
  mBackend->deleteTrack(0x0203);
  mBackend->deleteAllTracks();
  // The deletion of every track was sent last, so once it has arrived the single deletion is there
  // too and needs no wait of its own.
  ASSERT_TRUE(WaitFor([&] { return Sent(cAudioPlaybackBackend::M_DELETE_ALL_TRACKS).size() == 1; }));
  ASSERT_EQ(Sent(cAudioPlaybackBackend::M_DELETE_TRACK).size(), 1u);
  // 0x0203 again goes out with its high byte first.
  EXPECT_EQ(Sent(cAudioPlaybackBackend::M_DELETE_TRACK)[0].mPayload, (tBytes{2, 3}));
  EXPECT_TRUE(Sent(cAudioPlaybackBackend::M_DELETE_ALL_TRACKS)[0].mPayload.empty());

  // Short messages are dropped.
  cTraceCapture trace;
  // A disk usage message holds two ULONGs, 8 bytes, so 4 bytes are too few to read.
  Deliver(cVIDurMessage(4), cAudioPlaybackBackend::P_DISK_USAGE);
  Deliver(cVIDurMessage(0), cAudioPlaybackBackend::P_SPLIT_MONO);
  // 1 is the value before any disk usage has arrived, so the short message changed nothing.
  EXPECT_EQ(mBackend->kBytesFree(), 1);
  EXPECT_TRUE(trace.Contains("disk usage of 4 bytes dropped"));
}

TEST_F(PlaybackBackendLocal, UploadSpaceCheckAndEmptyDownload) {
  QTemporaryDir files;
  QStringList paths;
  for (int k = 0; k < 3; ++k) {
    paths.append(files.filePath(QStringLiteral("f%1.wav").arg(k)));
    // Each file alone takes about 586 kB and would fit into the 1700 kB set below. Together they
    // are 1800000 bytes, 1757.9 kB, rounded up to 1758, so only a check of the sum refuses them.
    ASSERT_TRUE(nConnectedPC::WriteFile(paths.last(), QByteArray(600000, 'x')));
  }
  cVIDurMessage usage(8);
  // The used space comes first, the free space at offset 4.
  usage.SetDataBufferULONG(300, 0);
  usage.SetDataBufferULONG(1700, 4);
  Deliver(usage, cAudioPlaybackBackend::P_DISK_USAGE);
  ASSERT_EQ(mBackend->kBytesFree(), 1700);

  // 1758 kB needed.
  QSignalSpy noSpace(mBackend.get(), &cAudioPlaybackBackend::notEnoughSpace);
  QList<QUrl> urls;
  for (const QString& path : paths) urls.append(QUrl::fromLocalFile(path));
  // A URL that is not a local file has no local path, and must not disturb the check of the
  // others.
  urls.append(QUrl(QStringLiteral("http://example.invalid/x.wav")));
  mBackend->uploadFiles(urls);
  EXPECT_EQ(noSpace.count(), 1);
  EXPECT_FALSE(mBackend->IsUploading());
  {
    cTraceCapture trace;
    // The last argument decides whether the space of the tracks already there counts as free. With
    // false 1758 kB must fit into 1700; with true, as in the next call, into 1700 + 300 = 2000.
    EXPECT_FALSE(mBackend->UploadFilesToUnit(paths, true, false));
    EXPECT_TRUE(trace.Contains("Unable to restore config audio, needed 1758 kB but only 1700 available (Free: 1700 Used: 300)"));
  }
  // Still the one signal from uploadFiles(): a refused restore is reported by its return value and
  // the trace, not by the page's message.
  EXPECT_EQ(noSpace.count(), 1);
  // Counting the tracks there as free, they fit.
  EXPECT_TRUE(mBackend->UploadFilesToUnit(paths, true, true));
  EXPECT_TRUE(mBackend->IsUploading());
  // The restore asks for the tracks to keep their numbers, and this message is the sign of it at
  // the manager.
  ASSERT_TRUE(WaitFor([&] { return !Sent(cAudioPlaybackBackend::M_KEEP_NUMBER_HEADER).empty(); }));

  // No tracks: the download completes at once and asks for nothing.
  QSignalSpy complete(mBackend.get(), &cAudioPlaybackBackend::downloadAllAudioComplete);
  // No track list was delivered in this test, so there is nothing to ask the manager for. The spy
  // has to exist before the call to catch a signal sent from within it.
  mBackend->DownloadTracksForConfig(files.path());
  ASSERT_TRUE(WaitFor([&] { return complete.count() == 1; }));
  EXPECT_EQ(mBackend->DownloadState(), 0);
  EXPECT_TRUE(Sent(cConfigAudioDownloader::M_DOWNLOAD_TRACK).empty());
}

// Before "Playback Manager" is found deletions send nothing.
TEST(PlaybackBackendAlone, DeletionsWaitForTheManager) {
  tPartsOf<cAudioPlaybackBackend> backend;
  // No "Playback Manager" is created in this test, so the search for it cannot succeed.
  backend.reset([](cMirrorParts& parts) { return cAudioPlaybackBackend::Make(parts, nullptr, true); });
  EXPECT_TRUE(backend->exclusiveSplitMono());
  EXPECT_TRUE(backend->supportsFLAC());
  EXPECT_EQ(backend->kBytesFree(), 1);
  ASSERT_TRUE(nConnectedPC::LinksDone());
  // Checked after the links are done, so the -1 is not just a search still under way.
  EXPECT_EQ(backend->ManagerHandle(), -1);
  cTraceCapture trace;
  backend->deleteTrack(3);
  backend->deleteAllTracks();
  // Each deletion must leave a trace, since the caller gets no other sign that nothing was sent.
  EXPECT_TRUE(trace.Contains("track deletion not sent"));
  EXPECT_TRUE(trace.Contains("deletion of every track not sent"));
  backend.reset();
  // Runs the deferred deletions now, so that nothing of this backend lives on into the next test.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The downloader against crafted answers of a "Playback Manager" in this process.
class PlaybackDownloader : public ::testing::Test {
 protected:
  // The downloader gets the recorder's handle, not its name, so the name here need not match the
  // unit's.
  void SetUp() override {
    cSyscallLocker lock;
    mManager.reset(new cRecordingObject("Download Source", 0));
  }
  // The download folder is only named here, not created; tests that expect files in it create it
  // first. The spy is attached before Start(), because an empty list completes within that call.
  void Make(const QList<UWORD>& tracks) {
    cSyscallLocker lock;
    mDownloader.reset(new cConfigAudioDownloader("Test Downloader", LOCAL_CONNECTION_ID,
                                                 UWORD(mManager->GetHandle()), mFolder.filePath("Audio"), tracks));
    mCompleted.reset(new QSignalSpy(mDownloader.get(), &cConfigAudioDownloader::completed));
  }
  // Stamps the message as coming from the manager and hands it over directly. The downloader has
  // dealt with it by the time this returns, so its state and progress can be checked at once.
  void Answer(cVIDurMessage message) {
    cSyscallLocker lock;
    message.mConnectionId = LOCAL_CONNECTION_ID;
    message.mSource = mManager->GetHandle();
    message.mDestination = mDownloader->GetHandle();
    message.mMethod = NON_PARAMETER_BASE;
    mDownloader->EntrypointMessage(message);
  }
  // The addresses are passed as 0 because Answer() fills them in.
  void AnswerFile(const QByteArray& name, const QByteArray& content) {
    Answer(OneMessageFile(name, content, LOCAL_CONNECTION_ID, 0, 0));
  }
  // The track numbers asked for so far.
  std::vector<int> Requests() {
    // Each request carries the track number in two bytes, high byte first: {0, 9} is track 9. A
    // payload of another size becomes -1, which makes any comparison with expected numbers fail.
    std::vector<int> numbers;
    for (const sRecordedMessage& m : mManager->Received(cConfigAudioDownloader::M_DOWNLOAD_TRACK))
      numbers.push_back(m.mPayload.size() == 2 ? (m.mPayload[0] << 8) | m.mPayload[1] : -1);
    return numbers;
  }

  QTemporaryDir mFolder;
  tOwned<cRecordingObject> mManager;
  tOwnedLater<cConfigAudioDownloader> mDownloader;
  // Declared last and so destroyed first, before the downloader it listens to.
  std::unique_ptr<QSignalSpy> mCompleted;
};

TEST_F(PlaybackDownloader, EmptyListCompletesAtOnce) {
  Make({});
  mDownloader->Start();
  // Checked without a wait: with nothing to fetch, Start() itself must reach the end.
  EXPECT_EQ(mDownloader->State(), cConfigAudioDownloader::COMPLETED);
  EXPECT_EQ(mCompleted->count(), 1);
  EXPECT_TRUE(Requests().empty());
}

TEST_F(PlaybackDownloader, AMissingTrackEndsTheDownloadKeepingWhatArrived) {
  QDir().mkpath(mFolder.filePath("Audio"));
  Make({4, 9, 11});
  mDownloader->Start();
  ASSERT_TRUE(mManager->WaitForCount(1));
  // Only track 4 is asked for. The next request goes out when the file before it is complete,
  // never the whole list at once.
  EXPECT_EQ(Requests(), (std::vector<int>{4}));
  AnswerFile("00004 - Four.wav", "four");
  ASSERT_TRUE(mManager->WaitForCount(3));  // the answer to the file, then the next request
  EXPECT_EQ(Requests(), (std::vector<int>{4, 9}));
  // An empty message is the unit's answer for a track it does not have.
  Answer(cVIDurMessage(0));
  EXPECT_EQ(mDownloader->State(), cConfigAudioDownloader::FAILED);
  // completed() marks the end of a download whether it succeeded or not; State() tells which.
  EXPECT_EQ(mCompleted->count(), 1);
  EXPECT_EQ(ReadAll(mFolder.filePath("Audio/00004 - Four.wav")), QByteArray("four"));
  // Track 11 is not asked for after the failure on 9.
  EXPECT_EQ(Requests(), (std::vector<int>{4, 9}));
}

TEST_F(PlaybackDownloader, ProgressHalfWayThroughTheSecondOfFour) {
  QDir().mkpath(mFolder.filePath("Audio"));
  Make({1, 2, 3, 4});
  mDownloader->Start();
  AnswerFile("00001 - One.wav", "one");
  EXPECT_EQ(mDownloader->Progress(), 25);
  // A file of two messages: after its first, half of it is in.
  QTemporaryDir source;
  const QString path = source.filePath("00002 - Two.wav");
  // Large enough to need two messages, which the test relies on to stop half way.
  const QByteArray two(60000, 't');
  ASSERT_TRUE(nConnectedPC::WriteFile(path, two));
  // A real transfer packs the messages here, so the header and the split match what a sender
  // produces.
  std::unique_ptr<cVIDurFileTransfer> transfer(cVIDurFileTransfer::Construct(path));
  ASSERT_TRUE(transfer);
  cVIDurMessage message;
  ASSERT_TRUE(transfer->PackMessage(message));
  QSignalSpy progress(mDownloader.get(), &cConfigAudioDownloader::progressChanged);
  Answer(message);
  // One step of progress for one message received.
  EXPECT_EQ(progress.count(), 1);
  // One file and a half of four: 1.5 / 4 is 37.5%, cut to 37.
  EXPECT_EQ(mDownloader->Progress(), 37);
  ASSERT_TRUE(transfer->PackMessage(message));
  Answer(message);
  EXPECT_EQ(ReadAll(mFolder.filePath("Audio/00002 - Two.wav")), two);
  EXPECT_EQ(mDownloader->Progress(), 50);  // the third asked for, none of it in
  EXPECT_EQ(mDownloader->State(), cConfigAudioDownloader::RUNNING);
}

TEST_F(PlaybackDownloader, AnUnsafeNameFailsAndWritesNothingOutside) {
  QDir().mkpath(mFolder.filePath("Audio"));
  Make({1, 2});
  mDownloader->Start();
  ASSERT_TRUE(mManager->WaitForCount(1));
  // Taken as a path below Audio this name would lead to evil.wav in mFolder itself, which is where
  // the test looks for it.
  AnswerFile("../evil.wav", "evil");
  EXPECT_EQ(mDownloader->State(), cConfigAudioDownloader::FAILED);
  EXPECT_EQ(mCompleted->count(), 1);
  EXPECT_FALSE(QFileInfo::exists(mFolder.filePath("evil.wav")));
  // Hidden files are listed as well, so that a leftover partial file with a leading dot would be
  // found.
  EXPECT_TRUE(QDir(mFolder.filePath("Audio")).entryList(QDir::Files | QDir::Hidden).isEmpty());
  // The refusal reaches the unit; a next request would be sent behind it.
  ASSERT_TRUE(mManager->WaitForCount(2));
  EXPECT_EQ(mManager->Received(M_REPLY_FAIL).size(), 1u);
  // Track 2 is not asked for: a refused name ends the whole download, not just this file.
  EXPECT_EQ(Requests(), (std::vector<int>{1}));
}

TEST_F(PlaybackDownloader, AUnitThatDoesNotAnswerTimesOut) {
  QDir().mkpath(mFolder.filePath("Audio"));
  Make({3});
  mDownloader->Start();
  // Captures from here on, so that the timeout's message is seen whichever tick brings it.
  cTraceCapture trace;
  // The program's own ticks run as well: a few of them at most while this test runs.
  const int SPARE = 100;
  {
    cSyscallLocker lock;
    // The ticks are called by hand to avoid a real wait. Stopping SPARE short of the limit leaves
    // room for fewer than 100 of the program's own ticks before the check for RUNNING.
    for (int tick = 0; tick < cConfigAudioDownloader::ANSWER_TIMEOUT_TICKS - SPARE; ++tick) mDownloader->ActionTick();
  }
  EXPECT_EQ(mDownloader->State(), cConfigAudioDownloader::RUNNING);
  {
    cSyscallLocker lock;
    // The ticks by hand now add up to the full limit. Any of the program's own ticks make the
    // timeout come earlier in this loop, and the ticks after it must not complete the download a
    // second time.
    for (int tick = 0; tick < SPARE; ++tick) mDownloader->ActionTick();
  }
  EXPECT_EQ(mDownloader->State(), cConfigAudioDownloader::FAILED);
  EXPECT_EQ(mCompleted->count(), 1);
  EXPECT_TRUE(trace.Contains("Audio download timed out waiting for track 3"));
}

// The page's work against a real unit program; a second PC session follows.
class PlaybackOnAUnit : public nQmlHarness::tUnitTest<PlaybackOnAUnit> {
 public:
  static constexpr nConnectedPC::eBoard BOARD = nConnectedPC::ZMX_32;
  static constexpr int HOST = 9;
  static constexpr const char* PREFIX = "P";
  // 3000000 kB is ample for every upload here; a test that needs a full disk writes a smaller
  // value for a while.
  static bool Prepare() { return WriteFakeDf(Bin(), 3000000); }

 protected:
  static QString Bin() { return sUnit->Process().mRoot.path() + QStringLiteral("/sim/bin"); }
  // The unit's backend once it has found "Playback Manager" and its links are made.
  static cAudioPlaybackBackend* Ready(cUnitManager* unit) {
    // A null unit is accepted, so a failed connection shows up as a null backend in the test's own
    // assertion instead of a crash here.
    cAudioPlaybackBackend* backend = unit ? unit->mirror()->audioPlaybackBackend() : nullptr;
    if (!backend || !WaitFor([&] { return backend->ManagerHandle() >= 0 && backend->connectedToRemote(); }) ||
        !nConnectedPC::LinksDone() || !nConnectedPC::RoundTrip(sUnit->Address()))
      return nullptr;
    return backend;
  }
  static QStringList Names(cAudioPlaybackBackend* backend) { return backend->trackListStrings(); }
};

TEST_F(PlaybackOnAUnit, UploadPlayArchiveRestoreAndDelete) {
  cAudioPlaybackBackend* backend = Ready(mPC->Connect(sUnit->Name()));
  ASSERT_NE(backend, nullptr);
  // A second session on the same unit. What it shows can only have come through the unit, so it
  // proves that a change really took effect there.
  cAudioPlaybackBackend* other = Ready(mPC->ConnectAnother(sUnit->Name()));
  ASSERT_NE(other, nullptr);
  EXPECT_FALSE(backend->exclusiveSplitMono());
  // The backend starts with 1, so this waits for the unit's first real report. The end of this
  // test shows that the unit holds back 500000 kB, which leaves 2500000 of the fake 3000000.
  ASSERT_TRUE(WaitFor([&] { return backend->kBytesFree() > 1000000; })) << backend->kBytesFree();

  // Two WAV files: 10 s at 48 kHz, 3 s at 44.1 kHz (the 32-channel unit plays one rate
  // at a time).
  QTemporaryDir files;
  sWavFile first;
  first.mChannels = 1;
  // Two bytes a sample, one channel: 48000 × 2 × 10 bytes last 10 s. The two files have different
  // fill bytes, so mixed-up contents would show.
  first.mData = QByteArray(48000 * 2 * 10, '\x01');
  sWavFile second;
  second.mChannels = 1;
  second.mSampleRate = 44100;
  second.mData = QByteArray(44100 * 2 * 3, '\x02');
  const QString firstPath = files.filePath(QStringLiteral("Alpha.wav"));
  const QString secondPath = files.filePath(QStringLiteral("Beta.wav"));
  ASSERT_TRUE(first.Write(firstPath));
  ASSERT_TRUE(second.Write(secondPath));
  backend->uploadFiles({QUrl::fromLocalFile(firstPath), QUrl::fromLocalFile(secondPath)});
  // The list can be full before the upload has ended, so both conditions are awaited.
  ASSERT_TRUE(WaitFor([&] { return backend->trackList()->count() == 2 && !backend->IsUploading(); }, 60000));
  EXPECT_EQ(Names(backend), (QStringList{QStringLiteral("Alpha"), QStringLiteral("Beta")}));
  cAudioPlaybackTrack* alpha = backend->trackList()->at(0);
  cAudioPlaybackTrack* beta = backend->trackList()->at(1);
  EXPECT_EQ(alpha->durationString(), QStringLiteral("00:00:10"));
  EXPECT_EQ(alpha->sampleRateString(), QStringLiteral("48kHz"));
  EXPECT_EQ(beta->durationString(), QStringLiteral("00:00:03"));
  EXPECT_EQ(beta->sampleRateString(), QStringLiteral("44.1kHz"));
  EXPECT_EQ(alpha->fileSuffixString(), QStringLiteral("WAV"));
  // Copied out now, because the list is emptied below and the restored tracks are compared with
  // these numbers afterwards.
  const int alphaNumber = alpha->uniqueIndex();
  const int betaNumber = beta->uniqueIndex();
  ASSERT_TRUE(WaitFor([&] { return Names(other) == Names(backend); }));
  ASSERT_TRUE(WaitFor([&] { return backend->kBytesUsed() > 0; }));

  // Split mono, then one track on each mono channel: repeated, and all tracks.
  backend->setSplitMono(true);
  // Seen by the other session, the switch has taken effect in the unit, and the mono channels can
  // be used.
  ASSERT_TRUE(WaitFor([&] { return other->splitMono(); }));
  cPlayingTrack* left = backend->currentlyPlaying()->at(0);
  cPlayingTrack* right = backend->currentlyPlaying()->at(1);
  // Mode index 1 is repeat and 2 is play all, as the mode texts below confirm. Both channels get
  // Alpha because its rate and Beta's cannot play together.
  backend->startPlayingTrack(cPlayback::MonoLeft, alphaNumber, 1);
  backend->startPlayingTrack(cPlayback::MonoRight, alphaNumber, 2);
  ASSERT_TRUE(WaitFor([&] { return left->playState() == cPlayback::Playing && right->playState() == cPlayback::Playing; }))
      << int(left->playState()) << " " << int(right->playState()) << sUnit->Output().constData();
  EXPECT_EQ(left->name(), QStringLiteral("Alpha"));
  EXPECT_EQ(left->trackModeString(), QStringLiteral("(Repeat)"));
  EXPECT_EQ(right->name(), QStringLiteral("Alpha"));
  EXPECT_EQ(right->trackModeString(), QStringLiteral("(Play All)"));
  EXPECT_EQ(left->durationString(), QStringLiteral("00:00:10"));
  EXPECT_EQ(backend->currentlyPlayingCount(), 2);
  ASSERT_TRUE(WaitFor([&] { return left->elapsedString() != QStringLiteral("00:00:00"); }));
  // Alpha lasts 10 s, so the first full second is already 10%.
  EXPECT_NE(left->elapsedPercentageString(), QStringLiteral("0%"));
  cPlayingTrack* otherLeft = other->currentlyPlaying()->at(0);
  ASSERT_TRUE(WaitFor([&] { return otherLeft->playState() == cPlayback::Playing && otherLeft->name() == left->name(); }));

  // The same call pauses and resumes, depending on the state the unit last reported. The paused
  // state must therefore have arrived before the second call.
  left->playPause();
  ASSERT_TRUE(WaitFor([&] { return left->playState() == cPlayback::Paused; }));
  ASSERT_TRUE(WaitFor([&] { return otherLeft->playState() == cPlayback::Paused; }));
  left->playPause();
  ASSERT_TRUE(WaitFor([&] { return left->playState() == cPlayback::Playing; }));
  left->stop();
  right->stop();
  ASSERT_TRUE(WaitFor([&] { return left->playState() == cPlayback::Idle && right->playState() == cPlayback::Idle; }));
  ASSERT_TRUE(WaitFor([&] { return backend->currentlyPlayingCount() == 0; }));

  // The archive: every track into a folder, byte for byte.
  QTemporaryDir archive;
  QSignalSpy complete(backend, &cAudioPlaybackBackend::downloadAllAudioComplete);
  QSignalSpy failed(backend, &cAudioPlaybackBackend::downloadAllAudioFailed);
  backend->DownloadTracksForConfig(archive.path());
  // Waits for either signal, so that a failed download ends the wait at once and the next line
  // reports it.
  ASSERT_TRUE(WaitFor([&] { return complete.count() + failed.count() > 0; }, 60000));
  ASSERT_EQ(complete.count(), 1);
  // The archive's names begin with the track number padded with zeros, as in "00004 - Four.wav",
  // so sorting by name gives the order of the track list: Alpha, then Beta.
  const QStringList archived = QDir(archive.path()).entryList(QDir::Files, QDir::Name);
  ASSERT_EQ(archived.size(), 2) << archived.join(',').toStdString();
  // Compares the complete files, headers included.
  EXPECT_EQ(ReadAll(archive.filePath(archived.at(0))), first.Bytes());
  EXPECT_EQ(ReadAll(archive.filePath(archived.at(1))), second.Bytes());

  // A track deleted by the other session leaves this one's list; then every track goes.
  other->deleteTrack(alphaNumber);
  ASSERT_TRUE(WaitFor([&] { return Names(backend) == QStringList{QStringLiteral("Beta")}; }));
  backend->deleteAllTracks();
  ASSERT_TRUE(WaitFor([&] { return backend->trackList()->count() == 0 && other->trackList()->count() == 0; }));

  // Restored under their numbers.
  QStringList restore;
  for (const QString& name : archived) restore.append(archive.filePath(name));
  // The names in the archive carry the track numbers, and the second argument asks for them to be
  // kept.
  ASSERT_TRUE(backend->UploadFilesToUnit(restore, true, true));
  ASSERT_TRUE(WaitFor([&] { return backend->trackList()->count() == 2 && !backend->IsUploading(); }, 60000));
  EXPECT_EQ(backend->trackList()->at(0)->uniqueIndex(), alphaNumber);
  EXPECT_EQ(backend->trackList()->at(1)->uniqueIndex(), betaNumber);
  EXPECT_EQ(Names(backend), (QStringList{QStringLiteral("Alpha"), QStringLiteral("Beta")}));

  // Too little space: the page's message, nothing sent.
  ASSERT_TRUE(WriteFakeDf(Bin(), 500000 + 10));
  backend->deleteTrack(betaNumber);
  // The fake df now reports 500010 kB, of which the unit holds back 500000. Waiting for exactly 10
  // makes sure the new value has arrived before the upload is tried.
  ASSERT_TRUE(WaitFor([&] { return backend->trackList()->count() == 1 && backend->kBytesFree() == 10; }));
  QSignalSpy noSpace(backend, &cAudioPlaybackBackend::notEnoughSpace);
  backend->uploadFiles({QUrl::fromLocalFile(firstPath)});
  // Alpha.wav needs about 938 kB against the 10 that are free.
  EXPECT_EQ(noSpace.count(), 1);
  EXPECT_FALSE(backend->IsUploading());
  // After a round trip anything sent by mistake would have reached the unit, so an unchanged count
  // means that nothing was.
  ASSERT_TRUE(nConnectedPC::RoundTrip(sUnit->Address()));
  EXPECT_EQ(backend->trackList()->count(), 1);
  // Puts the ample space back and empties the list, since sUnit is shared and
  // ThePageAsAUserMeetsIt expects its own upload to be the only track.
  ASSERT_TRUE(WriteFakeDf(Bin(), 3000000));
  backend->deleteAllTracks();
  ASSERT_TRUE(WaitFor([&] { return backend->trackList()->count() == 0; }));
}

using nQmlHarness::Colours;
using nQmlHarness::Shown;

TEST_F(PlaybackOnAUnit, ThePageAsAUserMeetsIt) {
  // The window exists before the connection, so the page has to pick up the unit when it arrives.
  std::unique_ptr<nQmlHarness::cWindow> window = nQmlHarness::cWindow::Page(mPC->Shell(), QStringLiteral("playback"));
  nQmlHarness::cWindow& main = *window;
  ASSERT_NE(main.Window(), nullptr);
  cUnitManager* unit = Connect();
  cAudioPlaybackBackend* backend = Ready(unit);
  ASSERT_NE(backend, nullptr);
  cAudioPlaybackBackend* other = Ready(mPC->ConnectAnother(sUnit->Name()));
  ASSERT_NE(other, nullptr);

  ASSERT_TRUE(main.OpenPage(QStringLiteral("playback")));
  ASSERT_NE(main.WaitShown(QStringLiteral("playbackPage")), nullptr);
  EXPECT_FALSE(Shown(main.Find(QStringLiteral("playbackBlocking"))));

  // Upload one file through the file dialog.
  QTemporaryDir files;
  sWavFile wav;
  // Four bytes a frame at 48 kHz: 20 s, long enough for the track to be still playing when the
  // screenshot is taken and the stop button clicked.
  wav.mData = QByteArray(48000 * 4 * 20, '\x03');
  const QString path = files.filePath(QStringLiteral("Gamma.wav"));
  ASSERT_TRUE(wav.Write(path));
  // The dialog opens on the file chosen, and is accepted.
  QObject* dialog = main.Object(QStringLiteral("uploadDialog"));
  ASSERT_NE(dialog, nullptr);
  // The selection is set as a property and accept() is called directly, so the test does not
  // depend on the look of the platform's file dialog.
  dialog->setProperty("selectedFile", QUrl::fromLocalFile(path));
  ASSERT_TRUE(main.ClickShown(QStringLiteral("uploadTracks")));
  // accept() must reach an open dialog, so its opening is awaited first.
  ASSERT_TRUE(WaitFor([&] { return dialog->property("visible").toBool(); }));
  QMetaObject::invokeMethod(dialog, "accept");
  ASSERT_NE(main.WaitShown(QStringLiteral("trackRow0")), nullptr);
  ASSERT_TRUE(WaitFor([&] { return other->trackList()->count() == 1; }));

  // Chosen on the stereo channel, played, stopped.
  QQuickItem* choice = main.WaitShown(QStringLiteral("channelTrack2"));
  ASSERT_NE(choice, nullptr);
  choice->setProperty("currentIndex", 0);
  ASSERT_TRUE(main.ClickShown(QStringLiteral("channelPlay2")));
  cPlayingTrack* stereo = other->currentlyPlaying()->at(2);
  ASSERT_TRUE(WaitFor([&] { return stereo->playState() == cPlayback::Playing; }));
  // The other session proves that the unit plays. This one's backend feeds the page, so its state
  // is awaited too before the screenshot.
  ASSERT_TRUE(WaitFor([&] { return backend->currentlyPlaying()->at(2)->playState() == cPlayback::Playing; }));
  // One more frame, so that the image shows the playing state and not the one before it.
  ASSERT_TRUE(main.NextFrame());
  const QImage shot = main.Save(QStringLiteral("playback_page.png"));
  EXPECT_GT(Colours(shot), 8) << "blank screenshot";
  ASSERT_TRUE(main.ClickShown(QStringLiteral("channelStop2")));
  ASSERT_TRUE(WaitFor([&] { return stereo->playState() == cPlayback::Idle; }));

  // Deleted from its row.
  ASSERT_TRUE(main.ClickShown(QStringLiteral("trackDelete0")));
  ASSERT_TRUE(WaitFor([&] { return other->trackList()->count() == 0 && backend->trackList()->count() == 0; }));

  // A user without the playback permission sees the page blocked.
  auto* query = qobject_cast<cUserPermissionsQuery*>(unit->currentUserPermissions());
  ASSERT_NE(query, nullptr);
  QList<bool> permissions;
  // Every permission but the one for playback, so the blocking can come only from that one.
  for (int p = 0; p < cUserProfile::NUMBER_OF_PERMISSIONS; ++p) permissions.append(p != cUserProfile::PLAYBACK_PERMISSION);
  query->SetPermissions(permissions);
  // Emitted by hand, so that the page reads the permissions again after they were changed inside
  // the existing query.
  emit unit->currentUserPermissionsChanged();
  ASSERT_NE(main.WaitShown(QStringLiteral("playbackBlocking")), nullptr);
  ASSERT_TRUE(main.NextFrame());
  main.Save(QStringLiteral("playback_page_blocked.png"));
  // Comes last, so that it covers everything the page did in this test.
  EXPECT_TRUE(main.NoWarnings());
}

// The split-mono switch over its handle: a toggle shows, dimmed, until the unit has
// answered, then the unit's value, which another PC shows too.
TEST_F(PlaybackOnAUnit, SplitMonoShowsPendingUntilTheUnitAnswers) {
  // The page alone, as its slot shows it.
  std::unique_ptr<nQmlHarness::cWindow> window = nQmlHarness::cWindow::Page(mPC->Shell(), QStringLiteral("playback"));
  ASSERT_TRUE(window && window->Window());
  nQmlHarness::cWindow& main = *window;
  cAudioPlaybackBackend* backend = Ready(Connect());
  ASSERT_NE(backend, nullptr);
  cAudioPlaybackBackend* other = Ready(mPC->ConnectAnother(sUnit->Name()));
  ASSERT_NE(other, nullptr);
  cSwitchHandle* handle = backend->splitMonoHandle();
  ASSERT_TRUE(handle->valid());
  // The unit may still hold the setting of an earlier test, so the test starts from whatever value
  // both sessions agree on instead of a fixed one.
  ASSERT_TRUE(WaitFor([&] { return handle->value() == other->splitMono(); }));

  QQuickItem* toggle = main.WaitShown(QStringLiteral("splitMono"));
  ASSERT_NE(toggle, nullptr);
  EXPECT_EQ(toggle->property("checked").toBool(), handle->value());
  // Full opacity at rest is the reference for "dimmed" below.
  EXPECT_EQ(toggle->opacity(), 1.0);

  // What the switch showed whenever the handle's pending state changed.
  struct sSeen {
    bool pending;
    bool checked;
    bool dimmed;
  };
  std::vector<sSeen> seen;
  // The connection ends with this object. It is declared after the vector and so destroyed before
  // it, and the lambda cannot write into a vector that is gone.
  QObject scope;
  // The switch is sampled inside the signal, because the pending phase may be over before a
  // polling wait could see it.
  QObject::connect(handle, &cParamHandle::pendingChanged, &scope, [&] {
    seen.push_back({handle->pending(), toggle->property("checked").toBool(), toggle->opacity() < 1.0});
  });
  const bool wanted = !handle->value();
  main.Click(toggle);
  ASSERT_TRUE(WaitFor([&] { return seen.size() >= 2; }));
  // Exactly two changes: pending on, then off. More would mean that the switch flickered.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_TRUE(seen[0].pending);
  EXPECT_EQ(seen[0].checked, wanted);
  EXPECT_TRUE(seen[0].dimmed) << "a set on its way is shown dimmed";
  EXPECT_FALSE(seen[1].pending);
  // The wanted value stays on show when the pending state ends, with no return to the old one in
  // between.
  EXPECT_EQ(seen[1].checked, wanted);
  EXPECT_FALSE(seen[1].dimmed);
  // Confirmed() is the value the unit has answered with, which now matches the one shown.
  EXPECT_EQ(handle->Confirmed(), wanted);
  EXPECT_TRUE(WaitFor([&] { return other->splitMono() == wanted; }));
}

// A keyed handle of an object the page does not show, asked for after the connection:
// a value the unit refuses shows until its answer, then the value the unit holds.
TEST_F(PlaybackOnAUnit, AValueTheUnitRefusesGivesWayToTheUnitsValue) {
  cUnitManager* unit = mPC->Connect(sUnit->Name());
  ASSERT_NE(Ready(unit), nullptr);
  // The handle is requested only now, so its links are not covered by Ready() and are awaited
  // separately below.
  auto* priority = qobject_cast<cIntegerHandle*>(unit->mirror()->Handle(nDuckerRows::CONTRACT, "priority1", 0));
  ASSERT_NE(priority, nullptr);
  ASSERT_TRUE(priority->valid());
  ASSERT_TRUE(nConnectedPC::LinksDone());
  ASSERT_TRUE(nConnectedPC::RoundTrip(sUnit->Address()));

  // Inputs count from 0 here: 3 is the fourth input, and the 40 set below would be the 41st.
  priority->set(3);  // an input the unit has
  EXPECT_TRUE(priority->pending());
  ASSERT_TRUE(WaitFor([&] { return !priority->pending(); }));
  EXPECT_EQ(priority->value(), 3);

  // Created after the first set, so that it counts only the changes of the refused one.
  QSignalSpy values(priority, &cParamHandle::valueChanged);
  priority->set(40);  // the 32-channel unit has no input 41
  EXPECT_TRUE(priority->pending());
  // The new value shows at once, before the unit has judged it.
  EXPECT_EQ(priority->value(), 40);
  ASSERT_TRUE(WaitFor([&] { return !priority->pending(); }));
  EXPECT_EQ(priority->value(), 3) << "the unit's own value replaces the refused one";
  // Two changes: to 40 when it was set, and back to 3 with the unit's answer.
  EXPECT_EQ(values.count(), 2);
}
