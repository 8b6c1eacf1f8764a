/*
 * Builds simulated controllers out of network drivers and links them to the unit's manager
 * objects. The popout manager makes one simulator per slot and type; the simulator makes its
 * strips, has them create their drivers, and then has them link. Links pair a driver's name,
 * numbered from 1, with a parameter index of the manager, counted from 0. Removal runs the other
 * way: ReleaseDrivers deletes the network objects at once under the registry lock, and the
 * QObjects follow through deleteLater. A driver pointer is null where the type lacks that part,
 * and the link helpers skip it.
 */
#include "IPCSimulators.h"

#include "ControllerLayout.h"
#include "ObjectNames.h"
#include "SystemBuilder.h"
#include "Trace.h"

using namespace nStrovelControllers;

namespace {

const char* const SOFT_SWITCH = nObjectNames::IP_CONTROLLER_SOFT_SWITCH;
const char* const SOFT_LED = nObjectNames::IP_CONTROLLER_SOFT_LED;
const char* const LCD_SCREEN = nObjectNames::IP_CONTROLLER_LCD_SCREEN;
const char* const CONTINUOUS = nObjectNames::IP_CONTROLLER_CONTINUOUS;
const char* const LATCHING = nObjectNames::IP_CONTROLLER_LATCHING_SWITCH;

// The unit's manager object of a slot, or "" (traced) for a type without one.
QString ManagerObject(int type, int slot) {
  switch (type) {
    case KP_6_TYPE: return QString::asprintf(nObjectNames::KP6_MANAGER, slot + 1);
    case KP_8_TYPE: return QString::asprintf(nObjectNames::KP8_MANAGER, slot + 1);
    case KP_1_TYPE: return QString::asprintf(nObjectNames::KP1_MANAGER, slot + 1);
    case KP_4_TYPE: return QString::asprintf(nObjectNames::KP4_MANAGER, slot + 1);
    case KP_GPIO_TYPE: return QString::asprintf(nObjectNames::KPGPIO_MANAGER, slot + 1);
    // The internal GPIO manager's name carries no number, so the slot plays no part here.
    case INTERNAL_GPIO_TYPE: return QString::fromLatin1(nObjectNames::GPIO_MANAGER);
    default:
      ERR_TRACE("Unknown Manager type %d", type);
      return QString();
  }
}

// The wall-controller model of a type; null for the others.
const nControllerLayout::sDimensions* WallModel(int type) {
  switch (type) {
    case KP_6_TYPE: return &nControllerLayout::KP6;
    case KP_8_TYPE: return &nControllerLayout::KP8;
    case KP_1_TYPE: return &nControllerLayout::KP1;
    case KP_4_TYPE: return &nControllerLayout::KP4;
    default: return nullptr;
  }
}

cQtBooleanSwitchDriver* Switch(QObject* parent, const QByteArray& name) {
  return new cQtBooleanSwitchDriver(parent, name.constData(), 50, true);
}
cQtIntegerSwitchDriver* LED(QObject* parent, const QByteArray& name) {
  return new cQtIntegerSwitchDriver(parent, name.constData(), 50, true);
}

// Switch links: sync off, both ways; LED links: sync on, unit to PC.
void LinkSwitch(cQtBooleanSwitchDriver* d, const QByteArray& path, int parameter, UBYTE remove) {
  // The null test lets CreateAssignments name every part of a wall controller's strip without
  // asking which of them this type has.
  if (d) d->Link(path.constData(), VX_NET_DATA_SCALE(parameter), remove != 0, false, true);
}
void LinkLED(cQtIntegerSwitchDriver* d, const QByteArray& path, int parameter, UBYTE remove) {
  if (d) d->Link(path.constData(), VX_NET_DATA_SCALE(parameter), remove != 0, true, false);
}
void LinkController(cQtSignalSlotContinuousControllerDriver* d, const QByteArray& path, int range, int value,
                    UBYTE remove) {
  if (!d) return;
  // A controller takes two links, one for its range and one for its value, and both must be
  // removed together.
  d->LinkRange(path.constData(), VX_NET_DATA_SCALE(range), remove != 0);
  d->Link(path.constData(), VX_NET_DATA_SCALE(value), remove != 0, true);
}

// Takes the network object down at once but leaves the QObject to the event loop, as QML may still
// refer to it. The pointer is taken by reference and nulled, so a second release does nothing.
// Callers hold the registry lock.
template <class tDriver>
void ReleaseLater(tDriver*& driver) {
  if (!driver) return;
  driver->DeleteNetObject();
  driver->deleteLater();
  driver = nullptr;
}

}  // namespace

// Puts the numbered object name straight after the simulator's name, with no separator of its own,
// so two simulators' drivers differ by mSimName alone.
QByteArray sSimulatorNaming::Driver(const char* format, int number) const {
  return mSimName + QString::asprintf(format, number).toLatin1();
}

// ---------------------------------------------------------------- strip

cIPCSimulatorStripBackend::cIPCSimulatorStripBackend(QObject* parent, const sSimulatorNaming& naming, int type,
                                                     int slot, int strip)
    : cQObjectCppOwned(parent), mNaming(naming), mType(type), mSlot(slot), mStrip(strip) {}

// The screen driver has no QObject parent to delete it. After ReleaseDrivers the pointer is null
// and this does nothing.
cIPCSimulatorStripBackend::~cIPCSimulatorStripBackend() { delete mScreen; }

// Makes the parts this type has and leaves the other pointers null. It must run before
// CreateAssignments, which passes over null drivers without a word and would link nothing.
void cIPCSimulatorStripBackend::CreateDrivers() {
  const int i = mStrip;
  const int n = i + 1;
  auto controller = [this](int number) {
    return new cQtSignalSlotContinuousControllerDriver(this, mNaming.Driver(CONTINUOUS, number).constData(),
                                                       RANGE_MIN, RANGE_MAX, false, 50);
  };
  switch (mType) {
    case KP_6_TYPE:
    case KP_8_TYPE: {
      // The lower row is numbered on from the upper one: strip 0 of a KP6 has switches 1 and 7 and
      // strip 5 has 6 and 12, while strip 0 of a KP8 has 1 and 9. The utility strip's numbers
      // start after these.
      const int lower = mType == KP_6_TYPE ? i + 7 : i + 9;
      mUpperSwitch = Switch(this, mNaming.Driver(SOFT_SWITCH, n));
      mUpperLED = LED(this, mNaming.Driver(SOFT_LED, n));
      mScreen = new cQtSignalSlotLCDScreenDriver(mNaming.Driver(LCD_SCREEN, n).constData());
      mLowerSwitch = Switch(this, mNaming.Driver(SOFT_SWITCH, lower));
      mLowerLED = LED(this, mNaming.Driver(SOFT_LED, lower));
      mMain = controller(n);
      if (mType == KP_6_TYPE) {
        // The shifted controllers are named 7 to 12, after the six main ones.
        mShift = controller(i + 7);
        mLatch = Switch(this, mNaming.Driver(LATCHING, n));
      }
      break;
    }
    case KP_1_TYPE:
      mScreen = new cQtSignalSlotLCDScreenDriver(mNaming.Driver(LCD_SCREEN, n).constData());
      mMain = controller(n);
      // The single strip still names its shifted controller 7, as a KP6 does; the index on the
      // unit's side comes from the layout instead.
      mShift = controller(i + 7);
      mLatch = Switch(this, mNaming.Driver(LATCHING, n));
      break;
    case KP_4_TYPE:
    case KP_GPIO_TYPE:
    case INTERNAL_GPIO_TYPE:
      mUpperSwitch = Switch(this, mNaming.Driver(SOFT_SWITCH, n));
      mUpperLED = LED(this, mNaming.Driver(SOFT_LED, n));
      break;
    default:
      ERR_TRACE("Cannot Create Strip for invalid IP Manager type %d", mType);
      break;
  }
}

// Queues the strip's links, or with a non-zero remove takes the same ones away. Both directions
// share the code, so the paths and parameters always match. A type without a manager object links
// nothing.
void cIPCSimulatorStripBackend::CreateAssignments(UBYTE remove) {
  const QString object = ManagerObject(mType, mSlot);
  if (object.isEmpty()) return;
  const QByteArray m = mNaming.Unit(object);
  const int i = mStrip;
  using namespace nControllerLayout;
  // Null for the two GPIO types, so it is dereferenced only in the wall-controller cases below.
  const sDimensions* wall = WallModel(mType);
  switch (mType) {
    case KP_6_TYPE:
    case KP_8_TYPE:
    case KP_1_TYPE:
    case KP_4_TYPE: {
      // The lower row's keys and LEDs follow the upper row's; a shifted controller is one
      // half a row on.
      const sDimensions& d = *wall;
      // With six screens, strip 2 has its upper key at index 2 and its lower key at 2 + 6 = 8.
      const int lower = i + d.mScreens;
      // With twelve continuous controllers, strip 2 has its main one at index 2 and its shifted
      // one at 2 + 12 / 2 = 8.
      const int shifted = i + d.mContinuous / 2;
      LinkSwitch(mUpperSwitch, m, Method(d, BLOCK_KEY_STATES, i), remove);
      LinkLED(mUpperLED, m, Method(d, BLOCK_LED_STATES, i), remove);
      LinkSwitch(mLowerSwitch, m, Method(d, BLOCK_KEY_STATES, lower), remove);
      LinkLED(mLowerLED, m, Method(d, BLOCK_LED_STATES, lower), remove);
      LinkController(mMain, m, Method(d, BLOCK_RANGES, i), Method(d, BLOCK_VALUES, i), remove);
      LinkController(mShift, m, Method(d, BLOCK_RANGES, shifted), Method(d, BLOCK_VALUES, shifted), remove);
      // Linked directly because LinkSwitch would turn sync off; the latch goes both ways with sync
      // on.
      if (mLatch) mLatch->Link(m.constData(), Method(d, BLOCK_PUSH_STATES, i), remove != 0, true, true);
      break;
    }
    case KP_GPIO_TYPE:
      LinkSwitch(mUpperSwitch, m, sGPIOBoxManagerRows::PARAMETER_INPUT_STATES + i, remove);
      LinkLED(mUpperLED, m, sGPIOBoxManagerRows::PARAMETER_OUTPUT_STATES + i, remove);
      break;
    case INTERNAL_GPIO_TYPE:
      LinkSwitch(mUpperSwitch, m, sGPIOManagerRows::PARAMETER_INPUT_STATES + i, remove);
      LinkLED(mUpperLED, m, sGPIOManagerRows::PARAMETER_OUTPUT_STATES + i, remove);
      break;
    default:
      break;
  }
  if (mType == KP_6_TYPE || mType == KP_8_TYPE || mType == KP_1_TYPE) LinkLCDScreen(remove);
}

// Links the strip's screen to the unit's screen manager for this slot and strip. Does nothing once
// the screen or its network object is gone, so links must be removed before the drivers are
// released.
void cIPCSimulatorStripBackend::LinkLCDScreen(UBYTE remove) {
  if (!mScreen || !mScreen->NetObject()) return;
  const char* kind = mType == KP_6_TYPE   ? nObjectNames::KP6_LABEL
                     : mType == KP_8_TYPE ? nObjectNames::KP8_LABEL
                                          : nObjectNames::KP1_LABEL;
  // The name is built in two steps: the controller's label and slot number, then that text and the
  // strip number in the screen manager's format. Slot 1, strip 2 gives a label ending in 2 and
  // screen number 3.
  const QString controller = QString::asprintf("%s %d", kind, mSlot + 1);
  const QByteArray source = mNaming.Unit(QString::asprintf(nObjectNames::IP_CONTROLLER_LCD_SCREEN_MANAGER,
                                                           controller.toLatin1().constData(), mStrip + 1));
  const char* screen = mScreen->NetObject()->GetName();
  // Both ends use the same parameter numbers, so one loop covers the range, SOUTH_PAN included. A
  // parameter added between the two bounds is linked too, with sync on unless it is excepted here.
  for (VX_NET_DATA_SCALE p = cLCDScreenNetObject::CHANNEL_COLOUR; p <= cLCDScreenNetObject::SOUTH_PAN; ++p) {
    const bool sync = p != cLCDScreenNetObject::NORTH_STATE && p != cLCDScreenNetObject::EAST_METER &&
                      p != cLCDScreenNetObject::SOUTH_STATE;
    QueueParameterLink(source.constData(), p, screen, p, sync, false, false, remove != 0);
  }
}

void cIPCSimulatorStripBackend::ReleaseDrivers() {
  // The simulator's ReleaseDrivers already holds this lock when it calls here, so the same thread
  // must be able to take it twice.
  cSyscallLocker lock;
  ReleaseLater(mUpperSwitch);
  ReleaseLater(mLowerSwitch);
  ReleaseLater(mUpperLED);
  ReleaseLater(mLowerLED);
  ReleaseLater(mMain);
  ReleaseLater(mShift);
  ReleaseLater(mLatch);
  // Without a QObject parent the screen driver is deleted directly, still under the lock, and
  // nulled for the destructor.
  delete mScreen;
  mScreen = nullptr;
}

// ---------------------------------------------------------------- utility strip

cIPCtlrSimUtilityStripBackend::cIPCtlrSimUtilityStripBackend(QObject* parent, const sSimulatorNaming& naming,
                                                             int type, int slot)
    : cQObjectCppOwned(parent),
      mNaming(naming),
      mType(type),
      mSlot(slot),
      mLayerSwitches(new QQmlObjectListModel<cQtBooleanSwitchDriver>(this)),
      mLayerLEDs(new QQmlObjectListModel<cQtIntegerSwitchDriver>(this)) {
  // base is the number of strip switches before the utility ones: 2 * 6 for a KP6, 2 * 8 for a
  // KP8. Other types are traced and leave before any driver is made, with the view pointers null
  // and the lists empty.
  int base = 0;
  if (type == KP_6_TYPE) {
    base = 12;
  } else if (type == KP_8_TYPE) {
    base = 16;
  } else if (type <= KP_GPIO_TYPE) {
    ERR_TRACE("IPC Sim utility strip should nt be created for this type %d", type);
    return;
  } else {
    ERR_TRACE("Unknown IPControllerType type: %d", type);
    return;
  }
  mViewSwitch = Switch(this, mNaming.Driver(SOFT_SWITCH, base + 7));
  mViewLED = LED(this, mNaming.Driver(SOFT_LED, base + 7));
  // Layers come first and the view key after them: a KP6 gets layers 13 to 18 and view 19, a KP8
  // gets 17 to 22 and 23.
  for (int k = 1; k <= LAYERS; ++k) {
    mLayerSwitches->append(Switch(this, mNaming.Driver(SOFT_SWITCH, base + k)));
    mLayerLEDs->append(LED(this, mNaming.Driver(SOFT_LED, base + k)));
  }
  CreateAssignments(0);
}

void cIPCtlrSimUtilityStripBackend::CreateAssignments(UBYTE remove) {
  // A null view switch means an unsupported type or released drivers. The test also guards the
  // WallModel dereference below, since a view switch is made only for KP6 and KP8.
  if (!mViewSwitch) return;
  const QByteArray m = mNaming.Unit(ManagerObject(mType, mSlot));
  using namespace nControllerLayout;
  const sDimensions& d = *WallModel(mType);
  // The strips' keys, then one per layer, then the view key.
  const int first = 2 * d.mScreens;
  // The unit counts from 0: with six screens first is 12, the layers are 12 to 17 and the view key
  // is 18, which pairs with driver 19.
  LinkSwitch(mViewSwitch, m, Method(d, BLOCK_KEY_STATES, first + LAYERS), remove);
  LinkLED(mViewLED, m, Method(d, BLOCK_LED_STATES, first + LAYERS), remove);
  for (int k = 0; k < LAYERS; ++k) {
    LinkSwitch(mLayerSwitches->at(k), m, Method(d, BLOCK_KEY_STATES, first + k), remove);
    LinkLED(mLayerLEDs->at(k), m, Method(d, BLOCK_LED_STATES, first + k), remove);
  }
}

void cIPCtlrSimUtilityStripBackend::ReleaseDrivers() {
  cSyscallLocker lock;
  ReleaseLater(mViewSwitch);
  ReleaseLater(mViewLED);
  // The list entries are not members that ReleaseLater could null, so they are released one by one
  // and stay in the models.
  for (int k = 0; k < mLayerSwitches->count(); ++k) {
    mLayerSwitches->at(k)->DeleteNetObject();
    mLayerSwitches->at(k)->deleteLater();
  }
  for (int k = 0; k < mLayerLEDs->count(); ++k) {
    mLayerLEDs->at(k)->DeleteNetObject();
    mLayerLEDs->at(k)->deleteLater();
  }
}

// ---------------------------------------------------------------- simulator

cIPCSimulatorBackend::cIPCSimulatorBackend(cIPCPopoutManager* manager, const QByteArray& prefix,
                                           const QByteArray& simName, int type, int slot)
    : cQObjectCppOwned(manager),
      mManager(manager),
      mNaming{prefix.left(63), simName},
      mType(type),
      mSlot(slot),
      mStrips(new QQmlObjectListModel<cIPCSimulatorStripBackend>(this)) {
  // A type not listed below gets no strips and the title text "NonSim".
  int strips = 0;
  const char* text = "NonSim";
  switch (type) {
    case KP_6_TYPE: strips = 6; text = "KP6"; break;
    case KP_8_TYPE: strips = 8; text = "KP8"; break;
    case KP_1_TYPE: strips = 1; text = "KP1"; break;
    case KP_4_TYPE: strips = 4; text = "KP4"; break;
    case KP_GPIO_TYPE: strips = 8; text = "GPIO"; break;
    case INTERNAL_GPIO_TYPE: strips = 2; text = "Unit GPIO"; break;
    default: break;
  }
  // The drivers of all strips exist before the first strip is linked in the last loop.
  for (int i = 0; i < strips; ++i) {
    auto* strip = new cIPCSimulatorStripBackend(this, mNaming, type, slot, i);
    strip->CreateDrivers();
    mStrips->append(strip);
  }
  if (type == KP_6_TYPE || type == KP_8_TYPE) {
    mUtility = new cIPCtlrSimUtilityStripBackend(this, mNaming, type, slot);  // links itself
    emit utilityStripChanged();
  }
  for (int i = 0; i < mStrips->count(); ++i) mStrips->at(i)->CreateAssignments(0);
  // Slots count from 0 but are shown from 1: a KP6 in slot 0 is titled "KP6 Slot 1".
  mTitle = QString::fromLatin1(text) + QStringLiteral(" Slot %1").arg(slot + 1);
}

QObject* cIPCSimulatorBackend::unitManager() const { return mManager ? mManager->UnitManager() : nullptr; }

void cIPCSimulatorBackend::ReleaseDrivers() {
  // Held over the whole release, so other holders of the lock never find the simulator half taken
  // down.
  cSyscallLocker lock;
  for (int i = 0; i < mStrips->count(); ++i) mStrips->at(i)->ReleaseDrivers();
  if (mUtility) mUtility->ReleaseDrivers();
}

// The window is closing already, so the manager is told not to emit removingSim.
void cIPCSimulatorBackend::closingWindow() {
  if (mManager) mManager->RemoveSimulator(this, false);
}

// ---------------------------------------------------------------- popout manager

// No QObject parent: the owner (the mirror's row) deletes it.
cIPCPopoutManager::cIPCPopoutManager(const sUnit& unit) : cQObjectCppOwned(nullptr), mUnit(unit) {}

// Front panel backends have no QObject parent, so the manager's own destruction would not release
// them; the simulators are its children but also need their network objects taken down first.
cIPCPopoutManager::~cIPCPopoutManager() { RemoveAllSimulators(); }

// Returns the object already open for this slot and type, or makes and records a new one.
// Different types may be open in the same slot.
QObject* cIPCPopoutManager::addIPSimulator(int Slot, eControllerType Type) {
  const sKey key{Slot, int(Type)};
  if (QObject* open = mOpen.value(key)) return open;
  QObject* made = nullptr;
  if (Type == FRONT_PANEL_TYPE) {
    cFrontPanelBackend* backend = cFrontPanelBackend::Make(mUnit.mFrontPanel);
    // The backend does not know the manager, so its window's closing is routed here through the
    // closer.
    backend->SetCloser([this, backend] { RemoveSimulator(backend, false); });
    made = backend;
  } else {
    // The counter goes up with each simulator made, so one reopened in the same slot gets a new
    // network name: "Sim 0", then "Sim 1".
    const QString text = QStringLiteral("Sim %1").arg(mCounter++);
    const QByteArray plain = text.toLatin1();
    const QByteArray name = mUnit.mFrontPanel.mLocalName ? mUnit.mFrontPanel.mLocalName(plain) : plain;
    made = new cIPCSimulatorBackend(this, mUnit.mPrefix, name, Type, Slot);
  }
  mOpen.insert(key, made);
  return made;
}

void cIPCPopoutManager::removeIpSimulator(QObject* Simulator) { RemoveSimulator(Simulator, true); }

// Releases the network objects, schedules the deletion and forgets the entry. Null is ignored.
void cIPCPopoutManager::RemoveSimulator(QObject* simulator, bool emitRemoving) {
  if (!simulator) return;
  if (auto* sim = qobject_cast<cIPCSimulatorBackend*>(simulator)) {
    sim->ReleaseDrivers();
    sim->deleteLater();
    // The object is still alive here, since deleteLater waits for the event loop, so handlers can
    // use it.
    if (emitRemoving) emit sim->removingSim();
  } else if (auto* panel = qobject_cast<cFrontPanelBackend*>(simulator)) {
    // Schedules its own deletion, unlike the simulator's ReleaseDrivers, so there is no
    // deleteLater here.
    panel->ReleaseDrivers();
    if (emitRemoving) emit panel->removingSim();
  }
  // Searches by pointer because callers do not pass the key. It starts after the signal, so a
  // handler that changes mOpen cannot invalidate the iterator.
  for (auto it = mOpen.begin(); it != mOpen.end();) it = it.value() == simulator ? mOpen.erase(it) : std::next(it);
}

// Each call erases the entry it was given, which is what ends the loop; begin() is fetched anew
// because the erase invalidates the old iterator.
void cIPCPopoutManager::RemoveAllSimulators() {
  while (!mOpen.isEmpty()) RemoveSimulator(mOpen.begin().value(), true);
}
