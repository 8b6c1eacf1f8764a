#pragma once
// RIFF/WAVE track files for playback tests: a format, samples and any extra chunks,
// written byte by byte so that malformed and unusual files are as easy as good ones.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <cstdint>
#include <utility>
#include <vector>

struct sWavFile {
  uint16_t mFormatTag = 1;
  uint16_t mChannels = 2;
  uint32_t mSampleRate = 48000;
  uint16_t mBitsPerSample = 16;
  QByteArray mFormatExtension;  // after the 16 format bytes (the chunk size includes it)
  std::vector<std::pair<QByteArray, QByteArray>> mBeforeFormat;  // identifier, body
  std::vector<std::pair<QByteArray, QByteArray>> mBeforeData;
  std::vector<std::pair<QByteArray, QByteArray>> mAfterData;
  QByteArray mData;
  int64_t mDeclaredDataSize = -1;  // -1: the size of mData

  static QByteArray LE(uint32_t value, int bytes) {
    QByteArray out;
    for (int i = 0; i < bytes; ++i) out.append(char((value >> (8 * i)) & 0xFF));
    return out;
  }
  // A chunk with the pad byte of an odd size.
  static QByteArray Chunk(const QByteArray& identifier, const QByteArray& body) {
    QByteArray out = identifier + LE(uint32_t(body.size()), 4) + body;
    if (body.size() & 1) out.append('\0');
    return out;
  }
  // Interleaved samples of width bytes each (2 or 3, or any other for malformed files).
  static QByteArray Samples(const std::vector<int32_t>& samples, int width) {
    QByteArray out;
    for (int32_t s : samples) out += LE(uint32_t(s), width);
    return out;
  }

  QByteArray Bytes() const {
    QByteArray body = "WAVE";
    for (const auto& c : mBeforeFormat) body += Chunk(c.first, c.second);
    const uint16_t align = uint16_t(mChannels * (mBitsPerSample / 8));
    const QByteArray format = LE(mFormatTag, 2) + LE(mChannels, 2) + LE(mSampleRate, 4) +
                              LE(mSampleRate * align, 4) + LE(align, 2) + LE(mBitsPerSample, 2) + mFormatExtension;
    body += Chunk("fmt ", format);
    for (const auto& c : mBeforeData) body += Chunk(c.first, c.second);
    const uint32_t declared = mDeclaredDataSize < 0 ? uint32_t(mData.size()) : uint32_t(mDeclaredDataSize);
    body += "data" + LE(declared, 4) + mData;
    if (mData.size() & 1) body.append('\0');
    for (const auto& c : mAfterData) body += Chunk(c.first, c.second);
    return "RIFF" + LE(uint32_t(body.size()), 4) + body;
  }

  bool Write(const QString& path) const {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(Bytes()) == Bytes().size();
  }
};
