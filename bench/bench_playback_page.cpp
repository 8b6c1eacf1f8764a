// The playback page's backend: a track list of 500 tracks replacing the last one, and 100
// channel-state messages decoded and applied through the queued slot.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <memory>

#include "AudioPlaybackBackend.h"
#include "MessageReaderWriter.h"
#include "MirrorParts.h"
#include "OwnedLater.h"
#include "RegisterTypes.h"
#include "Syscall.h"

namespace {

// Times the way from an encoded message to the backend's changed state. Messages are encoded
// before the timed loops, Deliver passes them to the backend under the syscall lock, and
// sendPostedEvents then runs the queued work on this same thread, so that it is counted and does
// not pile up. A track list is a count followed by six fields per track, numbered from 1; the
// writing order is the message layout.
cVIDurMessage TrackList(int count) {
  cVIDurMessage message;
  sMessageWriter writer(message);
  writer.WriteUWORD(UWORD(count));
  for (int k = 1; k <= count; ++k) {
    writer.WriteUWORD(UWORD(k));
    writer.WriteQString(QStringLiteral("Track number %1").arg(k));
    writer.WriteQString(QStringLiteral("WAV"));
    writer.WriteULONG(ULONG(60 + k));
    writer.WriteULONG(48000);
    writer.WriteULONG(ULONG(1000 * k));
  }
  message.mMethod = cAudioPlaybackBackend::P_TRACK_LIST;
  return message;
}

// The channel byte cycles with elapsed % 3, so elapsed 4 goes to MonoLeft + 1. In a replay of
// messages 0 to 99 the three channels last saw 99, 97 and 98 and next get 0, 1 and 2, so each
// message still brings its channel a new elapsed value.
cVIDurMessage ChannelState(int elapsed) {
  cVIDurMessage message;
  sMessageWriter writer(message);
  writer.WriteUWORD(3);
  writer.WriteUBYTE(UBYTE(cPlayback::MonoLeft + elapsed % 3));
  writer.WriteUBYTE(UBYTE(cPlayback::Playing));
  writer.WriteQString(QStringLiteral("Track number 3"));
  writer.WriteUWORD(3);
  writer.WriteUBYTE(UBYTE(cPlayback::SingleTrackRepeat));
  writer.WriteULONG(ULONG(elapsed));
  writer.WriteULONG(600);
  writer.WriteBool(true);
  writer.WriteBool(false);
  message.mMethod = cAudioPlaybackBackend::P_CHANNEL_STATE;
  return message;
}

void NewBackend(tPartsOf<cAudioPlaybackBackend>& backend) {
  backend.reset([](cMirrorParts& parts) { return cAudioPlaybackBackend::Make(parts, nullptr, true); });
}

// The lock covers only the call and is free again when the posted events run. Callers pass the
// same message object on every pass, so decoding must leave its contents readable.
void Deliver(cAudioPlaybackBackend& backend, cVIDurMessage& message) {
  cSyscallLocker lock;
  backend.EntrypointMessage(message);
}

void BM_ReplaceTrackListOf500(benchmark::State& state) {
  tPartsOf<cAudioPlaybackBackend> backend;
  NewBackend(backend);
  cVIDurMessage list = TrackList(500);
  for (auto _ : state) {
    Deliver(*backend, list);
    QCoreApplication::sendPostedEvents();
    benchmark::DoNotOptimize(backend->trackList()->count());
  }
  backend.reset();
  // No event loop runs here, and a plain sendPostedEvents holds back deleteLater requests, so they
  // are asked for by type.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
BENCHMARK(BM_ReplaceTrackListOf500)->Unit(benchmark::kMicrosecond);

void BM_HundredChannelStates(benchmark::State& state) {
  tPartsOf<cAudioPlaybackBackend> backend;
  NewBackend(backend);
  std::vector<cVIDurMessage> states;
  for (int k = 0; k < 100; ++k) states.push_back(ChannelState(k));
  for (auto _ : state) {
    for (cVIDurMessage& message : states) Deliver(*backend, message);
    // One flush serves all 100 messages: the time reported is for the whole batch.
    QCoreApplication::sendPostedEvents();
    benchmark::DoNotOptimize(backend->currentlyPlayingCount());
  }
  backend.reset();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
BENCHMARK(BM_HundredChannelStates)->Unit(benchmark::kMicrosecond);

}  // namespace

// The syscall layer is set up once for both benchmarks and ends after them; each has released its
// backend by then.
int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  RegisterTypes();
  InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, true);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  UninitialiseSyscall();
  return 0;
}
