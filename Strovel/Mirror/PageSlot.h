#pragma once
// Where QML finds a page model: a slot that always exists, `present` while it holds the
// model. A row of the mirror makes the model under the registry lock; the mirror hands it
// to the slot once the lock is released, on the GUI thread, and takes it back before the
// lock is taken to release the row. QML builds a page only while its slot is present, so
// no QML object is made or destroyed while the registry lock is held (checked in debug
// builds).
#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>
#include <functional>

class cAudioPlaybackBackend;
class cClockPage;
class cControllersPage;
class cDeviceControlManagerBackend;
class cDirectOutFormBackend;
class cIOGridBackend;
class cInputsPage;
class cPortBBackend;
class cSceneManagerBackend;
class cTerrixStatusBackend;
class cToolsPage;
class cUIUserProfileManager;
class cZonesPage;

class cPageSlot : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(PageSlot)
  QML_UNCREATABLE("Made by the program")
  Q_PROPERTY(QString name READ name CONSTANT)
  Q_PROPERTY(bool present READ present NOTIFY presentChanged)

 public:
  cPageSlot(QObject* parent, const QString& name);
  ~cPageSlot() override;

  QString name() const { return mName; }
  bool present() const { return mModel != nullptr; }
  QObject* ModelObject() const { return mModel; }

  // GUI thread, registry lock not held. Publishing the model a slot holds does nothing.
  void Publish(QObject* model);
  // Popups of the page close (closing), then the page goes (present false).
  void Withdraw();

  // Debug builds: what a publish or withdraw under the registry lock reports; by default
  // the program stops (qFatal). Tests record it instead; an empty function restores it.
  using tLockViolation = std::function<void(const QString& slot)>;
  static void SetLockViolationHandler(tLockViolation handler);

 signals:
  void presentChanged();
  void modelChanged();
  // The page's popups close now: its model goes next.
  void closing();

 private:
  void CheckNotUnderLock() const;

  const QString mName;
  QObject* mModel = nullptr;
};

// A slot of one model type (its members need the model's complete type).
template <class T>
class tPageSlot : public cPageSlot {
 public:
  using cPageSlot::cPageSlot;
  T* Model() const { return static_cast<T*>(ModelObject()); }
  void Publish(T* model) { cPageSlot::Publish(static_cast<QObject*>(model)); }
};

// The typed slots QML sees: `model` has the page model's type.
class cInputsPageSlot : public tPageSlot<cInputsPage> {
  Q_OBJECT
  QML_ANONYMOUS
  Q_MOC_INCLUDE("InputsPage.h")
  Q_PROPERTY(cInputsPage* model READ Model NOTIFY modelChanged)
 public:
  using tPageSlot::tPageSlot;
};
class cZonesPageSlot : public tPageSlot<cZonesPage> {
  Q_OBJECT
  QML_ANONYMOUS
  Q_MOC_INCLUDE("ZonesPage.h")
  Q_PROPERTY(cZonesPage* model READ Model NOTIFY modelChanged)
 public:
  using tPageSlot::tPageSlot;
};
class cIOGridPageSlot : public tPageSlot<cIOGridBackend> {
  Q_OBJECT
  QML_ANONYMOUS
  Q_MOC_INCLUDE("IOGridBackend.h")
  Q_PROPERTY(cIOGridBackend* model READ Model NOTIFY modelChanged)
 public:
  using tPageSlot::tPageSlot;
};
class cPlaybackPageSlot : public tPageSlot<cAudioPlaybackBackend> {
  Q_OBJECT
  QML_ANONYMOUS
  Q_MOC_INCLUDE("AudioPlaybackBackend.h")
  Q_PROPERTY(cAudioPlaybackBackend* model READ Model NOTIFY modelChanged)
 public:
  using tPageSlot::tPageSlot;
};
class cControllersPageSlot : public tPageSlot<cControllersPage> {
  Q_OBJECT
  QML_ANONYMOUS
  Q_MOC_INCLUDE("ControllersPage.h")
  Q_PROPERTY(cControllersPage* model READ Model NOTIFY modelChanged)
 public:
  using tPageSlot::tPageSlot;
};
class cClockPageSlot : public tPageSlot<cClockPage> {
  Q_OBJECT
  QML_ANONYMOUS
  Q_MOC_INCLUDE("ClockPage.h")
  Q_PROPERTY(cClockPage* model READ Model NOTIFY modelChanged)
 public:
  using tPageSlot::tPageSlot;
};
class cToolsPageSlot : public tPageSlot<cToolsPage> {
  Q_OBJECT
  QML_ANONYMOUS
  Q_MOC_INCLUDE("ToolsPage.h")
  Q_PROPERTY(cToolsPage* model READ Model NOTIFY modelChanged)
 public:
  using tPageSlot::tPageSlot;
};
class cDevicesPageSlot : public tPageSlot<cDeviceControlManagerBackend> {
  Q_OBJECT
  QML_ANONYMOUS
  Q_MOC_INCLUDE("DeviceControlBackends.h")
  Q_PROPERTY(cDeviceControlManagerBackend* model READ Model NOTIFY modelChanged)
 public:
  using tPageSlot::tPageSlot;
};
class cScenesPageSlot : public tPageSlot<cSceneManagerBackend> {
  Q_OBJECT
  QML_ANONYMOUS
  Q_MOC_INCLUDE("SceneManagerBackend.h")
  Q_PROPERTY(cSceneManagerBackend* model READ Model NOTIFY modelChanged)
 public:
  using tPageSlot::tPageSlot;
};
class cPortBPageSlot : public tPageSlot<cPortBBackend> {
  Q_OBJECT
  QML_ANONYMOUS
  Q_MOC_INCLUDE("PortBBackend.h")
  Q_PROPERTY(cPortBBackend* model READ Model NOTIFY modelChanged)
 public:
  using tPageSlot::tPageSlot;
};
class cTerrixPageSlot : public tPageSlot<cTerrixStatusBackend> {
  Q_OBJECT
  QML_ANONYMOUS
  Q_MOC_INCLUDE("TerrixStatusBackend.h")
  Q_PROPERTY(cTerrixStatusBackend* model READ Model NOTIFY modelChanged)
 public:
  using tPageSlot::tPageSlot;
};
class cDirectOutsPageSlot : public tPageSlot<cDirectOutFormBackend> {
  Q_OBJECT
  QML_ANONYMOUS
  Q_MOC_INCLUDE("DirectOutFormBackend.h")
  Q_PROPERTY(cDirectOutFormBackend* model READ Model NOTIFY modelChanged)
 public:
  using tPageSlot::tPageSlot;
};
class cUsersPageSlot : public tPageSlot<cUIUserProfileManager> {
  Q_OBJECT
  QML_ANONYMOUS
  Q_MOC_INCLUDE("UIUserProfileManager.h")
  Q_PROPERTY(cUIUserProfileManager* model READ Model NOTIFY modelChanged)
 public:
  using tPageSlot::tPageSlot;
};
