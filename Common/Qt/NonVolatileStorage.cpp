/*
 * Maps a file into memory and hands out blocks from it one after another, so that their contents
 * are found again at the next start. No directory of blocks is stored, so the owners must reserve
 * the same sizes in the same order each run. A null mStartAddress marks a failed mapping, and
 * reservations then come from private memory.
 */
#include "NonVolatileStorage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <sys/mman.h>

#include "Trace.h"

cNonVolatileStorageManager::cNonVolatileStorageManager(const QString& path, qint64 size, bool reset, bool align)
    : mSizeOfSRAM(size), mStartAddress(nullptr), mNextFreeAddress(nullptr), mFile(new QFile(path)), mAlign(align) {
  QDir().mkpath(QFileInfo(path).absolutePath());

  if (!mFile->open(QIODevice::ReadWrite)) {
    ERR_TRACE("Could not create SRAM File: %s\n%s", mFile->errorString().toUtf8().constData(),
              path.toUtf8().constData());
    // mStartAddress is still null here, which sends later reservations to FallbackBlock.
    return;
  }

  bool zeroAll = reset;
  if (mFile->size() == 0 || mFile->size() < size) {
    // A new file reads as zeros once extended; a shorter old one is cleared as a whole.
    zeroAll = zeroAll || mFile->size() != 0;
    mFile->resize(size);
    mFile->close();
    if (!mFile->open(QIODevice::ReadWrite)) {
      ERR_TRACE("Could not re-open file %s", mFile->fileName().toUtf8().constData());
      return;
    }
  }

  mStartAddress = mFile->map(0, size);
  if (mStartAddress == nullptr) {
    ERR_TRACE("SRAM Mapping Failed");
    return;
  }
  if (zeroAll) memset(mStartAddress, 0, size_t(size));
  mNextFreeAddress = mStartAddress;
}

cNonVolatileStorageManager::~cNonVolatileStorageManager() {
  if (mStartAddress != nullptr) {
    // Write the mapping back before it goes.
    if (msync(mStartAddress, size_t(mSizeOfSRAM), MS_SYNC) != 0) {
      // Copied at once, because the calls that build the trace may change errno.
      const int error = errno;
      ERR_TRACE("Failed to flush NonVolatileStorage! Err: %d, - %s - %s", error, strerror(error),
                mFile->fileName().toUtf8().constData());
    }
    mFile->unmap(mStartAddress);
  }
  mFile->close();
}

UBYTE* cNonVolatileStorageManager::FallbackBlock(qint64 size) {
  // At least one byte, so the caller gets a usable address even for size 0. Growth of
  // mFallbackBlocks moves the inner vectors without moving their data, so addresses given out
  // earlier stay valid.
  const size_t length = size > 0 ? size_t(size) : 1;
  mFallbackBlocks.emplace_back(length);
  return mFallbackBlocks.back().data();
}

UBYTE* cNonVolatileStorageManager::AllocateBBSRAM(qint64 size) {
  if (mStartAddress == nullptr || size < 0) return FallbackBlock(size);

  qint64 offset = mNextFreeAddress - mStartAddress;
  // Rounds up to a multiple of 8 from the start of the area: offset 13 becomes 16.
  if (mAlign && (offset % 8) != 0) offset += 8 - (offset % 8);
  const qint64 next = offset + size;
  if (next > mSizeOfSRAM) {
    ERR_TRACE("Alloccation out of range. Size = %d", int(size));
    ERR_TRACE("mNextFreeAddress = %X, mStartAddress = %X, mSizeOfSRAM = %X", unsigned(next), 0u,
              unsigned(mSizeOfSRAM));
    // mNextFreeAddress has not moved, so a smaller reservation can still fit later.
    return FallbackBlock(size);
  }
  mNextFreeAddress = mStartAddress + next;
  return mStartAddress + offset;
}

bool cNonVolatileStorageManager::AreSentinelsCorrect(UBYTE* start, UWORD startValue, UBYTE* end, UWORD endValue,
                                                     const char*) {
  if (ReadSentinel(start) == startValue && ReadSentinel(end) == endValue) return true;
  // Blocks given out after the area ran out are separate: never clear across them.
  if (end > start && InOneArea(start, end + sizeof(UWORD) - 1)) memset(start, 0, size_t(end - start));
  return false;
}

bool cNonVolatileStorageManager::InOneArea(const UBYTE* first, const UBYTE* last) const {
  auto within = [first, last](const UBYTE* base, size_t length) {
    return first >= base && last < base + length;
  };
  if (mStartAddress != nullptr && within(mStartAddress, size_t(mSizeOfSRAM))) return true;
  for (const std::vector<UBYTE>& block : mFallbackBlocks)
    if (within(block.data(), block.size())) return true;
  return false;
}

void cNonVolatileStorageManager::SetNextFreeAddress(UBYTE* address) {
  if (mStartAddress == nullptr || address == nullptr) return;
  // The address just past the area is accepted, as that is where a completely filled area leaves
  // mNextFreeAddress.
  if (address < mStartAddress || address > mStartAddress + mSizeOfSRAM) {
    ERR_TRACE("Next free address outside the storage area");
    return;
  }
  mNextFreeAddress = address;
}

void cNonVolatileStorageManager::Reset() {
  // Blocks already given out keep their addresses and read as zeros; private blocks and
  // mNextFreeAddress are unchanged.
  if (mStartAddress != nullptr) memset(mStartAddress, 0, size_t(mSizeOfSRAM));
}

UWORD cNonVolatileStorageManager::ReadSentinel(const UBYTE* address) {
  UWORD value;
  // Copied bytewise since a sentinel may lie at an odd address when mAlign is off.
  memcpy(&value, address, sizeof(value));
  return value;
}

void cNonVolatileStorageManager::WriteSentinel(UBYTE* address, UWORD value) { memcpy(address, &value, sizeof(value)); }
