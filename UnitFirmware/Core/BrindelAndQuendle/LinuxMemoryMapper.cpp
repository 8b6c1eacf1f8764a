/*
 * Maps physical address ranges through one /dev/mem descriptor; a failed open shows up later as a
 * null from each mapping, and mapping and unmapping work out the length the same way.
 */
#include "LinuxMemoryMapper.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "Board/HardwareAccess.h"
#include "Board/HardwareDevice.h"
#include "Trace.h"

cLinuxMemoryMapper::cLinuxMemoryMapper() : mFileDescriptor(OpenHardwareDevice("/dev/mem", O_RDWR | O_SYNC)) {
  if (mFileDescriptor < 0) ERR_TRACE("/dev/mem failed open");
  mPageSize = int(sysconf(_SC_PAGESIZE));
  mPageMask = mPageSize - 1;
}

cLinuxMemoryMapper::~cLinuxMemoryMapper() {
  if (mFileDescriptor >= 0) ::close(mFileDescriptor);
}

// Rounds up to whole pages: with 4096-byte pages, 512 bytes at an aligned address give 4096, and
// 4096 bytes at 0x80300010 give 8192, the extra page covering the shifted end. Size 0 at an
// aligned address gives 0.
size_t cLinuxMemoryMapper::MappingLength(ULONG address, ULONG size, int pageSize) {
  const size_t page = size_t(pageSize);
  size_t pages = (size_t(size) + page - 1) / page;
  if (address & ULONG(pageSize - 1)) ++pages;
  return pages * page;
}

volatile void* cLinuxMemoryMapper::MapMemory(ULONG address, ULONG size) {
  const size_t length = MappingLength(address, size, mPageSize);
  // mmap accepts only page-aligned offsets, so the in-page part is dropped here.
  const ULONG base = address & ~ULONG(mPageMask);
  void* window = MAP_FAILED;
  if (mFileDescriptor >= 0 && length > 0)
    window = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, mFileDescriptor, off_t(base));
  if (window == MAP_FAILED) {
    ERR_TRACE("Failed to map memory - Address = 0x%X, Size = 0x%X", unsigned(address), unsigned(size));
    return nullptr;
  }
  HwReportMapping(window, length, base);
  return window;
}

void cLinuxMemoryMapper::UnMapMemory(volatile void* window, ULONG address, ULONG size) {
  if (!window) return;
  const size_t length = MappingLength(address, size, mPageSize);
  HwReportUnmapping(window, length);
  if (munmap(const_cast<void*>(window), length) != 0) ERR_TRACE("Failed to unmap memory");
}
