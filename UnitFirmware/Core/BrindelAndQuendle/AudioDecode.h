#pragma once
// Track decoders of the 32/16-channel unit: one file each, delivering stereo frames of
// 24-bit integers already routed for a playback channel. cWAVDecode reads RIFF/WAVE
// itself; cMP3Decode goes through libmpg123.
//
// A decoder whose end flag is set after construction could not open or accept its file
// (it traced why). Files come from clients: every size read from a file is bounded.
#include <cstdio>
#include <vector>

#include "Playback.h"
#include "VIDurTypes.h"

struct mpg123_handle_struct;

class cAudioDecode {
public:
  explicit cAudioDecode(cPlayback::eChannel channel) : mEndOfTrack(true), mChannel(channel) {}
  virtual ~cAudioDecode() {}
  cAudioDecode(const cAudioDecode&) = delete;
  cAudioDecode& operator=(const cAudioDecode&) = delete;

  virtual ULONG GetSamplesPerSec() const = 0;
  // Adds the next frame to left and right; nothing once the end flag is set.
  virtual void GetNextSample(int& left, int& right) = 0;
  bool IsEndOfTrack() const { return mEndOfTrack; }
  ULONG GetDurationSeconds() const { return mDurationSeconds; }

  // Routes one frame of the file (second ignored unless stereo) to left and right.
  static void Route(cPlayback::eChannel channel, bool stereo, SLONG first, SLONG second, SLONG& left, SLONG& right);

protected:
  bool mEndOfTrack;
  cPlayback::eChannel mChannel;
  ULONG mDurationSeconds = 0;
};

class cWAVDecode : public cAudioDecode {
public:
  static const UWORD BLOCK_BYTES = 2304;
  static const UWORD BLOCK_FRAMES = 1152;

  cWAVDecode(const char* path, cPlayback::eChannel channel);
  ~cWAVDecode() override;

  ULONG GetSamplesPerSec() const override { return mSamplesPerSec; }
  void GetNextSample(int& left, int& right) override;

private:
  struct sFormat {
    UWORD mFormatTag = 0;
    UWORD mChannels = 0;
    ULONG mSampleRate = 0;
    ULONG mByteRate = 0;
    UWORD mBlockAlign = 0;
    UWORD mBitsPerSample = 0;
  };
  // Leaves the stream at the body of the chunk with the identifier; size its declared size.
  bool FindSubChunk(const char* identifier, ULONG& size);
  // Moves over length bytes; false (traced) when the file is shorter.
  bool Skip(uint64_t length);
  bool FormatAccepted() const;
  void ReadNextBlock();

  FILE* mFile = nullptr;
  sFormat mFormat;
  UWORD mBytesPerSample = 0;
  UWORD mFrameBytes = 0;
  uint64_t mTotalSamples = 0;
  uint64_t mTotalFrames = 0;
  UBYTE mBlock[BLOCK_BYTES] = {};
  SLONG mLeft[BLOCK_FRAMES] = {};
  SLONG mRight[BLOCK_FRAMES] = {};
  UWORD mBlockFrames = 0;
  UWORD mReadIndex = 0;
  uint64_t mFramesDone = 0;
  ULONG mSamplesPerSec = 0;
};

class cMP3Decode : public cAudioDecode {
public:
  // scan: read the whole file for an exact length.
  cMP3Decode(const char* path, cPlayback::eChannel channel, bool scan);
  ~cMP3Decode() override;

  ULONG GetSamplesPerSec() const override { return ULONG(mRate > 0 ? mRate : 0); }
  void GetNextSample(int& left, int& right) override;

  // Once for the process.
  static void InitialiseLibrary();

private:
  // The next output block; false when it delivered nothing.
  bool ReadBlock();

  mpg123_handle_struct* mHandle = nullptr;
  std::vector<UBYTE> mBlock;
  ULONG mReadPosition = 0;
  size_t mBytesDone = 0;
  int mChannels = 0;
  int mEncoding = 0;
  long mRate = 0;
  int mLastError = 0;
  UBYTE mBytesPerFrame = 0;
};
