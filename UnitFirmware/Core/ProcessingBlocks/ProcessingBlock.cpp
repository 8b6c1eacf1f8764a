#include "ProcessingBlock.h"

#include "Channels/ObjectMessages.h"
#include "NonVolatileStorage.h"

// --- DSP object

cProcessingBlock::cProcessingBlock(const char* name, VX_NET_DATA_SCALE numberOfParameters,
                                   const cParameterTable& table, cNonVolatileStorageManager& storage,
                                   UWORD startSentinel, UWORD endSentinel, bool safe, bool tickScan)
    : cParameterObject(name, numberOfParameters, table, tickScan),
      mStorage(storage),
      mStartValue(startSentinel),
      mEndValue(endSentinel),
      mStartSentinel(storage.AllocateBBSRAM(sizeof(UWORD))),
      mSceneSafe(safe) {}

UBYTE* cProcessingBlock::Reserve(size_t bytes) { return mStorage.AllocateBBSRAM(qint64(bytes)); }

void cProcessingBlock::StartFromStorage(bool forceDefaults) {
  UBYTE* endSentinel = mStorage.AllocateBBSRAM(sizeof(UWORD));
  if (forceDefaults || !mStorage.AreSentinelsCorrect(mStartSentinel, mStartValue, endSentinel, mEndValue, GetName())) {
    LoadDefaults();
    nChannelObjects::WriteSentinels(mStartSentinel, mStartValue, endSentinel, mEndValue);
  } else {
    ApplyStoredState();
  }
}

void cProcessingBlock::Reset() { LoadDefaults(); }

bool cProcessingBlock::HandleBlockMethod(cVIDurMessage&) { return false; }

bool cProcessingBlock::HandleMethod(cVIDurMessage& message) {
  switch (message.mMethod) {
    case M_ALL_SET_CURRENT_STORE:
      SetStatus(message);
      return true;
    case M_ALL_GET_CURRENT_STORE: {
      cVIDurMessage status;
      WriteStatus(status);
      ReplyMessage(message, status, M_REPLY_OK);
      return true;
    }
    case M_ALL_COPY_DEFAULT_TO_CURRENT_STORE:
      LoadDefaults();
      return true;
    case M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED:
      if (!mSceneSafe) SetStatus(message);
      return true;
    default:
      return HandleBlockMethod(message);
  }
}

void cProcessingBlock::InformParameters(std::initializer_list<VX_NET_DATA_SCALE> methods) {
  for (VX_NET_DATA_SCALE method : methods) InformParameter(method);
}

// --- Intermediate

namespace {
std::string Text(const char* name) { return name ? std::string(name) : std::string(); }
}  // namespace

cBlockIntermediate::cBlockIntermediate(const char* name, VX_NET_DATA_SCALE numberOfParameters,
                                       const cParameterTable& table, const char* firstDSPObject,
                                       const char* secondDSPObject)
    : cParameterObject(name, numberOfParameters, table),
      mFirstDSPObject(Text(firstDSPObject)),
      mSecondDSPObject(Text(secondDSPObject)) {}

void cBlockIntermediate::LinkDSPObjects(std::initializer_list<sDSPLink> fromFirst,
                                        std::initializer_list<sDSPLink> toSecond) {
  const char* self = GetName();
  for (const sDSPLink& link : fromFirst)
    nChannelObjects::QueueLink(mFirstDSPObject.c_str(), link.mMethod, self, link.mMethod, link.mSync,
                               link.mBidirectional, false);
  if (!IsPair()) return;
  for (const sDSPLink& link : toSecond)
    nChannelObjects::QueueLink(self, link.mMethod, mSecondDSPObject.c_str(), link.mMethod, link.mSync,
                               link.mBidirectional, false);
}
