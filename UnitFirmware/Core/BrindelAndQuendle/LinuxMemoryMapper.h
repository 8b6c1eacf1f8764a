#pragma once
// Register windows of the 32/16-channel board: physical ranges of "/dev/mem" mapped page
// by page. One mapper is shared by every driver; each driver maps its own windows in its
// constructor, tests them for null before use and unmaps them in its destructor.
// A window is the start of the page holding the physical address; users add the
// in-page offset (address AND page mask) themselves.
#include <cstddef>

#include "VIDurTypes.h"

class cLinuxMemoryMapper {
public:
  cLinuxMemoryMapper();
  virtual ~cLinuxMemoryMapper();
  cLinuxMemoryMapper(const cLinuxMemoryMapper&) = delete;
  cLinuxMemoryMapper& operator=(const cLinuxMemoryMapper&) = delete;

  // Null (traced) when the range cannot be mapped.
  volatile void* MapMemory(ULONG address, ULONG size);
  // address and size as given to MapMemory.
  void UnMapMemory(volatile void* window, ULONG address, ULONG size);

  // Whole pages covering size bytes, one more when address is not page-aligned.
  static size_t MappingLength(ULONG address, ULONG size, int pageSize);
  int GetPageSize() const { return mPageSize; }
  int GetPageMask() const { return mPageMask; }

private:
  int mFileDescriptor;
  int mPageSize;
  int mPageMask;
};
