/*
 * Keeps the PC's copy of a unit's patching: for each patch type, a table of the audio source that
 * feeds each point. The constructor fills the tables with none and queues the links. A table
 * message goes from EntrypointMessage to ReceiveTable, which compares entry by entry and calls
 * SourceChanged for the differences; a derived class writes through Entry and sends with
 * SendPatchTable. The tables are shared between threads, so GetSourceForPatch reads them under the
 * syscall lock and a writer has to hold it too.
 */
#include "ChannelMapperDiscovery.h"

#include <algorithm>

#include "SystemBuilder.h"
#include "Syscall.h"
#include "Trace.h"
#include "VIDurMessage.h"

namespace {
// Parameter offsets of the patch types: the I/O port and Orvix tables swap places.
typedef sChannelMapperRows C;
// The unit's table of each patch type.
const VX_NET_DATA_SCALE PARAMETER_OF_TYPE[cChannelMapperDiscovery::NUMBER_OF_PATCH_TYPES] = {
    C::METHOD_INPUT_SOURCES,     C::METHOD_INSERT_RETURN_1, C::METHOD_INSERT_RETURN_2, C::METHOD_ZONE_INSERT_RETURNS,
    C::METHOD_LOCAL_OUTPUTS,     C::METHOD_SERIAL_IO_OUTPUTS, C::METHOD_ORVIX_OUTPUTS, C::METHOD_PORT_B_OUTPUTS,
    C::METHOD_EXPANDER_AEC,      C::METHOD_EXPANDER_FBA};
}  // namespace

cChannelMapperDiscovery::cChannelMapperDiscovery(const char* localName, const char* remotePath, UBYTE inputs,
                                                 UBYTE mixes)
    : cNetObject(localName, NUMBER_OF_PARAMETERS, false, false), mNumberOfInputs(inputs), mNumberOfMixes(mixes) {
  // The tables get their final size here, before a link is queued; ReceiveTable overwrites entries
  // but does not resize.
  for (int type = 0; type < NUMBER_OF_PATCH_TYPES; ++type)
    mTables[type].assign(size_t(TableSize(type)), AudioSource(AUDIO_SOURCE_NONE, 0));
  if (gSystemBuilder == nullptr || remotePath == nullptr || remotePath[0] == '\0') return;
  sParameterLinkingCommand link;
  link.SetSourcePath(remotePath);
  link.SetDestinationPath(localName);
  link.mDataGram = false;
  link.mSync = true;
  link.mRemove = false;
  link.mBidirect = true;
  for (VX_NET_DATA_SCALE k = 0; k < NUMBER_OF_PARAMETERS; ++k) {
    link.mSourceParameter = PARAMETER_BASE + k;
    link.mDestinationParameter = PARAMETER_BASE + k;
    gSystemBuilder->AddLinkCommandToList(link, true);
  }
}

cChannelMapperDiscovery::~cChannelMapperDiscovery() = default;

// Input and zone tables follow the unit's counts, the others have fixed sizes. An unknown type
// gives 0, so no index passes a test against it.
int cChannelMapperDiscovery::TableSize(int type) const {
  switch (type) {
    case PATCH_INPUT_CHANNEL:
    case PATCH_INSERT_A_RETURN:
    case PATCH_INSERT_B_RETURN:
      return mNumberOfInputs;
    case PATCH_ZONE_INSERT_RETURN:
      return mNumberOfMixes;
    case PATCH_LOCAL_OUTPUT:
      return 12;
    case PATCH_IMX6_CHANNEL:
      return 4;
    case PATCH_ORVIX_OUTPUT:
    case PATCH_IO_PORT_OUTPUT:
      return 128;
    case PATCH_AEC_CHANNEL:
    case PATCH_FBS_CHANNEL:
      return 256;
    default:
      return 0;
  }
}

VX_NET_DATA_SCALE cChannelMapperDiscovery::ParameterForPatchType(int type) {
  if (type < 0 || type >= NUMBER_OF_PATCH_TYPES) return 0;
  return PARAMETER_OF_TYPE[type];
}

int cChannelMapperDiscovery::PatchTypeForParameter(VX_NET_DATA_SCALE parameter) {
  for (int type = 0; type < NUMBER_OF_PATCH_TYPES; ++type)
    if (ParameterForPatchType(type) == parameter) return type;
  return -1;
}

// The pointer aims into the table itself, so the lock must be held for as long as the pointer is
// used.
sAudioSource* cChannelMapperDiscovery::Entry(int type, int index) {
  if (type < 0 || type >= NUMBER_OF_PATCH_TYPES || index < 0 || index >= int(mTables[type].size())) return nullptr;
  return &mTables[type][size_t(index)];
}

void cChannelMapperDiscovery::EntrypointMessage(cVIDurMessage& message) {
  const int type = PatchTypeForParameter(message.mMethod);
  if (type < 0) {
    cNetObject::EntrypointMessage(message);
    return;
  }
  ReceiveTable(type, message);
}

void cChannelMapperDiscovery::ReceiveTable(int type, const cVIDurMessage& message) {
  const VX_NET_DATA_SCALE length = message.GetLength();
  // A length that is not a multiple of the entry size drops the whole message before an entry is
  // touched.
  if (length % ENTRY_BYTES != 0) {
    ERR_TRACE("%s: patch table %u of %u bytes is not whole entries, dropped", GetName(), unsigned(message.mMethod),
              unsigned(length));
    return;
  }
  std::vector<sAudioSource>& table = mTables[type];
  // A short message updates just the leading entries and a long one is cut at the table's end: 40
  // entries for a table of 32 change at most 32.
  const size_t count = std::min(table.size(), size_t(length / ENTRY_BYTES));
  for (size_t i = 0; i < count; ++i) {
    // With one type byte and two number bytes, entry 2 has its type at byte 6 and its number at
    // bytes 7 and 8.
    const VX_NET_DATA_SCALE at = VX_NET_DATA_SCALE(i) * ENTRY_BYTES;
    const sAudioSource source =
        AudioSource(eAudioSourceType(message.GetDataBufferUBYTE(at)), message.GetDataBufferUWORD(at + 1));
    if (source == table[i]) continue;
    // The old source is saved before it is overwritten, because SourceChanged reports both.
    const sAudioSource prior = table[i];
    table[i] = source;
    SourceChanged(ePatchType(type), UWORD(i), source, prior);
  }
  InformOtherObjects(message);
}

// Range test and copy happen under one lock, so a writer that holds it cannot be caught between
// type and number. The switch below only picks the trace text; each failed lookup ends in the same
// none.
sAudioSource cChannelMapperDiscovery::GetSourceForPatch(ePatchType type, UWORD index) const {
  cSyscallLocker lock;
  const int limit = TableSize(type);
  if (int(type) >= 0 && int(type) < NUMBER_OF_PATCH_TYPES && index < limit) return mTables[type][index];
  switch (type) {
    case PATCH_INPUT_CHANNEL:
      ERR_TRACE("Requested audio source for invalid input channel");
      break;
    case PATCH_INSERT_A_RETURN:
      ERR_TRACE("Requested audio source for invalid input channel insert return 1");
      break;
    case PATCH_INSERT_B_RETURN:
      ERR_TRACE("Requested audio source for invalid input channel insert return 2");
      break;
    case PATCH_ZONE_INSERT_RETURN:
      ERR_TRACE("Requested audio source for invalid zone insert return");
      break;
    case PATCH_LOCAL_OUTPUT:
      ERR_TRACE("Requested audio source for invalid local output channel");
      break;
    case PATCH_IMX6_CHANNEL:
      ERR_TRACE("Requested audio source for invalid imx6 channel");
      break;
    case PATCH_ORVIX_OUTPUT:
      ERR_TRACE("Requested audio source for invalid Orvix Output channel");
      break;
    case PATCH_IO_PORT_OUTPUT:
      ERR_TRACE("Requested audio source for invalid IO Port channel");
      break;
    case PATCH_AEC_CHANNEL:
      ERR_TRACE("Requested audio source for invalid AEC Output channel - %i", int(index));
      break;
    case PATCH_FBS_CHANNEL:
      ERR_TRACE("Requested audio source for invalid FBA Output channel - %i", int(index));
      break;
    default:
      ERR_TRACE("Requested audio source for invalid patch type PatchType = %d", int(type));
      break;
  }
  return AudioSource(AUDIO_SOURCE_NONE, 0);
}

void cChannelMapperDiscovery::SourceChanged(ePatchType, UWORD, sAudioSource, sAudioSource) {}

// Sends the whole table as it stands, so entries must be written first. Number 0x0102 goes out as
// bytes 1 and 2, the order ReceiveTable reads.
void cChannelMapperDiscovery::SendPatchTable(ePatchType type) {
  if (!IsRegistered() || int(type) < 0 || int(type) >= NUMBER_OF_PATCH_TYPES) return;
  const std::vector<sAudioSource>& table = mTables[type];
  std::vector<UBYTE> bytes;
  bytes.reserve(table.size() * ENTRY_BYTES);
  for (const sAudioSource& source : table) {
    bytes.push_back(UBYTE(source.mSourceType));
    bytes.push_back(UBYTE(source.mSourceNumber >> 8));
    bytes.push_back(UBYTE(source.mSourceNumber));
  }
  InformOwnBytes(ParameterForPatchType(type), bytes.data(), VX_NET_DATA_SCALE(bytes.size()));
}
