// "Channel Mapper" on simulated 32- and 16-channel unit programs, over VIDur TCP on
// 127.0.0.1: its status and syncs, a client patch with a refused entry, the router map
// read back from the "DSP Simulator", line level behind an insert return, stereo pairs
// made through "Mixer Configuration" and statuses of other versions.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Support/UnitProgramClient.h"

namespace {

using namespace nUnitProgram;

struct sBoard {
  const char* mName;
  int mInputs;
  int mUnitSockets;
};

void PutSource(tBytes& out, int type, int number) {
  out.push_back(UBYTE(type));
  PutWord(out, UWORD(number));
}
tBytes Entry(const tBytes& table, size_t index) {
  return tBytes(table.begin() + long(3 * index), table.begin() + long(3 * index + 3));
}
void SetSource(tBytes& table, size_t index, int type, int number) {
  table[3 * index] = UBYTE(type);
  table[3 * index + 1] = UBYTE(number >> 8);
  table[3 * index + 2] = UBYTE(number);
}
tBytes Source(int type, int number) {
  tBytes out;
  PutSource(out, type, number);
  return out;
}

class ChannelMapperProgramTest : public cUnitProgramFixture, public ::testing::WithParamInterface<sBoard> {
protected:
  const char* Board() const override { return GetParam().mName; }
  int N() const { return GetParam().mInputs; }
  // Status block of the mapper.
  tBytes Status() { return Request(mMapper, M_ALL_GET_CURRENT_STORE).mPayload; }
  tBytes InputTable() {
    const tBytes s = Status();
    return s.size() < size_t(4 + 3 * N()) ? tBytes() : tBytes(s.begin() + 4, s.begin() + 4 + 3 * N());
  }
  // The router's map word at a position once the driver has written it.
  bool MapWord(UWORD position, ULONG& word) {
    tBytes request{1};
    PutWord(request, position);
    PutWord(request, 1);
    const sReceived r = Request(Simulator(), 265, request);
    if (r.mMethod != M_REPLY_OK || r.mPayload.size() != 5 || r.mPayload[0] == 0) return false;
    word = Long(r.mPayload, 1);
    return true;
  }
  bool WaitForMapWord(UWORD position, ULONG expected) {
    ULONG word = 0;
    return Spin([&] { return MapWord(position, word) && word == expected; });
  }
  VX_NET_DATA_SCALE mMapper = INVALID_HANDLE;
};

TEST_P(ChannelMapperProgramTest, TablesStatusRouterAndRules) {
  mMapper = Find("Channel Mapper");
  ASSERT_NE(mMapper, INVALID_HANDLE);
  const int n = N();

  // Default tables.
  const tBytes status = Status();
  ASSERT_EQ(status.size(), size_t(4 + 12 * n + 36 + 12 + 384 + 768 + 768));
  EXPECT_EQ(tBytes(status.begin(), status.begin() + 4), tBytes({3, UBYTE(n), UBYTE(n), 0}));
  for (int c : {0, 9, n - 1})
    EXPECT_EQ(Entry(InputTable(), size_t(c)), Source(0, c % GetParam().mUnitSockets)) << c;

  // A sync of each parameter gives its whole table.
  const size_t sizes[] = {size_t(n), size_t(n), size_t(n), size_t(n), 12, 4, 128, 128, 256, 256};
  for (VX_NET_DATA_SCALE k = 0; k < 10; ++k) Subscribe(mMapper, 4096 + k, true);
  ASSERT_TRUE(Spin([&] {
    for (VX_NET_DATA_SCALE k = 0; k < 10; ++k)
      if (mClient->Count(4096 + k) == 0) return false;
    return true;
  }));
  for (VX_NET_DATA_SCALE k = 0; k < 10; ++k) {
    for (const sReceived& r : mClient->mInforms) {
      if (r.mMethod != 4096 + k) continue;
      EXPECT_EQ(r.mPayload.size(), 3 * sizes[k]) << 4096 + k;
    }
  }

  // A patch with one refused entry: every subscriber, the sender too, sees the stored table.
  std::unique_ptr<cClient> second;
  {
    cSyscallLocker lock;
    second.reset(new cClient("Second Client"));
  }
  Subscribe(mMapper, 4096, false, second.get());
  mClient->mInforms.clear();
  tBytes sent = InputTable();
  ASSERT_EQ(sent.size(), size_t(3 * n));
  SetSource(sent, 1, 7, 3);  // port B input 3
  SetSource(sent, 2, 8, 3);  // the Orvix port this unit lacks
  Send(mMapper, 4096, sent);
  tBytes stored = sent;
  SetSource(stored, 2, 1, 0);
  ASSERT_TRUE(Spin([&] { return mClient->Count(4096) == 1 && second->Count(4096) == 1; }));
  EXPECT_EQ(mClient->mInforms.back().mPayload, stored);
  EXPECT_EQ(second->mInforms.back().mPayload, stored);
  EXPECT_EQ(InputTable(), stored);
  // The router: channel 1 plays port B input 3 with its trim pair, channel 2 silence.
  EXPECT_TRUE(WaitForMapWord(16 + 32 + 1, ULONG(2 * (141 + 3)) | 0x1000u | 3u << 13 | 6u << 24));
  EXPECT_TRUE(WaitForMapWord(16 + 32 + 2, 16u << 24));

  // Insert return 1 of channel 0 from unit input 3: its preamp takes 0 dB once.
  const VX_NET_DATA_SCALE preamp = Find("Unit Analogue Input, Number 03");
  ASSERT_NE(preamp, INVALID_HANDLE);
  Subscribe(preamp, 4097);
  const size_t gainsBefore = mClient->Count(4097);
  tBytes inserts;
  PutSource(inserts, 0, 2);
  for (int c = 1; c < n; ++c) PutSource(inserts, 1, 0);
  Send(mMapper, 4097, inserts);
  // The sender hears no echo of its table: what arrives is the preamp's new gain, once.
  ASSERT_TRUE(Spin([&] { return mClient->Count(4097) > gainsBefore; }));
  Settle(2);
  std::vector<tBytes> gains;
  for (const sReceived& r : mClient->mInforms)
    if (r.mMethod == 4097) gains.push_back(r.mPayload);
  ASSERT_EQ(gains.size(), gainsBefore + 1);
  EXPECT_EQ(gains.back(), tBytes({0x94, 0x00}));
  EXPECT_TRUE(WaitForMapWord(16 + 128 + 0, ULONG(2 * 3) | 0x1000u | 2u << 13 | 5u << 24)) << "insert return 1 of channel 0";

  // Input pairs 1 and 2 made stereo: channels 2/3 (unit inputs 2, 3 by default) are kept,
  // channels 4/5 with unit inputs 1 and 2 are not.
  sent = InputTable();
  SetSource(sent, 2, 0, 2);
  SetSource(sent, 3, 0, 3);
  SetSource(sent, 4, 0, 1);
  SetSource(sent, 5, 0, 2);
  Send(mMapper, 4096, sent);
  ASSERT_TRUE(Spin([&] { return InputTable() == sent; }));
  const VX_NET_DATA_SCALE configuration = Find("Mixer Configuration");
  ASSERT_NE(configuration, INVALID_HANDLE);
  tBytes pairs(32, 0);
  pairs[1] = 1;
  pairs[2] = 1;
  Send(configuration, 4098, pairs);
  ASSERT_TRUE(Spin([&] { return Entry(InputTable(), 4) == Source(1, 0); }));
  const tBytes inputs = InputTable();
  EXPECT_EQ(Entry(inputs, 2), Source(0, 2));
  EXPECT_EQ(Entry(inputs, 3), Source(0, 3));
  EXPECT_EQ(Entry(inputs, 5), Source(1, 0));

  // Statuses of version 2 (no feedback block) and 1 (no counts), sized for a 64-channel
  // unit; a cut one changes nothing; method 12 changes nothing.
  auto other = [&](UBYTE version, int inputType) {
    tBytes s;
    s.reserve(2048);
    s.push_back(version);
    if (version != 1) s.insert(s.end(), {64, 64, 1});
    for (int c = 0; c < 64; ++c) PutSource(s, inputType, c % 4);
    for (int k = 0; k < 2 * 64 + 64; ++k) PutSource(s, 1, 0);
    for (int k = 0; k < 12 + 4 + 128 + 128 + 256; ++k) PutSource(s, 1, 0);
    return s;
  };
  Send(mMapper, M_ALL_SET_CURRENT_STORE, other(2, 4));
  ASSERT_TRUE(Spin([&] { return Entry(InputTable(), 5) == Source(4, 1); }));
  EXPECT_EQ(Entry(InputTable(), size_t(n - 1)), Source(4, (n - 1) % 4));
  Send(mMapper, M_ALL_SET_CURRENT_STORE, other(1, 2));
  ASSERT_TRUE(Spin([&] { return Entry(InputTable(), 5) == Source(2, 1); }));
  const tBytes before = Status();
  tBytes cut = other(2, 16);
  cut.pop_back();
  Send(mMapper, M_ALL_SET_CURRENT_STORE, cut);
  Send(mMapper, M_ALL_COPY_DEFAULT_TO_CURRENT_STORE);
  EXPECT_EQ(Status(), before);

  cSyscallLocker lock;
  second.reset();
}

INSTANTIATE_TEST_SUITE_P(Boards, ChannelMapperProgramTest,
                         ::testing::Values(sBoard{"ZMX_32", 32, 12}, sBoard{"ZMX_16", 16, 8}),
                         [](const ::testing::TestParamInfo<sBoard>& info) { return std::string(info.param.mName); });

}  // namespace
