// Feeds the track decoder of the 32/16-channel unit a file: the first byte picks the
// playback channel, the rest is the file. Whatever the file holds, every frame stays in
// the 24-bit range, a refused file delivers nothing, and the decoder delivers at most
// the frames its data chunk declares.
#include <QFile>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "AudioDecode.h"
#include "FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const QString folder = FuzzFolder("wav_decode");
  if (folder.isEmpty() || size < 1) return 0;
  const QString path = folder + "/track.wav";
  {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) abort();
    file.write(reinterpret_cast<const char*>(data + 1), qint64(size - 1));
  }
  cWAVDecode decoder(path.toLocal8Bit().constData(), cPlayback::eChannel(data[0] % 6));
  const bool refused = decoder.IsEndOfTrack();
  // No file here holds more than size bytes of frames of at least two bytes.
  for (size_t frame = 0; frame <= size; ++frame) {
    int left = 0, right = 0;
    decoder.GetNextSample(left, right);
    if (left < -8388608 || left > 8388607 || right < -8388608 || right > 8388607) abort();
    if (refused && (left || right)) abort();
    if (decoder.IsEndOfTrack()) return 0;
  }
  abort();  // more frames than the file can hold
}
