/*
 * Keeps one invert flag per output socket in battery-backed storage, in three groups that share
 * the same code. Single parameter sets, the public setters, a received status block and a reset
 * all end in Store, which writes the flag and then tells the channel mapper which output changed.
 * The group number ties everything together: it picks the flag array, the group size, the first
 * parameter number and the mapper call.
 */
#include "OutputPolarity.h"

#include <cstring>

#include "ChannelMap.h"
#include "Channels/ObjectMessages.h"
#include "Conversions.h"
#include "NonVolatileStorage.h"
#include "ObjectNames.h"
#include "StatusCodec.h"

const char* const cOutputPolarity::OBJECT_NAME = sOutputPolarityRows::OBJECT_NAME;

namespace {

const UBYTE RECALLABLE = PARAMETER_SETTABLE | PARAMETER_RECALLABLE;
// The kind of each row is its group.
const sParameterRow POLARITY_PARAMETERS[] = {
    {cOutputPolarity::METHOD_LOCAL_OUTPUT, cOutputPolarity::LOCAL_OUTPUTS, 0, 0, 0, 0, 1, PARAMETER_BOOL, RECALLABLE},
    {cOutputPolarity::METHOD_ORVIX_OUTPUT, cOutputPolarity::ORVIX_OUTPUTS, 1, 0, 0, 0, 1, PARAMETER_BOOL, RECALLABLE},
    {cOutputPolarity::METHOD_PORT_B_OUTPUT, cOutputPolarity::PORT_B_OUTPUTS, 2, 0, 0, 0, 1, PARAMETER_BOOL,
     RECALLABLE},
};
const cParameterTable POLARITY_TABLE(POLARITY_PARAMETERS);

// Indexed by eGroup, as are GROUP_SIZE and the flag arrays in sStatus. The order must match the
// enum and the kind column of the parameter table, or flags land in the wrong group.
const VX_NET_DATA_SCALE GROUP_BASE[] = {cOutputPolarity::METHOD_LOCAL_OUTPUT, cOutputPolarity::METHOD_ORVIX_OUTPUT,
                                        cOutputPolarity::METHOD_PORT_B_OUTPUT};
const UWORD GROUP_SIZE[] = {cOutputPolarity::LOCAL_OUTPUTS, cOutputPolarity::ORVIX_OUTPUTS,
                            cOutputPolarity::PORT_B_OUTPUTS};

}  // namespace

struct cOutputPolarity::sStatus {
  UBYTE mVersion = STATUS_VERSION;
  // Each row has room for the largest group. The local row uses only its first 12 bytes, and
  // Layout leaves the rest out of the block.
  UBYTE mFlags[3][128] = {};
};

// Serves both the reply and the read, so the two directions cannot drift apart. The length is 1 +
// 12 + 128 + 128 = 269 bytes, which must stay equal to STATUS_LENGTH.
void cOutputPolarity::Layout(cStatusCodec& codec, sStatus& status) {
  codec.Version(status.mVersion, {STATUS_VERSION}, "Version number mismatch");
  for (int g = 0; g < 3; ++g) codec.Raw(status.mFlags[g], GROUP_SIZE[g]);
}

cOutputPolarity::cOutputPolarity(const char* name, cNonVolatileStorageManager& storage, cChannelMapper* mapper)
    : cParameterObject(name, NUMBER_OF_PARAMETERS, POLARITY_TABLE), mMapper(mapper), mSafe(true) {
  mStartSentinel = storage.AllocateBBSRAM(sizeof(UWORD));
  mLocalOutputs = storage.AllocateBBSRAM(LOCAL_OUTPUTS);
  mOrvixOutputs = storage.AllocateBBSRAM(ORVIX_OUTPUTS);
  mPortBOutputs = storage.AllocateBBSRAM(PORT_B_OUTPUTS);
  mEndSentinel = storage.AllocateBBSRAM(sizeof(UWORD));
  // The callback clears the arrays directly instead of through Store, so the mapper is not called
  // during construction.
  storage.LoadSentinelBlock(mStartSentinel, START_SENTINEL, mEndSentinel, END_SENTINEL, name, [&] {
    std::memset(mLocalOutputs, 0, LOCAL_OUTPUTS);
    std::memset(mOrvixOutputs, 0, ORVIX_OUTPUTS);
    std::memset(mPortBOutputs, 0, PORT_B_OUTPUTS);
  });
}

UBYTE* cOutputPolarity::Flags(eGroup group) const {
  switch (group) {
    case GROUP_LOCAL: return mLocalOutputs;
    case GROUP_ORVIX: return mOrvixOutputs;
    case GROUP_PORT_B: break;
  }
  return mPortBOutputs;
}

void cOutputPolarity::Store(eGroup group, UWORD output, bool invert) {
  // The setters accept any UBYTE, so this check keeps writes inside the array: local output 12 is
  // ignored because the group ends at 11. It also keeps the index at 127 or below, so the UBYTE
  // casts lose nothing.
  if (output >= GROUP_SIZE[group]) return;
  // Written before the mapper call, which passes only the output number and not the new value.
  Flags(group)[output] = invert ? 1 : 0;
  // Without a mapper the flag is still stored, but nothing is re-patched.
  if (!mMapper) return;
  switch (group) {
    case GROUP_LOCAL: mMapper->NewLocalOutputPolarity(UBYTE(output)); break;
    case GROUP_ORVIX: mMapper->NewOrvixPolarity(UBYTE(output)); break;
    case GROUP_PORT_B: mMapper->NewPortBPolarity(UBYTE(output)); break;
  }
}

void cOutputPolarity::NewLocalOutputPolarity(UBYTE output, bool invert) { Store(GROUP_LOCAL, output, invert); }
void cOutputPolarity::NewOrvixPolarity(UBYTE output, bool invert) { Store(GROUP_ORVIX, output, invert); }
void cOutputPolarity::NewPortBPolarity(UBYTE output, bool invert) { Store(GROUP_PORT_B, output, invert); }

cParameterObject::eSetResult cOutputPolarity::SetParameter(const sParameter& parameter, const sParameterValue& value,
                                                           cVIDurMessage&, eParameterOrigin) {
  // The row's kind gives the group and mFirst the output within it.
  Store(eGroup(parameter.Kind()), UWORD(parameter.mFirst), UBYTEToBool(value.Byte()));
  return PARAMETER_INFORM;
}

bool cOutputPolarity::GetParameter(const sParameter& parameter, cVIDurMessage& value) const {
  nParameterValue::SetUBYTE(value, Flags(eGroup(parameter.Kind()))[parameter.mFirst]);
  return true;
}

void cOutputPolarity::GetStoredStatus(const cVIDurMessage& request) {
  sStatus status;
  for (int g = 0; g < 3; ++g) std::memcpy(status.mFlags[g], Flags(eGroup(g)), GROUP_SIZE[g]);
  cStatusCodec::Reply(*this, request, Layout, status, STATUS_LENGTH);
}

void cOutputPolarity::SetStoredStatus(const cVIDurMessage& message, bool) {
  sStatus status;
  // A block that fails to read leaves every flag as it was.
  if (!cStatusCodec::Read(message, GetName(), Layout, status)) return;
  for (int g = 0; g < 3; ++g) {
    for (UWORD i = 0; i < GROUP_SIZE[g]; ++i) {
      const UBYTE received = status.mFlags[g][i];
      // Compared as booleans, so outputs whose polarity stays the same are neither re-patched nor
      // reported.
      if (UBYTEToBool(received) == (Flags(eGroup(g))[i] != 0)) continue;
      Store(eGroup(g), i, UBYTEToBool(received));
      // Turns group and index back into a parameter number: Orvix output 5 gives 4108 + 5 = 4113.
      InformOwnUBYTE(VX_NET_DATA_SCALE(GROUP_BASE[g] + i), received);
    }
  }
}

void cOutputPolarity::Reset() {
  for (int g = 0; g < 3; ++g) {
    for (UWORD i = 0; i < GROUP_SIZE[g]; ++i) {
      // Port B outputs skip this test, so each of the 128 is stored, re-patched and reported even
      // when its flag is already 0.
      if (g != GROUP_PORT_B && !Flags(eGroup(g))[i]) continue;
      Store(eGroup(g), i, false);
      InformOwnUBYTE(VX_NET_DATA_SCALE(GROUP_BASE[g] + i), 0);
    }
  }
}
