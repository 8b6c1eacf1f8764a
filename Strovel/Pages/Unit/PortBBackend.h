#pragma once
// The PC's view of a unit's option-card slot: the card's identity, text and version, the
// bridging switch of the cards that have one, the backend the card needs (expander status
// or multichannel digital settings), and which of the slot's channels exist.
#include <QtQml/qqmlregistration.h>
#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>

#include "NetObject.h"
#include "MADIBackend.h"
#include "PortBRows.h"
#include "OwnedLater.h"
#include "QObjectCppOwned.h"
#include "TerrixStatusBackend.h"

class cMADIBackend;
class cTerrixStatusBackend;
class cTerrixStatusManagerParent;

class cPortBBackend : public cQObjectCppOwned, public cNetObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(PortBBackend)
  QML_UNCREATABLE("Made by the program")
  Q_MOC_INCLUDE("MADIBackend.h")
  Q_MOC_INCLUDE("TerrixStatusBackend.h")
  Q_PROPERTY(int optionCardID READ optionCardID NOTIFY optionCardIDChanged)
  Q_PROPERTY(QString optionCardVersion READ optionCardVersion NOTIFY optionCardVersionChanged)
  Q_PROPERTY(bool bridgingActive READ bridgingActive WRITE setBridgingActive NOTIFY bridgingActiveChanged)
  Q_PROPERTY(cTerrixStatusBackend* terrixStatusBackend READ terrixStatusBackend NOTIFY terrixStatusBackendChanged)
  Q_PROPERTY(cMADIBackend* madiBackend READ madiBackend NOTIFY madiBackendChanged)
  Q_PROPERTY(bool hasTerrixStatus READ hasTerrixStatus NOTIFY terrixStatusBackendChanged)
  Q_PROPERTY(bool hasMADI READ hasMADI NOTIFY madiBackendChanged)
  Q_PROPERTY(bool optionCardPresent READ optionCardPresent NOTIFY optionCardIDChanged)
  Q_PROPERTY(QString optionCardText READ optionCardText NOTIFY optionCardIDChanged)
  Q_PROPERTY(bool madiCardPresent READ madiCardPresent NOTIFY optionCardIDChanged)
  Q_PROPERTY(bool waves3CardPresent READ waves3CardPresent NOTIFY optionCardIDChanged)
  Q_PROPERTY(bool danteCardPresent READ danteCardPresent NOTIFY optionCardIDChanged)
  Q_PROPERTY(bool orvixCardPresent READ orvixCardPresent NOTIFY optionCardIDChanged)
 public:
  static constexpr const char* LOCAL_NAME = "SV PORTB BACKEND";
  static constexpr const char* DISCOVERY_OBJECT = sOptionCardDiscoveryRows::OBJECT_NAME;
  static constexpr const char* DANTE_OBJECT = sPortBDanteRows::OBJECT_NAME;
  static constexpr const char* WAVES_OBJECT = sPortBWavesRows::OBJECT_NAME;
  // Its own parameters: the card's identifier (the discovery object's number), the bridge
  // and the Dante card's version after it.
  static constexpr VX_NET_DATA_SCALE CARD_ID = sOptionCardDiscoveryRows::METHOD_CARD_ID;
  static constexpr VX_NET_DATA_SCALE BRIDGING = CARD_ID + 1;
  static constexpr VX_NET_DATA_SCALE VERSION = CARD_ID + 2;
  static constexpr VX_NET_DATA_SCALE DANTE_BRIDGING = sPortBDanteRows::METHOD_BRIDGE;
  static constexpr VX_NET_DATA_SCALE DANTE_VERSION = sPortBDanteRows::METHOD_VERSION;
  static constexpr VX_NET_DATA_SCALE WAVES_BRIDGING = sPortBWavesRows::METHOD_BRIDGE;
  static constexpr int NO_CARD = sOptionCardDiscoveryRows::NO_CARD;
  static constexpr int MADI_CARD = 42;

  // How the backend names its objects and the unit's: the unit manager's rules.
  struct sNaming {
    std::function<QByteArray(const char*)> mLocalName;
    std::function<QByteArray(const char*)> mUnitPath;
    cTerrixStatusManagerParent* mStatusParent = nullptr;
  };
  explicit cPortBBackend(const sNaming& naming);
  ~cPortBBackend() override;

  void LinkOptionCardDiscovery();
  void EntrypointMessage(cVIDurMessage& message) override;

  int optionCardID() const { return mCardID; }
  QString optionCardVersion() const { return mCardVersion; }
  bool bridgingActive() const { return mBridgingActive; }
  void setBridgingActive(bool active);
  cTerrixStatusBackend* terrixStatusBackend() const { return mTerrixStatusBackend.get(); }
  cMADIBackend* madiBackend() const { return mMADIBackend.get(); }
  bool hasTerrixStatus() const { return mTerrixStatusBackend != nullptr; }
  bool hasMADI() const { return mMADIBackend != nullptr; }
  bool optionCardPresent() const { return IsPresent(mCardID); }
  QString optionCardText() const { return CardText(mCardID); }
  bool madiCardPresent() const { return mCardID == MADI_CARD; }
  bool waves3CardPresent() const { return IsWaves(mCardID); }
  bool danteCardPresent() const { return IsDante(mCardID); }
  bool orvixCardPresent() const { return IsOrvix(mCardID); }

  static bool IsPresent(int id) { return id > 0 && id != NO_CARD; }
  static bool IsDante(int id) { return id == 21 || id == 22 || (id >= 36 && id <= 39); }
  static bool IsWaves(int id) { return id == 33 || id == 35; }
  static bool IsOrvix(int id) { return id == 40 || id == 41; }
  static QString CardText(int id);

  // Channels of the slot with the fitted card; numbers are compared as one byte.
  bool IsInputChannelAvailable(int channel) const;
  bool IsOutputChannelAvailable(int channel) const;
  bool IsDigitalOutput(int channel) const;

  Q_INVOKABLE void visibleChanged(bool Visible) { Q_UNUSED(Visible); }

 signals:
  void optionCardIDChanged();
  void optionCardVersionChanged();
  void bridgingActiveChanged();
  void terrixStatusBackendChanged();
  void madiBackendChanged();
  void channelStatusChanged();
  void InternalSlotOptionCardIDReceivedSignal(int id);
  void InternalSlotDanteBridgedNetworkSignal(bool bridged);
  void InternalSlotDanteVersionSignal(QString version);

 public slots:
  void InternalSlotOptionCardIDReceivedSlot(int id);
  void InternalSlotDanteBridgedNetworkSlot(bool bridged);
  void InternalSlotDanteVersionSlot(QString version);

 private:
  enum eAvailability { CHANNELS_NONE, CHANNELS_64, CHANNELS_32, CHANNELS_EXPANDERS, CHANNELS_ALL };
  eAvailability Availability() const;
  // Whether a port-B channel is there; with expanders, as connected says.
  bool IsChannelAvailable(int channel, bool (cTerrixStatusBackend::*connected)(UBYTE) const) const;
  // Queues (or with remove, takes back) the card's links.
  void QueueCardLinks(int id, bool remove);
  // Undoes what an earlier identity made.
  void ForgetCard();

  sNaming mNaming;
  int mCardID = 0;
  QString mCardVersion;
  bool mBridgingActive = false;
  tOwnedLater<cTerrixStatusBackend> mTerrixStatusBackend;
  tOwned<cMADIBackend> mMADIBackend;
};
