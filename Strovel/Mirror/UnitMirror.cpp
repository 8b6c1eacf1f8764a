/*
 * Builds and releases the PC-side objects of one unit and passes their changes on to the pages.
 * Build makes the rows in table order and then publishes them; TearDown withdraws them and leaves
 * the release to a helper object, whose deletion runs ReleaseRows. The flag mBuilt decides whether
 * a handle request gets a live handle or a cached inert one. The shape must be set before the
 * mixer configuration is made, because that is sized from it. Its callbacks then refresh pages,
 * grid and popups, and set or clear the session's busy state.
 */
#include "UnitMirror.h"
#include "UnitConfigArchive.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "ChannelMapperManager.h"
#include "IOGridBackend.h"
#include "InputChannelBackend.h"
#include "InputsPage.h"
#include "MeteringRepeaterBase.h"
#include "MirrorRows.h"
#include "ObjectNames.h"
#include "OfflineRunner.h"
#include "ParamHandle.h"
#include "Trace.h"
#include "UnitManager.h"
#include "UnitPage.h"
#include "ZoneChannelBackend.h"
#include "ZonesPage.h"

namespace {
const int NAME_CHANGE_FOLD_MS = 100;
}

// Members are initialised in the order the header declares them, whatever the order here; mNaming
// must stay declared before mKeyed, which is made from it.
cUnitMirror::cUnitMirror(cUnitManager* session, int uniqueId)
    : cQObjectCppOwned(session),
      mSession(session),
      mNaming(uniqueId),
      mKeyed(new cKeyedHandles(mNaming)),
      mInputs(new cInputsPage(this)),
      mZones(new cZonesPage(this)),
      mUnitPage(new cUnitPage(this)),
      mInputsSlot(new cInputsPageSlot(this, QStringLiteral("inputs"))),
      mZonesSlot(new cZonesPageSlot(this, QStringLiteral("zones"))),
      mIOGridSlot(new cIOGridPageSlot(this, QStringLiteral("ioGrid"))),
      mPlaybackSlot(new cPlaybackPageSlot(this, QStringLiteral("playback"))),
      mControllersSlot(new cControllersPageSlot(this, QStringLiteral("controllers"))),
      mClockSlot(new cClockPageSlot(this, QStringLiteral("clock"))),
      mToolsSlot(new cToolsPageSlot(this, QStringLiteral("tools"))),
      mDevicesSlot(new cDevicesPageSlot(this, QStringLiteral("devices"))),
      mPresetsSlot(new cScenesPageSlot(this, QStringLiteral("presets"))) {
  // Starting a running timer restarts its interval, so a burst of starts ends in one signal, 100
  // ms after the last.
  mNameFold.setSingleShot(true);
  mNameFold.setInterval(NAME_CHANGE_FOLD_MS);
  connect(&mNameFold, &QTimer::timeout, this, &cUnitMirror::anyChannelChangedNameOrStereoStatus);
  connect(this, &cUnitMirror::zoneInsertsChanged, this, [this](int zone) {
    if (cZoneChannelBackend* backend = mZones->At(zone)) backend->NotifyInsertsChanged();
  });
}

cUnitMirror::~cUnitMirror() {
  // TearDown only schedules the release. Deleting the helper runs it now, while the members its
  // action uses still exist; it also covers a release left pending by an earlier teardown.
  TearDown();
  delete mRelease;
  ForgetMixerConfiguration();
}

bool cUnitMirror::Connected() const { return mSession == nullptr || mSession->connectedToUnit(); }

void cUnitMirror::SetShape(const sUnitShape& shape) {
  mShape = shape;
  emit shapeChanged();
}

void cUnitMirror::CreateMixerConfiguration(const QString& remotePath) {
  cSyscallLocker lock;
  // The input and mix counts are fixed at this point, so a shape set later does not resize the
  // object.
  mMixerConfiguration.reset(new cStrovelMixerConfigurationDiscovery(
      this, mNaming.LocalName(cStrovelMixerConfigurationDiscovery::HUB_NAME).constData(), remotePath, mShape.mInputs,
      mShape.mMixes));
}

void cUnitMirror::ForgetMixerConfiguration() {
  if (!mMixerConfiguration) return;
  mMixerConfiguration.reset();
  // Told after the reset, so the page no longer finds a mixer configuration when it reacts.
  mZones->ZoneConfigurationRemoved();
}

cPageSlot* cUnitMirror::pageSlot(const QString& name) const {
  // A new page slot has to be added to this list as well, or its name gives null.
  for (cPageSlot* slot : {static_cast<cPageSlot*>(mInputsSlot), static_cast<cPageSlot*>(mZonesSlot),
                          static_cast<cPageSlot*>(mIOGridSlot), static_cast<cPageSlot*>(mPlaybackSlot),
                          static_cast<cPageSlot*>(mControllersSlot), static_cast<cPageSlot*>(mClockSlot),
                          static_cast<cPageSlot*>(mToolsSlot),
                          static_cast<cPageSlot*>(mDevicesSlot), static_cast<cPageSlot*>(mPresetsSlot)})
    if (slot->name() == name) return slot;
  return nullptr;
}

void cUnitMirror::Build() {
  if (mBuilt) return;
  // Set before the rows are made, because Handle, LinkKeyed and KeyedHub give only inert or empty
  // results while it is false, and a row's factory may ask for live ones.
  mBuilt = true;
  // The last teardown's objects leave the network before theirs join it.
  delete mRelease;
  {
    cSyscallLocker lock;
    // The table order is the order of need: a row can use what earlier rows made, never what later
    // ones will make.
    for (int r = 0; r < cMirrorRows::ROW_COUNT; ++r) {
      mRows.emplace_back(new cMirrorParts());
      cMirrorRows::ROWS[r].mMake(*this, *mRows.back());
    }
  }
  // Publishing waits until every row exists and the lock is released, so a page shown here does
  // not meet a half-built mirror.
  for (const std::unique_ptr<cMirrorParts>& row : mRows) row->Publish();
  emit handlesChanged();
}

namespace {
// Runs its action when it is deleted.
class cOnDelete : public QObject {
 public:
  explicit cOnDelete(std::function<void()> action) : mAction(std::move(action)) {}
  // Running the action in the destructor lets an explicit delete and the event loop's deferred one
  // share a single path, and it runs just once.
  ~cOnDelete() override { mAction(); }

 private:
  std::function<void()> mAction;
};
}  // namespace

// The slots let go first: each page's popups close and its loader hands the page to the
// event loop to delete. The rows go after it, by the event loop too, so no binding of a
// page still alive reads an object that is gone. A link the network side still has queued
// for a released object fails there on its own (the system builder checks that both local
// ends are still registered).
void cUnitMirror::TearDown() {
  if (!mBuilt) return;
  // Cleared first, so that whatever the signals and withdrawals below trigger gets inert handles
  // instead of ones about to go.
  mBuilt = false;
  emit closePopups();
  for (auto row = mRows.rbegin(); row != mRows.rend(); ++row) (*row)->Withdraw();
  // The live handles still exist at this point, so bindings can move over to the inert ones before
  // anything is deleted.
  emit handlesChanged();
  // A pending rename signal would otherwise fire after the pages have let go.
  mNameFold.stop();
  // With the flag cleared, a later StopMetering does nothing and the next build's StartMetering
  // links afresh.
  mMeteringLinked = false;
  delete mRelease;
  mRelease = new cOnDelete([this] { ReleaseRows(); });
  mRelease->deleteLater();
}

void cUnitMirror::ReleaseRows() {
  // Rows are popped from the back because a later row may use an earlier one's objects; clearing
  // the vector would not promise that order.
  cSyscallLocker lock;
  while (!mRows.empty()) mRows.pop_back();
  // Made on demand by the rows' models and by QML: they go after everything that asked.
  mKeyed->Release();
}

// A live handle is tried first. Otherwise one inert handle is made per object, row, channel and
// second number and kept in mInertHandles, so repeated requests get the same pointer. Its key ends
// in "/-1/0" when the defaults are used.
cParamHandle* cUnitMirror::Handle(const sObjectContract& object, const char* row, int channel, int second) {
  if (mBuilt)
    if (cParamHandle* handle = mKeyed->Handle(object, row, channel, second)) return handle;
  const QByteArray key = QByteArray(object.mKey) + '/' + row + '/' + QByteArray::number(channel) + '/' +
                         QByteArray::number(second);
  auto at = mInertHandles.find(key);
  if (at != mInertHandles.end()) return at->second;
  // Starting value for a row the contract does not have; a known row is filled in from its
  // contract entry, with channel 0 for any channel.
  sHandleRow handleRow = sHandleRow::Switch(PARAMETER_BASE);
  if (const sContractRow* entry = object.Row(row)) nKeyedHandles::RowOf(*entry, 0, 0, handleRow);
  cParamHandle* inert = cParamHandle::NewInert(handleRow, this);
  mInertHandles.emplace(key, inert);
  return inert;
}

void cUnitMirror::LinkKeyed(const sObjectContract& object, int channel, bool link, bool keep) {
  if (mBuilt) mKeyed->Link(object, channel, link, keep);
}

cParamHub* cUnitMirror::KeyedHub(const sObjectContract& object, int channel) {
  return mBuilt ? mKeyed->Hub(object, channel) : nullptr;
}

// Unlike Handle this can return null, namely for an object key without a contract. An unknown row
// of a known object still gets an inert handle.
cParamHandle* cUnitMirror::handle(const QString& object, const QString& row, int channel, int second) {
  const sObjectContract* contract = nKeyedHandles::Contract(object);
  if (contract == nullptr) {
    ERR_TRACE("No unit object of key %s", qPrintable(object));
    return nullptr;
  }
  return Handle(*contract, row.toLatin1().constData(), channel, second);
}

void cUnitMirror::BuildUnreached(int inputs, int mixes, int micPres) {
  // The counts go in before CreateMixerConfiguration reads them, and the empty host and path leave
  // nothing to reach.
  mShape.mInputs = inputs;
  mShape.mMixes = mixes;
  mShape.mMicPres = micPres;
  mShape.mExpanderReturns = 12;
  mNaming.SetHost(QByteArray());
  emit shapeChanged();
  if (!mMixerConfiguration) CreateMixerConfiguration(QString());
  Build();
}

// --- Metering

void cUnitMirror::StartMetering() {
  // When a condition fails the flag stays false, so a later call can still make the link.
  if (mMeteringLinked || !mMeterRepeater || mSession == nullptr || !mSession->connectedToUnit() ||
      mSession->offline()->Active())
    return;
  const QByteArray sources = mNaming.UnitPath(nObjectNames::METERING_SOURCES).toLatin1();
  cSyscallLocker lock;
  mMeterRepeater->CreateAssignments(sources.constData(), 0, true);
  mMeteringLinked = true;
}

void cUnitMirror::StopMetering() {
  if (!mMeteringLinked) return;
  // Cleared before the connection is checked: if the unit is already gone there is nothing to
  // send, but the next StartMetering must not take the link as present.
  mMeteringLinked = false;
  if (!mMeterRepeater || mSession == nullptr || !mSession->connectedToUnit() || mSession->offline()->Active())
    return;
  const QByteArray sources = mNaming.UnitPath(nObjectNames::METERING_SOURCES).toLatin1();
  cSyscallLocker lock;
  mMeterRepeater->CreateAssignments(sources.constData(), 255, true);
}

// --- What the rows' objects report

void cUnitMirror::ChannelRenamed() {
  if (mIOGrid) mIOGrid->ScheduleRefresh();
}

void cUnitMirror::ChannelListsChanged() {
  emit mInputs->inputChannelBackendsNoRHSChanged();
  emit mZones->zoneChannelBackendsNoRHSChanged();
  emit channelListsChangedSignal();
}

void cUnitMirror::NotifyInputChannelLinkCompleted(int channel) { emit inputChannelLinked(channel); }

// Called once the mixer configuration has updated all its fields. The page lists are brought in
// line first, then the busy state set by ZoneLayoutSent ends, and the archive comes last so that
// it works on the new layout.
void cUnitMirror::ApplyZoneConfiguration(int previousZoneCount) {
  if (!mMixerConfiguration) return;
  const bool listsChanged = mZones->ApplyLayout(previousZoneCount);
  if (mIOGrid) mIOGrid->ScheduleRefresh();
  emit closePopups();
  if (listsChanged) emit channelListsChangedSignal();
  if (mSession) mSession->ClearZoneMixConfigChangedBusy();
  // A restore that changed the layout sends its scenes now.
  if (mSession) mSession->config()->ZoneConfigurationApplied();
}

void cUnitMirror::ZoneLayoutSent() {
  if (mSession) mSession->SetZoneMixConfigChangedBusy();
}

void cUnitMirror::InputStereoChanged(int pair, bool stereo) {
  // Without input backends there is nothing to update; the mixer configuration has already stored
  // the flag.
  if (mInputs->inputChannelBackends()->count() == 0) return;
  mInputs->StereoChanged(pair, stereo);
  mZones->InputStereoChanged(pair, stereo);
  if (mIOGrid) mIOGrid->ScheduleRefresh();
  emit closePopups();
  emit channelListsChangedSignal();
}

// An insert change can touch up to three zones: the one whose return was patched, the new source's
// and the prior source's. If zone 2's return moves from send 2 to send 5, the signal goes out for
// 2, 5 and 2 again, so receivers must bear repeats.
void cUnitMirror::PatchSourceChangedSlot(int PatchType, int IndexNumber, int SourceType, int SourceNumber,
                                         int PriorSourceType, int PriorSourceNumber) {
  mInputs->PatchSourceChanged(PatchType, IndexNumber, SourceType, SourceNumber, PriorSourceType, PriorSourceNumber);
  auto zone = [this](int index) {
    if (index >= 0 && index < mShape.mMixes) emit zoneInsertsChanged(index);
  };
  if (PatchType == cChannelMapperDiscovery::PATCH_ZONE_INSERT_RETURN) zone(IndexNumber);
  if (SourceType == AUDIO_SOURCE_ZONE_INSERT_SEND) zone(SourceNumber);
  if (PriorSourceType == AUDIO_SOURCE_ZONE_INSERT_SEND) zone(PriorSourceNumber);
}

void cUnitMirror::InitialValuesIn() {
  // One loop serves both lists, so it runs to the longer count and the null checks skip the
  // shorter list's missing entries. With 12 inputs and 8 zones, indexes 8 to 11 reach inputs only.
  const int count = std::max(mInputs->inputChannelBackends()->count(), mZones->zoneChannelBackends()->count());
  for (int i = 0; i < count; ++i) {
    if (cZoneChannelBackend* zone = mZones->At(i)) zone->becameVisible(false);
    if (cInputChannelBackend* input = mInputs->At(i)) input->becameVisible(false);
  }
}
