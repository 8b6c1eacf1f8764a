// The register-window mapper over the board model's "/dev/mem".
#include <gtest/gtest.h>

#include "BoardWindowsFixture.h"
#include "Board/HardwareAccess.h"
#include "Board/HardwareDevice.h"
#include "LinuxMemoryMapper.h"

namespace {

TEST(MemoryMapperLength, WholePagesPlusOneWhenUnaligned) {
  const struct {
    ULONG mAddress;
    ULONG mSize;
    size_t mPages;
  } cases[] = {
      {0x80000000, 1, 1},
      {0x80000000, 4096, 1},
      {0x80000000, 4097, 2},
      {0x80000100, 4096, 2},      // exact multiple, unaligned: one more
      {0x80000100, 8192, 3},
      {0x81000000, 40, 1},
      {0x20000000, 0x400200, 1025},
      {0x20400200, 0x20000, 33},  // screen frame memory
      {0x20420200, 0x8000, 9},    // playback buffer
      {0x80060000, 4304, 2},
      // Beyond single-precision exactness and a 16-bit page count.
      {0x00000000, 0x1000001, 4097},
      {0x00000000, 0x10000000, 65536},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.mPages * 4096, cLinuxMemoryMapper::MappingLength(c.mAddress, c.mSize, 4096))
        << std::hex << c.mAddress << " " << c.mSize;
}

class MemoryMapper : public BoardWindowsFixture {};

TEST_F(MemoryMapper, WindowIsThePageHoldingTheAddress) {
  cLinuxMemoryMapper mapper;
  const int page = mapper.GetPageSize();
  EXPECT_EQ(page - 1, mapper.GetPageMask());

  // The DDR window reaches its last byte: all 1025 pages are mapped.
  volatile void* ddr = mapper.MapMemory(0x20000000, 0x400200);
  ASSERT_NE(nullptr, ddr);
  HwWrite64(HwAt(ddr, 0x4001F8), 0x1122334455667788ull);
  EXPECT_EQ(0x1122334455667788ull, Peek64(0x200001F8 + 0x400000));
  mapper.UnMapMemory(ddr, 0x20000000, 0x400200);

  // An unaligned base: the user adds the in-page offset.
  volatile void* frame = mapper.MapMemory(0x20420200, 0x8000);
  ASSERT_NE(nullptr, frame);
  Poke64(0x20420200 + 0x7FF8, 42);
  EXPECT_EQ(42u, HwRead64(HwAt(frame, (0x20420200 & ULONG(page - 1)) + 0x7FF8)));
  mapper.UnMapMemory(frame, 0x20420200, 0x8000);

  EXPECT_EQ(0, mTraces.Count("Failed"));
  EXPECT_EQ(0u, nHardwareDevice::RealOpenCount());
}

TEST_F(MemoryMapper, MissingDeviceGivesNullWindowsWithTheirTraces) {
  Stop();
  Start(WithoutMemoryDevice());
  mTraces.Clear();
  cLinuxMemoryMapper mapper;
  EXPECT_EQ(1, mTraces.Count("/dev/mem failed open"));
  EXPECT_GT(mapper.GetPageSize(), 0);  // read even so
  EXPECT_EQ(nullptr, mapper.MapMemory(0x81000000, 40));
  EXPECT_EQ(nullptr, mapper.MapMemory(0x20000000, 0x400200));
  EXPECT_TRUE(mTraces.Contains("Failed to map memory - Address = 0x81000000, Size = 0x28"));
  EXPECT_TRUE(mTraces.Contains("Failed to map memory - Address = 0x20000000, Size = 0x400200"));
  EXPECT_EQ(2, mTraces.Count("Failed to map memory"));
}

}  // namespace
