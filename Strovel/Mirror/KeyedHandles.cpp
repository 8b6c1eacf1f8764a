/*
 * Turns a contract, a row and a channel into a parameter handle on a hub that is made once and
 * then shared by the handles of the same unit object. Handle checks the row and its indices, Hub
 * finds or makes the hub, and the hub supplies the handle. cHandleKey puts this behind QML
 * properties: a changed key runs Resolve, which asks the mirror again and falls back to an inert
 * handle. Hubs made here are held by mParts and are created and dropped under cSyscallLocker,
 * while adopted ones are only looked up.
 */
#include "KeyedHandles.h"

#include "ClockSourceRows.h"
#include "DigitalAttenuatorRows.h"
#include "DirectOutputContract.h"
#include "DuckerRows.h"
#include "DynamicsRows.h"
#include "InputChainRows.h"
#include "MirrorParts.h"
#include "ParamHub.h"
#include "PlaybackRows.h"
#include "Trace.h"
#include "UnitManager.h"
#include "UnitMirror.h"
#include "UnitNaming.h"
#include "UnitHubRows.h"
#include "UnitStatusRows.h"
#include "UserProfileRows.h"

namespace nKeyedHandles {

const sObjectContract* Contract(const QString& key) {
  static const sObjectContract* const CONTRACTS[] = {&nPlaybackRows::CONTRACT, &nDuckerRows::CONTRACT,
                                                     &nUserProfileRows::CONTRACT, &nUnitStatusRows::DELAY_CONTRACT,
                                                     &nUnitStatusRows::PSU_CONTRACT, &nDirectOutputContract::GLOBAL,
                                                     &nUnitStatusRows::AEC_CONTRACT, &nDigitalAttenuatorRows::CONTRACT,
                                                     &nClockSourceRows::CONTRACT, &nClockSourceRows::PLL_CONTRACT,
                                                     &nInputChainRows::DELAY, &nInputChainRows::STEREO_IMAGE,
                                                     &nInputChainRows::INSERTS[0], &nInputChainRows::INSERTS[1],
                                                     &nInputChainRows::DIRECT_OUTPUT,
                                                     &nDynamicsRows::INPUT_COMPRESSOR, &nDynamicsRows::ZONE_COMPRESSOR,
                                                     &nDynamicsRows::INPUT_GATE, &nDynamicsRows::INPUT_GATE_KEY_FILTER,
                                                     &nDynamicsRows::INPUT_COMPRESSOR_SOURCE,
                                                     &nDynamicsRows::ZONE_COMPRESSOR_SOURCE,
                                                     &nDynamicsRows::INPUT_GATE_SOURCE, &nUnitHubRows::MIXER,
                                                     &nUnitHubRows::MIX_MIXER, &nUnitHubRows::INPUT_NAMES,
                                                     &nUnitHubRows::ZONE_NAMES, &nUnitHubRows::GROUP_NAMES};
  const QByteArray latin1 = key.toLatin1();
  for (const sObjectContract* contract : CONTRACTS)
    if (latin1 == contract->mKey) return contract;
  return nullptr;
}

}  // namespace nKeyedHandles

// ---------------------------------------------------------------- hubs by key

cKeyedHandles::cKeyedHandles(const cUnitNaming& naming) : mNaming(naming), mParts(new cMirrorParts()) {}

cKeyedHandles::~cKeyedHandles() { Release(); }

namespace {

// Channels count from 0 but object names from 1, so channel 3 puts 4 into the name pattern. Only a
// per-channel name is used as a format.
QByteArray ObjectName(const sObjectContract& object, int channel) {
  return object.PerChannel() ? QString::asprintf(object.mObjectName, channel + 1).toLatin1()
                             : QByteArray(object.mObjectName);
}

}  // namespace

// The local name is both the hub's own name and its key in mHubs, so a second request for the same
// object and channel returns the first hub instead of making another of that name.
cParamHub* cKeyedHandles::Hub(const sObjectContract& object, int channel) {
  const QByteArray objectName = ObjectName(object, channel);
  const QByteArray localName = mNaming.LocalName(("Key " + objectName).constData());
  auto at = mHubs.find(localName);
  if (at != mHubs.end()) return at->second;
  // mAdopted still holds the contract after Forget, so between Forget and the next Adopt this
  // answers null rather than making a hub in place of the adopted one.
  if (mAdopted.count(&object) != 0) {
    ERR_TRACE("%s: no hub adopted", object.mObjectName);
    return nullptr;
  }
  const QByteArray path = object.mLinkLate ? QByteArray() : mNaming.UnitPath(objectName.constData()).toLatin1();
  cSyscallLocker lock;
  cParamHub* hub = mParts->OwnLater(new cParamHub(localName.constData(), path.constData(), int(object.mParameters)));
  mHubs.emplace(localName, hub);
  return hub;
}

void cKeyedHandles::Link(const sObjectContract& object, int channel, bool link, bool keep) {
  cParamHub* hub = Hub(object, channel);
  if (hub == nullptr) return;
  const QByteArray path = link ? mNaming.UnitPath(ObjectName(object, channel).constData()).toLatin1() : QByteArray();
  cSyscallLocker lock;
  hub->LinkToObject(path.constData(), keep);
}

// The hub is not handed to mParts, so Release does not delete it. Its owner must call Forget
// before deleting it, or mHubs keeps a dangling pointer.
void cKeyedHandles::Adopt(const sObjectContract& object, cParamHub* hub) {
  mAdopted.insert(&object);
  mHubs[mNaming.LocalName(("Key " + ObjectName(object, -1)).constData())] = hub;
}

void cKeyedHandles::Forget(const sObjectContract& object) {
  mHubs.erase(mNaming.LocalName(("Key " + ObjectName(object, -1)).constData()));
}

cParamHandle* cKeyedHandles::Handle(const sObjectContract& object, const char* row, int channel, int second) {
  const sContractRow* entry = object.Row(row);
  if (entry == nullptr) {
    ERR_TRACE("%s has no row %s", object.mObjectName, row ? row : "");
    return nullptr;
  }
  // A per-channel object: the channel picks the object and second the row's entry; an
  // object of the whole unit: the channel picks the entry.
  // A row of two indices (a zone's membership of group g) of an object of the whole unit:
  // second is the inner one.
  const sParameterRow& rows = entry->mRow;
  const int index = object.PerChannel() ? second : channel;
  const int inner = object.PerChannel() || rows.mStride == 0 ? 0 : second;
  // With a stride, mCount covers both indices: 48 values with a stride of 8 make 6 outer entries,
  // and inner must then be 0 to 7.
  const int entries = rows.mStride ? int(rows.mCount / rows.mStride) : int(rows.mCount);
  // A row of a single value accepts any index and is read at entry 0, which lets an object of the
  // whole unit be asked with the default channel of -1.
  const bool single = rows.mCount <= 1;
  if ((object.PerChannel() && channel < 0) || (!single && (index < 0 || index >= entries)) ||
      (rows.mStride && (inner < 0 || inner >= int(rows.mStride)))) {
    ERR_TRACE("%s: row %s has no entry %d of channel %d", object.mObjectName, row, index, channel);
    return nullptr;
  }
  sHandleRow handleRow;
  if (!nKeyedHandles::RowOf(*entry, single ? 0 : index, inner, handleRow)) {
    ERR_TRACE("%s: row %s has no handle", object.mObjectName, row);
    return nullptr;
  }
  // Asked for last, so that a rejected row or index makes no hub.
  cParamHub* hub = Hub(object, channel);
  return hub ? hub->HandleForRow(handleRow) : nullptr;
}

// The map is emptied before the hubs go, so a lookup cannot return one that is being destroyed. A
// fresh cMirrorParts takes the old one's place so that Hub can make hubs again afterwards.
void cKeyedHandles::Release() {
  if (mHubs.empty()) return;
  mHubs.clear();  // adopted hubs go with their rows
  cSyscallLocker lock;
  mParts.reset(new cMirrorParts());
}

// ---------------------------------------------------------------- QML

namespace {

// Accepts a mirror itself or the manager that holds one; a null unit or an object of another type
// gives null.
cUnitMirror* MirrorOf(QObject* unit) {
  if (auto* mirror = qobject_cast<cUnitMirror*>(unit)) return mirror;
  if (auto* session = qobject_cast<cUnitManager*>(unit)) return session->mirror();
  return nullptr;
}

}  // namespace

cHandleKey::cHandleKey(QObject* parent) : QObject(parent) {}

cHandleKey::~cHandleKey() = default;

void cHandleKey::setUnit(QObject* unit) {
  if (unit == mUnit) return;
  mUnit = unit;
  // Emitted before Resolve, as in the other setters, so a directly connected handler that reads
  // param still gets the handle of the previous key.
  emit keyChanged();
  Resolve();
}

void cHandleKey::setObject(const QString& object) {
  if (object == mObject) return;
  mObject = object;
  emit keyChanged();
  Resolve();
}

void cHandleKey::setRow(const QString& row) {
  if (row == mRow) return;
  mRow = row;
  emit keyChanged();
  Resolve();
}

void cHandleKey::setChannel(int channel) {
  if (channel == mChannel) return;
  mChannel = channel;
  emit keyChanged();
  Resolve();
}

void cHandleKey::setSecond(int second) {
  if (second == mSecond) return;
  mSecond = second;
  emit keyChanged();
  Resolve();
}

cParamHandle* cHandleKey::param() const { return mHandle ? mHandle.data() : mInert; }

void cHandleKey::componentComplete() {
  // Until this is set Resolve returns at once, so properties that QML assigns one by one do not
  // cause lookups of a half-filled key.
  mComplete = true;
  Resolve();
}

// Follows one mirror at a time. The old mirror's connections are dropped first, since its
// handlesChanged would otherwise go on running Resolve after the unit has changed.
void cHandleKey::Watch(QObject* mirror) {
  if (mirror == mWatched) return;
  if (mWatched) disconnect(mWatched, nullptr, this, nullptr);
  mWatched = mirror;
  if (auto* watched = qobject_cast<cUnitMirror*>(mirror))
    connect(watched, &cUnitMirror::handlesChanged, this, &cHandleKey::Resolve);
}

void cHandleKey::Resolve() {
  if (!mComplete) return;
  cParamHandle* before = param();
  cUnitMirror* mirror = MirrorOf(mUnit);
  Watch(mirror);
  const sObjectContract* contract = nKeyedHandles::Contract(mObject);
  const QByteArray row = mRow.toLatin1();
  const sContractRow* entry = contract ? contract->Row(row.constData()) : nullptr;
  if (entry == nullptr) qWarning("Handle: no row \"%s\" of \"%s\"", row.constData(), qPrintable(mObject));
  mHandle = mirror && contract && entry ? mirror->Handle(*contract, row.constData(), mChannel, mSecond) : nullptr;
  if (!mHandle) {
    // RowOf leaves this switch unchanged for a row it cannot show, so an unknown key and a 32-bit
    // row both end up with an inert switch.
    sHandleRow handleRow = sHandleRow::Switch(PARAMETER_BASE);
    if (entry) nKeyedHandles::RowOf(*entry, 0, 0, handleRow);
    if (mInert == nullptr || mInert->Domain() != handleRow.mDomain) {
      if (mInert) mInert->deleteLater();  // bindings may still read it until they follow
      mInert = cParamHandle::NewInert(handleRow, this);
    }
  }
  // Compares the handles, not the keys, so a new key that leads to the same handle does not make
  // bindings read it again.
  if (param() != before) emit paramChanged();
}
