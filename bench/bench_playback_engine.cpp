// Track playback of the 32/16-channel unit on the board model: CPU time to decode 1,920
// MP3 frames; one engine tick with the reader 20 ms further on (a 96 kHz WAV, the 48 kHz
// MP3), counting frames written per tick; and the engine on its own 20 ms timer with the
// model's reader in real time, while a second 20 ms timer on the same (main) thread
// measures its jitter and the longest stall ("maxIntervalMs"; the ring holds 85 ms at
// 48 kHz); and the ring's lowest fill and underruns while the main thread stalls, with
// the engine's tick on the main thread and on its own. Each figure has the machine's load
// beside it.
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <memory>

#include "AudioDecode.h"
#include "AudioPlayback.h"
#include "LinuxMemoryMapper.h"
#include "MachineLoad.h"
#include "Simulation/SimulatedBrindelBoard.h"
#include "ZynqClockControl.h"

namespace {

const char* const MP3 = ZMX_PLAYBACK_FIXTURES "/tone.mp3";

// Ten seconds of 96 kHz 16-bit stereo.
QString Write96kWav(const QString& folder) {
  const uint32_t frames = 960000, bytes = frames * 4;
  auto le = [](uint32_t value, int count) {
    QByteArray out;
    for (int i = 0; i < count; ++i) out.append(char((value >> (8 * i)) & 0xFF));
    return out;
  };
  QByteArray data(int(bytes), '\0');
  for (uint32_t i = 0; i < frames * 2; ++i) {
    const int16_t s = int16_t((i * 37) & 0x7FFF);
    data[int(2 * i)] = char(s & 0xFF);
    data[int(2 * i + 1)] = char(s >> 8);
  }
  const QByteArray file = "RIFF" + le(36 + bytes, 4) + "WAVEfmt " + le(16, 4) + le(1, 2) + le(2, 2) + le(96000, 4) +
                          le(96000 * 4, 4) + le(4, 2) + le(16, 2) + "data" + le(bytes, 4) + data;
  const QString path = folder + "/track96.wav";
  QFile out(path);
  out.open(QIODevice::WriteOnly);
  out.write(file);
  return path;
}

// The board model with the engine its clock control makes.
struct sBoard {
  explicit sBoard(bool realTimeReader) {
    mModel.reset(new cSimulatedBrindelBoard(sSimulatedBoardProfile::Defaults(ZMX_32_BRINDEL, 16), &mRecord, &mSPI,
                                            mDir.path() + "/sim/"));
    mModel->Open();
    if (!realTimeReader) {
      const auto still = std::chrono::steady_clock::now();
      mModel->SetClock([still] { return still; });
    }
    mMapper.reset(new cLinuxMemoryMapper());
    mClock.reset(new cZynqClockControl(nullptr, nullptr, *mMapper));
    mEngine = mClock->GetAudioPlayback();
  }
  ~sBoard() {
    mClock.reset();
    mMapper.reset();
    mModel->Close();
  }
  void SetOffset(uint32_t offset) {
    mModel->Memory().Write32(cZynqClockControl::REGISTERS + cZynqClockControl::PLAYBACK_OFFSET, offset);
  }
  QTemporaryDir mDir;
  cSimulatedDSPRecord mRecord{32, 32, 256};
  cSimulatedSPIMaster mSPI;
  std::unique_ptr<cSimulatedBrindelBoard> mModel;
  std::unique_ptr<cLinuxMemoryMapper> mMapper;
  std::unique_ptr<cZynqClockControl> mClock;
  cAudioPlayback* mEngine = nullptr;
};

void BM_DecodeMP3Frames(benchmark::State& state) {
  std::unique_ptr<cMP3Decode> decoder(new cMP3Decode(MP3, cPlayback::Stereo, false));
  for (auto _ : state) {
    int left = 0, right = 0;
    for (int i = 0; i < 1920; ++i) {
      if (decoder->IsEndOfTrack()) {
        state.PauseTiming();
        decoder.reset(new cMP3Decode(MP3, cPlayback::Stereo, false));
        state.ResumeTiming();
      }
      decoder->GetNextSample(left, right);
    }
    benchmark::DoNotOptimize(left + right);
  }
}
BENCHMARK(BM_DecodeMP3Frames);

// Arg 0: the 96 kHz WAV; 1: the 48 kHz MP3.
void BM_EngineTick(benchmark::State& state) {
  sBoard board(false);
  const bool mp3 = state.range(0) == 1;
  const QString path = mp3 ? QString(MP3) : Write96kWav(board.mDir.path());
  const uint32_t perTick = mp3 ? 960 : 1920;
  uint32_t offset = 0;
  uint64_t ticks = 0;
  const uint64_t before = board.mEngine->GetFramesWritten();
  for (auto _ : state) {
    if (board.mEngine->NoTracksPlaying()) {
      state.PauseTiming();
      board.mEngine->PlayAudioFile(path, cPlayback::Stereo);
      state.ResumeTiming();
    }
    offset = (offset + perTick * 8) & cZynqClockControl::PLAYBACK_BUFFER_MASK;
    board.SetOffset(offset);
    board.mEngine->TickEvent();
    ++ticks;
  }
  state.counters["framesPerTick"] = double(board.mEngine->GetFramesWritten() - before) / double(std::max<uint64_t>(ticks, 1));
}
BENCHMARK(BM_EngineTick)->Arg(0)->Arg(1);

// Arg 0: the 96 kHz WAV; 1: the 48 kHz MP3. One iteration is 2 s of the main thread.
void BM_MainThreadTimerJitter(benchmark::State& state) {
  sBoard board(true);
  const bool mp3 = state.range(0) == 1;
  const QString path = mp3 ? QString(MP3) : Write96kWav(board.mDir.path());
  double worst = 0, jitter = 0;
  uint64_t intervals = 0, frames = 0, ticks = 0;
  for (auto _ : state) {
    board.mEngine->PlayAudioFile(path, cPlayback::Stereo);
    const uint64_t before = board.mEngine->GetFramesWritten();
    QEventLoop loop;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    int count = 0;
    QObject::connect(&probe, &QTimer::timeout, [&] {
      const qint64 now = clock.nsecsElapsed();
      if (count++ > 0) {
        const double ms = double(now - last) / 1e6;
        worst = std::max(worst, ms);
        jitter += std::fabs(ms - 20.0);
        ++intervals;
      }
      last = now;
      if (count > 100) loop.quit();
    });
    probe.start(20);
    loop.exec();
    frames += board.mEngine->GetFramesWritten() - before;
    ticks += 100;
    board.mEngine->StopPlaying(cPlayback::Stereo);
  }
  state.counters["maxIntervalMs"] = worst;
  state.counters["meanJitterMs"] = intervals ? jitter / double(intervals) : 0;
  state.counters["framesPerTick"] = ticks ? double(frames) / double(ticks) : 0;
  ReportMachineLoad(state);
}
BENCHMARK(BM_MainThreadTimerJitter)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

// The 48 kHz MP3 for 4 s of real time while the main thread stalls 150 ms (busy) every
// 400 ms. Arg 0: the engine ticks on the main thread; 1: on its own thread.
void BM_RingWhileMainThreadStalls(benchmark::State& state) {
  sBoard board(true);
  if (state.range(0) == 1) board.mEngine->RunOnOwnThread();
  cAudioPlayback::sRingHealth health;
  for (auto _ : state) {
    board.mEngine->PlayAudioFile(MP3, cPlayback::Stereo);
    board.mEngine->TakeRingHealth();
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 4000) {
      // The track (1 s) starts again as it ends.
      if (board.mEngine->NoTracksPlaying()) board.mEngine->PlayAudioFile(MP3, cPlayback::Stereo);
      QEventLoop loop;
      QTimer::singleShot(250, &loop, &QEventLoop::quit);
      loop.exec();
      QElapsedTimer stall;
      stall.start();
      while (stall.elapsed() < 150) {
      }
    }
    health = board.mEngine->TakeRingHealth();
    board.mEngine->StopPlaying(cPlayback::Stereo);
  }
  state.counters["underruns"] = double(health.mUnderruns);
  state.counters["lowestFillFrames"] = health.mLowestFillFrames;
  state.counters["lowestFillMs"] = double(health.mLowestFillFrames) * 1000.0 / 48000.0;
  state.counters["fills"] = double(health.mFills);
  ReportMachineLoad(state);
}
BENCHMARK(BM_RingWhileMainThreadStalls)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
