#include "MADIBackend.h"


cMADILinkBackend::cMADILinkBackend(cParamHub* hub, int linkNumber)
    : cQObjectCppOwned(nullptr), mLinkNumber(linkNumber) {
  const int L = linkNumber;
  const int P = int(PARAMETER_BASE);
  mChannelCount = hub->UBYTEDriverForParam(P + 0 + L);
  cParamHubBoolDriver** status[] = {&mSignalStatus,         &mClockStatus,          &mStreamLockStatus,
                                    &mStreamOKStatus,       &mSymbolErrorStatus,    &mParityErrorStatus,
                                    &mParityInvertedStatus, &mParityStuckHighStatus, &mParityStuckLowStatus,
                                    &mValidInvertedStatus,  &mActiveInvertedStatus};
  int id = P + 2 + L;
  for (cParamHubBoolDriver** driver : status) {
    *driver = hub->BoolDriverForParam(id);
    id += 2;
  }
  cParamHubBoolDriver** ignores[] = {&mIgnoreSymbolErrors, &mIgnoreParity, &mIgnoreValid, &mIgnoreActive};
  id = P + 28 + L;
  for (cParamHubBoolDriver** driver : ignores) {
    *driver = hub->BoolDriverForParam(id);
    id += 2;
  }
}

cMADIBackend::cMADIBackend(const char* localName, const char* remotePath) : cQObjectCppOwned(nullptr) {
  mHub.reset(new cParamHub(localName, remotePath, PARAMETERS));
  mLinkBackends = new QQmlObjectListModel<cMADILinkBackend>(this);
  for (int L = 0; L < LINKS; ++L) mLinkBackends->append(new cMADILinkBackend(mHub.get(), L));
  const int P = int(PARAMETER_BASE);
  mRxMode = mHub->UBYTEDriverForParam(P + 24);
  mSyncSourceLinkNumber = mHub->UBYTEDriverForParam(P + 25);
  mWordClockOut = mHub->BoolDriverForParam(P + 26);
  mRedundant = mHub->BoolDriverForParam(P + 27);
}

cMADIBackend::~cMADIBackend() = default;
