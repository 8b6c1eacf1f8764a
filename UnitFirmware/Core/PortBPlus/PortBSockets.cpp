/*
 * Keeps a type byte for each port B input and a fixed-width name for each socket, and reads and
 * writes a one-line bridge file. A type comes from the firmware through SetInputSocketType or from
 * a client through SetParameter; both end in Store, which puts a virtual hook on either side of
 * the write. Names sit directly in BBSRAM, and new text reaches them through CopyName, which keeps
 * them terminated. Saving and loading a status share one Layout function, so both directions agree
 * on the order of the bytes.
 */
#include "PortBSockets.h"

#include <QFile>
#include <array>
#include <cstdio>
#include <cstring>
#include <vector>

#include "AtomicFile.h"
#include "FileLocations.h"
#include "NonVolatileStorage.h"
#include "ObjectNames.h"
#include "RegistryRouter.h"
#include "StatusCodec.h"
#include "Trace.h"
#include "UnitSceneSafesOrRecallFilter.h"

const char* const cPortBSocketType::OBJECT_NAME = nObjectNames::PORT_B_SOCKET_TYPE;
const char* const cSocketName::OBJECT_NAME = sSocketNameRows::OBJECT_NAME;

namespace {
const sParameterRow SOCKET_TYPE_ROWS[] = {
    {PARAMETER_BASE, cPortBSocketType::CHANNELS, 0, 0, 0, 0, 1, PARAMETER_UBYTE, PARAMETER_SETTABLE},
};
const cParameterTable SOCKET_TYPE_TABLE(SOCKET_TYPE_ROWS);

// A name is taken as far as its payload goes, up to 16 characters.
const sParameterRow SOCKET_NAME_ROWS[] = {
    {PARAMETER_BASE, cSocketName::NAMES, 0, 0, 0, 0, 0, PARAMETER_BYTES, PARAMETER_SETTABLE | PARAMETER_RECALLABLE},
};
const cParameterTable SOCKET_NAME_TABLE(SOCKET_NAME_ROWS);

const char* const DEFAULT_FORMATS[cSocketName::GROUPS] = {"Local In %d",  "Local Out %d", "Orvix In %d",
                                                           "Orvix Out %d", "I/O In %d",    "I/O Out %d"};

// The limit is tested before the character is read, so text without a NUL is not read beyond
// limit. A limit of 0 or less gives 0.
int BoundedLength(const char* text, int limit) {
  int n = 0;
  while (n < limit && text[n] != '\0') ++n;
  return n;
}
}  // namespace

// --- "Port B Socket Type"

cPortBSocketType::cPortBSocketType(const char* name)
    : cParameterObject(name, CHANNELS, SOCKET_TYPE_TABLE) {
  for (eInputSocketType& type : mTypes) type = INPUT_SOCKET_NONE;
}

void cPortBSocketType::Store(UBYTE channel, eInputSocketType type) {
  // An override of the first hook still finds the old type in mTypes, and an override of the
  // second finds the new one. Moving the write would break that.
  InputSocketTypeChanging(channel);
  mTypes[channel] = type;
  InputSocketTypeChanged(channel);
}

void cPortBSocketType::SetInputSocketType(UBYTE channel, eInputSocketType type) {
  // Informs subscribers: only the thread that delivers messages may call this.
  Q_ASSERT(!gRegistryRouter || gRegistryRouter->MayUseObjects());
  if (channel >= CHANNELS) {
    ERR_TRACE("Out-of-range ChannelNumber = %d", int(channel));
    return;
  }
  // An unchanged type runs no hooks and sends nothing, so callers may repeat a type freely.
  // SetParameter has no such test: a client's write of the same type runs the hooks again.
  if (mTypes[channel] == type) return;
  Store(channel, type);
  InformOwnUBYTE(VX_NET_DATA_SCALE(PARAMETER_BASE + channel), UBYTE(type));
}

cParameterObject::eSetResult cPortBSocketType::SetParameter(const sParameter& parameter,
                                                            const sParameterValue& value, cVIDurMessage& message,
                                                            eParameterOrigin) {
  const UBYTE channel = UBYTE(parameter.mFirst);
  // With HIGHEST_TYPE at 3, a value of 4 is refused before Store, so mTypes holds only declared
  // enum values. The channel is used as an index without a check here and must already be below
  // CHANNELS.
  if (value.Byte() > HIGHEST_TYPE) {
    // Everyone, the sender too, hears the type held.
    ERR_TRACE("Port B Socket Type %d refused: type %d", int(channel), int(value.Byte()));
    return InformHeldValue(parameter, message);
  }
  Store(channel, eInputSocketType(value.Byte()));
  return PARAMETER_INFORM;
}

bool cPortBSocketType::GetParameter(const sParameter& parameter, cVIDurMessage& value) const {
  nParameterValue::SetUBYTE(value, UBYTE(mTypes[parameter.mFirst]));
  return true;
}

// --- "Socket Name Manager"

cSocketName::cSocketName(const char* name, cNonVolatileStorageManager& storage)
    : cParameterObject(name, NAMES, SOCKET_NAME_TABLE) {
  mStartSentinel = storage.AllocateBBSRAM(2);
  // 536 names of 17 bytes take 9112 bytes, between two sentinels of 2 bytes each.
  mNames = storage.AllocateBBSRAM(NAME_FIELD * NAMES);
  mEndSentinel = storage.AllocateBBSRAM(2);
  if (storage.LoadSentinelBlock(mStartSentinel, START_SENTINEL, mEndSentinel, END_SENTINEL, GetName(),
                                [this] { Reset(); })) {
    // Stored bytes are not assumed to be terminated. Clearing the 17th byte of each field, such as
    // offset 17 * 2 + 16 = 50 for name 2, lets GetSocketName return a pointer straight into
    // storage as a C string.
    for (int k = 0; k < NAMES; ++k) mNames[NAME_FIELD * k + NAME_LENGTH] = 0;
  }
}

void cSocketName::Reset() {
  for (int g = 0; g < GROUPS; ++g) {
    const int start = GroupStart(eGroup(g));
    for (int k = 0; k < GroupSize(eGroup(g)); ++k) {
      char text[32];
      // Numbering restarts at 1 in each group, so the first port B output is "I/O Out 1" wherever
      // its group starts.
      std::snprintf(text, sizeof(text), DEFAULT_FORMATS[g], k + 1);
      CopyName(start + k, text, NAME_LENGTH);
    }
  }
}

void cSocketName::SetRecallFilter(const sChannelMapperSceneSafeRecallFilter& filter) {
  // Three flags cover six groups: inputs and outputs of a kind are filtered together. The flags
  // are copied, so a later change to the filter needs another call.
  mGroupFiltered[LOCAL_INPUTS] = mGroupFiltered[LOCAL_OUTPUTS] = filter.mLocalSocketNames;
  mGroupFiltered[ORVIX_INPUTS] = mGroupFiltered[ORVIX_OUTPUTS] = filter.mOrvixSocketNames;
  mGroupFiltered[PORT_B_INPUTS] = mGroupFiltered[PORT_B_OUTPUTS] = filter.mPortBSocketNames;
}

void cSocketName::CopyName(int index, const char* text, int length) {
  UBYTE* name = mNames + NAME_FIELD * index;
  // A length of 20 is cut to 16, which leaves the last byte of the field for the NUL.
  const int n = BoundedLength(text, length < NAME_LENGTH ? length : NAME_LENGTH);
  // Clearing the whole field first removes the tail of a longer old name. The text must therefore
  // not point into the field being written, or it would be wiped before the copy.
  memset(name, 0, NAME_FIELD);
  memcpy(name, text, size_t(n));
}

cParameterObject::eSetResult cSocketName::SetParameter(const sParameter& parameter, const sParameterValue& value,
                                                       cVIDurMessage&, eParameterOrigin) {
  CopyName(parameter.mFirst, reinterpret_cast<const char*>(value.Bytes()), int(value.Length()));
  return PARAMETER_INFORM;
}

bool cSocketName::GetParameter(const sParameter& parameter, cVIDurMessage& value) const {
  nParameterValue::SetBytes(value, mNames + NAME_FIELD * parameter.mFirst, NAME_FIELD);
  return true;
}

struct cSocketName::sStatus {
  UBYTE mVersion = STATUS_VERSION;
  // Each entry has one byte more than the 17 in the status and starts zeroed, so even a name that
  // fills all 17 bytes is followed by a NUL.
  std::vector<std::array<char, NAME_FIELD + 1>> mNames = std::vector<std::array<char, NAME_FIELD + 1>>(NAMES);
};

void cSocketName::Layout(cStatusCodec& codec, sStatus& status) {
  codec.Version(status.mVersion, {STATUS_VERSION}, "Unexpected version in cSocketName::SetStatus, got: %u");
  for (auto& name : status.mNames) codec.Name(name.data(), NAME_FIELD);
}

void cSocketName::SetStatus(const cVIDurMessage& message, bool force) {
  sStatus status;
  // A failed read returns before the first copy, so the current names stay whole.
  if (!cStatusCodec::Read(message, GetName(), Layout, status)) return;
  for (int g = 0; g < GROUPS; ++g) {
    // SetStoredStatus passes force as the opposite of recall. A recall with mLocalSocketNames set
    // therefore skips both local groups, while a plain load writes all six.
    if (!force && mGroupFiltered[g]) continue;
    const int start = GroupStart(eGroup(g));
    for (int k = start; k < start + GroupSize(eGroup(g)); ++k) {
      CopyName(k, status.mNames[size_t(k)].data(), NAME_LENGTH);
      InformParameter(VX_NET_DATA_SCALE(PARAMETER_BASE + k));
    }
  }
}

void cSocketName::GetStoredStatus(const cVIDurMessage& request) {
  sStatus status;
  for (int k = 0; k < NAMES; ++k) memcpy(status.mNames[size_t(k)].data(), mNames + NAME_FIELD * k, NAME_FIELD);
  cStatusCodec::Reply(*this, request, Layout, status, STATUS_LENGTH);
}

// --- The bridge file

void WritePortBNetworkBridgeToFile(bool bridged) {
  const QString path = cFileLocations::PortBNetworkBridgeFilePath();
  if (!cAtomicFile::Write(path, bridged ? QByteArray("Bridged") : QByteArray("Not Bridged")))
    ERR_TRACE("Could not open file %s", qPrintable(path));
}

bool ReadPortBNetworkBridgeFromFile() {
  const QString path = cFileLocations::PortBNetworkBridgeFilePath();
  QFile file(path);
  if (!file.exists()) return false;
  if (!file.open(QIODevice::ReadOnly)) {
    ERR_TRACE("Could not open file %s", qPrintable(path));
    return false;
  }
  QByteArray line = file.readLine(64);
  // The line feed has to go before the carriage return: "Bridged\r\n" loses one, then the other.
  // The writer adds neither, but a file with a line ending still matches.
  if (line.endsWith('\n')) line.chop(1);
  if (line.endsWith('\r')) line.chop(1);
  return line == "Bridged";
}
