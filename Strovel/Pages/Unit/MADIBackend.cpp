/*
 * Looks up the drivers for the option card's parameters by their contract keys and stores them in
 * the members that the properties expose. The card backend makes the hub first, then one link
 * backend per link on that same hub, then the card-wide drivers.
 */
#include "MADIBackend.h"

#include "KeyedHandles.h"
#include "PortBRows.h"

namespace {
const sObjectContract& MADI = nPortBRows::MADI;
}  // namespace

cMADILinkBackend::cMADILinkBackend(cParamHub* hub, int linkNumber)
    : cQObjectCppOwned(nullptr), mLinkNumber(linkNumber) {
  const int L = linkNumber;
  mChannelCount = nKeyedHandles::DriverOn<cParamHubUBYTEDriver>(*hub, MADI, "channelCount", L);
  // The order is part of the contract: a flag's position here selects its block of parameters.
  // Each block holds one entry per link, so the clock status, flag 1, of link 1 is at LINKS * 1 +
  // 1.
  cParamHubBoolDriver** status[] = {&mSignalStatus,         &mClockStatus,          &mStreamLockStatus,
                                    &mStreamOKStatus,       &mSymbolErrorStatus,    &mParityErrorStatus,
                                    &mParityInvertedStatus, &mParityStuckHighStatus, &mParityStuckLowStatus,
                                    &mValidInvertedStatus,  &mActiveInvertedStatus};
  int flag = 0;
  for (cParamHubBoolDriver** driver : status)
    *driver = nKeyedHandles::DriverOn<cParamHubBoolDriver>(*hub, MADI, "status", sPortBMADIRows::LINKS * flag++ + L);
  cParamHubBoolDriver** ignores[] = {&mIgnoreSymbolErrors, &mIgnoreParity, &mIgnoreValid, &mIgnoreActive};
  // Runs parallel to ignores: entry k names the row for the member at entry k, so both lists must
  // change together.
  const char* const rows[] = {"ignoreSymbolErrors", "ignoreParity", "ignoreValid", "ignoreActive"};
  for (int k = 0; k < 4; ++k) *ignores[k] = nKeyedHandles::DriverOn<cParamHubBoolDriver>(*hub, MADI, rows[k], L);
}

cMADIBackend::cMADIBackend(const char* localName, const char* remotePath) : cQObjectCppOwned(nullptr) {
  // Comes first because the links and the card-wide drivers below are looked up on this hub.
  mHub.reset(new cParamHub(localName, remotePath, PARAMETERS));
  mLinkBackends = new QQmlObjectListModel<cMADILinkBackend>(this);
  for (int L = 0; L < LINKS; ++L) mLinkBackends->append(new cMADILinkBackend(mHub.get(), L));
  mRxMode = nKeyedHandles::DriverOn<cParamHubUBYTEDriver>(*mHub, MADI, "rxMode");
  mSyncSourceLinkNumber = nKeyedHandles::DriverOn<cParamHubUBYTEDriver>(*mHub, MADI, "syncSource");
  mWordClockOut = nKeyedHandles::DriverOn<cParamHubBoolDriver>(*mHub, MADI, "wordClockOut");
  mRedundant = nKeyedHandles::DriverOn<cParamHubBoolDriver>(*mHub, MADI, "redundant");
}

cMADIBackend::~cMADIBackend() = default;
