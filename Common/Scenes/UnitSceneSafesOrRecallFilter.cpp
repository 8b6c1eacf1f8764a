/*
 * Moves the block's 33272 flags to and from messages and files in a fixed serial order that
 * differs from their order in memory. One shared table, built at first use, maps each serial
 * position to a byte offset and says how files of older versions treat that flag. SerialFlag looks
 * positions up in it, the per-member message methods walk slices of it, and the file operators
 * walk it whole. The tests for any or all flags set ignore serial order and scan raw bytes, over
 * the whole block or only over what a scope uses.
 */
#include "UnitSceneSafesOrRecallFilter.h"

#include <QIODevice>
#include <QByteArray>
#include <memory>
#include <vector>

#include "Conversions.h"
#include "MessageReaderWriter.h"
#include "Trace.h"

namespace {

// Byte access works because each flag is a one-byte bool and the header's static_asserts rule out
// padding, so byte offset and flag correspond one to one.
const unsigned char* Bytes(const cUnitSceneSafesOrRecallFilter* filter) {
  return reinterpret_cast<const unsigned char*>(filter);
}

// A flag of the serial order: where it lives in the block, from which file version it is
// stored and what a file of an older version does to it.
struct sSerialFlag {
  // Offsets run up to 33271, which a signed 16-bit type could not hold.
  UWORD mOffset;
  UBYTE mFromVersion;
  bool mSetWhenAbsent;  // else unchanged
};

// Builds the table by taking the addresses of the flags in a layout object in the order they are
// serialized. The sequence of Add and Run calls is the file and message format: moving one shifts
// every later position, so MEMBER_RANGES and the stored data would no longer match.
class cSerialOrder {
public:
  cSerialOrder() {
    mFlags.reserve(cUnitSceneSafesOrRecallFilter::NUMBER_OF_FLAGS);
    const cUnitSceneSafesOrRecallFilter& f = mLayout;
    for (int i = 0; i < RECALL_FILTER_INPUTS; ++i) {
      const sInputSceneSafeRecallFilter& in = f.mInputs[i];
      // The first 12 flags are stored as they lie in memory, mDigitalAttenuator to mGroups.
      Run(&in.mDigitalAttenuator, 12);
      for (int z = 0; z < RECALL_FILTER_ZONES; ++z) {
        // Level, on and mute alternate per zone here, while memory holds three separate arrays.
        // For input 0, position 13 is mSendOn[0] at offset 76, and position 15 is mSendLevel[1] at
        // offset 13.
        Add(&in.mSendLevel[z]);
        Add(&in.mSendOn[z]);
        Add(&in.mSendMute[z]);
      }
    }
    for (int z = 0; z < RECALL_FILTER_ZONES; ++z) {
      const sMixSceneSafeRecallFilter& zone = f.mZones[z];
      Run(&zone.mDucker, 14);
      for (int s = 0; s < RECALL_FILTER_ZONES; ++s) {
        Add(&zone.mZoneSendLevel[s]);
        Add(&zone.mZoneSendOn[s]);
        Add(&zone.mZoneSendMute[s]);
      }
      for (int e = 0; e < RECALL_FILTER_EXPANDER_RETURNS; ++e) {
        // Expander returns exist from version 2 on, so a version 1 file lacks 64 * 96 = 6144 of
        // these flags and the reader sets them.
        Add(&zone.mExpanderReturnLevel[e], 2, true);
        Add(&zone.mExpanderReturnOn[e], 2, true);
        Add(&zone.mExpanderReturnMute[e], 2, true);
      }
    }
    // With one byte per flag, sizeof an array is also its flag count, so a single Run covers all
    // elements: here 32 groups of 3 flags, 96 positions.
    Run(&f.mGroups[0].mGain, sizeof(f.mGroups));
    Run(&f.mUnitMicPres[0].mFlag, sizeof(f.mUnitMicPres));
    Run(&f.mOrvixIO[0].mFlag, sizeof(f.mOrvixIO));
    Run(&f.mPortBIO[0].mFlag, sizeof(f.mPortBIO));
    Run(f.mIPControllers.mKP6, 16);
    Run(f.mIPControllers.mKP8, 16);
    Run(f.mIPControllers.mKP1, 64);
    // mKP4 arrived in two steps: the first 16 flags with version 5, set when absent, and the other
    // 48 with version 6, left unchanged when absent.
    Run(f.mIPControllers.mKP4, 16, 5, true);
    Run(f.mIPControllers.mKP4 + 16, 48, 6, false);
    Run(&f.mGPIOControllers[0].mInputs[0], sizeof(f.mGPIOControllers));
    Run(&f.mChannelMapper.mInputSources, 3);
    // The three socket-name flags follow the three mapping flags directly in memory, but only
    // files from version 7 on hold them.
    Run(&f.mChannelMapper.mLocalSocketNames, 3, 7, false);
    const sOtherSceneSafeRecallFilter& other = f.mOther;
    Run(&other.mPortB, 5);
    // The versions need not rise along the order: this version 3 flag lies between version 1
    // flags. The reader therefore decides flag by flag and cannot simply stop early.
    Add(&other.mFrontPanelBrightness, 3, false);
    Add(&other.mRoomCombiner, 4, true);
    Add(&other.mRoomDividers, 4, true);
    Run(other.mGPIOInputs, 2);
    Run(other.mGPIOOutputs, 2);
    Run(other.mLevelSensing, 10);
    for (int i = 0; i < 8; ++i) {
      // Keys and LEDs alternate in serial order, although each has its own array in memory.
      Add(&other.mFrontPanelKeys[i], 3, true);
      Add(&other.mFrontPanelLEDs[i], 3, true);
    }
    Run(f.mANC.mZones, 64);
    Run(f.mExpanderAEC.mChannels, 64, 2, true);
    Run(f.mExpanderFBA.mChannels, 64, 8, true);
  }

  const std::vector<sSerialFlag>& Flags() const { return mFlags; }

private:
  // By default a flag belongs to every file version, in which case setWhenAbsent has no effect.
  void Add(const bool* flag, UBYTE fromVersion = 1, bool setWhenAbsent = true) {
    const UWORD offset = UWORD(reinterpret_cast<const unsigned char*>(flag) - Bytes(&mLayout));
    mFlags.push_back({offset, fromVersion, setWhenAbsent});
  }
  void Run(const bool* first, size_t count, UBYTE fromVersion = 1, bool setWhenAbsent = true) {
    for (size_t k = 0; k < count; ++k) Add(first + k, fromVersion, setWhenAbsent);
  }

  // Only the addresses inside this object matter; its flag values are never read.
  cUnitSceneSafesOrRecallFilter mLayout;
  std::vector<sSerialFlag> mFlags;
};

// The table is built once, on the first call, and the returned reference stays valid because the
// order object is static.
const std::vector<sSerialFlag>& SerialOrder() {
  static const cSerialOrder order;
  return order.Flags();
}

// Serial positions of each member: [first, end).
struct sMemberRange {
  int mFirst;
  int mEnd;
};

// The enumerators index MEMBER_RANGES and follow the serial order, so both lists must change
// together.
enum eMember {
  MEMBER_INPUTS, MEMBER_ZONES, MEMBER_GROUPS, MEMBER_MIC_PRES, MEMBER_ORVIX, MEMBER_PORT_B, MEMBER_IP,
  MEMBER_GPIO, MEMBER_MAPPER, MEMBER_OTHER, MEMBER_ANC, MEMBER_AEC, MEMBER_FBA, MEMBER_COUNT
};

// These bounds are written out by hand and must agree with cSerialOrder. Each range starts where
// the previous one ends: inputs take 64 * 204 = 13056 positions, zones 64 * 302 = 19328 more, up
// to 32384. The last end equals NUMBER_OF_FLAGS.
const sMemberRange MEMBER_RANGES[MEMBER_COUNT] = {
    {0, 13056},     {13056, 32384}, {32384, 32480}, {32480, 32492}, {32492, 32620},
    {32620, 32748}, {32748, 32908}, {32908, 33036}, {33036, 33042}, {33042, 33080},
    {33080, 33144}, {33144, 33208}, {33208, 33272}};

// The version must be 1 to 8, since it indexes the table unchecked; the file reader tests it
// first. Each length is the number of flags stored by that version plus the sentinel: version 8
// has 33272 + 1, version 7 lacks the 64 mExpanderFBA flags and has 33209.
int DataLength(UBYTE version) {
  static const int LENGTHS[] = {UNIT_SS_V1_DATA_LENGTH, UNIT_SS_V2_DATA_LENGTH, UNIT_SS_V3_DATA_LENGTH,
                                UNIT_SS_V4_DATA_LENGTH, UNIT_SS_V5_DATA_LENGTH, UNIT_SS_V6_DATA_LENGTH,
                                UNIT_SS_V7_DATA_LENGTH, UNIT_SS_V8_DATA_LENGTH};
  return LENGTHS[version - 1];
}

}  // namespace

// --- Input group

bool sInputSceneSafeRecallFilter::AreAnyFiltersSet(bool firstOfStereoPair) const {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(this);
  // Byte 1 is mStereoImage, which is skipped unless the channel is the first of a stereo pair.
  for (size_t k = 0; k < sizeof(*this); ++k)
    if ((k != 1 || firstOfStereoPair) && p[k] != 0) return true;
  return false;
}

// Here a clear mStereoImage does not count against a channel that is not the first of a stereo
// pair.
bool sInputSceneSafeRecallFilter::AreAllFiltersSet(bool firstOfStereoPair) const {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(this);
  for (size_t k = 0; k < sizeof(*this); ++k)
    if ((k != 1 || firstOfStereoPair) && p[k] == 0) return false;
  return true;
}

// --- Whole block

void cUnitSceneSafesOrRecallFilter::Reset() { std::memset(static_cast<void*>(this), 1, sizeof(*this)); }

void cUnitSceneSafesOrRecallFilter::Clear() { std::memset(static_cast<void*>(this), 0, sizeof(*this)); }

void cUnitSceneSafesOrRecallFilter::SetSafesOf(const cUnitSceneSafesOrRecallFilter& filter) {
  const unsigned char* from = Bytes(&filter);
  unsigned char* to = reinterpret_cast<unsigned char*>(this);
  // Any nonzero byte counts as set, and the result is written as exactly 0 or 1.
  for (size_t k = 0; k < sizeof(*this); ++k) to[k] = from[k] == 0 ? 1 : 0;
}

bool cUnitSceneSafesOrRecallFilter::AreAllFiltersSet() const {
  const unsigned char* p = Bytes(this);
  for (size_t k = 0; k < sizeof(*this); ++k)
    if (p[k] == 0) return false;
  return true;
}

bool cUnitSceneSafesOrRecallFilter::AreAnyFiltersSet() const {
  const unsigned char* p = Bytes(this);
  for (size_t k = 0; k < sizeof(*this); ++k)
    if (p[k] != 0) return true;
  return false;
}

namespace {

// Walks what a configuration uses; stops when test says a flag decides.
template <class tInputTest, class tGroupTest>
bool AnyUsedGroup(const cUnitSceneSafesOrRecallFilter& f, const sRecallFilterScope& scope, tInputTest inputDecides,
                  tGroupTest groupDecides) {
  // For a stereo pair only the even channel is tested. With mInputStereo[3] true, input 6 is
  // tested with its stereo-image flag and input 7 is skipped; with it false, both are tested
  // without that flag.
  for (int i = 0; i < RECALL_FILTER_INPUTS; ++i) {
    const bool stereo = scope.mInputStereo[i / 2];
    if (stereo && (i % 2) == 1) continue;
    if (inputDecides(f.mInputs[i], stereo)) return true;
  }
  // The limit keeps the loop inside mZones when the scope reports more than 64 zones. Zones beyond
  // those in use have no influence on the result.
  const int zones = scope.mZones < RECALL_FILTER_ZONES ? scope.mZones : RECALL_FILTER_ZONES;
  for (int z = 0; z < zones; ++z) {
    if (scope.mZoneStereo[z / 2] && (z % 2) == 1) continue;
    if (groupDecides(&f.mZones[z], sizeof(f.mZones[z]))) return true;
  }
  // Everything from mGroups to the end of the block is tested as one run of 33272 - 32384 = 888
  // bytes, whatever the configuration. This relies on mInputs and mZones being the first members.
  const unsigned char* rest = reinterpret_cast<const unsigned char*>(&f.mGroups[0]);
  return groupDecides(rest, sizeof(f) - size_t(rest - reinterpret_cast<const unsigned char*>(&f)));
}

}  // namespace

// The walk stops at the first set flag in use.
bool cUnitSceneSafesOrRecallFilter::AreAnyFiltersSet(const sRecallFilterScope& scope) const {
  return AnyUsedGroup(
      *this, scope, [](const sInputSceneSafeRecallFilter& in, bool stereo) { return in.AreAnyFiltersSet(stereo); },
      [](const void* flags, size_t count) {
        const unsigned char* p = static_cast<const unsigned char*>(flags);
        for (size_t k = 0; k < count; ++k)
          if (p[k] != 0) return true;
        return false;
      });
}

bool cUnitSceneSafesOrRecallFilter::AreAllFiltersSet(const sRecallFilterScope& scope) const {
  // Some flag in use is clear: not all set.
  return !AnyUsedGroup(
      *this, scope, [](const sInputSceneSafeRecallFilter& in, bool stereo) { return !in.AreAllFiltersSet(stereo); },
      [](const void* flags, size_t count) {
        const unsigned char* p = static_cast<const unsigned char*>(flags);
        for (size_t k = 0; k < count; ++k)
          if (p[k] == 0) return true;
        return false;
      });
}

// The position is not range-checked, so k must lie in 0 to NUMBER_OF_FLAGS - 1. The reference
// points into this block and lets the readers assign through it.
bool& cUnitSceneSafesOrRecallFilter::SerialFlag(int k) {
  return *reinterpret_cast<bool*>(reinterpret_cast<unsigned char*>(this) + SerialOrder()[size_t(k)].mOffset);
}

bool cUnitSceneSafesOrRecallFilter::SerialFlag(int k) const {
  return *reinterpret_cast<const bool*>(Bytes(this) + SerialOrder()[size_t(k)].mOffset);
}

// --- Typed message form

namespace {

// Writes one member's slice of the serial order, one bool per flag, with no count or version, so
// the receiver must walk the same range.
void AddMember(const cUnitSceneSafesOrRecallFilter& f, eMember member, sMessageWriter& writer) {
  for (int k = MEMBER_RANGES[member].mFirst; k < MEMBER_RANGES[member].mEnd; ++k) writer.WriteBool(f.SerialFlag(k));
}

void GetMember(cUnitSceneSafesOrRecallFilter& f, eMember member, sMessageReader& reader) {
  for (int k = MEMBER_RANGES[member].mFirst; k < MEMBER_RANGES[member].mEnd; ++k) f.SerialFlag(k) = reader.ReadBool();
}

}  // namespace

void cUnitSceneSafesOrRecallFilter::AddSceneSafesOrRecallFilterToVIDurMessage(sMessageWriter& writer) const {
  // A block with every flag set shrinks to a single false, which the reader turns back into Reset.
  if (AreAllFiltersSet()) {
    writer.WriteBool(false);
    return;
  }
  writer.WriteBool(true);
  // The calls follow the serial order and together cover positions 0 to 33271 once each. The
  // reading method must keep the same sequence, as nothing in the message marks where a member
  // begins.
  AddInputSceneSafesOrRecallFilterToVIDurMessage(writer);
  AddMixSceneSafesOrRecallFilterToVIDurMessage(writer);
  AddGroupSceneSafesOrRecallFilterToVIDurMessage(writer);
  AddUnitMicPreSceneSafesOrRecallFilterToVIDurMessage(writer);
  AddOrvixIOSceneSafesOrRecallFilterToVIDurMessage(writer);
  AddPortBIOSceneSafesOrRecallFilterToVIDurMessage(writer);
  AddIPControllerSceneSafesOrRecallFilterToVIDurMessage(writer);
  AddGPIOControllerSceneSafesOrRecallFilterToVIDurMessage(writer);
  AddChannelMapperSceneSafesOrRecallFilterToVIDurMessage(writer);
  AddOtherSceneSafesOrRecallFilterToVIDurMessage(writer);
  AddANCSceneSafesOrRecallFilterToVIDurMessage(writer);
  AddExpanderAECSceneSafesOrRecallFilterToVIDurMessage(writer);
  AddExpanderFBASceneSafesOrRecallFilterToVIDurMessage(writer);
}

bool cUnitSceneSafesOrRecallFilter::GetSceneSafesOrRecallFilterFromVIDurMessage(sMessageReader& reader) {
  const bool present = reader.ReadBool();
  if (reader.Overran()) {
    ERR_TRACE("Scene safes or recall filter missing from the message");
    return false;
  }
  if (!present) {
    Reset();
    return true;
  }
  // Reading goes into a heap copy, which keeps over 33000 bytes off the stack and leaves this
  // block untouched if the message ends early.
  std::unique_ptr<cUnitSceneSafesOrRecallFilter> read(new cUnitSceneSafesOrRecallFilter(*this));
  read->GetInputSceneSafesOrRecallFilterFromVIDurMessage(reader);
  read->GetMixSceneSafesOrRecallFilterFromVIDurMessage(reader);
  read->GetGroupSceneSafesOrRecallFilterFromVIDurMessage(reader);
  read->GetUnitMicPreSceneSafesOrRecallFilterFromVIDurMessage(reader);
  read->GetOrvixIOSceneSafesOrRecallFilterFromVIDurMessage(reader);
  read->GetPortBIOSceneSafesOrRecallFilterFromVIDurMessage(reader);
  read->GetIPControllerSceneSafesOrRecallFilterFromVIDurMessage(reader);
  read->GetGPIOControllerSceneSafesOrRecallFilterFromVIDurMessage(reader);
  read->GetChannelMapperSceneSafesOrRecallFilterFromVIDurMessage(reader);
  read->GetOtherSceneSafesOrRecallFilterFromVIDurMessage(reader);
  read->GetANCSceneSafesOrRecallFilterFromVIDurMessage(reader);
  read->GetExpanderAECSceneSafesOrRecallFilterFromVIDurMessage(reader);
  read->GetExpanderFBASceneSafesOrRecallFilterFromVIDurMessage(reader);
  // One check after all members is enough, because nothing has reached this block yet; the copy is
  // taken over only when it passes.
  if (reader.Overran()) {
    ERR_TRACE("Truncated scene safes or recall filter in the message");
    return false;
  }
  *this = *read;
  return true;
}

// Defines the Add and Get methods of one member from the same range, so the two directions cannot
// disagree about which flags they move.
#define ZMX_FILTER_MEMBER(Name, member)                                                                   \
  void cUnitSceneSafesOrRecallFilter::Add##Name##SceneSafesOrRecallFilterToVIDurMessage(sMessageWriter& w) \
      const {                                                                                             \
    AddMember(*this, member, w);                                                                          \
  }                                                                                                       \
  void cUnitSceneSafesOrRecallFilter::Get##Name##SceneSafesOrRecallFilterFromVIDurMessage(sMessageReader& r) { \
    GetMember(*this, member, r);                                                                          \
  }

// Each line ties a method name to its range; pairing a name with the wrong enumerator would still
// compile but move another member's flags.
ZMX_FILTER_MEMBER(Input, MEMBER_INPUTS)
ZMX_FILTER_MEMBER(Mix, MEMBER_ZONES)
ZMX_FILTER_MEMBER(Group, MEMBER_GROUPS)
ZMX_FILTER_MEMBER(UnitMicPre, MEMBER_MIC_PRES)
ZMX_FILTER_MEMBER(OrvixIO, MEMBER_ORVIX)
ZMX_FILTER_MEMBER(PortBIO, MEMBER_PORT_B)
ZMX_FILTER_MEMBER(IPController, MEMBER_IP)
ZMX_FILTER_MEMBER(GPIOController, MEMBER_GPIO)
ZMX_FILTER_MEMBER(ChannelMapper, MEMBER_MAPPER)
ZMX_FILTER_MEMBER(Other, MEMBER_OTHER)
ZMX_FILTER_MEMBER(ANC, MEMBER_ANC)
ZMX_FILTER_MEMBER(ExpanderAEC, MEMBER_AEC)
ZMX_FILTER_MEMBER(ExpanderFBA, MEMBER_FBA)

#undef ZMX_FILTER_MEMBER

// --- File form

QIODevice& operator<<(QIODevice& device, const cUnitSceneSafesOrRecallFilter& filter) {
  // The two extra bytes are the version in front and the sentinel at the end, 33274 in all. Flag k
  // therefore lands at index k + 1.
  QByteArray bytes(cUnitSceneSafesOrRecallFilter::NUMBER_OF_FLAGS + 2, '\0');
  bytes[0] = char(cUnitSceneSafesOrRecallFilter::FILE_VERSION);
  for (int k = 0; k < cUnitSceneSafesOrRecallFilter::NUMBER_OF_FLAGS; ++k)
    bytes[k + 1] = char(BoolToUBYTE(filter.SerialFlag(k)));
  bytes[bytes.size() - 1] = char(cUnitSceneSafesOrRecallFilter::FILE_SENTINEL);
  device.write(bytes);
  return device;
}

QIODevice& operator>>(QIODevice& device, cUnitSceneSafesOrRecallFilter& filter) {
  // Starting from 0 makes a failed read of the version byte fall into the unknown-version case
  // below.
  char versionByte = 0;
  device.read(&versionByte, 1);
  const UBYTE version = UBYTE(versionByte);
  if (version < 1 || version > cUnitSceneSafesOrRecallFilter::FILE_VERSION) {
    ERR_TRACE("Unknown scene safes version: %d", version);
    return device;
  }
  const int expected = DataLength(version);
  // The whole block is fetched before any flag is assigned, so a short read leaves the filter as
  // it was.
  const QByteArray bytes = device.read(expected);
  if (bytes.size() < expected) {
    ERR_TRACE("Truncated SceneSafesOrRecallFilter (Expected %d, got %d)", expected, int(bytes.size()));
    return device;
  }
  const std::vector<sSerialFlag>& order = SerialOrder();
  int position = 0;
  // position advances only for flags the file's version holds, while k walks the full order. With
  // a version 2 file, mFrontPanelBrightness takes no byte and keeps its value, mRoomCombiner takes
  // no byte and becomes true, and mGPIOInputs[0] reads the next byte.
  for (size_t k = 0; k < order.size(); ++k) {
    bool& flag = filter.SerialFlag(int(k));
    if (order[k].mFromVersion <= version)
      flag = UBYTEToBool(UBYTE(bytes[position++]));
    else if (order[k].mSetWhenAbsent)
      flag = true;
  }
  // After the loop position has passed every stored flag and stands on the last byte read, the
  // sentinel. A mismatch is only traced; the flags assigned above stay.
  const UBYTE sentinel = position < bytes.size() ? UBYTE(bytes[position]) : 0;
  if (sentinel != cUnitSceneSafesOrRecallFilter::FILE_SENTINEL) ERR_TRACE("Unexpected safes sentinel = %d", sentinel);
  return device;
}
