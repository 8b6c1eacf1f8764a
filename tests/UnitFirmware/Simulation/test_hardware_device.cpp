// The device opener and the register access helpers with their store observer.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <vector>

#include "Board/HardwareAccess.h"
#include "Board/HardwareDevice.h"

namespace {

// A socket pair plays the device: one end goes into the table, and the test keeps the other to see
// what arrives.
TEST(HardwareDevice, SimulatedTableOpensOnlyItsEntries) {
  int pair[2];
  ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, pair));
  // The counter belongs to the whole process and may already be above zero, so the test compares
  // it with its value at the start.
  const unsigned realOpens = nHardwareDevice::RealOpenCount();
  nHardwareDevice::BeginSimulation();
  ASSERT_TRUE(nHardwareDevice::AddSimulatedDevice("/dev/vx_mix_rack", pair[0]));
  ::close(pair[0]);  // the table keeps its own

  const int link = OpenHardwareDevice("/dev/vx_mix_rack", O_RDWR);
  ASSERT_GE(link, 0);
  // Close-on-exec keeps the descriptor from passing to programs the process starts.
  EXPECT_TRUE(fcntl(link, F_GETFD) & FD_CLOEXEC);
  ASSERT_EQ(3, ::write(link, "abc", 3));
  char got[3] = {};
  ASSERT_EQ(3, ::read(pair[1], got, 3));
  EXPECT_EQ(0, memcmp(got, "abc", 3));
  ::close(link);

  // "/dev/null" and "/tmp" normally exist on the host, so ENOENT for them shows that the table
  // alone decides.
  for (const char* path : {"/dev/mem", "/dev/null", "/sys/class/gpio/export", "/tmp"}) {
    // Cleared so that the ENOENT checked below must come from this open.
    errno = 0;
    EXPECT_EQ(-1, OpenHardwareDevice(path, O_RDWR)) << path;
    EXPECT_EQ(ENOENT, errno) << path;
  }
  // An entry left out reproduces a missing device.
  nHardwareDevice::AddSimulatedDevice("/dev/vx_mix_rack", -1);
  EXPECT_EQ(-1, OpenHardwareDevice("/dev/vx_mix_rack", O_RDWR));
  nHardwareDevice::EndSimulation();
  EXPECT_FALSE(nHardwareDevice::IsSimulating());
  EXPECT_EQ(realOpens, nHardwareDevice::RealOpenCount());
  ::close(pair[1]);
}

#ifdef ZMX_SIMULATED_BOARDS
// Holds here without BeginSimulation(): in this build even a path that exists on the host is
// refused.
TEST(HardwareDevice, SimulatedBoardBuildNeverOpensARealDevice) {
  errno = 0;
  EXPECT_EQ(-1, OpenHardwareDevice("/dev/null", O_RDWR));
  EXPECT_EQ(ENOENT, errno);
  EXPECT_EQ(0u, nHardwareDevice::RealOpenCount());
}
#endif

// An observer that consumes stores to one address and records every store.
class cRecordingObserver : public cHardwareStoreObserver {
public:
  // Returning true tells HwWrite32 that the store is dealt with, and memory stays unchanged. The
  // store is recorded in either case.
  bool Store32(volatile void* address, uint32_t value) override {
    mStores.push_back({address, value, 32});
    return address == mConsumed;
  }
  bool Store64(volatile void* address, uint64_t value) override {
    mStores.push_back({address, value, 64});
    return address == mConsumed;
  }
  // Borrows sStore for mappings: mValue holds the length, and mWidth the physical address
  // converted to int.
  void Mapped(volatile void* start, size_t length, uint64_t physical) override {
    mMapped.push_back({start, length, int(physical)});
  }
  void Unmapped(volatile void*, size_t) override { ++mUnmapped; }

  struct sStore {
    volatile void* mAddress;
    uint64_t mValue;
    int mWidth;
  };
  std::vector<sStore> mStores;
  std::vector<sStore> mMapped;
  int mUnmapped = 0;
  // While null, it matches no real address, so every store is recorded and still goes on to
  // memory.
  volatile void* mConsumed = nullptr;
};

TEST(HardwareAccess, ObserverSeesStoresFirstAndMayConsumeThem) {
  // Aligned for the 64-bit accesses. Each step uses its own element, so the results do not mix.
  alignas(8) volatile uint64_t memory[4] = {};
  // Without an observer a store is plain memory.
  HwWrite64(&memory[0], 0x0000000100000002ull);
  HwWrite32(&memory[1], 7);
  EXPECT_EQ(0x0000000100000002ull, HwRead64(&memory[0]));
  EXPECT_EQ(7u, HwRead32(&memory[1]));

  cRecordingObserver observer;
  observer.mConsumed = &memory[2];
  HwSetStoreObserver(&observer);
  HwWrite64(&memory[2], 0xABCDull);
  HwWrite32(&memory[3], 9);
  HwReportMapping(&memory[0], sizeof(memory), 0x80280000);
  HwReportUnmapping(&memory[0], sizeof(memory));
  // The observer is a local object, so it has to be taken out before the test ends; later stores
  // would otherwise call into a destroyed object.
  HwSetStoreObserver(nullptr);

  EXPECT_EQ(0u, HwRead64(&memory[2]));  // consumed
  EXPECT_EQ(9u, HwRead32(&memory[3]));
  // The two stores made before the observer was set are not among them.
  ASSERT_EQ(2u, observer.mStores.size());
  EXPECT_EQ(64, observer.mStores[0].mWidth);
  EXPECT_EQ(0xABCDull, observer.mStores[0].mValue);
  EXPECT_EQ(32, observer.mStores[1].mWidth);
  ASSERT_EQ(1u, observer.mMapped.size());
  EXPECT_EQ(sizeof(memory), observer.mMapped[0].mValue);
  EXPECT_EQ(1, observer.mUnmapped);

  // Five bytes are not a multiple of 4 or 8, so the copies must also get the odd tail right.
  const uint8_t bytes[5] = {1, 2, 3, 4, 5};
  uint8_t back[5] = {};
  HwCopyToDevice(&memory[0], bytes, 5);
  HwCopyFromDevice(back, &memory[0], 5);
  EXPECT_EQ(0, memcmp(bytes, back, 5));
}

}  // namespace
