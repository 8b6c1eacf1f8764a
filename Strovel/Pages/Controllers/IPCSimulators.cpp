#include "IPCSimulators.h"

#include "ObjectNames.h"
#include "SystemBuilder.h"
#include "Trace.h"

using namespace nStrovelControllers;

namespace {

const char* const SOFT_SWITCH = "IP Controller Soft Switch %02d";
const char* const SOFT_LED = "IP Controller Soft LED %02d";
const char* const LCD_SCREEN = "IP Controller LCD Screen %02d";
const char* const CONTINUOUS = "IP Controller Continuous Ctlr %02d";
const char* const LATCHING = "IP Controller Latching Switch Control %02d";

// The unit's manager object of a slot, or "" (traced) for a type without one.
QString ManagerObject(int type, int slot) {
  switch (type) {
    case KP_6_TYPE: return QString::asprintf(nObjectNames::KP6_MANAGER, slot + 1);
    case KP_8_TYPE: return QString::asprintf(nObjectNames::KP8_MANAGER, slot + 1);
    case KP_1_TYPE: return QString::asprintf(nObjectNames::KP1_MANAGER, slot + 1);
    case KP_4_TYPE: return QString::asprintf(nObjectNames::KP4_MANAGER, slot + 1);
    case KP_GPIO_TYPE: return QString::asprintf(nObjectNames::KPGPIO_MANAGER, slot + 1);
    case INTERNAL_GPIO_TYPE: return QString::fromLatin1(nObjectNames::GPIO_MANAGER);
    default:
      ERR_TRACE("Unknown Manager type %d", type);
      return QString();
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
  if (d) d->Link(path.constData(), VX_NET_DATA_SCALE(parameter), remove != 0, false, true);
}
void LinkLED(cQtIntegerSwitchDriver* d, const QByteArray& path, int parameter, UBYTE remove) {
  if (d) d->Link(path.constData(), VX_NET_DATA_SCALE(parameter), remove != 0, true, false);
}
void LinkController(cQtSignalSlotContinuousControllerDriver* d, const QByteArray& path, int range, int value,
                    UBYTE remove) {
  if (!d) return;
  d->LinkRange(path.constData(), VX_NET_DATA_SCALE(range), remove != 0);
  d->Link(path.constData(), VX_NET_DATA_SCALE(value), remove != 0, true);
}

template <class tDriver>
void ReleaseLater(tDriver*& driver) {
  if (!driver) return;
  driver->DeleteNetObject();
  driver->deleteLater();
  driver = nullptr;
}

}  // namespace

QByteArray sSimulatorNaming::Driver(const char* format, int number) const {
  return mSimName + QString::asprintf(format, number).toLatin1();
}

// ---------------------------------------------------------------- strip

cIPCSimulatorStripBackend::cIPCSimulatorStripBackend(QObject* parent, const sSimulatorNaming& naming, int type,
                                                     int slot, int strip)
    : cQObjectCppOwned(parent), mNaming(naming), mType(type), mSlot(slot), mStrip(strip) {}

cIPCSimulatorStripBackend::~cIPCSimulatorStripBackend() { delete mScreen; }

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
      const int lower = mType == KP_6_TYPE ? i + 7 : i + 9;
      mUpperSwitch = Switch(this, mNaming.Driver(SOFT_SWITCH, n));
      mUpperLED = LED(this, mNaming.Driver(SOFT_LED, n));
      mScreen = new cQtSignalSlotLCDScreenDriver(mNaming.Driver(LCD_SCREEN, n).constData());
      mLowerSwitch = Switch(this, mNaming.Driver(SOFT_SWITCH, lower));
      mLowerLED = LED(this, mNaming.Driver(SOFT_LED, lower));
      mMain = controller(n);
      if (mType == KP_6_TYPE) {
        mShift = controller(i + 7);
        mLatch = Switch(this, mNaming.Driver(LATCHING, n));
      }
      break;
    }
    case KP_1_TYPE:
      mScreen = new cQtSignalSlotLCDScreenDriver(mNaming.Driver(LCD_SCREEN, n).constData());
      mMain = controller(n);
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

void cIPCSimulatorStripBackend::CreateAssignments(UBYTE remove) {
  const QString object = ManagerObject(mType, mSlot);
  if (object.isEmpty()) return;
  const QByteArray m = mNaming.Unit(object);
  const int i = mStrip;
  switch (mType) {
    case KP_6_TYPE:
      LinkSwitch(mUpperSwitch, m, 4106 + i, remove);
      LinkLED(mUpperLED, m, 4125 + i, remove);
      LinkSwitch(mLowerSwitch, m, 4112 + i, remove);
      LinkLED(mLowerLED, m, 4131 + i, remove);
      LinkController(mMain, m, 4180 + i, 4156 + i, remove);
      LinkController(mShift, m, 4186 + i, 4162 + i, remove);
      if (mLatch) mLatch->Link(m.constData(), VX_NET_DATA_SCALE(4144 + i), remove != 0, true, true);
      break;
    case KP_8_TYPE:
      LinkSwitch(mUpperSwitch, m, 4106 + i, remove);
      LinkLED(mUpperLED, m, 4129 + i, remove);
      LinkSwitch(mLowerSwitch, m, 4114 + i, remove);
      LinkLED(mLowerLED, m, 4137 + i, remove);
      LinkController(mMain, m, 4168 + i, 4152 + i, remove);
      break;
    case KP_1_TYPE:
      LinkController(mMain, m, 4112, 4108, remove);
      LinkController(mShift, m, 4113, 4109, remove);
      if (mLatch) mLatch->Link(m.constData(), 4106, remove != 0, true, true);
      break;
    case KP_4_TYPE:
      LinkSwitch(mUpperSwitch, m, 4106 + i, remove);
      LinkLED(mUpperLED, m, 4110 + i, remove);
      break;
    case KP_GPIO_TYPE:
      LinkSwitch(mUpperSwitch, m, 4098 + i, remove);
      LinkLED(mUpperLED, m, 4106 + i, remove);
      break;
    case INTERNAL_GPIO_TYPE:
      LinkSwitch(mUpperSwitch, m, 4096 + i, remove);
      LinkLED(mUpperLED, m, 4098 + i, remove);
      break;
    default:
      break;
  }
  if (mType == KP_6_TYPE || mType == KP_8_TYPE || mType == KP_1_TYPE) LinkLCDScreen(remove);
}

void cIPCSimulatorStripBackend::LinkLCDScreen(UBYTE remove) {
  if (!mScreen || !mScreen->NetObject()) return;
  const char* kind = mType == KP_6_TYPE ? "KP6 -" : mType == KP_8_TYPE ? "KP8 -" : "KP1 -";
  const QString controller = QString::asprintf("%s %d", kind, mSlot + 1);
  const QByteArray source = mNaming.Unit(
      QString::asprintf("%s LCD Screen Manager %02d", controller.toLatin1().constData(), mStrip + 1));
  const char* screen = mScreen->NetObject()->GetName();
  for (VX_NET_DATA_SCALE p = cLCDScreenNetObject::CHANNEL_COLOUR; p <= cLCDScreenNetObject::SOUTH_PAN; ++p) {
    const bool sync = p != cLCDScreenNetObject::NORTH_STATE && p != cLCDScreenNetObject::EAST_METER &&
                      p != cLCDScreenNetObject::SOUTH_STATE;
    QueueParameterLink(source.constData(), p, screen, p, sync, false, false, remove != 0);
  }
}

void cIPCSimulatorStripBackend::ReleaseDrivers() {
  cSyscallLocker lock;
  ReleaseLater(mUpperSwitch);
  ReleaseLater(mLowerSwitch);
  ReleaseLater(mUpperLED);
  ReleaseLater(mLowerLED);
  ReleaseLater(mMain);
  ReleaseLater(mShift);
  ReleaseLater(mLatch);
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
  for (int k = 1; k <= LAYERS; ++k) {
    mLayerSwitches->append(Switch(this, mNaming.Driver(SOFT_SWITCH, base + k)));
    mLayerLEDs->append(LED(this, mNaming.Driver(SOFT_LED, base + k)));
  }
  CreateAssignments(0);
}

void cIPCtlrSimUtilityStripBackend::CreateAssignments(UBYTE remove) {
  if (!mViewSwitch) return;
  const QByteArray m = mNaming.Unit(ManagerObject(mType, mSlot));
  const bool kp6 = mType == KP_6_TYPE;
  LinkSwitch(mViewSwitch, m, kp6 ? 4124 : 4128, remove);
  LinkLED(mViewLED, m, kp6 ? 4143 : 4151, remove);
  for (int k = 0; k < LAYERS; ++k) {
    LinkSwitch(mLayerSwitches->at(k), m, (kp6 ? 4118 : 4122) + k, remove);
    LinkLED(mLayerLEDs->at(k), m, (kp6 ? 4137 : 4145) + k, remove);
  }
}

void cIPCtlrSimUtilityStripBackend::ReleaseDrivers() {
  cSyscallLocker lock;
  ReleaseLater(mViewSwitch);
  ReleaseLater(mViewLED);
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
  mTitle = QString::fromLatin1(text) + QStringLiteral(" Slot %1").arg(slot + 1);
}

QObject* cIPCSimulatorBackend::unitManager() const { return mManager ? mManager->UnitManager() : nullptr; }

void cIPCSimulatorBackend::ReleaseDrivers() {
  cSyscallLocker lock;
  for (int i = 0; i < mStrips->count(); ++i) mStrips->at(i)->ReleaseDrivers();
  if (mUtility) mUtility->ReleaseDrivers();
}

void cIPCSimulatorBackend::closingWindow() {
  if (mManager) mManager->RemoveSimulator(this, false);
}

// ---------------------------------------------------------------- popout manager

// No QObject parent: the owner (the mirror's row) deletes it.
cIPCPopoutManager::cIPCPopoutManager(const sUnit& unit) : cQObjectCppOwned(nullptr), mUnit(unit) {}

cIPCPopoutManager::~cIPCPopoutManager() { RemoveAllSimulators(); }

QObject* cIPCPopoutManager::addIPSimulator(int Slot, eControllerType Type) {
  const sKey key{Slot, int(Type)};
  if (QObject* open = mOpen.value(key)) return open;
  QObject* made = nullptr;
  if (Type == FRONT_PANEL_TYPE) {
    cFrontPanelBackend* backend = cFrontPanelBackend::Make(mUnit.mFrontPanel);
    backend->SetCloser([this, backend] { RemoveSimulator(backend, false); });
    made = backend;
  } else {
    const QString text = QStringLiteral("Sim %1").arg(mCounter++);
    const QByteArray plain = text.toLatin1();
    const QByteArray name = mUnit.mFrontPanel.mLocalName ? mUnit.mFrontPanel.mLocalName(plain) : plain;
    made = new cIPCSimulatorBackend(this, mUnit.mPrefix, name, Type, Slot);
  }
  mOpen.insert(key, made);
  return made;
}

void cIPCPopoutManager::removeIpSimulator(QObject* Simulator) { RemoveSimulator(Simulator, true); }

void cIPCPopoutManager::RemoveSimulator(QObject* simulator, bool emitRemoving) {
  if (!simulator) return;
  if (auto* sim = qobject_cast<cIPCSimulatorBackend*>(simulator)) {
    sim->ReleaseDrivers();
    sim->deleteLater();
    if (emitRemoving) emit sim->removingSim();
  } else if (auto* panel = qobject_cast<cFrontPanelBackend*>(simulator)) {
    panel->ReleaseDrivers();
    if (emitRemoving) emit panel->removingSim();
  }
  for (auto it = mOpen.begin(); it != mOpen.end();) it = it.value() == simulator ? mOpen.erase(it) : std::next(it);
}

void cIPCPopoutManager::RemoveAllSimulators() {
  while (!mOpen.isEmpty()) RemoveSimulator(mOpen.begin().value(), true);
}
