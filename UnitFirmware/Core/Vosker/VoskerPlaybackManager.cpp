/*
 * Plays tracks by running one external player process per playback channel and steering it with
 * keys typed into a pseudo-terminal. UnitStartPlaying() finds the track's file and hands it to a
 * slot, which opens the terminal, builds the shell line and starts the player on its own shell
 * channel. A player's end is noticed by polling: ActionTick() polls each slot that is not stopped,
 * and that poll alone moves a slot to STOPPED, begins a queued restart or repeats an unanswered
 * quit. Players open their devices through the ALSA configuration, so the constructor writes it
 * before any track can start.
 */
#include "VoskerPlaybackManager.h"

#include <QFile>
#include <QStringList>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>
#include <unistd.h>

#include "AtomicFile.h"
#include "Board/HardwareDevice.h"
#include "FileLocations.h"
#include "ShellCommand.h"
#include "Trace.h"

const char* const nVoskerPlayback::ALSA_CONFIGURATION_PATH = "/etc/asound.conf";

namespace {

// One chain serves whichever channel plays: asrc converts to 96 kHz and feeds dmix_96000, which
// lets several players share hw:0,0. The name asrc has to match what AlsaPlugString() returns.
const char* const PLAIN_CONFIGURATION =
    "defaults.pcm.rate_converter \"asrcrate\"\n"
    "\n"
    "pcm.dmix_96000 {\n"
    "    type dmix\n"
    "    ipc_key 5678293\n"
    "    ipc_key_add_uid yes\n"
    "    slave {\n"
    "        pcm \"hw:0,0\"\n"
    "        period_time 10000\n"
    "        format S16_LE\n"
    "        rate 96000\n"
    "    }\n"
    "}\n"
    "\n"
    "pcm.asrc {\n"
    "    type plug\n"
    "    route_policy \"average\"\n"
    "    slave.pcm \"dmix_96000\"\n"
    "}\n";

// Each mono player gets one side of the card: asrc_1 leads to i2s_1, bound to hardware channel 0,
// and asrc_2 to i2s_2, bound to channel 1. Both dmix devices use the same ipc_key and slave, so
// they mix into one shared stream instead of competing for the card.
const char* const SPLIT_MONO_CONFIGURATION =
    "defaults.pcm.rate_converter \"asrcrate\"\n"
    "\n"
    "pcm_slave.i2sdev {\n"
    "    pcm \"hw:0,0\"\n"
    "    channels 2\n"
    "    rate 96000\n"
    "    period_time 10000\n"
    "}\n"
    "\n"
    "pcm.i2s_1 {\n"
    "    type dmix\n"
    "    ipc_key 12345\n"
    "    slave \"i2sdev\"\n"
    "    bindings.0 0\n"
    "}\n"
    "\n"
    "pcm.i2s_2 {\n"
    "    type dmix\n"
    "    ipc_key 12345\n"
    "    slave \"i2sdev\"\n"
    "    bindings.0 1\n"
    "}\n"
    "\n"
    "pcm.dmix_96000 {\n"
    "    type dmix\n"
    "    ipc_key 5678293\n"
    "    ipc_key_add_uid yes\n"
    "    slave.pcm \"i2s_2\"\n"
    "}\n"
    "\n"
    "pcm.mixmono_1 {\n"
    "    type route\n"
    "    slave.pcm \"asrc_1\"\n"
    "    ttable {\n"
    "        # mix left and right channels = 2 mono channels\n"
    "        0.0 0.5\n"
    "        1.0 0.5\n"
    "        0.1 0.5\n"
    "        1.1 0.5\n"
    "    }\n"
    "}\n"
    "\n"
    "pcm.mixmono_2 {\n"
    "    type route\n"
    "    slave.pcm \"asrc_2\"\n"
    "    ttable {\n"
    "        # mix left and right channels = 2 mono channels\n"
    "        0.0 0.5\n"
    "        1.0 0.5\n"
    "        0.1 0.5\n"
    "        1.1 0.5\n"
    "    }\n"
    "}\n"
    "\n"
    "pcm.asrc_1 {\n"
    "    type plug\n"
    "    route_policy \"average\"\n"
    "    slave.pcm \"i2s_1\"\n"
    "}\n"
    "\n"
    "pcm.asrc_2 {\n"
    "    type plug\n"
    "    route_policy \"average\"\n"
    "    slave.pcm \"i2s_2\"\n"
    "}\n";

// Slots use shell channel mIndex + 1, that is 1 to 3, which keeps 0 free for probes while tracks
// play.
const int PROBE_SHELL_CHANNEL = 0;

QString AlsaConfigurationFile() {
#ifdef ZMX_SIMULATED_BOARDS
  // A build for simulated boards never writes the host's own file.
  if (cFileLocations::DataRoot().isEmpty())
    return cFileLocations::SimulationDirectory() + QStringLiteral("etc/asound.conf");
#endif
  return cFileLocations::RootedPath(QString::fromLatin1(nVoskerPlayback::ALSA_CONFIGURATION_PATH));
}

}  // namespace

QByteArray nVoskerPlayback::AlsaConfiguration(bool splitMono) {
  return QByteArray(splitMono ? SPLIT_MONO_CONFIGURATION : PLAIN_CONFIGURATION);
}

QString nVoskerPlayback::PlayCommand(const QString& path, const QString& device, const QString& terminal) {
  // The three-argument arg() fills all places in one pass, so a file name containing "%2" is not
  // expanded again. The device goes inside an already quoted word and so must not contain quotes
  // itself; AlsaPlugString() supplies plain names.
  return QStringLiteral("gst-play-1.0 -v %1 --audiosink='alsasink device=\"plug:%2\"' < %3")
      .arg(ShellQuote(path), device, ShellQuote(terminal));
}

QString nVoskerPlayback::ProbeCommand(const QString& path) {
  return QStringLiteral("gst-discoverer-1.0 -v %1 | grep -F -e \"Sample rate:\" -e \"Depth:\" -e \"Duration\"")
      .arg(ShellQuote(path));
}

void nVoskerPlayback::ParseProbeOutput(const QString& output, ULONG& duration, ULONG& sampleRate) {
  static const QString DURATION = QStringLiteral("Duration:");
  static const QString SAMPLE_RATE = QStringLiteral("Sample rate:");
  // Lines are read independently, so when a label occurs more than once the last line that parses
  // wins.
  for (const QString& line : output.split(QLatin1Char('\n'))) {
    int at = line.indexOf(DURATION);
    if (at >= 0) {
      const QStringList parts = line.mid(at + DURATION.size()).trimmed().split(QLatin1Char(':'));
      if (parts.size() == 3) {
        bool hoursOk = false, minutesOk = false, secondsOk = false;
        const quint64 hours = parts[0].trimmed().toULong(&hoursOk);
        const quint64 minutes = parts[1].trimmed().toULong(&minutesOk);
        const double seconds = parts[2].trimmed().toDouble(&secondsOk);
        // Values that do not fit the 32-bit duration are not taken.
        if (hoursOk && minutesOk && secondsOk && seconds >= 0 && seconds < 4294967296.0 && hours < 4294967296ULL &&
            minutes < 4294967296ULL) {
          // "0:03:25.6" gives 0 * 3600 + 3 * 60 + 26 = 206, as seconds round to the nearest whole.
          // The range checks come first so that the products fit 64 bits and llround() gets a
          // value it can represent.
          const quint64 total = hours * 3600 + minutes * 60 + quint64(std::llround(seconds));
          if (total <= 0xFFFFFFFFULL) duration = ULONG(total);
        }
      }
    }
    at = line.indexOf(SAMPLE_RATE);
    if (at >= 0) {
      bool ok = false;
      const ULONG rate = line.mid(at + SAMPLE_RATE.size()).trimmed().toULong(&ok);
      if (ok) sampleRate = rate;
    }
  }
}

// ---------------------------------------------------------------- slot

cPlaybackSlot::cPlaybackSlot(int index, cPlayback::eChannel channel) : mIndex(index), mChannel(channel) {}

cPlaybackSlot::~cPlaybackSlot() { CloseTerminal(); }

QString cPlaybackSlot::AlsaPlugString(cPlayback::eChannel channel, bool splitMono) {
  if (!splitMono) return QStringLiteral("asrc");
  if (channel == cPlayback::MonoLeft) return QStringLiteral("asrc_1");
  if (channel == cPlayback::MonoRight) return QStringLiteral("asrc_2");
  // Stereo has no device in split mono; UnitStartPlaying() refuses that pair before a slot sees
  // it.
  ERR_TRACE("Unrecognised playback channel");
  return QString();
}

void cPlaybackSlot::PlayTrack(UWORD track, bool splitMono, const QString& path) {
  // A busy slot still has its old player on the shell channel, so the request is stored and Poll()
  // starts it once that player has finished. StopPlaying() clears mRestartPending, which is why
  // the flag is set after the call. A further request in the meantime replaces the stored one.
  if (mState != STOPPED) {
    StopPlaying();
    mRestartPending = true;
    mRestartTrack = track;
    mRestartPath = path;
    mRestartSplitMono = splitMono;
    mRestartPause = REQUEST_RESUME;
    return;
  }
  mTrack = track;
  mPath = path;
  mSplitMono = splitMono;
  mRestartPending = false;
  InitSlotForPlay();
}

// May be called with nothing open: both members are reset after closing, so no descriptor is
// closed twice.
void cPlaybackSlot::CloseTerminal() {
  if (mSlave >= 0) ::close(mSlave);
  mSlave = -1;
  if (mMaster) mMaster->close();
  mMaster.reset();
}

void cPlaybackSlot::InitSlotForPlay() {
  // Clearing mQuitSent also makes a failed restart look like a track that ended by itself, so
  // ActionTick() reports it.
  mQuitSent = false;
  mRestartPending = false;
  mQuitResends = 0;
  CloseTerminal();
  int master = -1;
  std::string slaveName;
  const int result = nHardwareDevice::OpenTerminal(QStringLiteral("playback-%1").arg(mIndex).toStdString(), master,
                                                   mSlave, slaveName);
  if (result != 0) {
    // Saved at once, before tracing can change errno.
    const int error = errno;
    ERR_TRACE("openpty returned %d. Error %d: %s", result, error, std::strerror(error));
    mSlave = -1;
    return;
  }
  mMaster.reset(new QFile());
  // QFile takes over the master descriptor only when open() succeeds; after a failure it has to be
  // closed by hand.
  if (!mMaster->open(master, QIODevice::ReadWrite | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
    ERR_TRACE("Failed to open MasterFD, %d", master);
    ::close(master);
    CloseTerminal();
    return;
  }
  const QString command = nVoskerPlayback::PlayCommand(mPath, AlsaPlugString(mChannel, mSplitMono),
                                                       QString::fromStdString(slaveName));
  // Never sent cut: a line the helper would refuse leaves the slot stopped.
  if (command.toLocal8Bit().size() > SHELL_MAX_COMMAND_LENGTH) {
    ERR_TRACE("Play command of %d bytes refused (track %d)", int(command.toLocal8Bit().size()), int(mTrack));
    CloseTerminal();
    return;
  }
  if (!RunShellCommand(command, nullptr, nullptr, nullptr, false, mIndex + 1)) {
    ERR_TRACE("Player for track %d could not be started", int(mTrack));
    CloseTerminal();
    return;
  }
  // Each failure above returns with the slot still STOPPED, which is how UnitStartPlaying() learns
  // of it.
  mState = PLAYING;
}

void cPlaybackSlot::SendKey(char key) {
  if (!mMaster) return;
  if (mMaster->write(&key, 1) != 1) ERR_TRACE("Key to the player of slot %d not written", mIndex);
  mMaster->flush();
}

// The space key is a toggle, so it is sent only when mState shows the opposite condition; a second
// Pause() therefore does not resume. While a restart is pending the old player is on its way out,
// and the wish is kept for the new one.
void cPlaybackSlot::Pause() {
  if (mRestartPending) {
    mRestartPause = REQUEST_PAUSE;
  } else if (mState == PLAYING) {
    SendKey(' ');
    mState = PAUSED;
  }
}

void cPlaybackSlot::Resume() {
  if (mRestartPending) {
    mRestartPause = REQUEST_RESUME;
  } else if (mState == PAUSED) {
    SendKey(' ');
    mState = PLAYING;
  }
}

// Only asks the player to quit: mState stays as it is until Poll() sees the process end. A waiting
// restart is dropped, so a stop that follows a play request wins.
void cPlaybackSlot::StopPlaying() {
  mRestartPending = false;
  if (mState == STOPPED) return;
  SendKey('q');
  mQuitSent = true;
}

void cPlaybackSlot::Poll() {
  if (CheckShellCommand(mIndex + 1, false)) {
    GetShellCommandOutput(nullptr, nullptr, nullptr, mIndex + 1);
    mState = STOPPED;
    if (mRestartPending) {
      mTrack = mRestartTrack;
      mPath = mRestartPath;
      mSplitMono = mRestartSplitMono;
      const ePauseRequest pause = mRestartPause;
      InitSlotForPlay();
      // InitSlotForPlay() has cleared mRestartPending, so this Pause() types a space to the new
      // player. If the start failed the slot is STOPPED and nothing is sent.
      if (pause == REQUEST_PAUSE) Pause();
    }
    return;
  }
  if (!mQuitSent) return;
  // With the counter at 0, the first poll after a quit repeats the key at once and then every 20
  // polls. When 25 repeats have gone out, the next expiry closes the terminal.
  if (mQuitResendCounter > 0) --mQuitResendCounter;
  if (mQuitResendCounter > 0) return;
  mQuitResendCounter = QUIT_RESEND_TICKS;
  if (!mMaster) return;
  if (mQuitResends >= QUIT_RESEND_LIMIT) {
    // The player's input ends; it is still polled until the helper reports it finished.
    ERR_TRACE("Player did not quit");
    CloseTerminal();
    return;
  }
  ++mQuitResends;
  SendKey('q');
}

// ---------------------------------------------------------------- manager

cVoskerPlaybackManager::cVoskerPlaybackManager(cNonVolatileStorageManager& storage)
    : cPlaybackManager(storage, false) {
  // The order must agree with SlotIndex(): requests find a slot by that index, while ActionTick()
  // reports the channel stored in it.
  for (int i = 0; i < 3; ++i)
    mSlots[i].reset(new cPlaybackSlot(i, i == 0 ? cPlayback::MonoLeft : i == 1 ? cPlayback::MonoRight : cPlayback::Stereo));
  SetSplitMonoConfiguration();
  RefreshTrackList();
}

cVoskerPlaybackManager::~cVoskerPlaybackManager() = default;

int cVoskerPlaybackManager::SlotIndex(cPlayback::eChannel channel) {
  return channel == cPlayback::MonoLeft ? 0 : channel == cPlayback::MonoRight ? 1 : 2;
}

void cVoskerPlaybackManager::ActionTick() {
  for (auto& slot : mSlots) {
    if (slot->GetState() == cPlaybackSlot::STOPPED) continue;
    slot->Poll();
    // A requested stop leaves mQuitSent set and is not reported; only a track that ran out, or a
    // restart that failed, is.
    if (slot->GetState() == cPlaybackSlot::STOPPED && !slot->QuitSent()) PlaybackEnded(slot->GetChannel());
  }
  cPlaybackManager::ActionTick();
}

void cVoskerPlaybackManager::SetSplitMonoConfiguration() {
  // The setting is read at each write, so this must be called again after split mono changes.
  const QString path = AlsaConfigurationFile();
  if (!cAtomicFile::Write(path, nVoskerPlayback::AlsaConfiguration(IsSplitMono())))
    ERR_TRACE("%s could not be written", qPrintable(path));
}

bool cVoskerPlaybackManager::UnitStartPlaying(cPlayback::eChannel channel, UWORD track) {
  if (channel == cPlayback::Stereo && IsSplitMono()) {
    NOTIF_TRACE("Incompatible playback mode - for split mono");
    return false;
  }
  const QString path = GetFilePath(track);
  if (path.isEmpty()) {
    NOTIF_TRACE("Could not find filename for track %d", int(track));
    return false;
  }
  cPlaybackSlot& slot = *mSlots[SlotIndex(channel)];
  // A busy slot counts as success: the new track is queued and begins in a later tick.
  slot.PlayTrack(track, IsSplitMono(), path);
  // A player that could not be started leaves the slot stopped.
  return slot.GetState() != cPlaybackSlot::STOPPED || slot.RestartPending();
}

void cVoskerPlaybackManager::UnitStopPlaying(cPlayback::eChannel channel) { mSlots[SlotIndex(channel)]->StopPlaying(); }

void cVoskerPlaybackManager::UnitSetPause(cPlayback::eChannel channel, bool paused) {
  if (paused)
    mSlots[SlotIndex(channel)]->Pause();
  else
    mSlots[SlotIndex(channel)]->Resume();
}

void cVoskerPlaybackManager::ExtractSampleRateAndDuration(const QString& path, ULONG& duration, ULONG& sampleRate) {
  const QString command = nVoskerPlayback::ProbeCommand(path);
  // The length is taken in encoded bytes, as a non-ASCII file name takes more bytes than
  // characters.
  if (command.toLocal8Bit().size() > SHELL_MAX_COMMAND_LENGTH) {
    ERR_TRACE("Probe command of %d bytes refused", int(command.toLocal8Bit().size()));
    duration = 0;
    sampleRate = 0;
    return;
  }
  QString output;
  // The probe must have finished here, since its output is parsed next. If it yields nothing, both
  // values stay as the caller set them.
  RunShellCommand(command, nullptr, &output, nullptr, true, PROBE_SHELL_CHANNEL);
  nVoskerPlayback::ParseProbeOutput(output, duration, sampleRate);
}
