/*
 * Mirrors a unit's controller holder into the lists that QML shows, and sends assignments back.
 * CreateLinks ties each holder parameter to one of the hub's own ids; EntrypointMessage turns an
 * arriving id back into a type and slot, and queued signals carry the value to the slots that
 * change the managers on the hub's thread. Edits go the other way: setDevice and
 * setConnectionsInhibited change the local state first and then inform the network. The picked
 * type and index steer the device lists, the conflict check and the assignment, so a selection has
 * to be made before them.
 */
#include "IPCStatusHub.h"

#include <QThread>
#include <algorithm>
#include <cstring>

#include "GridSelectionBackend.h"
#include "IPCUnitManager.h"
#include "KeyedHandles.h"
#include "ParamHub.h"
#include "ParamHubBoolDriver.h"
#include "ParamHubCCDriver.h"
#include "Syscall.h"
#include "SystemBuilder.h"
#include "Trace.h"
#include "UnitType.h"
#include "VIDurMessage.h"

using namespace nStrovelControllers;

namespace {
typedef sControllerHolderRows tHolder;
// The tables here are indexed by remote type but filled from the holder's arrays, which are
// indexed by kind. If the two orders parted, statuses and names would land on slots of another
// type without a sign of it.
static_assert(REMOTE_TYPES == tHolder::KINDS && int(KP_6_TYPE) == tHolder::KIND_KP6 &&
                  int(KP_8_TYPE) == tHolder::KIND_KP8 && int(KP_1_TYPE) == tHolder::KIND_KP1 &&
                  int(KP_4_TYPE) == tHolder::KIND_KP4 && int(KP_GPIO_TYPE) == tHolder::KIND_GPIO,
              "the remote types are the holder's kinds, in its order");
// The hub's own layout: the inhibit switch, then the holder's states and targets, slot
// for slot.
constexpr VX_NET_DATA_SCALE HubParameter(int kind, int first) {
  // The 1 skips the inhibit switch. With first = 0 this yields a state id and with first = SLOTS a
  // target id, so the name of a slot lies exactly SLOTS ids after its status.
  return VX_NET_DATA_SCALE(PARAMETER_BASE + 1 + first + tHolder::FIRST_SLOT[kind]);
}
// The holder keeps states and targets under separate bases, so only the kind's first slot is
// added; the caller picks the base.
constexpr VX_NET_DATA_SCALE HolderParameter(int kind, VX_NET_DATA_SCALE base) {
  return VX_NET_DATA_SCALE(base + tHolder::FIRST_SLOT[kind]);
}
}  // namespace

const VX_NET_DATA_SCALE cIPCStatusHub::STATUS_BASES[REMOTE_TYPES] = {
    HubParameter(0, 0), HubParameter(1, 0), HubParameter(2, 0), HubParameter(3, 0), HubParameter(4, 0)};
const VX_NET_DATA_SCALE cIPCStatusHub::NAME_BASES[REMOTE_TYPES] = {
    HubParameter(0, tHolder::SLOTS), HubParameter(1, tHolder::SLOTS), HubParameter(2, tHolder::SLOTS),
    HubParameter(3, tHolder::SLOTS), HubParameter(4, tHolder::SLOTS)};
const VX_NET_DATA_SCALE cIPCStatusHub::HOLDER_STATUS_BASES[REMOTE_TYPES] = {
    HolderParameter(0, tHolder::PARAMETER_STATUSES), HolderParameter(1, tHolder::PARAMETER_STATUSES),
    HolderParameter(2, tHolder::PARAMETER_STATUSES), HolderParameter(3, tHolder::PARAMETER_STATUSES),
    HolderParameter(4, tHolder::PARAMETER_STATUSES)};
const VX_NET_DATA_SCALE cIPCStatusHub::HOLDER_NAME_BASES[REMOTE_TYPES] = {
    HolderParameter(0, tHolder::PARAMETER_TARGETS), HolderParameter(1, tHolder::PARAMETER_TARGETS),
    HolderParameter(2, tHolder::PARAMETER_TARGETS), HolderParameter(3, tHolder::PARAMETER_TARGETS),
    HolderParameter(4, tHolder::PARAMETER_TARGETS)};
// These are the id ranges reserved per type, whatever the unit. EntrypointMessage matches ids
// against them, while the lists may be shorter, as SlotCount decides.
const int cIPCStatusHub::MAX_SLOTS[REMOTE_TYPES] = {tHolder::KP6_SLOTS, tHolder::KP8_SLOTS, tHolder::KP1_SLOTS,
                                                    tHolder::KP4_SLOTS, tHolder::GPIO_SLOTS};
// The finder groups discovered units under these strings. UnitFoundOrLost compares them with a
// unit's findString, so a changed entry would leave that type's device lists empty.
const char* const cIPCStatusHub::FIND_STRINGS[REMOTE_TYPES] = {"KP 6 Find", "KP 8 Find", "KP 1 Find", "KP 4 Find",
                                                               "Ordo-8 Find"};

namespace {
const char* const HOLDER = sControllerHolderRows::OBJECT_NAME;
const char* const FRONT_PANEL_BRIGHTNESS = nObjectNames::UNIT_FRONT_PANEL_BRIGHTNESS;
const char* const NO_DEVICES[REMOTE_TYPES] = {"No KP6 Devices Found", "No KP8 Devices Found", "No KP1 Devices Found",
                                              "No KP4 Devices Found", "No GPIO Devices Found"};
// Byte 0 carries the state and byte 1 the error flag, zero meaning no error.
const int STATUS_BYTES = 2;
// The limit holds in both directions: arriving names are cut to it, and so are names before they
// are packed for sending.
const int NAME_CHARACTERS = 16;

bool IsRemoteType(int type) { return type >= 0 && type < REMOTE_TYPES; }
}  // namespace

// Assignment follows from the name being empty or not. As equal names return early, the old and
// new name cannot both be empty, so at most one of the two branches runs: "" to "A" assigns, "A"
// to "" releases, and "A" to "B" only renames. The name itself changes last, so a handler of
// unitAssignedChanged still reads the old one.
void cIPCStatusManager::SetName(const QString& name) {
  if (name == mName) return;
  if (name.isEmpty()) {
    mAssigned = false;
    emit unitAssignedChanged();
  }
  if (mName.isEmpty()) {
    mAssigned = true;
    emit unitAssignedChanged();
  }
  mName = name;
  emit unitNameChanged();
}

// State and error are compared apart, so a message that changes one of them raises one signal. The
// state signal also covers unitConnected, which is derived from the state.
void cIPCStatusManager::SetStatus(int state, bool error) {
  // Statuses reach QML on its own thread only.
  Q_ASSERT(QThread::currentThread() == thread());
  if (state != mState) {
    mState = state;
    emit unitStateChanged();
  }
  if (error != mError) {
    mError = error;
    emit unitErrorChanged();
  }
}

cIPCStatusManagerList::cIPCStatusManagerList(int count, QObject* parent)
    : cQObjectCppOwned(parent), mManagers(new QQmlObjectListModel<cIPCStatusManager>(this)) {
  for (int i = 0; i < count; ++i) mManagers->append(new cIPCStatusManager(this));
}

// Gives the length of a type's list, and with it the number of links. Type 2 has 32 slots on a
// ZMX_32_BRINDEL, 8 on a ZMX_16_QUENDLE and the holder's full count on other units; a type out of
// range has 0.
int cIPCStatusHub::SlotCount(int unitType, int type) {
  static const int THIRTY_TWO[REMOTE_TYPES] = {8, 8, 32, 32, 8};
  static const int SIXTEEN[REMOTE_TYPES] = {2, 2, 8, 8, 8};
  if (!IsRemoteType(type)) return 0;
  if (unitType == ZMX_32_BRINDEL) return THIRTY_TWO[type];
  if (unitType == ZMX_16_QUENDLE) return SIXTEEN[type];
  return MAX_SLOTS[type];
}

cIPCStatusHub::cIPCStatusHub(QObject* parent, const sNaming& naming, int unitType, cIPCUnitManager* manager,
                             cParamHub* brightness)
    : cQObjectCppOwned(parent),
      cNetObject(naming.mLocalName.constData(), NUMBER_OF_PARAMETERS),
      mUnitType(unitType),
      mLists(new QQmlObjectListModel<cIPCStatusManagerList>(this)),
      mManager(manager),
      mBrightness(brightness) {
  // The lists come first because CreateLinks takes the number of slots to link from them. They are
  // appended in type order, so a type is also the index of its list.
  for (int type = 0; type < REMOTE_TYPES; ++type) mLists->append(new cIPCStatusManagerList(SlotCount(unitType, type), this));
  // A queued connection runs the slot on the hub's own thread, whichever thread EntrypointMessage
  // was called on. Direct calls could touch QML-bound objects from the wrong thread and trip the
  // assertion in SetStatus.
  const Qt::ConnectionType queued = Qt::QueuedConnection;
  connect(this, &cIPCStatusHub::InternalSignalSetTargetUnit, this, &cIPCStatusHub::InternalSlotSetTargetUnit, queued);
  connect(this, &cIPCStatusHub::InternalSignalConnectionsInhibited, this,
          &cIPCStatusHub::InternalSlotConnectionsInhibited, queued);
  connect(this, &cIPCStatusHub::InternalSignalSetStatus, this, &cIPCStatusHub::InternalSlotSetStatus, queued);
  // Without a finder the hub still works, but the device lists then hold only the current name and
  // the unassigned entry.
  if (gMultiUnitFinder) {
    connect(gMultiUnitFinder, &cMultiUnitFinder::UnitFound, this, &cIPCStatusHub::ipcAvailableDevicesChanged);
    connect(gMultiUnitFinder, &cMultiUnitFinder::UnitLost, this, &cIPCStatusHub::ipcAvailableDevicesChanged);
    connect(gMultiUnitFinder, &cMultiUnitFinder::UnitFound, this, &cIPCStatusHub::UnitFoundOrLost);
    connect(gMultiUnitFinder, &cMultiUnitFinder::UnitLost, this, &cIPCStatusHub::UnitFoundOrLost);
  }
  // With no path function the bare object name serves as the path. A function that returns an
  // empty path makes CreateLinks skip linking altogether.
  const QByteArray holder = naming.mUnitPath ? naming.mUnitPath(HOLDER) : QByteArray(HOLDER);
  CreateLinks(holder);
  // Points the manager at the same slot that the selection fields start with, type 0 and index 0,
  // so both agree before the first pick.
  if (mManager) mManager->selectedSlotChanged(KP_6_TYPE, 0);
  if (mBrightness) {
    const sObjectContract& rows = nFrontPanelRows::BRIGHTNESS;
    for (int r = 0; r < rows.mRowCount; ++r) {
      const sContractRow& row = rows.mRows[r];
      // A row's id less PARAMETER_BASE is its place in the driver array, and the front panel
      // getters read by these same offsets. The bool row goes to the auto dim driver instead and
      // leaves its array entry null.
      const int i = int(row.mRow.mBase - PARAMETER_BASE);
      if (row.mRow.mDomain == PARAMETER_BOOL)
        mAutoDimDriver = nKeyedHandles::DriverOn<cParamHubBoolDriver>(*mBrightness, rows, row.mName);
      else
        mBrightnessDrivers[i] = nKeyedHandles::DriverOn<cParamHubCCDriver>(*mBrightness, rows, row.mName);
    }
    if (unitType == ZMX_32_BRINDEL || unitType == ZMX_16_QUENDLE) {
      const QByteArray path =
          naming.mUnitPath ? naming.mUnitPath(FRONT_PANEL_BRIGHTNESS) : QByteArray(FRONT_PANEL_BRIGHTNESS);
      mBrightness->LinkToObject(path.constData());
    }
  }
}

cIPCStatusHub::~cIPCStatusHub() = default;

// Queues one link for the inhibit switch and two for each slot, reusing one command in which just
// the two parameter ids change. Without a system builder or a path nothing is queued and the lists
// keep their initial values.
void cIPCStatusHub::CreateLinks(const QByteArray& holderPath) {
  if (gSystemBuilder == nullptr || holderPath.isEmpty()) return;
  sParameterLinkingCommand link;
  link.SetSourcePath(holderPath.constData());
  link.SetDestinationPath(GetName());
  link.mSync = true;
  link.mRemove = false;
  link.mDataGram = false;
  link.mSourceParameter = HOLDER_INHIBIT_ID;
  link.mDestinationParameter = INHIBIT_ID;
  gSystemBuilder->AddLinkCommandToList(link, true);
  for (int type = 0; type < REMOTE_TYPES; ++type) {
    // The count is that of this unit's list, not MAX_SLOTS: a ZMX_16_QUENDLE links only slots 0
    // and 1 of type 0.
    const int count = mLists->at(type)->managers()->count();
    for (int i = 0; i < count; ++i) {
      // The slot offset is the same on both sides, so slot 3 of type 2 runs from
      // HOLDER_STATUS_BASES[2] + 3 to STATUS_BASES[2] + 3.
      link.mSourceParameter = HOLDER_STATUS_BASES[type] + VX_NET_DATA_SCALE(i);
      link.mDestinationParameter = STATUS_BASES[type] + VX_NET_DATA_SCALE(i);
      gSystemBuilder->AddLinkCommandToList(link, false);
      link.mSourceParameter = HOLDER_NAME_BASES[type] + VX_NET_DATA_SCALE(i);
      link.mDestinationParameter = NAME_BASES[type] + VX_NET_DATA_SCALE(i);
      gSystemBuilder->AddLinkCommandToList(link, true);
    }
  }
}

// Returns null for an unknown type or a slot this unit does not have. The slots and CurrentName
// depend on that to ignore ids that lie in the reserved range but past the list's end.
cIPCStatusManager* cIPCStatusHub::StatusManager(int type, int slot) const {
  if (!IsRemoteType(type)) return nullptr;
  QQmlObjectListModel<cIPCStatusManager>* managers = mLists->at(type)->managers();
  return slot >= 0 && slot < managers->count() ? managers->at(slot) : nullptr;
}

// Finds the parameter by its id, checks the length before reading and hands the value on through a
// queued signal. Messages that are too short are traced and dropped, leaving the old value in
// place; ids outside the hub's ranges go to the base class.
void cIPCStatusHub::EntrypointMessage(cVIDurMessage& message) {
  const VX_NET_DATA_SCALE id = message.mMethod;
  const int length = int(message.GetLength());
  if (id == INHIBIT_ID) {
    if (length < 1) {
      ERR_TRACE("%s: inhibit flag of no bytes, dropped", GetName());
      return;
    }
    emit InternalSignalConnectionsInhibited(message.GetDataBufferUBYTE(0) != 0);
    return;
  }
  for (int type = 0; type < REMOTE_TYPES; ++type) {
    // The range is the reserved one, so the id less the base is the slot: STATUS_BASES[2] + 5
    // means type 2, slot 5. If the unit has fewer slots, StatusManager returns null later and the
    // status is ignored.
    if (id >= STATUS_BASES[type] && id < STATUS_BASES[type] + VX_NET_DATA_SCALE(MAX_SLOTS[type])) {
      if (length < STATUS_BYTES) {
        ERR_TRACE("%s: status %u of %d bytes is short, dropped", GetName(), unsigned(id), length);
        return;
      }
      emit InternalSignalSetStatus(type, int(id - STATUS_BASES[type]), message.GetDataBufferUBYTE(0),
                                   message.GetDataBufferUBYTE(1) != 0);
      return;
    }
    if (id >= NAME_BASES[type] && id < NAME_BASES[type] + VX_NET_DATA_SCALE(MAX_SLOTS[type])) {
      if (length < 1) {
        ERR_TRACE("%s: name %u of no bytes, dropped", GetName(), unsigned(id));
        return;
      }
      const char* text = reinterpret_cast<const char*>(message.GetDataBuffer());
      // The text need not end in a zero byte; strnlen stops at the message's length, so reading
      // stays within the buffer. A first byte of zero gives an empty name, which unassigns the
      // slot.
      const int end = int(strnlen(text, size_t(length)));
      emit InternalSignalSetTargetUnit(type, int(id - NAME_BASES[type]),
                                       QString::fromLatin1(text, end).left(NAME_CHARACTERS));
      InformOtherObjects(message);
      return;
    }
  }
  cNetObject::EntrypointMessage(message);
}

// The device list is announced too because it begins with the picked slot's name.
void cIPCStatusHub::InternalSlotSetTargetUnit(int WhichType, int ManagerIndex, QString UnitName) {
  if (cIPCStatusManager* manager = StatusManager(WhichType, ManagerIndex)) manager->SetName(UnitName);
  emit ipcAvailableDevicesChanged();
}

void cIPCStatusHub::InternalSlotSetStatus(int WhichType, int ManagerIndex, int State, bool Error) {
  if (cIPCStatusManager* manager = StatusManager(WhichType, ManagerIndex)) manager->SetStatus(State, Error);
}

// The comparison also silences an echo: a value that setConnectionsInhibited has already stored
// raises no second signal.
void cIPCStatusHub::InternalSlotConnectionsInhibited(bool Inhibited) {
  if (Inhibited == mInhibited) return;
  mInhibited = Inhibited;
  emit connectionsInhibitedChanged();
}

// Handlers of the signal run before the lock is taken. The registration check and the send then
// share one lock scope; an unregistered hub changes only its local flag.
void cIPCStatusHub::setConnectionsInhibited(bool inhibited) {
  if (inhibited == mInhibited) return;
  mInhibited = inhibited;
  emit connectionsInhibitedChanged();
  cSyscallLocker lock;
  if (IsRegistered()) InformOwnUBYTE(INHIBIT_ID, inhibited ? 1 : 0);
}

// The picked type and index are stored before the manager is re-targeted and the signals go out,
// since the getters that handlers call read them.
void cIPCStatusHub::ipcManagerSelectionChanged(int Type, int WhichSelected) {
  mSelectedType = Type;
  mSelectedIndex = WhichSelected;
  if (mManager) mManager->selectedSlotChanged(eControllerType(Type), UWORD(WhichSelected));
  emit ipcAvailableDevicesChanged();
  emit ipcSelectedIndexChanged();
  emit ipcSelectedTypeChanged();
  emit selectedUnitManagerChanged();
}

// Assigns a name to a slot, or frees the slot when the name is empty. The model changes at once
// through a direct call; the network gets the Latin-1 text.
void cIPCStatusHub::SendTargetUnitName(int type, int slot, const QString& name) {
  const UBYTE slotByte = UBYTE(slot);
  InternalSlotSetTargetUnit(type, slotByte, name);
  const VX_NET_DATA_SCALE base = type >= 0 && type <= KP_4_TYPE ? NAME_BASES[type] : NAME_BASES[KP_GPIO_TYPE];
  const QByteArray text = name.left(NAME_CHARACTERS).toLatin1();
  cVIDurMessage message;
  // One byte more than the text holds the closing zero: "KP-A" takes 5 bytes with the zero at
  // index 4. An empty name still makes a message of one byte, which passes the receiver's check
  // for at least one.
  message.SetLength(VX_NET_DATA_SCALE(text.size() + 1));
  memcpy(message.GetDataBuffer(), text.constData(), size_t(text.size()));
  message.SetDataBufferUBYTE(0, VX_NET_DATA_SCALE(text.size()));
  cSyscallLocker lock;
  if (IsRegistered()) InformOwnValue(message, base + slotByte);
}

void cIPCStatusHub::setDevice(QString Device) {
  // This is the entry that ipcAvailableDevices adds for freeing a slot; on the network an empty
  // name says the same.
  if (Device == QLatin1String("<unassigned>")) Device.clear();
  SendTargetUnitName(mSelectedType, mSelectedIndex, Device);
  emit ipcAvailableDevicesChanged();
}

// Returns the first slot of the type that bears the name, or -1. An empty name matches an
// unassigned slot, so a caller looking for a device has to rule that out, as
// reassignIPControllerAccepted does.
int cIPCStatusHub::FindSlotWithName(int type, const QString& name) const {
  if (!IsRemoteType(type)) return -1;
  QQmlObjectListModel<cIPCStatusManager>* managers = mLists->at(type)->managers();
  for (int i = 0; i < managers->count(); ++i) {
    // The picked slot is left out, so choosing the device it already has is not taken for a
    // conflict.
    if (type == mSelectedType && i == mSelectedIndex) continue;
    if (managers->at(i)->unitName() == name) return i;
  }
  return -1;
}

// Looks through every remote type, whereas gridItemChosen asks only about the picked one.
bool cIPCStatusHub::isIPControllerNameCurrentlyInUse(QString Name) const {
  for (int type = 0; type < REMOTE_TYPES; ++type)
    if (FindSlotWithName(type, Name) >= 0) return true;
  return false;
}

QString cIPCStatusHub::CurrentName() const {
  const cIPCStatusManager* manager = StatusManager(mSelectedType, mSelectedIndex);
  return manager ? manager->unitName() : QString();
}

// The current name leads even if its device is not being discovered, so the present assignment
// stays visible. With "A" assigned and A and B found, the list reads "A", "<unassigned>", "B".
QStringList cIPCStatusHub::ipcAvailableDevices() const {
  QStringList devices;
  const QString current = CurrentName();
  if (!current.isEmpty()) devices.append(current);
  devices.append(QStringLiteral("<unassigned>"));
  if (!IsRemoteType(mSelectedType) || gMultiUnitFinder == nullptr) return devices;
  for (const sUnit& unit : gMultiUnitFinder->GetFoundUnitsOfFindString(FIND_STRINGS[mSelectedType]))
    if (unit.unitName != current) devices.append(unit.unitName);
  return devices;
}

QStringList cIPCStatusHub::DeviceList() const {
  QStringList names;
  for (const sDevice& device : mDevices) names.append(device.mName);
  return names;
}

// Fills mDevices anew and builds a popup with one grid per tab from it. gridItemChosen reads its
// Row as an index into the same list, so the order may not change while the popup is in use.
cGridSelectionTabsBackend* cIPCStatusHub::createIpcAvailableDevicesGrid() {
  const QString current = CurrentName();
  mDevices.clear();
  if (IsRemoteType(mSelectedType) && gMultiUnitFinder)
    for (const sUnit& unit : gMultiUnitFinder->GetFoundUnitsOfFindString(FIND_STRINGS[mSelectedType]))
      mDevices.append({unit.unitName, true});
  // The comparison is case-sensitive, so "Zeta" comes before "alpha".
  std::stable_sort(mDevices.begin(), mDevices.end(),
                   [](const sDevice& a, const sDevice& b) { return QString::compare(a.mName, b.mName) < 0; });
  const int n = int(mDevices.size());
  // Up to 16 devices are shown in 4 columns, 17 to 36 in 6, and more in 8.
  const int columns = n < 17 ? 4 : n < 37 ? 6 : 8;
  // 64 devices fit one tab and 65 need two, as 64 / 64 + 1 is 2. With no devices there is still
  // one tab, whose grid carries the message that none were found.
  const int tabs = n > 0 ? (n - 1) / GRID_TAB_ENTRIES + 1 : 1;
  int currentDevice = -1;
  if (!current.isEmpty())
    for (int i = 0; i < n && currentDevice < 0; ++i)
      if (mDevices.at(i).mName == current) currentDevice = i;
  // The popup opens on the tab that holds the current device: index 70 gives 70 / 64, tab index 1.
  // An unassigned slot or an undiscovered device opens the first.
  auto* popup = new cGridSelectionTabsBackend(nullptr, 0, 0, QStringLiteral("Select Device to Assign"), this,
                                              currentDevice >= 0 ? currentDevice / GRID_TAB_ENTRIES : 0,
                                              QStringLiteral("Unassigned"), currentDevice < 0, -1, -1, 350, 150);
  const QString empty = n == 0 && IsRemoteType(mSelectedType) ? QString::fromLatin1(NO_DEVICES[mSelectedType])
                                                              : QString();
  QList<cGridSelectionBackend*> grids;
  for (int t = 1; t <= tabs; ++t) {
    auto* grid = new cGridSelectionBackend(nullptr, QString::number(t), columns, 100, 40, empty, true);
    QList<cGridSelectionBackendItem*> items;
    // Tab 2 of 70 devices covers indexes 64 to 69; the upper bound stops the last tab at the end
    // of the list.
    for (int i = GRID_TAB_ENTRIES * (t - 1); i < std::min(n, GRID_TAB_ENTRIES * t); ++i)
      items.append(new cGridSelectionBackendItem(nullptr, mDevices.at(i).mName, false, mDevices.at(i).mSelectable,
                                                 i == currentDevice, true, i, 0, 10));
    grid->AddItems(items);
    grids.append(grid);
  }
  popup->SetGrids(grids);
  return popup;
}

// Row -1 frees the picked slot. A device held by another slot of the same type is not assigned
// yet: its name is kept and ipcAlreadyConnected asks for an answer, which
// reassignIPControllerAccepted takes.
void cIPCStatusHub::gridItemChosen(int, int Row, int) {
  if (Row == -1) {
    setDevice(QString());
    return;
  }
  if (Row < 0 || Row >= mDevices.size()) return;
  const QString name = mDevices.at(Row).mName;
  if (FindSlotWithName(mSelectedType, name) >= 0) {
    mPendingName = name;
    emit ipcAlreadyConnected();
    return;
  }
  setDevice(name);
}

void cIPCStatusHub::reassignIPControllerAccepted(bool Accepted) {
  // The pending name is taken and cleared before anything else, so a refusal forgets it and a
  // repeated answer does nothing.
  const QString pending = mPendingName;
  mPendingName.clear();
  if (!Accepted || pending.isEmpty()) return;
  // The holder of the name is looked up again, since slots may have changed while the question was
  // open. It is freed before the picked slot is assigned, so the two do not bear the name
  // together.
  const int other = FindSlotWithName(mSelectedType, pending);
  if (other >= 0) SendTargetUnitName(mSelectedType, other, QString());
  setDevice(pending);
}

// Units of other types are passed over, so an open list is refreshed only for the type it shows.
void cIPCStatusHub::UnitFoundOrLost(const sUnit& Unit) {
  if (IsRemoteType(mSelectedType) && Unit.findString == QLatin1String(FIND_STRINGS[mSelectedType]))
    emit updateIPCUnitListSignal();
}

// The numbers in these getters are row offsets from PARAMETER_BASE, set in the constructor.
// Without a brightness hub they return null.
cParamHubCCDriver* cIPCStatusHub::frontPanelScreenBrightness() const { return mBrightnessDrivers[0]; }
cParamHubCCDriver* cIPCStatusHub::frontPanelLEDBrightness() const { return mBrightnessDrivers[1]; }
cParamHubCCDriver* cIPCStatusHub::frontPanelKeyBrightness() const { return mBrightnessDrivers[2]; }
cParamHubBoolDriver* cIPCStatusHub::frontPanelAutoDim() const { return mAutoDimDriver; }
cParamHubCCDriver* cIPCStatusHub::frontPanelDimmedScreenBrightness() const { return mBrightnessDrivers[5]; }
cParamHubCCDriver* cIPCStatusHub::frontPanelDimmedLEDBrightness() const { return mBrightnessDrivers[6]; }
cParamHubCCDriver* cIPCStatusHub::frontPanelDimmedKeyBrightness() const { return mBrightnessDrivers[7]; }
