/*
 * Merges two kinds of arrivals into one percentage that only rises until the next Begin. Begin
 * registers the object, ParameterUpdated counts on the syscall thread, and a queued signal has
 * UpdateFromCount work out the lower part. ChannelLinked supplies the upper part, and Stop or
 * Complete ends the counting.
 */
#include "ConnectionProgress.h"

#include <algorithm>

#include "Syscall.h"

namespace {
const int EXPECTED_UPDATES = 15000;
const int PARAMETER_PROGRESS = 68;
const int CHANNEL_PROGRESS = 32;
}  // namespace

cConnectionProgress::cConnectionProgress(QObject* parent) : QObject(parent) {
  connect(this, &cConnectionProgress::countedSignal, this, &cConnectionProgress::UpdateFromCount,
          Qt::QueuedConnection);
}

cConnectionProgress::~cConnectionProgress() { Stop(); }

void cConnectionProgress::Begin() {
  mPercent = 0;
  mReceived = 0;
  mCounting = true;
  {
    cSyscallLocker lock;
    gParamHubUpdateCallback = this;
  }
  emit percentChanged();
}

void cConnectionProgress::Stop() {
  // Cleared first, so count signals still in the queue find the flag down and leave the figure
  // alone.
  mCounting = false;
  cSyscallLocker lock;
  if (gParamHubUpdateCallback == this) gParamHubUpdateCallback = nullptr;
}

void cConnectionProgress::Complete() {
  Stop();
  mPercent = 100;
  emit percentChanged();
}

void cConnectionProgress::ParameterUpdated() {
  // Syscall thread: the count only; the GUI thread works out the figure.
  if (mReceived.fetch_add(1) == 0 || mReceived.load() % 64 == 0) emit countedSignal();
}

void cConnectionProgress::UpdateFromCount() {
  if (!mCounting) return;
  const long long received = mReceived.load();
  Raise(int(std::min<long long>(received * PARAMETER_PROGRESS / EXPECTED_UPDATES, PARAMETER_PROGRESS)));
}

void cConnectionProgress::ChannelLinked(int channel, int inputs) {
  if (!mCounting || inputs <= 0) return;
  // The cap leaves 100 to Complete: channel 16 of 32 gives 16 + 68 = 84, channel 32 gives 99.
  Raise(std::min(channel * CHANNEL_PROGRESS / inputs + PARAMETER_PROGRESS, 99));
}

void cConnectionProgress::Raise(int percent) {
  if (percent <= mPercent) return;
  mPercent = percent;
  emit percentChanged();
}
