/*
 * Gives access to a unit's assign switches and keeps the control-group list of each crosspoint.
 * The switches live in drivers of the mixer hubs: Build fills tables of driver pointers, getters
 * and setters go through them, and a driver's change comes back as a signal with its row and
 * column. The crosspoint lists live here instead. EntrypointMessage decodes lists from the unit
 * and passes them on by a queued signal, so they are stored in the hub's own thread; local setters
 * store, send, then notify. On both paths StoreGroups decides whether anything changed.
 */
#include "AssignsHub.h"

#include <QMetaType>

#include "Conversions.h"
#include "MessageReaderWriter.h"
#include "KeyedHandles.h"
#include "MixerRows.h"
#include "ParamHub.h"
#include "Syscall.h"
#include "SystemBuilder.h"
#include "Trace.h"
#include "UnitHubRows.h"
#include "VIDurMessage.h"

const char* const cAssignsHub::LOCAL_NAME = "SV Assigns Hub";

namespace {
const int CROSSPOINT_LIST_BYTES = cAssignsHub::GROUPS;
static_assert(cAssignsHub::GROUPS == sMixerRows::NUMBER_OF_GROUPS &&
                  nUnitHubRows::MixerOwnRow(sMixerRows::K_INPUT_IN_GROUP).mStride == cAssignsHub::GROUPS &&
                  nUnitHubRows::MixerOwnRow(sMixerRows::K_ZONE_IN_GROUP).mStride == cAssignsHub::GROUPS,
              "a channel's groups are the second index of the Mixer's membership rows");

// Entry (first, second) of a mixer's row, on the hub the mirror keeps for that mixer.
template <class tSignal>
cParamHubBoolDriver* Bind(cAssignsHub* hub, cParamHub* params, const sObjectContract& mixer, const char* row,
                          int first, int second, tSignal emitter) {
  // A null hub, or an entry without a driver, leaves a null in the table; DriverValue reads it as
  // off and SetDriverValue ignores the write.
  cParamHubBoolDriver* driver =
      params ? nKeyedHandles::DriverAt<cParamHubBoolDriver>(*params, mixer, row, first, second) : nullptr;
  // The emitter takes no argument, so the new value is dropped here and a listener reads it back
  // through the getter. With the hub as context, Qt ends the connection when the hub is destroyed.
  if (driver) QObject::connect(driver, &cParamHubBoolDriver::valueChanged, hub, emitter);
  return driver;
}

// The index is unsigned, so a negative row turns into a huge number and fails the size test: input
// -1, zone 3 with 4 mixes gives -1 * 4 + 3 = -1, which reads as off.
bool DriverValue(const std::vector<cParamHubBoolDriver*>& table, size_t index) {
  return index < table.size() && table[index] && table[index]->value();
}
void SetDriverValue(const std::vector<cParamHubBoolDriver*>& table, size_t index, bool value) {
  if (index < table.size() && table[index]) table[index]->setValue(value);
}
}  // namespace

cAssignsHub::cAssignsHub(const char* localName, const char* mixerPath, const sCounts& counts, const sHubs& hubs,
                         QObject* parent)
    : cQObjectCppOwned(parent),
      cNetObject(localName, NUMBER_OF_PARAMETERS),
      mInputs(counts.mInputs),
      mMixes(counts.mMixes),
      mExpanderReturns(counts.mExpanderReturns) {
  Build(hubs);
  LinkToMixer(mixerPath);
}

cAssignsHub::~cAssignsHub() = default;

// Tables are row by row with the unit's own counts as stride: with 48 mixes, input 2 and zone 5
// sit at 2 * 48 + 5 = 101. Parameter numbers on the network use a fixed stride of 64 instead, so
// the two indexes must not be mixed.
void cAssignsHub::Build(const sHubs& hubs) {
  const int I = mInputs;
  const int M = mMixes;
  const int E = mExpanderReturns;
  mInputToZone.assign(size_t(I * M), nullptr);
  mZoneToZone.assign(size_t(M * M), nullptr);
  mInputToGroup.assign(size_t(I * GROUPS), nullptr);
  mZoneToGroup.assign(size_t(M * GROUPS), nullptr);
  mExpanderToZone.assign(size_t(E * M), nullptr);
  tGroups none;
  none.fill(false);
  mCrosspointGroups.assign(size_t(I * M), none);
  mCrosspointHasGroup.assign(size_t(I * M), 0);

  using namespace nUnitHubRows;
  for (int i = 0; i < I; ++i)
    for (int z = 0; z < M; ++z)
      mInputToZone[size_t(i * M + z)] =
          Bind(this, hubs.mMixer, MIXER, "sendOn", i, z, [this, i, z] { emit inputToZoneChanged(i, z); });
  for (int f = 0; f < M; ++f)
    for (int t = 0; t < M; ++t)
      mZoneToZone[size_t(f * M + t)] =
          Bind(this, hubs.mMixMixer, MIX_MIXER, "sendOn", f, t, [this, f, t] { emit zoneToZoneChanged(f, t); });
  for (int i = 0; i < I; ++i)
    for (int g = 0; g < GROUPS; ++g)
      mInputToGroup[size_t(i * GROUPS + g)] =
          Bind(this, hubs.mMixer, MIXER, "inputInGroup", i, g, [this, i, g] { emit inputToGroupChanged(i, g); });
  for (int z = 0; z < M; ++z)
    for (int g = 0; g < GROUPS; ++g)
      mZoneToGroup[size_t(z * GROUPS + g)] =
          Bind(this, hubs.mMixer, MIXER, "zoneInGroup", z, g, [this, z, g] { emit zoneToGroupChanged(z, g); });
  for (int r = 0; r < E; ++r)
    for (int z = 0; z < M; ++z)
      mExpanderToZone[size_t(r * M + z)] = Bind(this, hubs.mExpanderReturnMixer, EXPANDER_RETURN_MIXER, "assigned", r,
                                                z, [this, r, z] { emit expanderToZoneChanged(r, z); });
}

void cAssignsHub::LinkToMixer(const char* mixerPath) {
  // A queued connection copies its arguments into an event, so Qt must know the list type before
  // the first emit. The static registers it once per process.
  static const int registered = qRegisterMetaType<QList<bool>>("QList<bool>");
  (void)registered;
  // Queued, so the slot runs from the event loop of the hub's thread whichever thread emits.
  // Unique, because the unit manager's constructor gets here twice, first with a null path through
  // the delegated constructor, and a second connection would run the slot twice per list.
  connect(this, &cAssignsHub::InternalCrosspointGroupsChangedSignal, this,
          &cAssignsHub::InternalCrosspointGroupsChangedSlot,
          Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
  if (gSystemBuilder == nullptr || mixerPath == nullptr || mixerPath[0] == '\0') return;
  sParameterLinkingCommand link;
  link.SetSourcePath(mixerPath);
  link.SetDestinationPath(GetName());
  link.mDataGram = false;
  link.mSync = true;
  link.mRemove = false;
  for (int i = 0; i < mInputs; ++i)
    for (int z = 0; z < mMixes; ++z) {
      link.mSourceParameter = sMixerRows::Send(sMixerRows::XPOINT_GROUPS, i, z);
      // Input 2, zone 5 is linked to CROSSPOINT_ID + 2 * 64 + 5 = CROSSPOINT_ID + 133, whatever
      // the unit's number of mixes.
      link.mDestinationParameter = CROSSPOINT_ID + VX_NET_DATA_SCALE(i * sMixerRows::MAX_ZONES + z);
      gSystemBuilder->AddLinkCommandToList(link, true);
    }
}


bool cAssignsHub::IsCrosspoint(int input, int zone) const {
  return input >= 0 && input < mInputs && zone >= 0 && zone < mMixes;
}

// The column is tested here because one past the end would land in the next row; a bad row falls
// outside the table and DriverValue answers false. The other switch getters work the same way.
bool cAssignsHub::InputToZone(int input, int zone) const {
  return zone >= 0 && zone < mMixes && DriverValue(mInputToZone, size_t(input * mMixes + zone));
}
void cAssignsHub::SetInputToZone(int input, int zone, bool value) {
  if (input >= 0 && zone >= 0 && zone < mMixes) SetDriverValue(mInputToZone, size_t(input * mMixes + zone), value);
}
bool cAssignsHub::ZoneToZone(int from, int to) const {
  return to >= 0 && to < mMixes && DriverValue(mZoneToZone, size_t(from * mMixes + to));
}
void cAssignsHub::SetZoneToZone(int from, int to, bool value) {
  if (from >= 0 && to >= 0 && to < mMixes) SetDriverValue(mZoneToZone, size_t(from * mMixes + to), value);
}
bool cAssignsHub::InputToGroup(int input, int group) const {
  return group >= 0 && group < GROUPS && DriverValue(mInputToGroup, size_t(input * GROUPS + group));
}
void cAssignsHub::SetInputToGroup(int input, int group, bool value) {
  if (input >= 0 && group >= 0 && group < GROUPS) SetDriverValue(mInputToGroup, size_t(input * GROUPS + group), value);
}
bool cAssignsHub::ZoneToGroup(int zone, int group) const {
  return group >= 0 && group < GROUPS && DriverValue(mZoneToGroup, size_t(zone * GROUPS + group));
}
void cAssignsHub::SetZoneToGroup(int zone, int group, bool value) {
  if (zone >= 0 && group >= 0 && group < GROUPS) SetDriverValue(mZoneToGroup, size_t(zone * GROUPS + group), value);
}
bool cAssignsHub::ExpanderToZone(int expanderReturn, int zone) const {
  return zone >= 0 && zone < mMixes && DriverValue(mExpanderToZone, size_t(expanderReturn * mMixes + zone));
}
void cAssignsHub::SetExpanderToZone(int expanderReturn, int zone, bool value) {
  if (expanderReturn >= 0 && zone >= 0 && zone < mMixes)
    SetDriverValue(mExpanderToZone, size_t(expanderReturn * mMixes + zone), value);
}
cParamHubBoolDriver* cAssignsHub::ExpanderToZoneDriver(int expanderReturn, int zone) const {
  if (expanderReturn < 0 || expanderReturn >= mExpanderReturns || zone < 0 || zone >= mMixes) return nullptr;
  return mExpanderToZone[size_t(expanderReturn * mMixes + zone)];
}

bool cAssignsHub::CrosspointInGroup(int input, int zone, int group) const {
  if (!IsCrosspoint(input, zone)) return false;
  const size_t at = size_t(input * mMixes + zone);
  // The any-group answer comes from the flag that StoreGroups keeps, which saves a walk over the
  // list.
  if (group == -1) return mCrosspointHasGroup[at] != 0;
  return group >= 0 && group < GROUPS && mCrosspointGroups[at][size_t(group)];
}

QList<bool> cAssignsHub::CrosspointGroups(int input, int zone) const {
  if (!IsCrosspoint(input, zone)) return QList<bool>();
  return ToList(mCrosspointGroups[size_t(input * mMixes + zone)]);
}

QList<bool> cAssignsHub::ToList(const tGroups& groups) {
  QList<bool> list;
  list.reserve(GROUPS);
  for (bool flag : groups) list.append(flag);
  return list;
}

// After Build this is the one place that writes a list, which keeps the any-group flag in step
// with it. Sending and signalling are left to the caller, and false tells it to do neither. The
// indexes must already have passed IsCrosspoint.
bool cAssignsHub::StoreGroups(int input, int zone, const tGroups& groups) {
  const size_t at = size_t(input * mMixes + zone);
  if (mCrosspointGroups[at] == groups) return false;
  mCrosspointGroups[at] = groups;
  UBYTE hasGroup = 0;
  for (bool flag : groups)
    if (flag) {
      hasGroup = 1;
      break;
    }
  mCrosspointHasGroup[at] = hasGroup;
  return true;
}

void cAssignsHub::SetCrosspointGroup(int input, int zone, int group, bool value) {
  if (!IsCrosspoint(input, zone) || group < 0 || group >= GROUPS) return;
  tGroups groups = mCrosspointGroups[size_t(input * mMixes + zone)];
  groups[size_t(group)] = value;
  if (!StoreGroups(input, zone, groups)) return;
  // The list is stored before this point because both the send and a listener calling
  // CrosspointGroups read it back from the table.
  SendCrosspointGroups(input, zone);
  emit crosspointToGroupsChanged(input, zone);
  if (mCrosspointChanged) mCrosspointChanged(input, zone);
}

void cAssignsHub::SetCrosspointGroups(int input, int zone, const QList<bool>& list) {
  if (!IsCrosspoint(input, zone)) return;
  if (list.size() != GROUPS) {
    ERR_TRACE("%s: crosspoint %d/%d given %d group flags, not %d", GetName(), input, zone, int(list.size()), GROUPS);
    return;
  }
  tGroups groups;
  for (int g = 0; g < GROUPS; ++g) groups[size_t(g)] = list.at(g);
  if (!StoreGroups(input, zone, groups)) return;
  SendCrosspointGroups(input, zone);
  emit crosspointToGroupsChanged(input, zone);
  if (mCrosspointChanged) mCrosspointChanged(input, zone);
}

// Sends all 32 flags, one UBYTE each, even when a single one changed. The registration test and
// the send share one hold of the lock.
void cAssignsHub::SendCrosspointGroups(int input, int zone) {
  const tGroups& groups = mCrosspointGroups[size_t(input * mMixes + zone)];
  cVIDurMessage message(CROSSPOINT_LIST_BYTES);
  for (int g = 0; g < GROUPS; ++g) message.SetDataBufferUBYTE(BoolToUBYTE(groups[size_t(g)]), VX_NET_DATA_SCALE(g));
  cSyscallLocker lock;
  if (IsRegistered()) InformOwnValue(message, CROSSPOINT_ID + VX_NET_DATA_SCALE(input * sMixerRows::MAX_ZONES + zone));
}

void cAssignsHub::EntrypointMessage(cVIDurMessage& message) {
  if (message.mMethod == RUN_LENGTH_ID) {
    ReceiveRunLength(message);
  } else if (message.mMethod >= CROSSPOINT_ID && message.mMethod < RUN_LENGTH_ID + NUMBER_OF_PARAMETERS) {
    ReceiveCrosspoint(message);
  } else {
    cNetObject::EntrypointMessage(message);
  }
}

void cAssignsHub::ReceiveCrosspoint(const cVIDurMessage& message) {
  if (message.GetLength() < VX_NET_DATA_SCALE(CROSSPOINT_LIST_BYTES)) {
    ERR_TRACE("%s: crosspoint group list %u of %u bytes is short, dropped", GetName(), unsigned(message.mMethod),
              unsigned(message.GetLength()));
    return;
  }
  // Offset 133 gives input 133 / 64 = 2 and zone 133 % 64 = 5. The slot tests them against the
  // unit's counts.
  const int x = int(message.mMethod - CROSSPOINT_ID);
  QList<bool> list;
  list.reserve(GROUPS);
  for (int g = 0; g < GROUPS; ++g) list.append(UBYTEToBool(message.GetDataBufferUBYTE(VX_NET_DATA_SCALE(g))));
  emit InternalCrosspointGroupsChangedSignal(x / sMixerRows::MAX_ZONES, x % sMixerRows::MAX_ZONES, list);
}

// Each record is a count and four mask bytes, and its flags apply to the next count crosspoints.
// These are numbered with 64 zones per input: a first record with count 70 covers input 0, zones 0
// to 63, and input 1, zones 0 to 5. A count of 0 covers nothing.
void cAssignsHub::ReceiveRunLength(const cVIDurMessage& message) {
  sMessageReader reader(message);
  int crosspoint = 0;
  while (reader.MoreToRead()) {
    // A UBYTE takes two bytes with its tag, hence 10 for a record. Records before a short one have
    // already been posted and still apply.
    if (message.GetLength() - reader.Cursor() < VX_NET_DATA_SCALE(RECORD_BYTES)) {
      ERR_TRACE("%s: run-length record of %u bytes is short, rest dropped", GetName(),
                unsigned(message.GetLength() - reader.Cursor()));
      return;
    }
    const int count = reader.ReadUBYTE();
    UBYTE masks[GROUPS / 8];
    for (UBYTE& mask : masks) mask = reader.ReadUBYTE();
    QList<bool> flags;
    flags.reserve(GROUPS);
    // Lowest bit first: group 9 is bit 1 of masks[1].
    for (int g = 0; g < GROUPS; ++g) flags.append((masks[g / 8] >> (g % 8)) & 1);
    for (int n = 0; n < count; ++n, ++crosspoint) {
      // Crosspoints past the 64 x 64 matrix name nothing.
      if (crosspoint >= MATRIX_CROSSPOINTS) {
        ERR_TRACE("%s: run-length records pass crosspoint %d, rest dropped", GetName(), MATRIX_CROSSPOINTS - 1);
        return;
      }
      emit InternalCrosspointGroupsChangedSignal(crosspoint / sMixerRows::MAX_ZONES, crosspoint % sMixerRows::MAX_ZONES, flags);
    }
  }
}

// End of the receive path. Crosspoints beyond the unit's inputs or mixes are dropped here, since
// the run-length form spans the full matrix. Nothing is sent, so a list from the unit is not
// echoed back to it.
void cAssignsHub::InternalCrosspointGroupsChangedSlot(int Input, int Zone, QList<bool> List) {
  if (!IsCrosspoint(Input, Zone) || List.size() != GROUPS) return;
  tGroups groups;
  for (int g = 0; g < GROUPS; ++g) groups[size_t(g)] = List.at(g);
  if (!StoreGroups(Input, Zone, groups)) return;
  emit crosspointToGroupsChanged(Input, Zone);
  if (mCrosspointChanged) mCrosspointChanged(Input, Zone);
}
