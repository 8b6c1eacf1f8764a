#pragma once
// The front panel of a 32- or 16-channel unit on the PC: Up, Down and Select, the soft keys
// and their LEDs as switch drivers linked to the unit's panel objects, and the 160 x 128
// screen, received as pixel blocks of "Unit Front Panel" M_SCREEN_UPPER_HALF (a block of the
// frame in progress) and M_SCREEN (the frame's last block). Blocks are drawn into the working image on
// the message thread; the frame end copies it to the shown image under a mutex and
// notifies.
#include <QtQml/qqmlregistration.h>
#include <QByteArray>
#include <QImage>
#include <QMutex>
#include <QObject>
#include <QString>
#include <functional>

#include "ControllerTypes.h"
#include "FrontPanelRows.h"
#include "NetObject.h"
#include "QObjectCppOwned.h"
#include "QQmlObjectListModel.h"
#include "QtSwitchDrivers.h"

class cFrontPanelBackend : public cQObjectCppOwned, public cNetObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(FrontPanelBackend)
  QML_UNCREATABLE("Made by the program")
  Q_PROPERTY(cQtBooleanSwitchDriver* upSwitchDriver READ upSwitchDriver CONSTANT)
  Q_PROPERTY(cQtBooleanSwitchDriver* downSwitchDriver READ downSwitchDriver CONSTANT)
  Q_PROPERTY(cQtBooleanSwitchDriver* selectSwitchDriver READ selectSwitchDriver CONSTANT)
  Q_PROPERTY(QObject* switches READ switches CONSTANT)
  Q_PROPERTY(QObject* leds READ leds CONSTANT)
  Q_PROPERTY(int ipcType READ ipcType CONSTANT)
  Q_PROPERTY(QObject* unitManager READ unitManager CONSTANT)
  Q_PROPERTY(QString title READ title CONSTANT)
  Q_PROPERTY(int connectedUnitType READ connectedUnitType CONSTANT)

public:
  enum { SCREEN_WIDTH = 160, SCREEN_HEIGHT = 128, NUMBER_OF_PARAMETERS = 61 };
  enum eParameter : VX_NET_DATA_SCALE {
    SCREEN_BLOCK = sFrontPanelRows::M_SCREEN_UPPER_HALF,
    SCREEN_FRAME_END = sFrontPanelRows::M_SCREEN
  };

  struct sUnit {
    QObject* mUnitManager = nullptr;  // not owned (the popout manager releases the backend)
    int mUnitType = 0;
    int mSwitches = 0;  // soft keys and LEDs: 8, 4 or 0
    // The PC's unique name of a local object, and the path of a unit object (the text
    // itself without them).
    std::function<QByteArray(const QByteArray&)> mLocalName;
    std::function<QByteArray(const QByteArray&)> mPath;
  };

  // Made, registered and linked under the registry lock.
  static cFrontPanelBackend* Make(const sUnit& unit);
  ~cFrontPanelBackend() override;

  cQtBooleanSwitchDriver* upSwitchDriver() const { return mUp; }
  cQtBooleanSwitchDriver* downSwitchDriver() const { return mDown; }
  cQtBooleanSwitchDriver* selectSwitchDriver() const { return mSelect; }
  QObject* switches() const { return mSwitches; }
  QObject* leds() const { return mLEDs; }
  QQmlObjectListModel<cQtBooleanSwitchDriver>* SwitchList() const { return mSwitches; }
  QQmlObjectListModel<cQtIntegerSwitchDriver>* LEDList() const { return mLEDs; }
  int ipcType() const { return nStrovelControllers::FRONT_PANEL_TYPE; }
  QObject* unitManager() const { return mUnit.mUnitManager; }
  QString title() const { return QStringLiteral("Front Panel"); }
  int connectedUnitType() const { return mUnit.mUnitType; }

  // The shown image, copied under the mutex.
  QImage GetScreen() const;
  // Unregisters, deletes the drivers' network objects and schedules the backend's deletion.
  void ReleaseDrivers();
  // What closingWindow runs (the popout manager's removal of this backend).
  void SetCloser(std::function<void()> closer) { mCloser = std::move(closer); }

  void EntrypointMessage(cVIDurMessage& message) override;

public slots:
  void closingWindow();

signals:
  void screenChanged();
  void removingSim();

private:
  explicit cFrontPanelBackend(const sUnit& unit, const QByteArray& name);
  QByteArray LocalName(const QString& text) const;
  QByteArray Path(const QString& text) const;
  void LinkToUnit();
  // Draws a block into the working image; false (traced) when the payload is short.
  bool DrawBlock(VX_NET_DATA_SCALE method, const UBYTE* bytes, VX_NET_DATA_SCALE length);

  const sUnit mUnit;
  cQtBooleanSwitchDriver* mUp = nullptr;
  cQtBooleanSwitchDriver* mDown = nullptr;
  cQtBooleanSwitchDriver* mSelect = nullptr;
  QQmlObjectListModel<cQtBooleanSwitchDriver>* mSwitches = nullptr;
  QQmlObjectListModel<cQtIntegerSwitchDriver>* mLEDs = nullptr;
  QImage mWorking;  // message thread only
  mutable QMutex mShownLock;
  QImage mShown;
  std::function<void()> mCloser;
};
