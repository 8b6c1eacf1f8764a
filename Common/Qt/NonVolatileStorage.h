#pragma once
// Memory that survives a restart: a file mapped into the process. Objects reserve
// blocks once at construction and guard them with two 16-bit sentinels.
#include <memory>
#include <QString>
#include <utility>
#include <vector>

#include "VIDurTypes.h"

class QFile;

class cNonVolatileStorageManager {
public:
  cNonVolatileStorageManager(const QString& path, qint64 size, bool reset, bool align);
  virtual ~cNonVolatileStorageManager();

  // Address of the next `size` bytes of the area. A reservation that does not fit
  // (or any reservation when the file could not be mapped) is served from a private
  // in-memory block instead, so the caller runs without persistence.
  UBYTE* AllocateBBSRAM(qint64 size);
  // True when both sentinels hold their values; otherwise zeroes [start, end) and returns false.
  bool AreSentinelsCorrect(UBYTE* start, UWORD startValue, UBYTE* end, UWORD endValue, const char* name);
  // Loads an object's block between two sentinels: true when both hold their values, and the
  // stored values stand. Otherwise (always when forceDefaults) defaults() gives the block its
  // values and the sentinels are written: false.
  template <class tDefaults>
  bool LoadSentinelBlock(UBYTE* start, UWORD startValue, UBYTE* end, UWORD endValue, const char* name,
                         tDefaults&& defaults, bool forceDefaults = false) {
    if (!forceDefaults && AreSentinelsCorrect(start, startValue, end, endValue, name)) return true;
    defaults();
    WriteSentinel(start, startValue);
    WriteSentinel(end, endValue);
    return false;
  }
  // A block whose owner reads each record itself and resets what it cannot take.
  bool LoadSentinelBlock(UBYTE* start, UWORD startValue, UBYTE* end, UWORD endValue, const char* name) {
    return LoadSentinelBlock(start, startValue, end, endValue, name, [] {});
  }
  void Reset();

  bool IsMapped() const { return mStartAddress != nullptr; }
  qint64 GetSize() const { return mSizeOfSRAM; }
  UBYTE* GetStartAddress() const { return mStartAddress; }
  // Where the next reservation starts (null when unmapped). Setting it lets a part of the
  // area be reserved again from the same start, for objects rebuilt in place.
  UBYTE* GetNextFreeAddress() const { return mNextFreeAddress; }
  void SetNextFreeAddress(UBYTE* address);

  // Native 16-bit sentinel access used by every block.
  static UWORD ReadSentinel(const UBYTE* address);
  static void WriteSentinel(UBYTE* address, UWORD value);

private:
  UBYTE* FallbackBlock(qint64 size);

  qint64 mSizeOfSRAM;
  UBYTE* mStartAddress;
  UBYTE* mNextFreeAddress;
  std::unique_ptr<QFile> mFile;
  bool mAlign;
  // True when [first, last] lies in the mapped area or in one private block.
  bool InOneArea(const UBYTE* first, const UBYTE* last) const;
  std::vector<std::vector<UBYTE>> mFallbackBlocks;
};
