#pragma once
// Register access of the memory-mapped board: every load and store of a register window
// goes through these helpers, a plain volatile access of the named width. On hardware
// the store observer is null and a store is one test more. A simulated board installs an
// observer that sees each store first and may consume it (it then never reaches memory),
// and learns each window's physical address from the mapper's reports.
// No atomic builtins: exclusive accesses are not allowed on device memory; a 64-bit
// word is one 64-bit store to an 8-byte aligned address.
#include <cstddef>
#include <cstdint>

#define ZMX_HW_ACCESS __attribute__((no_sanitize("thread")))

class cHardwareStoreObserver {
public:
  virtual ~cHardwareStoreObserver() {}
  // True when the store is consumed and must not reach memory.
  virtual bool Store32(volatile void* address, uint32_t value) = 0;
  virtual bool Store64(volatile void* address, uint64_t value) = 0;
  // A window of length bytes at virtual start maps physical start; and its release.
  virtual void Mapped(volatile void* start, size_t length, uint64_t physical) = 0;
  virtual void Unmapped(volatile void* start, size_t length) = 0;
  // The stores since the last barrier belong together (one DSP command).
  virtual void Barrier() {}
};

namespace nHardwareAccess {
// Null on hardware.
extern cHardwareStoreObserver* gObserver;
}  // namespace nHardwareAccess

inline void HwSetStoreObserver(cHardwareStoreObserver* observer) { nHardwareAccess::gObserver = observer; }

ZMX_HW_ACCESS inline uint32_t HwRead32(const volatile void* address) {
  return *static_cast<const volatile uint32_t*>(address);
}

ZMX_HW_ACCESS inline uint64_t HwRead64(const volatile void* address) {
  return *static_cast<const volatile uint64_t*>(address);
}

ZMX_HW_ACCESS inline void HwWrite32(volatile void* address, uint32_t value) {
  cHardwareStoreObserver* observer = nHardwareAccess::gObserver;
  if (observer && observer->Store32(address, value)) return;
  *static_cast<volatile uint32_t*>(address) = value;
}

ZMX_HW_ACCESS inline void HwWrite64(volatile void* address, uint64_t value) {
  cHardwareStoreObserver* observer = nHardwareAccess::gObserver;
  if (observer && observer->Store64(address, value)) return;
  *static_cast<volatile uint64_t*>(address) = value;
}

// Ends a group of stores that belong together: none moves past it. A simulated board
// takes the group as one.
ZMX_HW_ACCESS inline void HwStoreBarrier() {
  __asm__ __volatile__("" ::: "memory");
  cHardwareStoreObserver* observer = nHardwareAccess::gObserver;
  if (observer) observer->Barrier();
}

// The register offset bytes into a window.
inline volatile void* HwAt(volatile void* window, size_t offset) { return static_cast<volatile uint8_t*>(window) + offset; }

// Byte copies into and out of a transfer buffer (not observed: buffers are memory).
ZMX_HW_ACCESS inline void HwCopyToDevice(volatile void* device, const void* from, size_t length) {
  volatile uint8_t* to = static_cast<volatile uint8_t*>(device);
  const uint8_t* bytes = static_cast<const uint8_t*>(from);
  for (size_t i = 0; i < length; ++i) to[i] = bytes[i];
}

ZMX_HW_ACCESS inline void HwCopyFromDevice(void* to, const volatile void* device, size_t length) {
  const volatile uint8_t* from = static_cast<const volatile uint8_t*>(device);
  uint8_t* bytes = static_cast<uint8_t*>(to);
  for (size_t i = 0; i < length; ++i) bytes[i] = from[i];
}

// The mapper reports each window it maps and releases.
inline void HwReportMapping(volatile void* start, size_t length, uint64_t physical) {
  if (nHardwareAccess::gObserver) nHardwareAccess::gObserver->Mapped(start, length, physical);
}
inline void HwReportUnmapping(volatile void* start, size_t length) {
  if (nHardwareAccess::gObserver) nHardwareAccess::gObserver->Unmapped(start, length);
}
