/*
 * Decodes WAV and MP3 tracks into 24-bit stereo frames, handed out one at a time and added to the
 * caller's running sums. Each constructor opens its file, checks the format and loads a first
 * block, clearing the end flag only once the format is accepted. GetNextSample then routes frames
 * for the playback channel and refills the block as it runs out. Early returns in a constructor
 * leave the end flag set, which is how a caller learns of failure.
 */
#include "AudioDecode.h"

#include <mpg123.h>
#include <sys/stat.h>

#include <cstring>
#include <mutex>

#include "Trace.h"

namespace {
// Lifts 16-bit samples to the 24-bit range: -32768 becomes -8388608.
const SLONG SIXTEEN_BIT_SCALE = 256;

// Little-endian whatever the host: bytes 0x34, 0x12 give 0x1234. At most four bytes fit the
// result.
ULONG LE(const UBYTE* p, int bytes) {
  ULONG value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = value << 8 | p[i];
  return value;
}

// One sample of bytes width (2 or 3) scaled to 24 bits.
SLONG Sample(const UBYTE* p, UWORD bytes) {
  // The int16_t cast restores the sign before scaling; without it 0xFFFF would become 65535
  // instead of -1.
  if (bytes == 2) return SLONG(int16_t(UWORD(LE(p, 2)))) * SIXTEEN_BIT_SCALE;
  if (bytes == 3) {
    // Bit 23 is the sign, extended by hand: 0xFFFFFF becomes 16777215 - 16777216 = -1.
    const ULONG raw = LE(p, 3);
    return (raw & 0x800000) ? SLONG(raw) - 0x1000000 : SLONG(raw);
  }
  return 0;
}
}  // namespace

void cAudioDecode::Route(cPlayback::eChannel channel, bool stereo, SLONG first, SLONG second, SLONG& left,
                         SLONG& right) {
  // Mono channels get the average of a stereo file, so 100 and 50 give 75. The sum of two 24-bit
  // values cannot overflow 32 bits.
  const SLONG mono = stereo ? (first + second) / 2 : first;
  switch (channel) {
    case cPlayback::OldMonoLeft:
    case cPlayback::MonoLeft: left = mono; right = 0; break;
    case cPlayback::OldMonoRight:
    case cPlayback::MonoRight: left = 0; right = mono; break;
    case cPlayback::Stereo: left = first; right = stereo ? second : first; break;
    default: left = 0; right = 0; break;
  }
}

// --- WAV

cWAVDecode::cWAVDecode(const char* path, cPlayback::eChannel channel) : cAudioDecode(channel) {
  // Read only: playback needs no write access, and tracks may sit on read-only storage.
  mFile = std::fopen(path, "rb");
  if (!mFile) {
    ERR_TRACE("Unable to open wave file, WavFilePath = \"%s\"", path);
    return;
  }
  UBYTE header[12];
  if (std::fread(header, 1, sizeof(header), mFile) == 0) return;
  ULONG size = 0;
  if (!FindSubChunk("fmt ", size)) {
    NOTIF_TRACE("Unsupported audio file format");
    return;
  }
  UBYTE format[16];
  if (std::fread(format, 1, sizeof(format), mFile) != sizeof(format)) return;
  mFormat.mFormatTag = UWORD(LE(format, 2));
  mFormat.mChannels = UWORD(LE(format + 2, 2));
  mFormat.mSampleRate = LE(format + 4, 4);
  mFormat.mByteRate = LE(format + 8, 4);
  mFormat.mBlockAlign = UWORD(LE(format + 12, 2));
  mFormat.mBitsPerSample = UWORD(LE(format + 14, 2));
  // The extension and the pad byte of an odd size.
  if (size > 16 && !Skip(uint64_t(size - 16) + (size & 1))) ERR_TRACE("Unexpected file read condition");
  ULONG dataSize = 0;
  // The format is judged before the divisions below, which rely on nonzero sample bytes, channels
  // and rate.
  if (!FindSubChunk("data", dataSize) || !FormatAccepted()) {
    NOTIF_TRACE("Unsupported audio file format");
    return;
  }
  mBytesPerSample = UWORD(mFormat.mBitsPerSample / 8);
  mFrameBytes = UWORD(mBytesPerSample * mFormat.mChannels);
  // For 176400 bytes of 16-bit stereo at 44100 Hz: 88200 samples, 44100 frames, 1 second.
  mTotalSamples = dataSize / mBytesPerSample;
  mTotalFrames = mTotalSamples / mFormat.mChannels;
  mSamplesPerSec = mFormat.mSampleRate;
  mDurationSeconds = ULONG(mTotalSamples / (uint64_t(mSamplesPerSec) * mFormat.mChannels));
  // Cleared before the first read, because ReadNextBlock sets it again when there is no audio.
  mEndOfTrack = false;
  ReadNextBlock();
}

cWAVDecode::~cWAVDecode() {
  if (mFile) std::fclose(mFile);
}

bool cWAVDecode::FormatAccepted() const {
  const UWORD bytes = UWORD(mFormat.mBitsPerSample / 8);
  // Whole 16- or 24-bit samples only, so a block holds whole frames of at most 1152.
  return (mFormat.mFormatTag == 1 || mFormat.mFormatTag == 0xFFFE) && (mFormat.mBitsPerSample == 16 || mFormat.mBitsPerSample == 24) &&
         mFormat.mChannels >= 1 && ULONG(bytes) * mFormat.mChannels <= BLOCK_BYTES && mFormat.mSampleRate > 0;
}

bool cWAVDecode::Skip(uint64_t length) {
  struct stat info;
  const off_t at = ftello(mFile);
  if (at < 0 || fstat(fileno(mFile), &info) != 0) return false;
  // Checked here because a seek past the end of a file succeeds. Going to the end instead makes
  // the next chunk read fail, so a truncated file ends the search.
  if (uint64_t(at) + length > uint64_t(info.st_size)) {
    fseeko(mFile, 0, SEEK_END);
    return false;
  }
  return fseeko(mFile, off_t(length), SEEK_CUR) == 0;
}

bool cWAVDecode::FindSubChunk(const char* identifier, ULONG& size) {
  // Chunk bodies are passed over whatever their size, never read.
  for (;;) {
    UBYTE header[8];
    if (std::fread(header, 1, sizeof(header), mFile) != sizeof(header)) return false;
    size = LE(header + 4, 4);
    if (std::memcmp(header, identifier, 4) == 0) return true;
    if (size == 0) continue;
    // Bodies are padded to an even length: a size of 5 skips 6 bytes. The 64-bit sum keeps the
    // largest size from wrapping to 0.
    if (!Skip(uint64_t(size) + (size & 1))) return false;
  }
}

void cWAVDecode::ReadNextBlock() {
  mBlockFrames = 0;
  mReadIndex = 0;
  if (mFramesDone >= mTotalFrames) {
    mEndOfTrack = true;
    return;
  }
  // Whole frames only, so none is split between blocks.
  const size_t want = size_t(BLOCK_BYTES / mFrameBytes) * mFrameBytes;
  // For 24-bit stereo a frame is 6 bytes and a block 384 frames; 16-bit mono gives the full 1152.
  const size_t got = std::fread(mBlock, 1, want, mFile);
  if (got == 0) {
    mEndOfTrack = true;
    return;
  }
  // With more than two channels only the first is heard, treated as mono; the rest are stepped
  // over by mFrameBytes.
  const bool stereo = mFormat.mChannels == 2;
  // Drops a partial frame at the end of the file, and stops at the declared data size so that
  // later chunks are not played as sound.
  for (size_t at = 0; at + mFrameBytes <= got && mFramesDone < mTotalFrames; at += mFrameBytes) {
    const SLONG first = Sample(mBlock + at, mBytesPerSample);
    const SLONG second = stereo ? Sample(mBlock + at + mBytesPerSample, mBytesPerSample) : 0;
    Route(mChannel, stereo, first, second, mLeft[mBlockFrames], mRight[mBlockFrames]);
    ++mBlockFrames;
    ++mFramesDone;
  }
  if (mBlockFrames == 0) mEndOfTrack = true;
}

void cWAVDecode::GetNextSample(int& left, int& right) {
  if (mEndOfTrack) return;
  if (mReadIndex >= mBlockFrames) ReadNextBlock();
  // Tested again because the refill may have found the end. The flag thus goes up on the call
  // after the last frame, which adds nothing.
  if (mEndOfTrack) return;
  left += mLeft[mReadIndex];
  right += mRight[mReadIndex];
  ++mReadIndex;
}

// --- MP3

void cMP3Decode::InitialiseLibrary() {
  static std::once_flag once;
  std::call_once(once, [] { mpg123_init(); });
}

cMP3Decode::cMP3Decode(const char* path, cPlayback::eChannel channel, bool scan) : cAudioDecode(channel) {
  InitialiseLibrary();
  mHandle = mpg123_new(nullptr, &mLastError);
  if (!mHandle) {
    ERR_TRACE("Basic setup goes wrong: %s", mpg123_plain_strerror(mLastError));
    return;
  }
  if (mpg123_open(mHandle, path) != MPG123_OK ||
      mpg123_getformat(mHandle, &mRate, &mChannels, &mEncoding) != MPG123_OK) {
    ERR_TRACE("Trouble with mpg123: %s\n", mpg123_strerror(mHandle));
    // Makes GetSamplesPerSec report 0 for a file that did not open.
    mRate = 0;
    return;
  }
  if (scan) mpg123_scan(mHandle);
  const off_t length = mpg123_length(mHandle);
  // The samples are read as signed 16-bit whatever the library found.
  mEncoding = MPG123_ENC_SIGNED_16;
  // Clearing the accepted formats and then allowing one makes the library convert to 16-bit at the
  // file's own rate and channel count.
  mpg123_format_none(mHandle);
  mpg123_format(mHandle, mRate, mChannels, mEncoding);
  if (mChannels != 1 && mChannels != 2) {
    NOTIF_TRACE("Unsupported audio file format");
    return;
  }
  mBytesPerFrame = UBYTE(mChannels * 2);
  mBlock.resize(mpg123_outblock(mHandle));
  mEndOfTrack = false;
  if (!ReadBlock()) mEndOfTrack = true;
  if (mRate > 0 && length > 0) mDurationSeconds = ULONG(length / mRate);
}

cMP3Decode::~cMP3Decode() {
  if (mHandle) {
    mpg123_close(mHandle);
    mpg123_delete(mHandle);
  }
}

bool cMP3Decode::ReadBlock() {
  mReadPosition = 0;
  mBytesDone = 0;
  if (mBlock.empty()) return false;
  // A change of format announced before any data is read past (bounded).
  for (int attempt = 0; attempt < 4; ++attempt) {
    // Bytes delivered count even when the call also reports the end or an error, so the last
    // partial block is still played.
    mLastError = mpg123_read(mHandle, mBlock.data(), mBlock.size(), &mBytesDone);
    if (mBytesDone > 0 || mLastError != MPG123_NEW_FORMAT) break;
  }
  return mBytesDone >= mBytesPerFrame;
}

void cMP3Decode::GetNextSample(int& left, int& right) {
  if (mEndOfTrack) return;
  const UBYTE* p = mBlock.data() + mReadPosition;
  const bool stereo = mChannels == 2;
  const SLONG first = SLONG(int16_t(UWORD(LE(p, 2)))) * SIXTEEN_BIT_SCALE;
  const SLONG second = stereo ? SLONG(int16_t(UWORD(LE(p + 2, 2)))) * SIXTEEN_BIT_SCALE : 0;
  SLONG l = 0, r = 0;
  Route(mChannel, stereo, first, second, l, r);
  left += l;
  right += r;
  mReadPosition += mBytesPerFrame;
  // Refills ahead, so the next call always finds a whole frame. With 4608 bytes of stereo,
  // position 4604 still holds one frame and 4608 triggers the read. Unlike WAV, the end flag goes
  // up together with the last frame.
  if (mReadPosition + mBytesPerFrame > mBytesDone && !ReadBlock()) mEndOfTrack = true;
}
