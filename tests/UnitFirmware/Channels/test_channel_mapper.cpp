// "Channel Mapper" through its messages: the source tables, what is refused, where each
// table plays in the map, insert assignment and line level, the stereo, zone-count and
// expansion-mode rules, the status versions and the recall-filter groups.
#include <gtest/gtest.h>

#include "InputStages/ZerodBInput.h"
#include "MixerConfiguration/MixerConfiguration.h"
#include "Support/ChannelFixture.h"
#include "Support/ChannelMapperMessages.h"
#include "TraceCapture.h"

using RouterStructures::sChannelMap;
using namespace nChannelMapperWire;

namespace {

enum eUnit { UNIT_32, UNIT_16, UNIT_64 };
const sAudioSource NONE = AudioSource(AUDIO_SOURCE_NONE, 0);
// Takes plain integers so that the case tables can hold numbers beyond a range as easily as valid
// ones. The number is narrowed to a UWORD, so 256 and 0x0302 still arrive intact.
sAudioSource Source(int type, int number) { return AudioSource(eAudioSourceType(type), UWORD(number)); }

// Owns the configuration and the mapper under test. The mapper is given references to the storage
// and the configuration, so both have to outlive it; SetUp and TearDown keep that order.
class ChannelMapperTest : public cChannelFixture {
protected:
  // The configuration has to exist before NewMapper dereferences it. Eight zones in use is a
  // number the tests build on: zone index 8 is the first one outside, and a later drop to four
  // pushes zones 6 and 7 out.
  void SetUp() override {
    cChannelFixture::SetUp();
    mConfiguration.reset(new cMixerConfiguration(64, 64));
    mConfiguration->SetZonesInUse(8);
    NewMapper(UNIT_32);
  }
  // Releases in the reverse order of SetUp: the mapper goes before the configuration it refers to,
  // and the base fixture is torn down last. Links still waiting in the system builder are aborted
  // in between, so none is carried into the next test.
  void TearDown() override {
    mMapper.reset();
    gSystemBuilder->AbortAllLinksAndExitbusy();
    mConfiguration.reset();
    cChannelFixture::TearDown();
  }
  // Replaces the mapper and returns a pointer that the fixture still owns, so a pointer from an
  // earlier call is dead afterwards. What construction caused is discarded before returning, which
  // lets a test count messages and audio core calls from zero.
  cChannelMapper* NewMapper(eUnit unit, eAEC16Mode mode = AEC16_MODE_DEFAULT) {
    // The explicit reset destroys the old mapper first. A plain reset(new ...) would construct the
    // new one while the old one was still alive on the same storage.
    mMapper.reset();
    const UBYTE channels = unit == UNIT_64 ? 64 : unit == UNIT_16 ? 16 : 32;
    mMapper.reset(new cChannelMapper(*mStorage, *mConfiguration, &mAudioCore, channels, channels, unit == UNIT_64,
                                     EXPANSION_MODULE_AEC16, unit == UNIT_16, mode));
    // The recorded calls are cleared last, so calls made while draining or while taking the
    // pending changes are thrown away too.
    Drain();
    TakeMapperChanges(*mMapper);
    mAudioCore.mCalls.clear();
    return mMapper.get();
  }
  // Gives the position at which a port's block starts in the channel map. Tests add the table's
  // offset within the block and then the entry: input 3 of the input processor is P(...) + 32 + 3.
  UWORD P(cChannelMapper::eChannelMapperPorts port) const { return mMapper->GetChannelMapIndex(port); }
  sChannelMap At(UWORD position) const { return mMapper->GetChannelMapEntry(position); }
  tWire Table(VX_NET_DATA_SCALE method) const { return mMapper->GetWireTable(method); }
  // Sends a table with one entry changed, as a client does.
  void SendEntry(VX_NET_DATA_SCALE method, size_t index, const sAudioSource& source,
                 cRecordingObject* from = nullptr) {
    // A parameter message carries the table from entry 0 onwards, so one entry is changed by
    // reading the table, replacing the entry and sending everything back. The unchanged entries
    // are therefore patched again as well, which shows up in call and link counts.
    tWire wire = Table(method);
    Set(wire, index, source);
    Send(mMapper.get(), method, wire, from);
  }
  // Calls the mapper made to the audio core, as (index, value).
  std::vector<std::pair<int, int>> Calls(const std::string& name) const {
    // Flattening the recorded calls to pairs lets a test compare the result with a literal list,
    // which checks the number of calls and their order along with the values.
    std::vector<std::pair<int, int>> out;
    for (const auto& c : mAudioCore.Named(name)) out.emplace_back(c.mIndex, c.mValue);
    return out;
  }
  // Apply a status with method 10 (or 14).
  void ApplyStatus(const tBytes& status, VX_NET_DATA_SCALE method = M_ALL_SET_CURRENT_STORE) {
    Send(mMapper.get(), method, status);
  }

  // Declared before mMapper, so even without TearDown the members would be destroyed mapper first.
  std::unique_ptr<cMixerConfiguration> mConfiguration;
  tOwned<cChannelMapper> mMapper;
};

// A status block: version, [n, z, Orvix flag], then the blocks in order.
tBytes StatusOf(UBYTE version, UBYTE n, UBYTE z, bool orvix, const std::vector<tWire>& blocks) {
  // The largest status built here is version 3 for 64 channels and 64 zones with the Orvix block:
  // 4 header bytes plus 1040 entries of 3 bytes, 3124 in all, which stays inside the reserved
  // 4096.
  tBytes status;
  status.reserve(4096);
  status.push_back(version);
  // Version 1 goes straight from the version byte to the first block. Its reader gets no counts
  // and no flag, so the first input entry lies at byte 1 instead of byte 4.
  if (version != 1) status.insert(status.end(), {n, z, UBYTE(orvix ? 1 : 0)});
  // Blocks are joined without lengths or separators. A reader finds a block only by adding up the
  // sizes of those before it, so one wrong count or a wrong flag shifts everything that follows.
  for (const tWire& block : blocks) status.insert(status.end(), block.begin(), block.end());
  return status;
}

// Blocks of a status whose every table holds one source per table, distinct per entry.
struct sStatusBlocks {
  tWire mInputs, mInsert1, mInsert2, mZoneInserts, mLocal, mSerial, mPortB, mOrvix, mAEC, mFBA;
  // Port B numbers run from 1 to 64 and the other numbers are taken modulo 32, so the same blocks
  // hold acceptable sources on a 32-channel unit. The insert tables stay empty, which keeps insert
  // assignment out of the status tests.
  sStatusBlocks(UWORD n, UWORD z) {
    for (UWORD i = 0; i < n; ++i) {
      Put(mInputs, AUDIO_SOURCE_PORT_B, UWORD(i + 1));
      Put(mInsert1, AUDIO_SOURCE_NONE, 0);
      Put(mInsert2, AUDIO_SOURCE_NONE, 0);
    }
    for (UWORD k = 0; k < z; ++k) Put(mZoneInserts, AUDIO_SOURCE_NONE, 0);
    for (UWORD k = 0; k < 12; ++k) Put(mLocal, AUDIO_SOURCE_MIXER_OUTPUT, k);
    for (UWORD k = 0; k < 4; ++k) Put(mSerial, AUDIO_SOURCE_DIRECT_OUTPUT, k);
    for (UWORD k = 0; k < 128; ++k) Put(mPortB, AUDIO_SOURCE_POST_PROCESSING, UWORD(k % 32));
    for (UWORD k = 0; k < 128; ++k) Put(mOrvix, AUDIO_SOURCE_MIXER_OUTPUT, UWORD(k % 32));
    for (UWORD k = 0; k < 256; ++k) Put(mAEC, AUDIO_SOURCE_INSERT_SEND_2, UWORD(k % 32));
    for (UWORD k = 0; k < 256; ++k) Put(mFBA, AUDIO_SOURCE_INSERT_SEND_1, UWORD(k % 32));
  }
  // The Orvix block sits between port B and the echo canceller block, and the feedback block is
  // appended only for version 3. The orvix argument sets both the header flag and the presence of
  // the block, so the two agree unless a test edits the bytes afterwards.
  tBytes Status(UBYTE version, UBYTE n, UBYTE z, bool orvix) const {
    std::vector<tWire> blocks{mInputs, mInsert1, mInsert2, mZoneInserts, mLocal, mSerial, mPortB};
    if (orvix) blocks.push_back(mOrvix);
    blocks.push_back(mAEC);
    if (version == 3) blocks.push_back(mFBA);
    return StatusOf(version, n, z, orvix, blocks);
  }
};

// Checks the status of a fresh mapper byte by byte, with offsets computed from the channel count.
// Only the 64-channel unit announces and carries the Orvix block; the other two leave its 384
// bytes out.
TEST_F(ChannelMapperTest, StatusLayoutAndLengthPerUnit) {
  struct sCase {
    eUnit mUnit;
    int mN;
    bool mOrvix;
  } cases[] = {{UNIT_32, 32, false}, {UNIT_16, 16, false}, {UNIT_64, 64, true}};
  for (const sCase& c : cases) {
    NewMapper(c.mUnit);
    const tBytes status = Status(mMapper.get());
    // Three input-sized tables give 9n bytes and the zone inserts 3n, as zones equal channels
    // here. Then come 12 local outputs, 4 serial, 128 port B and two tables of 256, at 3 bytes an
    // entry. For n = 32 that is 4 + 288 + 96 + 36 + 12 + 384 + 768 + 768 = 2356.
    const size_t length = 4 + 9 * c.mN + 3 * c.mN + 36 + 12 + 384 + 768 + 768 + (c.mOrvix ? 384 : 0);
    // An assertion rather than an expectation, because the lines below index into the status and
    // would read past its end if it were short.
    ASSERT_EQ(status.size(), length) << c.mN;
    EXPECT_EQ(status[0], 3);
    EXPECT_EQ(status[1], c.mN);
    EXPECT_EQ(status[2], c.mN);
    EXPECT_EQ(status[3], c.mOrvix ? 1 : 0);
    // Input c plays unit input c mod 12 (mod 8 on the 16-channel unit).
    const size_t input13 = 4 + 3 * 13;
    // An entry is the source type followed by the number, high byte first. Input 13 starts at byte
    // 43 and holds 13 mod 12 = 1, or 13 mod 8 = 5 on the 16-channel unit.
    EXPECT_EQ(tBytes(status.begin() + input13, status.begin() + input13 + 3),
              Bytes({0, 0, c.mUnit == UNIT_16 ? 5 : 1}));
    // Local output 11 plays zone output 11.
    const size_t local11 = 4 + 12 * c.mN + 33;
    // Four tables of n entries precede the local outputs, hence 12n, and output 11 lies 33 bytes
    // further on. With n = 32 the entry starts at byte 421.
    EXPECT_EQ(tBytes(status.begin() + local11, status.begin() + local11 + 3), Bytes({9, 0, 11}));
    EXPECT_EQ(tBytes(status.end() - 3, status.end()), Bytes({1, 0, 0}));
  }
}

// The sync of each parameter is its whole table; method 12 changes nothing.
TEST_F(ChannelMapperTest, SyncGivesTheWholeTable) {
  // Indexed by method minus 4096. Entry 7, the Orvix table, has its 128 sources here even though
  // this 32-channel unit leaves that block out of its status.
  const size_t sizes[] = {32, 32, 32, 32, 12, 4, 128, 128, 256, 256};
  for (VX_NET_DATA_SCALE k = 0; k < 10; ++k) {
    const tBytes sync = SyncValue(mMapper.get(), 4096 + k);
    EXPECT_EQ(sync.size(), 3 * sizes[k]) << 4096 + k;
    EXPECT_EQ(sync, Table(4096 + k)) << 4096 + k;
  }
  const tBytes before = Status(mMapper.get());
  // Sent once on the default tables and again after a change. Only the second can show that
  // nothing is copied, since restoring defaults over defaults would look the same.
  Send(mMapper.get(), M_ALL_COPY_DEFAULT_TO_CURRENT_STORE);
  SendEntry(4096, 0, Source(AUDIO_SOURCE_PORT_B, 1));
  const tBytes changed = Status(mMapper.get());
  Send(mMapper.get(), M_ALL_COPY_DEFAULT_TO_CURRENT_STORE);
  EXPECT_EQ(Status(mMapper.get()), changed) << "method 12 is not handled";
  // Confirms that the entry really changed; otherwise the comparison above would pass without
  // proving anything.
  EXPECT_NE(changed, before);
}

// (unit, source) -> may it be stored.
TEST_F(ChannelMapperTest, NewSourceValidity) {
  // Most rows pair the last accepted number of a range with the first refused one, such as type 2
  // with 31 and 32 on the 32-channel unit and 63 and 64 on the 64-channel unit. Some types depend
  // on the unit as a whole: type 8 number 0 is refused on the 32-channel unit, while 127 is
  // accepted on the 64-channel one.
  struct sCase {
    eUnit mUnit;
    int mType;
    int mNumber;
    bool mValid;
  } cases[] = {
      {UNIT_32, 0, 11, true},   {UNIT_32, 0, 12, false},  {UNIT_16, 0, 7, true},    {UNIT_16, 0, 8, false},
      {UNIT_64, 0, 12, false},  {UNIT_32, 2, 31, true},   {UNIT_32, 2, 32, false},  {UNIT_64, 2, 63, true},
      {UNIT_64, 2, 64, false},  {UNIT_32, 3, 31, true},   {UNIT_32, 3, 32, false},  {UNIT_16, 12, 16, false},
      {UNIT_16, 13, 15, true},  {UNIT_64, 16, 64, false}, {UNIT_32, 16, 63, true},  {UNIT_32, 4, 3, true},
      {UNIT_32, 4, 4, false},   {UNIT_32, 5, 8, false},   {UNIT_32, 6, 255, true},  {UNIT_32, 6, 256, false},
      {UNIT_16, 6, 0, false},   {UNIT_16, 17, 0, false},  {UNIT_32, 17, 3, true},   {UNIT_64, 17, 256, false},
      {UNIT_32, 7, 127, true},  {UNIT_32, 7, 128, false}, {UNIT_32, 8, 0, false},   {UNIT_64, 8, 127, true},
      {UNIT_64, 8, 128, false}, {UNIT_32, 9, 31, true},   {UNIT_32, 9, 32, false},  {UNIT_64, 9, 200, true},
      {UNIT_32, 14, 32, false}, {UNIT_32, 11, 15, true},  {UNIT_32, 11, 16, false}, {UNIT_32, 10, 0x0302, true},
      {UNIT_32, 1, 0, true},    {UNIT_32, 15, 0, true},   {UNIT_32, 18, 0, true},
  };
  for (const sCase& c : cases) {
    // The limits follow from the constructor arguments, so each row gets a mapper of its own unit.
    NewMapper(c.mUnit);
    EXPECT_EQ(mMapper->IsNewSourceValid(Source(c.mType, c.mNumber)), c.mValid)
        << "unit " << int(c.mUnit) << " type " << c.mType << " number " << c.mNumber;
  }
}

// (method, entry, source) -> the map entry it patches.
TEST_F(ChannelMapperTest, EachTablePlaysAtItsBlock) {
  struct sCase {
    eAEC16Mode mMode;
    VX_NET_DATA_SCALE mMethod;
    int mIndex;
    sAudioSource mSource;
    cChannelMapper::eChannelMapperPorts mBlock;
    // Entry number plus the start of the table inside its block: 32 for input sources, 128 and 224
    // for inserts 1 and 2, and 64 for zone inserts. Insert 1 of channel 2 is therefore 128 + 2 =
    // 130 past the input processor's base.
    int mOffset;
    int mPort;  // 16: silence
    int mElement;
  } cases[] = {
      {AEC16_MODE_DEFAULT, 4096, 3, Source(7, 5), cChannelMapper::PORT_INPUT_PROCESSOR, 32 + 3, 6, 5},
      {AEC16_MODE_DEFAULT, 4096, 4, Source(8, 5), cChannelMapper::PORT_INPUT_PROCESSOR, 32 + 4, 16, 0},
      {AEC16_MODE_DEFAULT, 4096, 5, Source(0, 12), cChannelMapper::PORT_INPUT_PROCESSOR, 32 + 5, 16, 0},
      {AEC16_MODE_DEFAULT, 4097, 2, Source(0, 7), cChannelMapper::PORT_INPUT_PROCESSOR, 128 + 2, 5, 9},
      {AEC16_MODE_DEFAULT, 4098, 1, Source(12, 4), cChannelMapper::PORT_INPUT_PROCESSOR, 224 + 1, 1, 132},
      {AEC16_MODE_DEFAULT, 4099, 4, Source(4, 2), cChannelMapper::PORT_MIX_PROCESSOR, 64 + 4, 4, 2},
      {AEC16_MODE_DEFAULT, 4100, 0, Source(2, 3), cChannelMapper::PORT_LOCAL_OUTPUTS, 0, 0, 3},
      {AEC16_MODE_DEFAULT, 4101, 3, Source(16, 9), cChannelMapper::PORT_SERIAL_IO, 3, 1, 9},
      {AEC16_MODE_DEFAULT, 4102, 127, Source(3, 1), cChannelMapper::PORT_IO_MODULE, 127, 1, 257},
      {AEC16_MODE_ECHO_CANCELLING, 4104, 5, Source(13, 6), cChannelMapper::PORT_EXPANSION_MODULE, 5, 1, 198},
      {AEC16_MODE_FEEDBACK_SUPPRESSION, 4105, 6, Source(14, 1), cChannelMapper::PORT_EXPANSION_MODULE, 6, 2, 65},
  };
  for (const sCase& c : cases) {
    // The mode matters for the two expansion module rows, as method 4104 is patched only when echo
    // cancelling and 4105 only when suppressing feedback.
    NewMapper(UNIT_32, c.mMode);
    SendEntry(c.mMethod, size_t(c.mIndex), c.mSource);
    // The source becomes a port and an element on it. Several types share port 1 at different
    // bases: number 4 of type 12 is element 132, number 6 of type 13 is 198 and number 1 of type 3
    // is 257. Type 0 is not a plain offset, as number 7 lands on element 9.
    const sChannelMap e = At(UWORD(P(c.mBlock) + c.mOffset));
    EXPECT_EQ(e.mPort, c.mPort) << c.mMethod << " entry " << c.mIndex;
    EXPECT_EQ(e.mElement, c.mElement) << c.mMethod << " entry " << c.mIndex;
    // Silence has two marks that must agree: the silent flag and port 16. The rows with type 8 and
    // with unit input 12 reach it because this unit refuses those sources.
    EXPECT_EQ(e.mSilent != 0, c.mPort == 16) << c.mMethod << " entry " << c.mIndex;
  }
}

// Decided: the expansion module plays only the table of its mode; both are stored.
TEST_F(ChannelMapperTest, ExpansionModulePlaysTheTableOfItsMode) {
  // Every mode is tried with both tables. What changes with the mode is the map entry alone;
  // storing the source and forwarding it to subscribers are expected in all six rows.
  struct sCase {
    eAEC16Mode mMode;
    VX_NET_DATA_SCALE mMethod;
    bool mPatched;
  } cases[] = {
      {AEC16_MODE_ECHO_CANCELLING, 4104, true},      {AEC16_MODE_ECHO_CANCELLING, 4105, false},
      {AEC16_MODE_FEEDBACK_SUPPRESSION, 4104, false}, {AEC16_MODE_FEEDBACK_SUPPRESSION, 4105, true},
      {AEC16_MODE_DEFAULT, 4104, false},              {AEC16_MODE_DEFAULT, 4105, false},
  };
  for (const sCase& c : cases) {
    NewMapper(UNIT_32, c.mMode);
    Subscribe(mMapper.get(), c.mMethod, Other());
    // Counted after subscribing, so that anything the subscription itself delivers does not pass
    // for the forwarded change.
    const size_t before = Other()->Received(c.mMethod).size();
    SendEntry(c.mMethod, 9, Source(AUDIO_SOURCE_DIRECT_OUTPUT, 4));
    const sChannelMap e = At(UWORD(P(cChannelMapper::PORT_EXPANSION_MODULE) + 9));
    // Direct output 4 plays as port 1, element 256 + 4 = 260. In the rows that are not patched the
    // entry may hold anything except this pair.
    EXPECT_EQ(e.mPort == 1 && e.mElement == 260, c.mPatched) << c.mMode << " " << c.mMethod;
    EXPECT_EQ(SourceAt(Table(c.mMethod), 9), Source(3, 4)) << "stored";
    EXPECT_EQ(Other()->Received(c.mMethod).size(), before + 1) << "forwarded";
  }
}

// A client's change goes on to the other subscribers as sent; a change the unit refused
// is told as the stored table to everybody, the sender too.
TEST_F(ChannelMapperTest, ClientChangesAreForwardedAndRefusedOnesInformed) {
  // Two subscribers are needed to tell forwarding from informing: an accepted change reaches just
  // the one who did not send it, a refused one reaches both.
  Subscribe(mMapper.get(), 4096);
  Subscribe(mMapper.get(), 4096, Other());
  tWire sent = Table(4096);
  Set(sent, 2, Source(AUDIO_SOURCE_PORT_B, 9));
  Send(mMapper.get(), 4096, sent);
  EXPECT_TRUE(Received(4096).empty()) << "no echo to the sender";
  ASSERT_EQ(Other()->Received(4096).size(), 1u);
  EXPECT_EQ(Other()->Received(4096)[0].mPayload, sent);

  Set(sent, 3, Source(AUDIO_SOURCE_EXPANSION_PORT, 1));  // no Orvix port here
  Set(sent, 4, Source(AUDIO_SOURCE_PORT_B, 200));        // beyond the port
  Send(mMapper.get(), 4096, sent);
  tWire stored = sent;
  Set(stored, 3, NONE);
  Set(stored, 4, NONE);
  EXPECT_EQ(Table(4096), stored);
  // The sender's first message overall, as the accepted change produced none. It carries the
  // stored table, so the client learns that entries 3 and 4 became empty while its entry 2 was
  // kept.
  ASSERT_EQ(Received(4096).size(), 1u);
  EXPECT_EQ(Received(4096)[0].mPayload, stored);
  ASSERT_EQ(Other()->Received(4096).size(), 2u);
  EXPECT_EQ(Other()->Received(4096)[1].mPayload, stored);
  // A refused source must also fall silent in the map. Checking the table alone would miss an
  // input that still plays its previous source.
  for (int i : {3, 4}) {
    const sChannelMap e = At(UWORD(P(cChannelMapper::PORT_INPUT_PROCESSOR) + 32 + i));
    EXPECT_TRUE(e.mSilent) << i;
    EXPECT_EQ(e.mPort, 16) << i;
  }
}

// Decided: a message patches the entries it holds; a message shorter than one entry is
// dropped; entries beyond the table are stepped over.
TEST_F(ChannelMapperTest, ParameterReadsAreBounded) {
  // Uses the serial table because it has just four entries, which makes both a short and an
  // overlong message easy to build.
  const tWire before = Table(4101);
  // Two entries of 3 bytes plus one stray byte make 7 bytes. The two whole entries are stored, the
  // stray byte is ignored and entries 2 and 3 keep their values.
  tWire shortMessage = Repeat(2, AUDIO_SOURCE_MIXER_OUTPUT, 7);
  shortMessage.push_back(9);  // half an entry
  Send(mMapper.get(), 4101, shortMessage);
  tWire expected = before;
  Set(expected, 0, Source(2, 7));
  Set(expected, 1, Source(2, 7));
  EXPECT_EQ(Table(4101), expected);
  {
    // The capture lives only inside this block, so the trace it finds belongs to the 2-byte
    // message and not to the sends around it.
    cTraceCapture traces;
    Send(mMapper.get(), 4101, Bytes({2, 0}));
    EXPECT_EQ(Table(4101), expected);
    EXPECT_FALSE(traces.Lines().empty()) << "dropped with a trace";
  }
  // Forty entries are 120 bytes for a table of 12. The first four are stored and the rest must not
  // spill into the tables beside it.
  Send(mMapper.get(), 4101, Repeat(40, AUDIO_SOURCE_MIXER_OUTPUT, 1));
  EXPECT_EQ(Table(4101), Repeat(4, AUDIO_SOURCE_MIXER_OUTPUT, 1));
}

// Insert returns assign the inserts in use and take the preamp behind them to 0 dB once.
TEST_F(ChannelMapperTest, InsertReturnsAssignInsertsAndLinkThePreampOnce) {
  // The recording objects take the names of real sockets so that the mapper's links find them.
  // Names count from 1 and sources from 0: port B source 5 is "Number 06" and unit input 1 is
  // "Number 02".
  tOwned<cZerodBInput> zero(new cZerodBInput);
  cRecordingObject portB6("Port B Analogue Input, Number 06", 5);
  cRecordingObject unit2("Unit Analogue Input, Number 02", 5);
  Drain();

  SendEntry(4097, 3, Source(AUDIO_SOURCE_PORT_B, 5));
  RunBuilder();
  auto assigned = Calls("AssignInputInsert1");
  // One message reassigns the whole table, giving one call for each of the 32 inputs. Only the
  // insert that has a source, entry 3, is switched on.
  ASSERT_EQ(assigned.size(), 32u);
  for (const auto& a : assigned) EXPECT_EQ(a.second, a.first == 3 ? 1 : 0) << a.first;
  // A single message on the level method shows that the preamp was set once. The link is a
  // one-time push: the expectations below check that the 0 dB object no longer informs the socket,
  // so a user can change the gain afterwards.
  EXPECT_EQ(portB6.Received(4097).size(), 1u);
  EXPECT_EQ(portB6.Received(4097).back().mPayload, Word(0x9400));
  EXPECT_EQ(portB6.Received(4099).back().mPayload, Byte(0));
  EXPECT_EQ(portB6.Received(4100).back().mPayload, Byte(1));
  EXPECT_FALSE(Informs(zero.get(), 4096, &portB6, 4097)) << "the links are removed at once";
  EXPECT_FALSE(Informs(zero.get(), 4098, &portB6, 4100));

  // A zone insert from a unit input; a feedback output is no source outside its mode.
  mAudioCore.mCalls.clear();
  SendEntry(4099, 2, Source(AUDIO_SOURCE_UNIT_ANALOGUE, 1));
  SendEntry(4099, 5, Source(AUDIO_SOURCE_EXPANDER_FBA, 1));
  RunBuilder();
  const auto zones = Calls("AssignZoneInsert");
  // Two messages of 32 zones each. The loop looks at the second half, calls 32 to 63, because that
  // is the state after both changes: zone 2 assigned, zone 5 not.
  ASSERT_EQ(zones.size(), 64u);
  for (size_t k = 32; k < 64; ++k) EXPECT_EQ(zones[k].second, zones[k].first == 2 ? 1 : 0) << zones[k].first;
  // The second SendEntry sent zone 2's source again along with the new entry 5, so the socket was
  // linked a second time.
  EXPECT_EQ(unit2.Received(4097).size(), 2u) << "linked on each of the two patches";
  EXPECT_FALSE(Informs(zero.get(), 4096, &unit2, 4097));

  mAudioCore.mCalls.clear();
  SendEntry(4097, 3, NONE);
  assigned = Calls("AssignInputInsert1");
  ASSERT_EQ(assigned.size(), 32u);
  EXPECT_EQ(assigned[3].second, 0);
  EXPECT_TRUE(Calls("AssignInputInsert2").empty());
  // Destroys the 0 dB object before the two recording objects. Left to scope exit it would go
  // last, having been declared first.
  zero.reset();
}

// (A, B, zone pair 1 stereo) -> compatible.
TEST_F(ChannelMapperTest, StereoCompatibility) {
  // Zone pair 1 is zones 2 and 3. While that pair is mono, both sides must take the same zone
  // output; once it is stereo they must take its left and right, so 2/2 and 2/3 swap results. Unit
  // inputs must form an even-odd pair: 0/1 fits, 1/2 straddles two pairs.
  struct sCase {
    sAudioSource mA;
    sAudioSource mB;
    bool mZonePairStereo;
    bool mCompatible;
  } cases[] = {
      {NONE, NONE, false, true},
      {Source(17, 3), Source(17, 9), false, true},
      {Source(5, 3), Source(5, 3), false, true},
      {Source(5, 2), Source(5, 3), false, false},
      {Source(9, 2), Source(9, 2), false, true},
      {Source(9, 2), Source(9, 3), false, false},
      {Source(9, 2), Source(9, 3), true, true},
      {Source(9, 2), Source(9, 2), true, false},
      {Source(9, 8), Source(9, 8), false, false},  // zone 9 is beyond the 8 in use
      {Source(0, 0), Source(0, 1), false, true},
      {Source(0, 1), Source(0, 2), false, false},
      {Source(0, 0), Source(7, 1), false, false},
      {Source(7, 4), Source(7, 6), false, false},
  };
  for (const sCase& c : cases) {
    // Set for every row, false included, so that a stereo setting from one row does not leak into
    // the next.
    mConfiguration->SetZonePairStereo(1, c.mZonePairStereo);
    // The check reads sources in their stored form, so the two are written into a raw buffer as
    // entries 0 and 1 and examined as pair 0.
    UBYTE stored[2 * sizeof(sAudioSource)];
    WriteStoredSource(stored, 0, c.mA);
    WriteStoredSource(stored, 1, c.mB);
    EXPECT_EQ(mMapper->CheckStereoCompatiblity(stored, 0), c.mCompatible)
        << c.mA.mSourceType << "/" << c.mA.mSourceNumber << " " << c.mB.mSourceType << "/" << c.mB.mSourceNumber;
  }
}

// Covers what an input pair loses when it becomes stereo, when it becomes mono again, and when a
// new configuration is announced. The sources are planted by messages first, and the records are
// cleared so that the counts belong to the stereo change.
TEST_F(ChannelMapperTest, InputPairsFollowTheStereoRules) {
  Subscribe(mMapper.get(), 4096);
  Subscribe(mMapper.get(), 4097);
  Subscribe(mMapper.get(), 4104);
  // Unit inputs 0 and 1 on pair 0 stay; 1 and 2 on pair 1 go.
  SendEntry(4096, 2, Source(0, 1));
  SendEntry(4096, 3, Source(0, 2));
  SendEntry(4097, 2, Source(7, 4));
  SendEntry(4097, 3, Source(7, 6));
  SendEntry(4104, 10, Source(AUDIO_SOURCE_INSERT_SEND_1, 3));
  SendEntry(4104, 11, Source(AUDIO_SOURCE_INSERT_SEND_1, 4));
  Probe()->Clear();
  mAudioCore.mCalls.clear();
  for (UBYTE pair : {0, 1}) {
    // The configuration is changed before the mapper is notified, as the notification carries
    // nothing but the pair number.
    mConfiguration->SetInputPairStereo(pair, true);
    mMapper->InputsStereoed(pair);
    Drain();
  }
  const tWire inputs = Table(4096);
  EXPECT_EQ(SourceAt(inputs, 0), Source(0, 0));
  EXPECT_EQ(SourceAt(inputs, 1), Source(0, 1));
  EXPECT_EQ(SourceAt(inputs, 2), NONE);
  EXPECT_EQ(SourceAt(inputs, 3), NONE);
  EXPECT_TRUE(At(UWORD(P(cChannelMapper::PORT_INPUT_PROCESSOR) + 32 + 3)).mSilent);
  EXPECT_EQ(SourceAt(Table(4097), 2), NONE);
  EXPECT_EQ(SourceAt(Table(4097), 3), NONE);
  // Only the two inserts that lost their source are reassigned, unlike a table message, which goes
  // through all 32.
  EXPECT_EQ(Calls("AssignInputInsert1"), (std::vector<std::pair<int, int>>{{2, 0}, {3, 0}}));
  EXPECT_EQ(SourceAt(Table(4104), 10), NONE) << "insert send 1 of channel 3 left the echo canceller";
  // Number 4 belongs to channel 4, in pair 2, whose insert was not touched. Its send therefore
  // stays while the one of channel 3 goes.
  EXPECT_EQ(SourceAt(Table(4104), 11), Source(12, 4));
  // Pair 0 kept its sources and caused no message, so the two notifications lead to a single
  // inform per table.
  EXPECT_EQ(Received(4096).size(), 1u);
  EXPECT_EQ(Received(4097).size(), 1u);
  EXPECT_EQ(Received(4104).size(), 1u);
  EXPECT_EQ(Received(4096)[0].mPayload, Table(4096));

  // A pair made mono while fed from a stereo zone pair loses both sources; a mono channel
  // on a zone of a stereo pair loses its own at the next configuration.
  mConfiguration->SetZonePairStereo(1, true);
  SendEntry(4096, 0, Source(9, 2));
  SendEntry(4096, 1, Source(9, 3));
  SendEntry(4096, 9, Source(9, 3));
  mConfiguration->SetInputPairStereo(0, false);
  mMapper->InputsUnStereoed(0);
    Drain();
  EXPECT_EQ(SourceAt(Table(4096), 0), NONE);
  EXPECT_EQ(SourceAt(Table(4096), 1), NONE);
  mMapper->NewMixerConfiguration();
    Drain();
  EXPECT_EQ(SourceAt(Table(4096), 9), NONE);
}

// Zones 2 and 3 are fed from unit inputs 3 and 4, which straddle two pairs, and zones 4 and 5 from
// inputs 4 and 5, which form one. Making both zone pairs stereo must clear the first and leave the
// second alone, with one inform in total.
TEST_F(ChannelMapperTest, ZonePairsFollowTheStereoRules) {
  Subscribe(mMapper.get(), 4099);
  SendEntry(4099, 2, Source(0, 3));
  SendEntry(4099, 3, Source(0, 4));
  SendEntry(4099, 4, Source(0, 4));
  SendEntry(4099, 5, Source(0, 5));
  Probe()->Clear();
  mAudioCore.mCalls.clear();
  for (UBYTE pair : {1, 2}) {
    mConfiguration->SetZonePairStereo(pair, true);
    mMapper->ZonesStereoed(pair, true);
    Drain();
  }
  const tWire zones = Table(4099);
  EXPECT_EQ(SourceAt(zones, 2), NONE);
  EXPECT_EQ(SourceAt(zones, 3), NONE);
  EXPECT_EQ(SourceAt(zones, 4), Source(0, 4));
  EXPECT_EQ(Calls("AssignZoneInsert"), (std::vector<std::pair<int, int>>{{2, 0}, {3, 0}}));
  EXPECT_EQ(Received(4099).size(), 1u);
}

// Feedback-suppression mode: feedback outputs as a zone pair's returns go with the
// pair's insert sends among the feedback sources, whose channels are reset.
TEST_F(ChannelMapperTest, FeedbackSourcesFollowZonePairsAndTheZoneCount) {
  // Only this mode accepts type 17 as a source, so the mapper is rebuilt before any entry is
  // planted. The entries are chosen in two groups: those of zones 0 and 1 for the stereo step,
  // those of zones 6 and 7 for the zone-count step.
  NewMapper(UNIT_32, AEC16_MODE_FEEDBACK_SUPPRESSION);
  Subscribe(mMapper.get(), 4099);
  Subscribe(mMapper.get(), 4105);
  SendEntry(4099, 0, Source(17, 0));
  SendEntry(4105, 0, Source(14, 0));
  SendEntry(4105, 1, Source(14, 1));
  SendEntry(4105, 24, Source(14, 6));
  SendEntry(4105, 40, Source(14, 7));
  SendEntry(4099, 7, Source(17, 3));
  Probe()->Clear();
  mAudioCore.mCalls.clear();

  mConfiguration->SetZonePairStereo(0, true);
  mMapper->ZonesStereoed(0, true);
    Drain();
  EXPECT_EQ(SourceAt(Table(4099), 0), NONE);
  EXPECT_EQ(SourceAt(Table(4105), 0), NONE);
  EXPECT_EQ(SourceAt(Table(4105), 1), NONE);
  // Inputs 0 and 1 both belong to feedback channel 0, and each removed source resets its channel,
  // hence the same call twice.
  EXPECT_EQ(Calls("ResetFBAChannel"), (std::vector<std::pair<int, int>>{{0, 0}, {0, 0}}));
  EXPECT_EQ(Received(4099).size(), 1u);
  EXPECT_EQ(Received(4105).size(), 1u);

  // Four zones left: the insert sends of zones 6 and 7 leave, channel 4 behind input 24
  // is reset (input 40 has no channel), zone 7's feedback return goes.
  Probe()->Clear();
  mAudioCore.mCalls.clear();
  mConfiguration->SetZonesInUse(4);
  mMapper->NewMixerConfiguration();
    Drain();
  EXPECT_EQ(SourceAt(Table(4105), 24), NONE);
  EXPECT_EQ(SourceAt(Table(4105), 40), NONE);
  EXPECT_EQ(SourceAt(Table(4099), 7), NONE);
  // Input 24 gives (24 - 16) / 2 = channel 4. Input 40 lies outside both ranges of feedback
  // inputs, so its source is cleared without a reset.
  EXPECT_EQ(Calls("ResetFBAChannel"), (std::vector<std::pair<int, int>>{{4, 0}}));
  EXPECT_EQ(Calls("AssignZoneInsert"), (std::vector<std::pair<int, int>>{{7, 0}}));
  const sChannelMap e = At(UWORD(P(cChannelMapper::PORT_EXPANSION_MODULE) + 24));
  EXPECT_TRUE(e.mSilent) << "re-patched after the validation";
  EXPECT_EQ(Received(4105).size(), 1u);
  EXPECT_EQ(Received(4105)[0].mPayload, Table(4105));
  EXPECT_EQ(Received(4099).size(), 1u);
}

TEST_F(ChannelMapperTest, FeedbackChannelMapping) {
  // Two inputs share a channel. Inputs 0 to 7 serve channels 0 to 3 and inputs 24 to 31 channels 4
  // to 7; numbers in the gap or beyond give -1, which callers have to check before using it as an
  // index.
  const int channels[] = {0, 0, 1, 1, 2, 2, 3, 3};
  for (UWORD i = 0; i < 8; ++i) EXPECT_EQ(cChannelMapper::FBAChannelOfInput(i), channels[i]) << i;
  for (UWORD i = 24; i < 32; ++i) EXPECT_EQ(cChannelMapper::FBAChannelOfInput(i), (i - 16) / 2) << i;
  for (UWORD i : {8, 23, 32, 255}) EXPECT_EQ(cChannelMapper::FBAChannelOfInput(i), -1) << i;
  // Going from channel to input and back must return the same channel. The opposite direction
  // would not hold, since one of each two inputs is not the one FBAChannelInput returns.
  for (UBYTE c = 0; c < 8; ++c)
    EXPECT_EQ(cChannelMapper::FBAChannelOfInput(cChannelMapper::FBAChannelInput(c)), c) << int(c);
}

// Statuses of versions 1-3 sized for the 64-channel unit on a 32-channel unit.
TEST_F(ChannelMapperTest, StatusVersionsFromA64ChannelUnit) {
  NewMapper(UNIT_32, AEC16_MODE_FEEDBACK_SUPPRESSION);
  Subscribe(mMapper.get(), 4105);
  // Sized 64 by 64 although the receiver has 32 channels. The mapper must walk the blocks by the
  // sender's sizes and store just the part it has room for.
  const sStatusBlocks blocks(64, 64);
  struct sCase {
    UBYTE mVersion;
    bool mFeedbackKept;
  } cases[] = {{3, true}, {2, false}, {1, false}};
  for (const sCase& c : cases) {
    // Plants a feedback source and empties input 0, so that every round starts from tables the
    // status has to change. Otherwise a version without a feedback block could pass with nothing
    // to clear.
    SendEntry(4105, 2, Source(16, 1));
    SendEntry(4096, 0, NONE);
    Probe()->Clear();
    mAudioCore.mCalls.clear();
    ApplyStatus(blocks.Status(c.mVersion, 64, 64, true));
    const tWire inputs = Table(4096);
    ASSERT_EQ(inputs.size(), 96u);
    EXPECT_EQ(inputs, tWire(blocks.mInputs.begin(), blocks.mInputs.begin() + 96)) << int(c.mVersion);
    EXPECT_EQ(Table(4100), blocks.mLocal) << int(c.mVersion);
    EXPECT_EQ(Table(4101), blocks.mSerial) << "stepped over the Orvix block, version " << int(c.mVersion);
    // This block comes after the Orvix block, so it is right only if those 384 bytes were stepped
    // over even though the unit has no such port.
    EXPECT_EQ(Table(4104), blocks.mAEC) << int(c.mVersion);
    EXPECT_EQ(SourceAt(Table(4103), 0), NONE) << "no Orvix port here";
    EXPECT_EQ(At(UWORD(P(cChannelMapper::PORT_INPUT_PROCESSOR) + 32 + 31)).mElement, 32) << "port B input 32";
    if (c.mFeedbackKept) {
      EXPECT_EQ(Table(4105), blocks.mFBA);
      EXPECT_TRUE(Calls("ResetFBAChannel").empty());
    } else {
      EXPECT_EQ(Table(4105), Repeat(256, AUDIO_SOURCE_NONE)) << int(c.mVersion);
      // Without a feedback block the whole table is emptied and all eight feedback channels are
      // reset, not just the one behind input 2.
      EXPECT_EQ(Calls("ResetFBAChannel").size(), 8u) << int(c.mVersion);
      EXPECT_TRUE(At(UWORD(P(cChannelMapper::PORT_EXPANSION_MODULE) + 2)).mSilent);
    }
    ASSERT_EQ(Received(4105).size(), 1u) << int(c.mVersion);
    EXPECT_EQ(Received(4105)[0].mPayload, Table(4105));
  }
}

// A status that does not fit is dropped whole.
TEST_F(ChannelMapperTest, StatusesThatDoNotFitChangeNothing) {
  // Each bad status is built from a valid one with a single defect, and the full status is
  // compared afterwards, so a partly applied block would be noticed.
  const tBytes before = Status(mMapper.get());
  const sStatusBlocks blocks(32, 32);
  tBytes cut = blocks.Status(3, 32, 32, false);
  cut.pop_back();
  tBytes wrongVersion = blocks.Status(3, 32, 32, false);
  wrongVersion[0] = 4;
  tBytes orvixAnnounced = blocks.Status(3, 32, 32, false);
  orvixAnnounced[3] = 1;  // announces a block it does not carry
  struct sCase {
    const char* mName;
    tBytes mStatus;
    const char* mTrace;
  } cases[] = {{"cut", cut, nullptr},
               {"version 4", wrongVersion, "Mismatch version numbers"},
               {"orvix", orvixAnnounced, nullptr},
               {"header only", Bytes({3, 32}), nullptr},
               {"empty", tBytes(), nullptr}};
  for (const sCase& c : cases) {
    cTraceCapture traces;
    ApplyStatus(c.mStatus);
    EXPECT_EQ(Status(mMapper.get()), before) << c.mName;
    EXPECT_FALSE(traces.Lines().empty()) << c.mName;
    if (c.mTrace) {
      EXPECT_TRUE(traces.Contains(c.mTrace)) << c.mName;
    }
  }
  // Version 1 has no counts: its first input entry starts at byte 1.
  tBytes v1 = sStatusBlocks(64, 64).Status(1, 64, 64, true);
  // Bytes 1 to 3 are type, number high and number low, so input 0 becomes serial source 2. Reading
  // this status with a 4-byte header would start one entry too late.
  v1[1] = AUDIO_SOURCE_SERIAL_IO;
  v1[2] = 0;
  v1[3] = 2;
  ApplyStatus(v1);
  EXPECT_EQ(SourceAt(Table(4096), 0), Source(4, 2));
}

// The status round trip, and the three filter groups with methods 14 and 10.
TEST_F(ChannelMapperTest, RecallFilterGroups) {
  NewMapper(UNIT_32, AEC16_MODE_ECHO_CANCELLING);
  // Kept as the neutral state that the loop returns to before each filter setting.
  const tBytes defaults = Status(mMapper.get());
  const sStatusBlocks blocks(32, 32);
  const tBytes scene = blocks.Status(3, 32, 32, false);
  ApplyStatus(scene, M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED);
  EXPECT_EQ(Status(mMapper.get()), defaults) << "every group is safe at construction";
  ApplyStatus(scene);
  EXPECT_EQ(Status(mMapper.get()), scene) << "method 10 ignores the safes";

  struct sCase {
    // A true flag protects its group from method 14. Input sources guard table 4096, output
    // patching the local and port B outputs, and insert returns also the two expansion module
    // tables, which is why the fourth row leaves the expander unchanged.
    bool mInputs, mInserts, mOutputs;  // safe
    bool mInputsChanged, mOutputsChanged, mExpanderChanged;
  } cases[] = {
      {false, false, false, true, true, true},  {true, false, false, false, true, true},
      {false, false, true, true, false, true},  {false, true, false, true, true, false},
      {true, true, true, false, false, false},
  };
  for (const sCase& c : cases) {
    // Restoring goes through method 10, which ignores the filter left by the previous row.
    ApplyStatus(defaults);
    sChannelMapperSceneSafeRecallFilter filter;
    filter.mInputSources = c.mInputs;
    filter.mInsertReturns = c.mInserts;
    filter.mOutputPatching = c.mOutputs;
    mMapper->SetRecallFilter(filter);
    ApplyStatus(scene, M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED);
    const std::string what = std::to_string(c.mInputs) + std::to_string(c.mInserts) + std::to_string(c.mOutputs);
    // Compares the outcome with the expectation instead of comparing tables directly, so one line
    // covers both results. It needs scene tables that differ from the defaults.
    EXPECT_EQ(Table(4096) == blocks.mInputs, c.mInputsChanged) << what;
    EXPECT_EQ(Table(4102) == blocks.mPortB, c.mOutputsChanged) << what;
    EXPECT_EQ(Table(4100) == blocks.mLocal, c.mOutputsChanged) << what;
    EXPECT_EQ(Table(4104) == blocks.mAEC, c.mExpanderChanged) << what;
    EXPECT_EQ(Table(4105) == blocks.mFBA, c.mExpanderChanged) << what;
    const sChannelMap e = At(UWORD(P(cChannelMapper::PORT_EXPANSION_MODULE) + 1));
    // Entry 1 of the echo canceller block is insert send 2 of channel 1, which plays as port 1,
    // element 192 + 1 = 193. This shows that the map followed the stored table.
    EXPECT_EQ(e.mPort == 1 && e.mElement == 193, c.mExpanderChanged) << what;
  }
}

}  // namespace
