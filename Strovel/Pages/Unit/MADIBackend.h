/*
 * Declares the QML models for the multichannel digital card: one object for the card and one for
 * each of its links. The card object owns the hub and a list of link objects, and the link objects
 * take their drivers from that hub. Values don't pass through these classes; QML binds straight to
 * the drivers, whose pointers are set once in the constructors.
 */
#pragma once
// Settings and link status of the multichannel digital option card, through one hub
// bound to the card's unit object.
#include <QtQml/qqmlregistration.h>
#include <QObject>

#include "ObjectNames.h"
#include "OwnedLater.h"
#include "ParamHub.h"
#include "PortBRows.h"
#include "QQmlObjectListModel.h"
#include "QObjectCppOwned.h"

// Properties use MEMBER with CONSTANT: QML reads the pointers directly and gets no change signal
// for them, so they must be assigned before the object reaches QML. Value changes are the drivers'
// own concern.
class cMADILinkBackend : public cQObjectCppOwned {
  Q_OBJECT
  QML_NAMED_ELEMENT(MADILinkBackend)
  QML_UNCREATABLE("Made by the program")
  Q_PROPERTY(int linkNumber READ linkNumber CONSTANT)
  Q_PROPERTY(cParamHubUBYTEDriver* channelCount MEMBER mChannelCount CONSTANT)
  Q_PROPERTY(cParamHubBoolDriver* signalStatus MEMBER mSignalStatus CONSTANT)
  Q_PROPERTY(cParamHubBoolDriver* clockStatus MEMBER mClockStatus CONSTANT)
  Q_PROPERTY(cParamHubBoolDriver* streamLockStatus MEMBER mStreamLockStatus CONSTANT)
  Q_PROPERTY(cParamHubBoolDriver* streamOKStatus MEMBER mStreamOKStatus CONSTANT)
  Q_PROPERTY(cParamHubBoolDriver* symbolErrorStatus MEMBER mSymbolErrorStatus CONSTANT)
  Q_PROPERTY(cParamHubBoolDriver* parityErrorStatus MEMBER mParityErrorStatus CONSTANT)
  Q_PROPERTY(cParamHubBoolDriver* parityInvertedStatus MEMBER mParityInvertedStatus CONSTANT)
  Q_PROPERTY(cParamHubBoolDriver* parityStuckHighStatus MEMBER mParityStuckHighStatus CONSTANT)
  Q_PROPERTY(cParamHubBoolDriver* parityStuckLowStatus MEMBER mParityStuckLowStatus CONSTANT)
  Q_PROPERTY(cParamHubBoolDriver* validInvertedStatus MEMBER mValidInvertedStatus CONSTANT)
  Q_PROPERTY(cParamHubBoolDriver* activeInvertedStatus MEMBER mActiveInvertedStatus CONSTANT)
  Q_PROPERTY(cParamHubBoolDriver* ignoreSymbolErrors MEMBER mIgnoreSymbolErrors CONSTANT)
  Q_PROPERTY(cParamHubBoolDriver* ignoreParity MEMBER mIgnoreParity CONSTANT)
  Q_PROPERTY(cParamHubBoolDriver* ignoreValid MEMBER mIgnoreValid CONSTANT)
  Q_PROPERTY(cParamHubBoolDriver* ignoreActive MEMBER mIgnoreActive CONSTANT)
 public:
  // The hub is dereferenced at once, so it can't be null. linkNumber counts from 0 and must stay
  // below sPortBMADIRows::LINKS, since it is used as an offset into the per-link parameters.
  cMADILinkBackend(cParamHub* hub, int linkNumber);
  int linkNumber() const { return mLinkNumber; }
  cParamHubUBYTEDriver* ChannelCount() const { return mChannelCount; }
  cParamHubBoolDriver* IgnoreActive() const { return mIgnoreActive; }

 private:
  int mLinkNumber;
  cParamHubUBYTEDriver* mChannelCount;
  // The eleven status drivers, from here to mActiveInvertedStatus, are filled through an ordered
  // list in the constructor. That list, and not the order of these declarations, decides which
  // parameter each one gets.
  cParamHubBoolDriver* mSignalStatus;
  cParamHubBoolDriver* mClockStatus;
  cParamHubBoolDriver* mStreamLockStatus;
  cParamHubBoolDriver* mStreamOKStatus;
  cParamHubBoolDriver* mSymbolErrorStatus;
  cParamHubBoolDriver* mParityErrorStatus;
  cParamHubBoolDriver* mParityInvertedStatus;
  cParamHubBoolDriver* mParityStuckHighStatus;
  cParamHubBoolDriver* mParityStuckLowStatus;
  cParamHubBoolDriver* mValidInvertedStatus;
  cParamHubBoolDriver* mActiveInvertedStatus;
  // The four ignore switches each have a row of their own, indexed by the link number alone.
  cParamHubBoolDriver* mIgnoreSymbolErrors;
  cParamHubBoolDriver* mIgnoreParity;
  cParamHubBoolDriver* mIgnoreValid;
  cParamHubBoolDriver* mIgnoreActive;
};

class cMADIBackend : public cQObjectCppOwned {
  Q_OBJECT
  QML_NAMED_ELEMENT(MADIBackend)
  QML_UNCREATABLE("Made by the program")
  Q_PROPERTY(QQmlObjectListModel<cMADILinkBackend>* madiLinkBackends MEMBER mLinkBackends CONSTANT)
  Q_PROPERTY(cParamHubUBYTEDriver* rxMode MEMBER mRxMode CONSTANT)
  Q_PROPERTY(cParamHubUBYTEDriver* syncSourceLinkNumber MEMBER mSyncSourceLinkNumber CONSTANT)
  Q_PROPERTY(cParamHubBoolDriver* wordClockOut MEMBER mWordClockOut CONSTANT)
  Q_PROPERTY(cParamHubBoolDriver* redundant MEMBER mRedundant CONSTANT)
 public:
  static constexpr const char* LOCAL_NAME = "MADI Backend Hub";
  static constexpr const char* UNIT_OBJECT = nObjectNames::PORT_B_MADI;
  // Size given to the hub, taken from the same row table as LINKS so that the two agree.
  static constexpr int PARAMETERS = sPortBMADIRows::NUMBER_OF_PARAMETERS;
  static constexpr int LINKS = sPortBMADIRows::LINKS;

  // Both names are passed in ready to use; LOCAL_NAME and UNIT_OBJECT above are the bare forms
  // that a caller first turns into a unit's own names.
  cMADIBackend(const char* localName, const char* remotePath);
  ~cMADIBackend() override;

  // The hub stays owned by this object; don't delete the result.
  cParamHub* Hub() const { return mHub.get(); }
  QQmlObjectListModel<cMADILinkBackend>* LinkBackends() const { return mLinkBackends; }

 private:
  tOwnedLater<cParamHub> mHub;
  // A child of this object. Links are appended in ascending order, so a row in the model equals
  // its linkNumber.
  QQmlObjectListModel<cMADILinkBackend>* mLinkBackends;
  cParamHubUBYTEDriver* mRxMode;
  cParamHubUBYTEDriver* mSyncSourceLinkNumber;
  cParamHubBoolDriver* mWordClockOut;
  cParamHubBoolDriver* mRedundant;
};
