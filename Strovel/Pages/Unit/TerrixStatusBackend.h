/*
 * Turns expander device records into read-only QML objects and funnels status callbacks into one
 * change signal. Contents converts a record into a plain struct, and a cTerrixDeviceStatusBackend
 * built from that struct never changes afterwards. In cTerrixStatusBackend the Inform callbacks
 * emit InternalStatusChangedSignal, while the device list and the two connection flags announce
 * themselves to QML through statusChanged. A status change therefore reaches QML as a new list of
 * objects, not as a change inside an existing one.
 */
#pragma once
// The PC's mirror of one expander port's status object, turned into one constant QML
// object per connected device, and locked questions about the port's channels.
#include <QtQml/qqmlregistration.h>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include "ChannelMapperRows.h"
#include "ObjectNames.h"
#include "Orvix/TerrixStatusManager.h"
#include "QObjectCppOwned.h"


// Each property is CONSTANT, so QML reads it without watching for changes; a value that varied
// during the object's life would leave bindings stale.
class cTerrixDeviceStatusBackend : public cQObjectCppOwned {
  Q_OBJECT
  QML_NAMED_ELEMENT(TerrixDeviceStatusBackend)
  QML_UNCREATABLE("Made by the program")
  Q_PROPERTY(QString productType READ productType CONSTANT)
  Q_PROPERTY(QString deviceType READ deviceType CONSTANT)
  Q_PROPERTY(QStringList ioCardDescriptions READ ioCardDescriptions CONSTANT)
  Q_PROPERTY(QString updateState READ updateState CONSTANT)
  Q_PROPERTY(QString thruMode READ thruMode CONSTANT)
  Q_PROPERTY(bool showAudioSyncLocked READ showAudioSyncLocked CONSTANT)
  Q_PROPERTY(bool audioSyncLocked READ audioSyncLocked CONSTANT)
  Q_PROPERTY(bool showPSUStatus READ showPSUStatus CONSTANT)
  Q_PROPERTY(bool psu1Good READ psu1Good CONSTANT)
  Q_PROPERTY(bool psu2Present READ psu2Present CONSTANT)
  Q_PROPERTY(bool psu2Good READ psu2Good CONSTANT)
  Q_PROPERTY(QStringList additionalStatusStrings READ additionalStatusStrings CONSTANT)
 public:
  // The flags start false and the strings empty, so a field that is left alone still reads as a
  // defined value.
  struct sContents {
    QString mProductType;
    QString mDeviceType;
    QStringList mIOCardDescriptions;
    QString mUpdateState;
    bool mShowAudioSyncLocked = false;
    bool mAudioSyncLocked = false;
    bool mShowPSUStatus = false;
    bool mPSU1Good = false;
    bool mPSU2Present = false;
    bool mPSU2Good = false;
    QString mThruMode;
    QStringList mAdditionalStatusStrings;
  };
  // The display of a record; position is the one its name shows.
  static sContents Contents(cTerrixStatusManager::eTerrixDevice position,
                            const cTerrixStatusManager::sTerrixDeviceStatus& record);

  // The contents are copied, so the caller's struct may go afterwards. The base gets a null
  // parent, so no QObject parent deletes this object and its creator has to see to that.
  explicit cTerrixDeviceStatusBackend(const sContents& contents) : cQObjectCppOwned(nullptr), mContents(contents) {}

  QString productType() const { return mContents.mProductType; }
  QString deviceType() const { return mContents.mDeviceType; }
  QStringList ioCardDescriptions() const { return mContents.mIOCardDescriptions; }
  QString updateState() const { return mContents.mUpdateState; }
  bool showAudioSyncLocked() const { return mContents.mShowAudioSyncLocked; }
  bool audioSyncLocked() const { return mContents.mAudioSyncLocked; }
  bool showPSUStatus() const { return mContents.mShowPSUStatus; }
  bool psu1Good() const { return mContents.mPSU1Good; }
  bool psu2Present() const { return mContents.mPSU2Present; }
  bool psu2Good() const { return mContents.mPSU2Good; }
  QString thruMode() const { return mContents.mThruMode; }
  QStringList additionalStatusStrings() const { return mContents.mAdditionalStatusStrings; }

 private:
  const sContents mContents;
};

// The QObject base has to stay first in the list, because moc requires this with multiple
// inheritance.
class cTerrixStatusBackend : public cQObjectCppOwned, public cTerrixStatusManager {
  Q_OBJECT
  QML_NAMED_ELEMENT(TerrixStatusBackend)
  QML_UNCREATABLE("Made by the program")
  Q_PROPERTY(QList<QObject*> deviceBackends READ deviceBackends NOTIFY statusChanged)
  Q_PROPERTY(bool hasConnections READ hasConnections NOTIFY statusChanged)
  Q_PROPERTY(bool connectionsStatusGood READ connectionsStatusGood NOTIFY statusChanged)
 public:
  static constexpr const char* UNIT_LOCAL_NAME = "SV TERRIX BACKEND UNIT";
  static constexpr const char* UNIT_OBJECT = nObjectNames::EXPANSION_PORT;
  static constexpr const char* PORT_B_LOCAL_NAME = "SV TERRIX BACKEND PORTB";
  static constexpr const char* PORT_B_OBJECT = "Port B Plus Terrix Option Card";

  // parent is told of device status changes; remotePath null leaves the mirror unlinked.
  cTerrixStatusBackend(cTerrixStatusManagerParent* parent, eTerrixLocation location, const char* localName,
                       const char* remotePath);
  ~cTerrixStatusBackend() override;

  QList<QObject*> deviceBackends() const { return mDeviceBackends; }
  bool hasConnections() const { return mHasConnections; }
  bool connectionsStatusGood() const;

  bool IsInputConnectedLocked(UBYTE port) const;
  bool IsOutputConnectedLocked(UBYTE port) const;
  bool IsDigitalOutputLocked(UBYTE port) const;
  // 2 on an analogue input card, 1 on a digital one, 0 without a device or either card.
  int GetInputKindLocked(const sAudioSource& source) const;

 signals:
  // The one notifier of all three properties: QML reads the list and both flags again when it is
  // emitted, so they must agree with each other before that.
  void statusChanged();
  // Carries no device number, so a receiver can't tell which device or field changed. With Qt's
  // default connection type a slot runs in its receiver's thread, whichever thread the callback
  // arrived in.
  void InternalStatusChangedSignal();

 public slots:
  void InternalStatusChangedSlot();

 protected:
  // The overrides drop the device number and just emit, so different kinds of change share one
  // path. A further Inform callback needs an override here too if QML is to hear of it.
  void InformPresentChanged(UBYTE) override { emit InternalStatusChangedSignal(); }
  void InformBoardIdChanged(UBYTE) override { emit InternalStatusChangedSignal(); }
  void InformUpdateStateChanged(UBYTE) override { emit InternalStatusChangedSignal(); }
  void InformLockedChanged(UBYTE) override { emit InternalStatusChangedSignal(); }
  void InformPSU1GoodChanged(UBYTE) override { emit InternalStatusChangedSignal(); }
  void InformPSU2GoodChanged(UBYTE) override { emit InternalStatusChangedSignal(); }
  void InformLinkAChanged(UBYTE) override { emit InternalStatusChangedSignal(); }
  void InformLinkBChanged(UBYTE) override { emit InternalStatusChangedSignal(); }
  void InformIOCardsChanged(UBYTE) override { emit InternalStatusChangedSignal(); }
  void InformThruModeChanged(UBYTE) override { emit InternalStatusChangedSignal(); }
  void InformPqActiveChanged(UBYTE) override { emit InternalStatusChangedSignal(); }
  void InformAdditionalStatusChanged(UBYTE) override { emit InternalStatusChangedSignal(); }
  void InformStatusChanged(UBYTE) override { emit InternalStatusChangedSignal(); }

 private:
  // Holds bare pointers: clearing or replacing the list deletes none of the objects, and each
  // entry must stay alive while QML can still reach it through deviceBackends.
  QList<QObject*> mDeviceBackends;
  bool mHasConnections = false;
};
