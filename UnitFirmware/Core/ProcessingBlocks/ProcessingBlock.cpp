/*
 * Provides the common start-up, status and linking steps of processing blocks. A DSP object takes
 * its start sentinel at construction, its derived class reserves items after it, and
 * StartFromStorage closes the block and chooses between defaults and stored state. An intermediate
 * keeps the names of its DSP objects and queues links to them, skipping the second when there is
 * none.
 */
#include "ProcessingBlock.h"

#include "Channels/ObjectMessages.h"
#include "NonVolatileStorage.h"

// --- DSP object

cProcessingBlock::cProcessingBlock(const char* name, VX_NET_DATA_SCALE numberOfParameters,
                                   const cParameterTable& table, cNonVolatileStorageManager& storage,
                                   UWORD startSentinel, UWORD endSentinel, bool safe, bool tickScan)
    : cParameterObject(name, numberOfParameters, table, tickScan),
      mStorage(&storage),
      mStartValue(startSentinel),
      mEndValue(endSentinel),
      mStartSentinel(storage.AllocateBBSRAM(sizeof(UWORD))),
      mSceneSafe(safe) {}

// The null storage pointer turns Reserve into a null result and StartFromStorage into a no-op.
cProcessingBlock::cProcessingBlock(const char* name, VX_NET_DATA_SCALE numberOfParameters,
                                   const cParameterTable& table, bool safe, bool tickScan)
    : cParameterObject(name, numberOfParameters, table, tickScan),
      mStorage(nullptr),
      mStartValue(0),
      mEndValue(0),
      mStartSentinel(nullptr),
      mSceneSafe(safe) {}

// Items are found again by position alone, so the order and sizes of these calls must be the same
// at every start.
UBYTE* cProcessingBlock::Reserve(size_t bytes) { return mStorage ? mStorage->AllocateBBSRAM(qint64(bytes)) : nullptr; }

void cProcessingBlock::StartFromStorage(bool forceDefaults) {
  if (!mStorage) return;
  // Allocated here so that it lands behind the last reserved item; a Reserve made later would fall
  // outside the sentinels.
  UBYTE* endSentinel = mStorage->AllocateBBSRAM(sizeof(UWORD));
  // Both outcomes reach pure virtual methods, which is why this cannot run in the base
  // constructor: the derived part must exist first. A true result means the stored state is to be
  // applied.
  if (mStorage->LoadSentinelBlock(mStartSentinel, mStartValue, endSentinel, mEndValue, GetName(), [&] {
    LoadDefaults();
  }, forceDefaults)) {
    ApplyStoredState();
  }
}

void cProcessingBlock::Reset() { LoadDefaults(); }

// The default claims no method; a block with methods of its own overrides it.
bool cProcessingBlock::HandleBlockMethod(cVIDurMessage&) { return false; }

bool cProcessingBlock::HandleMethod(cVIDurMessage& message) { return HandleBlockMethod(message); }

void cProcessingBlock::GetStoredStatus(const cVIDurMessage& request) {
  cVIDurMessage status;
  // Built in a separate message because the request is still needed to address the reply.
  WriteStatus(status);
  ReplyMessage(request, status, M_REPLY_OK);
}

void cProcessingBlock::InformParameters(std::initializer_list<VX_NET_DATA_SCALE> methods) {
  for (VX_NET_DATA_SCALE method : methods) InformParameter(method);
}

// --- Intermediate

namespace {
// Building a std::string from a null pointer is undefined, so null becomes an empty name, which
// IsPair reads as mono.
std::string Text(const char* name) { return name ? std::string(name) : std::string(); }
}  // namespace

cBlockIntermediate::cBlockIntermediate(const char* name, VX_NET_DATA_SCALE numberOfParameters,
                                       const cParameterTable& table, const char* firstDSPObject,
                                       const char* secondDSPObject)
    : cParameterObject(name, numberOfParameters, table),
      mFirstDSPObject(Text(firstDSPObject)),
      mSecondDSPObject(Text(secondDSPObject)) {}

// Every link from the first DSP object is queued before those to the second, so settings are
// requested from the source before they are offered onwards.
void cBlockIntermediate::LinkDSPObjects(std::initializer_list<sDSPLink> fromFirst,
                                        std::initializer_list<sDSPLink> toSecond) {
  for (const sDSPLink& link : fromFirst) LinkFromFirst(link);
  for (const sDSPLink& link : toSecond) LinkToSecond(link);
}

// The DSP object is the link's source here, and both ends use the same method number.
void cBlockIntermediate::LinkFromFirst(const sDSPLink& link) {
  nChannelObjects::QueueLink(mFirstDSPObject.c_str(), link.mMethod, GetName(), link.mMethod, link.mSync,
                             link.mBidirectional, false);
}

// The reverse direction: this object is the source, so the flags apply from its side.
void cBlockIntermediate::LinkToFirst(const sDSPLink& link) {
  nChannelObjects::QueueLink(GetName(), link.mMethod, mFirstDSPObject.c_str(), link.mMethod, link.mSync,
                             link.mBidirectional, false);
}

void cBlockIntermediate::LinkToSecond(const sDSPLink& link) {
  // Checked here so that blocks can list links to a second object without first testing for a
  // pair.
  if (!IsPair()) return;
  nChannelObjects::QueueLink(GetName(), link.mMethod, mSecondDSPObject.c_str(), link.mMethod, link.mSync,
                             link.mBidirectional, false);
}
