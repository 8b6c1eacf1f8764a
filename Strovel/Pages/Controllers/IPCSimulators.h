/*
 * Declares a tree of objects that QML shows and C++ owns: a popout manager holds the open
 * simulators, a simulator holds its strips and perhaps a utility strip, and those hold the
 * drivers. Names flow down the tree in sSimulatorNaming, copied into each level. Links are made
 * while a simulator is constructed, and ReleaseDrivers has to run before the objects are deleted.
 * Slots and strips count from 0 here, while the names built from them count from 1.
 */
#pragma once
// Controller simulators: PC network objects in the roles of a remote controller's (soft
// switches and LEDs, continuous controllers, the latching switch, LCD screens), linked to
// the unit's manager of one slot and its screen managers, so that the unit takes them for
// the controller. One popout manager per unit makes and removes them.
#include <QtQml/qqmlregistration.h>
#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <functional>

#include "ControllerTypes.h"
#include "FrontPanelBackend.h"
#include "QObjectCppOwned.h"
#include "QQmlObjectListModel.h"
#include "QtContinuousControllerDriver.h"
#include "QtLCDScreenDriver.h"
#include "QtSwitchDrivers.h"

// Declared ahead because simulators point back to the manager that made them.
class cIPCPopoutManager;

// Where a simulator's objects go: the unit's path prefix and the simulator's network name.
struct sSimulatorNaming {
  QByteArray mPrefix;   // unit object paths are the prefix and the object name
  QByteArray mSimName;  // the drivers' names are this and the object name
  // Expects a format with one integer in it, such as the soft switch's, and a number counted from
  // 1.
  QByteArray Driver(const char* format, int number) const;
  QByteArray Unit(const QString& object) const { return mPrefix + object.toLatin1(); }
};

// One column of a simulated controller. A KP6 strip has all the parts, a KP8 strip lacks the shift
// controller and the latch, and a KP1 strip has only the screen, both controllers and the latch.
// KP4 and GPIO strips have just the upper switch and LED.
class cIPCSimulatorStripBackend : public cQObjectCppOwned {
  Q_OBJECT
  QML_NAMED_ELEMENT(IPCSimulatorStripBackend)
  QML_UNCREATABLE("Made by a controller simulator")
  Q_PROPERTY(cQtBooleanSwitchDriver* upperSwitchDriver READ upperSwitchDriver CONSTANT)
  Q_PROPERTY(cQtBooleanSwitchDriver* lowerSwitchDriver READ lowerSwitchDriver CONSTANT)
  Q_PROPERTY(cQtIntegerSwitchDriver* upperLEDDriver READ upperLEDDriver CONSTANT)
  Q_PROPERTY(cQtIntegerSwitchDriver* lowerLEDDriver READ lowerLEDDriver CONSTANT)
  Q_PROPERTY(cQtSignalSlotLCDScreenDriver* screenDriver READ screenDriver CONSTANT)
  Q_PROPERTY(cQtSignalSlotContinuousControllerDriver* mainContinuousControllerDriver READ
                 mainContinuousControllerDriver CONSTANT)
  Q_PROPERTY(cQtSignalSlotContinuousControllerDriver* shiftContinuousControllerDriver READ
                 shiftContinuousControllerDriver CONSTANT)
  Q_PROPERTY(cQtBooleanSwitchDriver* shiftControlDriver READ shiftControlDriver CONSTANT)

public:
  // The limits a continuous controller driver is constructed with; CreateAssignments then links
  // its range to the unit's.
  enum { RANGE_MIN = 17664, RANGE_MAX = 35328 };
  cIPCSimulatorStripBackend(QObject* parent, const sSimulatorNaming& naming, int type, int slot, int strip);
  ~cIPCSimulatorStripBackend() override;

  void CreateDrivers();
  // Zero makes the links, any other value removes them; call it with the drivers still in place.
  void CreateAssignments(UBYTE remove);
  void ReleaseDrivers();

  cQtBooleanSwitchDriver* upperSwitchDriver() const { return mUpperSwitch; }
  cQtBooleanSwitchDriver* lowerSwitchDriver() const { return mLowerSwitch; }
  cQtIntegerSwitchDriver* upperLEDDriver() const { return mUpperLED; }
  cQtIntegerSwitchDriver* lowerLEDDriver() const { return mLowerLED; }
  cQtSignalSlotLCDScreenDriver* screenDriver() const { return mScreen; }
  cQtSignalSlotContinuousControllerDriver* mainContinuousControllerDriver() const { return mMain; }
  cQtSignalSlotContinuousControllerDriver* shiftContinuousControllerDriver() const { return mShift; }
  // The latching switch, under the name QML knows it by.
  cQtBooleanSwitchDriver* shiftControlDriver() const { return mLatch; }

private:
  void LinkLCDScreen(UBYTE remove);

  const sSimulatorNaming mNaming;
  // An eControllerType value; it decides both the drivers made and the manager linked to.
  const int mType;
  const int mSlot;
  const int mStrip;
  // The driver pointers are null where the type lacks the part, and again after ReleaseDrivers.
  cQtBooleanSwitchDriver* mUpperSwitch = nullptr;
  cQtBooleanSwitchDriver* mLowerSwitch = nullptr;
  cQtIntegerSwitchDriver* mUpperLED = nullptr;
  cQtIntegerSwitchDriver* mLowerLED = nullptr;
  cQtSignalSlotLCDScreenDriver* mScreen = nullptr;  // owned, no QObject parent
  cQtSignalSlotContinuousControllerDriver* mMain = nullptr;
  cQtSignalSlotContinuousControllerDriver* mShift = nullptr;
  cQtBooleanSwitchDriver* mLatch = nullptr;
};

// The keys beside the strips of a KP6 or KP8: one per layer and a view key, each with an LED. It
// creates and links its drivers in the constructor, so it has no CreateDrivers step.
class cIPCtlrSimUtilityStripBackend : public cQObjectCppOwned {
  Q_OBJECT
  QML_NAMED_ELEMENT(IPCtlrSimUtilityStripBackend)
  QML_UNCREATABLE("Made by a controller simulator")
  Q_PROPERTY(cQtBooleanSwitchDriver* viewSwitchDriver READ viewSwitchDriver CONSTANT)
  Q_PROPERTY(cQtIntegerSwitchDriver* viewLEDDriver READ viewLEDDriver CONSTANT)
  Q_PROPERTY(QObject* layerSwitchDrivers READ layerSwitchDrivers CONSTANT)
  Q_PROPERTY(QObject* layerLEDDrivers READ layerLEDDrivers CONSTANT)

public:
  // Sets the number of layer keys and also the view key's place, directly after them; a change
  // moves the view parameter but not the view driver's number, which is base + 7.
  enum { LAYERS = 6 };
  cIPCtlrSimUtilityStripBackend(QObject* parent, const sSimulatorNaming& naming, int type, int slot);

  void CreateAssignments(UBYTE remove);
  void ReleaseDrivers();

  cQtBooleanSwitchDriver* viewSwitchDriver() const { return mViewSwitch; }
  cQtIntegerSwitchDriver* viewLEDDriver() const { return mViewLED; }
  QObject* layerSwitchDrivers() const { return mLayerSwitches; }
  QObject* layerLEDDrivers() const { return mLayerLEDs; }
  QQmlObjectListModel<cQtBooleanSwitchDriver>* LayerSwitches() const { return mLayerSwitches; }
  QQmlObjectListModel<cQtIntegerSwitchDriver>* LayerLEDs() const { return mLayerLEDs; }

private:
  const sSimulatorNaming mNaming;
  const int mType;
  const int mSlot;
  // Doubles as the mark that the strip has drivers: CreateAssignments does nothing while it is
  // null.
  cQtBooleanSwitchDriver* mViewSwitch = nullptr;
  cQtIntegerSwitchDriver* mViewLED = nullptr;
  // Both models exist for any type but stay empty for one without a utility strip.
  QQmlObjectListModel<cQtBooleanSwitchDriver>* mLayerSwitches;
  QQmlObjectListModel<cQtIntegerSwitchDriver>* mLayerLEDs;
};

// One simulated controller, complete and linked when its constructor returns. It is a QObject
// child of the manager, which also calls ReleaseDrivers before scheduling its deletion.
class cIPCSimulatorBackend : public cQObjectCppOwned {
  Q_OBJECT
  QML_NAMED_ELEMENT(IPCSimulatorBackend)
  QML_UNCREATABLE("Made by the popout manager")
  Q_PROPERTY(QObject* strips READ strips CONSTANT)
  Q_PROPERTY(QObject* utilityStrip READ utilityStrip NOTIFY utilityStripChanged)
  Q_PROPERTY(int ipcType READ ipcType NOTIFY ipcTypeChanged)
  Q_PROPERTY(QObject* unitManager READ unitManager CONSTANT)
  Q_PROPERTY(QString title READ title CONSTANT)

public:
  cIPCSimulatorBackend(cIPCPopoutManager* manager, const QByteArray& prefix, const QByteArray& simName, int type,
                       int slot);

  QObject* strips() const { return mStrips; }
  QQmlObjectListModel<cIPCSimulatorStripBackend>* StripList() const { return mStrips; }
  QObject* utilityStrip() const { return mUtility; }
  cIPCtlrSimUtilityStripBackend* UtilityStrip() const { return mUtility; }
  int ipcType() const { return mType; }
  QObject* unitManager() const;
  QString title() const { return mTitle; }
  // The name that the simulator's driver names start with.
  const QByteArray& NetworkName() const { return mNaming.mSimName; }
  int Slot() const { return mSlot; }

  // Deletes every driver's network object (under the registry lock); the QObjects go later.
  void ReleaseDrivers();

public slots:
  void closingWindow();

signals:
  void utilityStripChanged();
  void ipcTypeChanged();
  // Emitted by the popout manager during a removal that did not start from the simulator's own
  // window.
  void removingSim();

private:
  cIPCPopoutManager* const mManager;
  // The prefix is cut to its first 63 bytes on the way in.
  const sSimulatorNaming mNaming;
  const int mType;
  const int mSlot;
  QQmlObjectListModel<cIPCSimulatorStripBackend>* mStrips;
  // Null unless the type is KP6 or KP8.
  cIPCtlrSimUtilityStripBackend* mUtility = nullptr;
  QString mTitle;
};

// Makes, finds and removes the simulators and front panels of one unit. mOpen is the record of
// what is open; an object leaves it only through RemoveSimulator.
class cIPCPopoutManager : public cQObjectCppOwned {
  Q_OBJECT
  QML_NAMED_ELEMENT(IPCPopoutManager)
  QML_UNCREATABLE("Created and owned by strovel")

public:
  struct sUnit {
    QObject* mUnitManager = nullptr;  // not owned
    QByteArray mPrefix;               // unit object paths: the prefix and the object name
    // Its mLocalName also makes the controller simulators' network names unique, not just the
    // front panel's.
    cFrontPanelBackend::sUnit mFrontPanel;
  };
  explicit cIPCPopoutManager(const sUnit& unit);
  ~cIPCPopoutManager() override;

  Q_INVOKABLE QObject* addIPSimulator(int Slot, nStrovelControllers::eControllerType Type);
  Q_INVOKABLE void removeIpSimulator(QObject* Simulator);

  // emitRemoving is false when the object's own window started the removal and true when the
  // request came from elsewhere.
  void RemoveSimulator(QObject* simulator, bool emitRemoving);
  void RemoveAllSimulators();
  QObject* UnitManager() const { return mUnit.mUnitManager; }
  int OpenCount() const { return int(mOpen.size()); }

private:
  // Type and slot together identify an open object, so one slot can hold several types at once.
  struct sKey {
    int mSlot;
    int mType;
    bool operator==(const sKey& other) const { return mSlot == other.mSlot && mType == other.mType; }
  };
  // Found by QHash through argument-dependent lookup. Different keys may share a hash, as slot 2
  // with type 0 and slot 0 with type 1 both give 2; operator== tells them apart.
  friend size_t qHash(const sKey& key, size_t seed) { return qHash(uint(key.mSlot ^ (key.mType * 2)), seed); }

  const sUnit mUnit;
  // Holds plain pointers, so an entry must be erased before the event loop deletes its object.
  QHash<sKey, QObject*> mOpen;
  unsigned mCounter = 0;
};
