// Feeds the 64-channel unit's probe-output reader any text (the probe describes uploaded
// track files). It never fails, and takes a duration only from a "Duration:" line and a
// rate only from a "Sample rate:" line.
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "VoskerPlaybackManager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), int(size));
  ULONG duration = 0, sampleRate = 0;
  nVoskerPlayback::ParseProbeOutput(text, duration, sampleRate);
  if (duration != 0 && !text.contains(QStringLiteral("Duration:"))) std::abort();
  if (sampleRate != 0 && !text.contains(QStringLiteral("Sample rate:"))) std::abort();
  return 0;
}
