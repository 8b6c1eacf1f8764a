#pragma once
// Reads a fuzz input front to back: single values, and records of a 16-bit length
// followed by that many bytes (fewer at the end). Reads past the end give 0 or nothing.
#include <QDir>
#include <QString>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "VIDurMessage.h"
#include "VIDurTypes.h"

class cFuzzInput {
public:
  cFuzzInput(const uint8_t* data, size_t size) : mData(data), mSize(size) {}

  bool Empty() const { return mPosition >= mSize; }
  size_t Left() const { return mSize - mPosition; }

  UBYTE Byte() { return Empty() ? 0 : mData[mPosition++]; }
  UWORD Word() { return UWORD((Byte() << 8) | Byte()); }

  std::vector<UBYTE> Take(size_t count) {
    if (count > Left()) count = Left();
    std::vector<UBYTE> out(mData + mPosition, mData + mPosition + count);
    mPosition += count;
    return out;
  }
  std::vector<UBYTE> Record() { return Take(Word()); }
  std::vector<UBYTE> Rest() { return Take(Left()); }

private:
  const uint8_t* mData;
  size_t mSize;
  size_t mPosition = 0;
};

// Replaces the payload of message with bytes.
inline void SetPayload(cVIDurMessage& message, const std::vector<UBYTE>& bytes) {
  message.SetLength(VX_NET_DATA_SCALE(bytes.size()));
  for (size_t i = 0; i < bytes.size(); ++i) message.GetDataBuffer()[i] = bytes[i];
}

// A fresh folder for a target's files, in memory where /dev/shm exists; empty when none
// could be made. Removed when the process ends.
inline QString FuzzFolder(const char* target) {
  static const QString base =
      QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
  static QTemporaryDir folder(base + QStringLiteral("/zmx-fuzz-") + QLatin1String(target) + QStringLiteral("-XXXXXX"));
  return folder.isValid() ? folder.path() : QString();
}
