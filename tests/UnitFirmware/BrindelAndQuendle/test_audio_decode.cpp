// WAV and MP3 track decoders: routing, scaling, format checks, chunk walk, blocks and
// durations.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QFile>
#include <QTemporaryDir>
#include <memory>

#include "AudioDecode.h"
#include "Support/WavFiles.h"
#include "TraceCapture.h"

namespace {

// Checks the WAV and MP3 track decoders by giving them files and reading back what they deliver.
// WAV tests mostly describe a file in an sWavFile, write it to a temporary directory and open a
// decoder on it; MP3 tests use a ready-made tone, half of it, or files that cannot be read.
// Opening already settles rate, duration and whether the track has ended. After that GetNextSample
// adds one frame at a time to the caller's two values, on a 24-bit scale, and Drain collects the
// frames until the end flag rises.
struct sFrame {
  int mLeft;
  int mRight;
  bool operator==(const sFrame& o) const { return mLeft == o.mLeft && mRight == o.mRight; }
};
std::ostream& operator<<(std::ostream& out, const sFrame& f) { return out << "(" << f.mLeft << ", " << f.mRight << ")"; }

// Every frame the decoder delivers before its end flag (bounded).
std::vector<sFrame> Drain(cAudioDecode& decoder, size_t most = 1000000) {
  std::vector<sFrame> frames;
  while (!decoder.IsEndOfTrack() && frames.size() < most) {
    sFrame f{0, 0};
    decoder.GetNextSample(f.mLeft, f.mRight);
    // The call that raises the flag normally brings nothing and is dropped, but a non-zero frame
    // that came with it is kept. Silent frames before the end do count, such as the first frame of
    // a ramp.
    if (!decoder.IsEndOfTrack() || f.mLeft || f.mRight) frames.push_back(f);
  }
  return frames;
}

class WAVDecode : public ::testing::Test {
protected:
  std::string Write(const sWavFile& wav, const char* name = "track.wav") {
    const QString path = mDir.path() + "/" + name;
    EXPECT_TRUE(wav.Write(path));
    return path.toStdString();
  }
  QTemporaryDir mDir;
  cTraceCapture mTraces;
};

TEST_F(WAVDecode, RoutesAndScalesFramesByChannel) {
  sWavFile stereo16;
  stereo16.mData = sWavFile::Samples({100, -300, 32767, -32768}, 2);
  // The 24-bit extremes pass through unscaled, and in Stereo a mono file fills both sides.
  sWavFile mono24;
  mono24.mChannels = 1;
  mono24.mBitsPerSample = 24;
  mono24.mData = sWavFile::Samples({8388607, -8388608, 5}, 3);
  const struct {
    const sWavFile* mFile;
    // Channel 7 is no known routing: its frames are still used up, but nothing is added.
    cPlayback::eChannel mChannel;
    // Mono routing averages a stereo frame after scaling by 256: 100 and -300 become 25600 and
    // -76800, which give -25600. 32767 and -32768 give -128, a half step that averaging whole
    // 16-bit values would lose.
    std::vector<sFrame> mFrames;
  } cases[] = {
      {&stereo16, cPlayback::Stereo, {{25600, -76800}, {8388352, -8388608}}},
      {&stereo16, cPlayback::MonoLeft, {{-25600, 0}, {-128, 0}}},
      {&stereo16, cPlayback::OldMonoLeft, {{-25600, 0}, {-128, 0}}},
      {&stereo16, cPlayback::MonoRight, {{0, -25600}, {0, -128}}},
      {&stereo16, cPlayback::OldMonoRight, {{0, -25600}, {0, -128}}},
      {&stereo16, cPlayback::eChannel(7), {{0, 0}, {0, 0}}},
      {&mono24, cPlayback::Stereo, {{8388607, 8388607}, {-8388608, -8388608}, {5, 5}}},
      {&mono24, cPlayback::MonoRight, {{0, 8388607}, {0, -8388608}, {0, 5}}},
  };
  for (const auto& c : cases) {
    cWAVDecode decoder(Write(*c.mFile).c_str(), c.mChannel);
    ASSERT_FALSE(decoder.IsEndOfTrack());
    EXPECT_EQ(48000u, decoder.GetSamplesPerSec());
    std::vector<sFrame> frames;
    for (size_t i = 0; i < c.mFrames.size(); ++i) {
      sFrame f{1, 2};  // frames are added to what is there
      decoder.GetNextSample(f.mLeft, f.mRight);
      // Taking the starting values away leaves the frame itself; a decoder that overwrote them
      // would come out 1 and 2 too low.
      frames.push_back({f.mLeft - 1, f.mRight - 2});
    }
    EXPECT_EQ(c.mFrames, frames) << "channel " << c.mChannel;
    EXPECT_FALSE(decoder.IsEndOfTrack());
    int left = 0, right = 0;
    decoder.GetNextSample(left, right);  // the call after the last frame ends the track
    EXPECT_TRUE(decoder.IsEndOfTrack());
    EXPECT_EQ(0, left);
    EXPECT_EQ(0, right);
  }
}

TEST_F(WAVDecode, RefusesFormatsItCannotPlay) {
  // The same samples go into every file, so the header alone decides. In the last case 1200
  // channels of 16 bits make one frame of 2400 bytes.
  const std::vector<int32_t> samples(64, 1);
  const struct {
    const char* mWhat;
    uint16_t mTag, mChannels, mBits;
    uint32_t mRate;
  } cases[] = {
      {"8-bit", 1, 2, 8, 48000},          {"12-bit", 1, 1, 12, 48000},   {"32-bit", 1, 2, 32, 48000},
      {"floating point", 3, 2, 32, 48000}, {"float tag, 16 bits", 3, 2, 16, 48000},
      {"0 bits", 1, 2, 0, 48000},         {"0 channels", 1, 0, 16, 48000}, {"rate 0", 1, 2, 16, 0},
      {"frame beyond a block", 1, 1200, 16, 48000},
  };
  for (const auto& c : cases) {
    sWavFile wav;
    wav.mFormatTag = c.mTag;
    wav.mChannels = c.mChannels;
    wav.mBitsPerSample = c.mBits;
    wav.mSampleRate = c.mRate;
    wav.mData = sWavFile::Samples(samples, 2);
    mTraces.Clear();
    cWAVDecode decoder(Write(wav).c_str(), cPlayback::Stereo);
    EXPECT_TRUE(decoder.IsEndOfTrack()) << c.mWhat;
    EXPECT_EQ(0u, decoder.GetDurationSeconds()) << c.mWhat;
    EXPECT_TRUE(mTraces.Contains("Unsupported audio file format")) << c.mWhat;
    // A refused decoder can still be asked for samples and adds nothing.
    int left = 0, right = 0;
    decoder.GetNextSample(left, right);
    EXPECT_EQ(0, left + right) << c.mWhat;
  }
}

TEST_F(WAVDecode, WalksOverChunksOfAnySize) {
  const QByteArray list200(200, 'x'), list3000(3000, 'y');
  const struct {
    const char* mWhat;
    std::vector<std::pair<QByteArray, QByteArray>> mBeforeFormat, mBeforeData;
    // Follows the 16 basic bytes of the format chunk: 2 + 22 more make 40, and 3 more make 19, an
    // odd size.
    QByteArray mExtension;
    uint16_t mTag;
  } cases[] = {
      {"LIST of 200 before fmt", {{"LIST", list200}}, {}, {}, 1},
      {"LIST of 3000 before fmt", {{"LIST", list3000}}, {}, {}, 1},
      {"LIST of 3000 before data", {}, {{"LIST", list3000}}, {}, 1},
      {"odd chunks with pad bytes", {{"junk", "abc"}}, {{"odd ", QByteArray(2305, 'z')}}, {}, 1},
      {"empty chunks", {{"emp1", {}}}, {{"emp2", {}}}, {}, 1},
      {"extensible fmt of 40 bytes", {}, {}, sWavFile::LE(22, 2) + QByteArray(22, '\x7f'), 0xFFFE},
      {"odd fmt extension", {}, {}, QByteArray(3, '\x7f'), 1},
  };
  for (const auto& c : cases) {
    sWavFile wav;
    wav.mBeforeFormat = c.mBeforeFormat;
    wav.mBeforeData = c.mBeforeData;
    wav.mFormatExtension = c.mExtension;
    wav.mFormatTag = c.mTag;
    wav.mData = sWavFile::Samples({1, 2, 3, 4}, 2);
    mTraces.Clear();
    cWAVDecode decoder(Write(wav).c_str(), cPlayback::Stereo);
    ASSERT_FALSE(decoder.IsEndOfTrack()) << c.mWhat;
    EXPECT_EQ((std::vector<sFrame>{{256, 512}, {768, 1024}}), Drain(decoder)) << c.mWhat;
    EXPECT_FALSE(mTraces.Contains("Unexpected file read condition")) << c.mWhat;
  }
}

TEST_F(WAVDecode, FilesWithoutTheirChunksOrBytes) {
  sWavFile noData;
  QByteArray bytes = noData.Bytes();
  // Leaves the RIFF header and a complete format chunk but no data chunk.
  bytes.truncate(bytes.indexOf("data"));
  {
    // The three files close at the end of this block, so their bytes are written out before a
    // decoder opens them.
    QFile f(mDir.path() + "/nodata.wav");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    QFile e(mDir.path() + "/empty.wav");
    ASSERT_TRUE(e.open(QIODevice::WriteOnly));
    // The RIFF size of 30 agrees with the 4 + 8 + 18 bytes that follow it; the format chunk alone
    // claims too much, 40 where 18 exist.
    QFile s(mDir.path() + "/short.wav");
    ASSERT_TRUE(s.open(QIODevice::WriteOnly));
    // The format chunk declares an extension the file does not hold.
    s.write("RIFF" + sWavFile::LE(30, 4) + "WAVEfmt " + sWavFile::LE(40, 4) + QByteArray(18, '\1'));
  }
  const struct {
    const char* mName;
    // Null means the decoder must leave no trace line at all.
    const char* mTrace;
  } cases[] = {
      {"missing.wav", "Unable to open wave file, WavFilePath = \""},
      {"nodata.wav", "Unsupported audio file format"},
      {"empty.wav", nullptr},
      {"short.wav", "Unexpected file read condition"},
  };
  for (const auto& c : cases) {
    mTraces.Clear();
    cWAVDecode decoder((mDir.path() + "/" + c.mName).toLocal8Bit().constData(), cPlayback::Stereo);
    EXPECT_TRUE(decoder.IsEndOfTrack()) << c.mName;
    // The rate stays 0 even for nodata.wav, whose format chunk is complete.
    EXPECT_EQ(0u, decoder.GetSamplesPerSec()) << c.mName;
    if (c.mTrace)
      EXPECT_TRUE(mTraces.Contains(c.mTrace)) << c.mName;
    else
      EXPECT_TRUE(mTraces.Lines().empty()) << c.mName;
  }
}

TEST_F(WAVDecode, EndsAtTheDataChunkAcrossBlocks) {
  // 24-bit three-channel frames (9 bytes) do not divide a block: none may be split, and
  // a chunk after "data" is not played.
  sWavFile wav;
  wav.mChannels = 3;
  wav.mBitsPerSample = 24;
  std::vector<int32_t> samples;
  const int frames = 700;
  // With three channels MonoLeft takes the first one: i arrives unchanged, where averaging i and
  // -i would give 0. The 99 would show if the position slipped by a sample.
  for (int i = 0; i < frames; ++i) samples.insert(samples.end(), {i, -i, 99});
  wav.mData = sWavFile::Samples(samples, 3);
  // 90 bytes are ten frames' worth, so playing past the data chunk would raise the frame count
  // above 700.
  wav.mAfterData = {{"LIST", QByteArray(90, '\x55')}};
  cWAVDecode decoder(Write(wav).c_str(), cPlayback::MonoLeft);
  const std::vector<sFrame> got = Drain(decoder);
  ASSERT_EQ(size_t(frames), got.size());
  for (int i = 0; i < frames; ++i) ASSERT_EQ((sFrame{i, 0}), got[size_t(i)]) << i;

  sWavFile ramp;
  std::vector<int32_t> stereo;
  // The two sides run in opposite directions, so swapped, skipped or repeated frames at a block
  // edge show at their index.
  for (int i = 0; i < 3000; ++i) stereo.insert(stereo.end(), {i, 3000 - i});
  ramp.mData = sWavFile::Samples(stereo, 2);
  cWAVDecode long16(Write(ramp, "ramp.wav").c_str(), cPlayback::Stereo);
  const std::vector<sFrame> all = Drain(long16);
  ASSERT_EQ(3000u, all.size());
  for (int i = 0; i < 3000; ++i) ASSERT_EQ((sFrame{i * 256, (3000 - i) * 256}), all[size_t(i)]) << i;
}

TEST_F(WAVDecode, DurationIsWholeSecondsOfTheDeclaredData) {
  const struct {
    int64_t mDataBytes;
    uint16_t mChannels;
    uint32_t mRate;
    // Data bytes divided by channels * 2 * rate, rounded down: 960000 / 192000 is 5, one byte less
    // gives 4, and 4294967294 / 44000 gives 97612.
    ULONG mSeconds;
  } cases[] = {
      {960000, 2, 48000, 5}, {959999, 2, 48000, 4}, {0xFFFFFFFE, 2, 11000, 97612}, {88200, 1, 44100, 1},
  };
  for (const auto& c : cases) {
    sWavFile wav;
    wav.mChannels = c.mChannels;
    wav.mSampleRate = c.mRate;
    wav.mData = sWavFile::Samples({1, 2}, 2);
    // The file really holds 4 bytes of samples, so the duration must come from the size in the
    // header.
    wav.mDeclaredDataSize = c.mDataBytes;
    cWAVDecode decoder(Write(wav).c_str(), cPlayback::Stereo);
    EXPECT_EQ(c.mSeconds, decoder.GetDurationSeconds()) << c.mDataBytes;
    EXPECT_EQ(c.mRate, decoder.GetSamplesPerSec());
  }
}

TEST_F(WAVDecode, ReadOnlyFileOpens) {
  sWavFile wav;
  wav.mData = sWavFile::Samples({1, 2}, 2);
  const std::string path = Write(wav);
  // For an ordinary user, opening the file for writing as well would now fail.
  ASSERT_EQ(0, chmod(path.c_str(), 0444));
  cWAVDecode decoder(path.c_str(), cPlayback::Stereo);
  EXPECT_FALSE(decoder.IsEndOfTrack());
}

class MP3Decode : public ::testing::Test {
protected:
  static QString Fixture() { return QString::fromUtf8(ZMX_PLAYBACK_FIXTURES) + "/tone.mp3"; }
  QTemporaryDir mDir;
  cTraceCapture mTraces;
};

TEST_F(MP3Decode, DecodesTheFixture) {
  // One second of 48 kHz stereo: 440 Hz left, 660 Hz right, at about a quarter of full scale.
  cMP3Decode decoder(Fixture().toLocal8Bit().constData(), cPlayback::Stereo, true);
  ASSERT_FALSE(decoder.IsEndOfTrack());
  EXPECT_EQ(48000u, decoder.GetSamplesPerSec());
  EXPECT_EQ(1u, decoder.GetDurationSeconds());
  const std::vector<sFrame> frames = Drain(decoder);
  EXPECT_GE(frames.size(), 48000u);
  // MP3 is coded in blocks of 1152 samples, and coder delay and padding can lengthen the track: up
  // to three extra blocks, 51456 frames in all, are accepted.
  EXPECT_LE(frames.size(), 48000u + 3 * 1152u);
  int peakLeft = 0, peakRight = 0;
  for (const sFrame& f : frames) {
    EXPECT_EQ(0, f.mLeft % 256);
    peakLeft = std::max(peakLeft, std::abs(f.mLeft));
    peakRight = std::max(peakRight, std::abs(f.mRight));
  }
  // Peaks from 6800 * 256 to 9200 * 256 pass, since lossy coding does not keep the exact height of
  // a tone.
  EXPECT_NEAR(8000 * 256, peakLeft, 1200 * 256);
  EXPECT_NEAR(8000 * 256, peakRight, 1200 * 256);

  cMP3Decode right(Fixture().toLocal8Bit().constData(), cPlayback::MonoRight, false);
  int left = 0, sum = 0;
  // Neither value is reset between calls, so left gathers anything that MonoRight puts on the
  // wrong side.
  for (int i = 0; i < 5000; ++i) right.GetNextSample(left, sum);
  EXPECT_EQ(0, left);
}

TEST_F(MP3Decode, TruncatedFileEndsAtItsLastDecodedBlock) {
  QFile fixture(Fixture());
  ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
  const QByteArray whole = fixture.readAll();
  QFile half(mDir.path() + "/half.mp3");
  ASSERT_TRUE(half.open(QIODevice::WriteOnly));
  half.write(whole.left(whole.size() / 2));
  half.close();
  cMP3Decode decoder(half.fileName().toLocal8Bit().constData(), cPlayback::Stereo, false);
  ASSERT_FALSE(decoder.IsEndOfTrack());
  const size_t frames = Drain(decoder).size();
  // Half the file should give about 24000 of the 48000 frames; the limits lie 12000 to either
  // side, as the cut need not fall on a block boundary.
  EXPECT_GT(frames, 12000u);
  EXPECT_LT(frames, 36000u);
}

TEST_F(MP3Decode, FilesTheLibraryCannotRead) {
  QFile junk(mDir.path() + "/junk.mp3");
  ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
  // A run of zero bytes holds no MP3 frame header, so the file exists but offers nothing to
  // decode; the second path does not exist at all.
  junk.write(QByteArray(4000, '\0'));
  junk.close();
  for (const QString& path : {junk.fileName(), mDir.path() + "/missing.mp3"}) {
    mTraces.Clear();
    cMP3Decode decoder(path.toLocal8Bit().constData(), cPlayback::Stereo, true);
    EXPECT_TRUE(decoder.IsEndOfTrack()) << path.toStdString();
    EXPECT_TRUE(mTraces.Contains("Trouble with mpg123: ")) << path.toStdString();
    int left = 0, right = 0;
    decoder.GetNextSample(left, right);
    EXPECT_EQ(0, left + right);
  }
}

}  // namespace
