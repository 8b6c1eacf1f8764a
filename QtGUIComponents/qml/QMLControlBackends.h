#pragma once
// Backends that put a VIDur driver behind a QML control, with the external-control
// behaviour of the widget set: a list of choices (list-box driver, descriptions as a
// list model) and a continuous parameter. Made by code and handed to QML as objects;
// nothing in the application makes one yet.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include "ExternalControllerManagerBase.h"
#include "VIDurTypes.h"

class QQmlVariantListModel;
class cQtSignalSlotContinuousControllerDriver;
class cQtSignalSlotListBoxDriver;

// What a control is given about its external control: the manager (may be null) and a
// flag word whose bit 0 marks the control as connectable.
class cControlData {
 public:
  static const ULONG CONNECTABLE = 0x1;

  explicit cControlData(cExternalControllerManagerBase* manager = nullptr, ULONG flags = 0)
      : mManager(manager), mFlags(flags) {}
  virtual ~cControlData() = default;
  cControlData(const cControlData&) = default;
  cControlData& operator=(const cControlData&) = default;

  cExternalControllerManagerBase* Manager() const { return mManager; }
  ULONG Flags() const { return mFlags; }
  bool Connectable() const { return (mFlags & CONNECTABLE) != 0; }

 private:
  cExternalControllerManagerBase* mManager;
  ULONG mFlags;
};

class cQMLUserControl : public QObject, public cControlData {
  Q_OBJECT
  Q_PROPERTY(bool displayAsConnected READ displayAsConnected NOTIFY displayAsConnectedChanged)

 public:
  cQMLUserControl(const cControlData& data, QObject* parent);
  ~cQMLUserControl() override;

  bool displayAsConnected() const { return mDisplayedAsConnected; }
  bool Connected() const { return mConnected; }
  // Only tests set these two: no operation of the backends does.
  void SetConnectionInhibited(bool inhibited) { mConnectionInhibited = inhibited; }
  void SetLatchConnection(bool latch) { mLatchConnection = latch; }

 signals:
  void ToggleConnection();
  void ConnectionRequested();
  void DisconnectionRequested();
  void ConnectionChanged(bool ConnectedToExternalControl);
  void PositionChanged(float Position);
  void RequestShow();
  void RequestHide();
  void AboutToBeDeleted();
  void displayAsConnectedChanged(bool arg);

 public slots:
  void ConnectedToExternalControl();
  void DisconnectedFromExternalControl();
  void DisplayAsConnectedToExternalControl();
  void DisplayAsDisconnectedFromExternalControl();
  void PublicToggleConnection();
  void PublicRequestConnection();
  void PublicRequestDisconnection();
  void RequestToggleExternalControl(const char* ObjectName, UWORD ValueParameter, UWORD RangeParameter,
                                    cExternalControllerManagerBase::eControlType ControlType);

 protected:
  // Disconnects through the manager when this control is its connected one.
  void RequestDisconnect();
  void SetDisplayed(bool displayed);

 private:
  bool mConnected = false;
  bool mDisplayedAsConnected = false;
  bool mConnectionInhibited = false;
  bool mLatchConnection = false;
};

class cQMLListBoxBackend : public cQMLUserControl {
  Q_OBJECT
  Q_PROPERTY(int currentIndex READ currentIndex WRITE setCurrentIndex NOTIFY currentIndexChanged)
  Q_PROPERTY(QQmlVariantListModel* descriptions READ descriptions CONSTANT)
  Q_PROPERTY(QString currentDescription READ currentDescription NOTIFY currentDescriptionChanged)
  Q_PROPERTY(int value READ value WRITE setValue NOTIFY valueChanged)

 public:
  // Choice i sends byte i of values. The driver's Qt parent is parent (not the backend);
  // the backend deletes it while it still exists.
  cQMLListBoxBackend(const char* netObjectName, const QStringList& descriptions, const QByteArray& values,
                     const cControlData& data, QObject* parent);
  ~cQMLListBoxBackend() override;

  int currentIndex() const;
  QQmlVariantListModel* descriptions() const { return mDescriptions; }
  QString currentDescription() const;
  int value() const;
  cQtSignalSlotListBoxDriver* Driver() const { return mDriver.data(); }
  // Empties the choices: the driver's values and the descriptions.
  void ClearChoices();

 signals:
  void currentIndexChanged(int arg);
  void currentDescriptionChanged(QString arg);
  void valueChanged(UBYTE arg);

 public slots:
  void requestToggleExternalControl();
  void requestDisconnectExternalControl();
  void setCurrentIndex(int arg);
  void setValue(UBYTE arg);

 private slots:
  void driverValueChanged();

 private:
  QPointer<cQtSignalSlotListBoxDriver> mDriver;
  QQmlVariantListModel* mDescriptions;
};

class cQMLContinuousControllerBackend : public cQMLUserControl {
  Q_OBJECT
  Q_PROPERTY(double value READ value WRITE setValue NOTIFY ValueChanged)
  Q_PROPERTY(int network_value READ networkValue WRITE SetNetworkValue NOTIFY ValuePropertyChanged)
  Q_PROPERTY(double zeroValue READ zeroValue NOTIFY zeroValueChanged)
  Q_PROPERTY(UWORD range READ range NOTIFY rangeChanged)

 public:
  cQMLContinuousControllerBackend(const char* netObjectName, const cControlData& data, UWORD minimum, UWORD maximum,
                                  bool levelType);
  ~cQMLContinuousControllerBackend() override;

  double value() const;
  int networkValue() const;
  double zeroValue() const;
  UWORD range() const;
  cQtSignalSlotContinuousControllerDriver* Driver() const { return mDriver; }

  void Link(const char* path, VX_NET_DATA_SCALE parameter, bool remove, bool bidirect);
  void ReverseLink(const char* path, VX_NET_DATA_SCALE parameter, bool remove, bool bidirect);
  void LinkRange(const char* path, VX_NET_DATA_SCALE parameter, bool remove);

 signals:
  void ValueChanged(float Value);
  void zeroValueChanged(double arg);
  void ValuePropertyChanged();
  void rangeChanged();

 public slots:
  void requestToggleExternalControl();
  void setValue(double arg);
  void SetValue(double arg);
  void SetNetworkValue(int arg);
  void setRange(UWORD Min, UWORD Max, bool LevelType);
  void requstDisplayAsConnectedToExternalControl();
  void requstDisplayAsDisconnectedFromExternalControl();

 private:
  cQtSignalSlotContinuousControllerDriver* mDriver;
};
