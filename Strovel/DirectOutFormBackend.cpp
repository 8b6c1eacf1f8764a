/*
 * Keeps the form's direct-output settings in step with the unit through three boolean drivers and
 * one integer driver, linked to one object below mPrefix. An index chosen in the form travels
 * through setSourceIndex and sourceIndexChanged to the source driver. A value from that driver
 * returns through SourceValueChangedSlot as a row index, with the source point table translating
 * both ways. After ReleaseDrivers a call to LinkToUnit does nothing.
 */
#include "DirectOutFormBackend.h"

#include <QCoreApplication>

#include "Syscall.h"
#include "Trace.h"
#include "UnitManager.h"

namespace {

const UBYTE READ_PERIOD = 50;

}  // namespace

int cDirectOutFormBackend::RowOfValue(int value) {
  for (int row = 0; row < SOURCE_POINTS; ++row)
    if (int(G::SOURCE_POINT_TABLE[row].mValue) == value) return row;
  return -1;
}

cDirectOutFormBackend::cDirectOutFormBackend(cUnitManager* unitManager, const QString& prefix)
    : cQObjectCppOwned(unitManager), mPrefix(prefix), mSourceIndex(0) {
  mFollowAll.reset(new cQtBooleanSwitchDriver(
      cUnitManager::LocalNameOf(unitManager, "SV Global Direct Out Follow DCA").constData(), READ_PERIOD, true));
  mFollowFader.reset(new cQtBooleanSwitchDriver(
      cUnitManager::LocalNameOf(unitManager, "SV Global Direct Out Follow Fader").constData(), READ_PERIOD, true));
  mFollowMute.reset(new cQtBooleanSwitchDriver(
      cUnitManager::LocalNameOf(unitManager, "SV Global Direct Out Follow Mute").constData(), READ_PERIOD, true));
  mSource.reset(new cQtIntegerSwitchDriver(
      cUnitManager::LocalNameOf(unitManager, "SV Global Direct Out Source").constData(), READ_PERIOD, true));
  connect(this, &cDirectOutFormBackend::sourceIndexChanged, this, &cDirectOutFormBackend::SourceIndexChangedSlot);
  // Both connections stand before LinkToUnit, so a value reported while linking still reaches the
  // slot.
  connect(mSource.get(), &cQtIntegerSwitchDriver::ValueChanged, this, &cDirectOutFormBackend::SourceValueChangedSlot);
  LinkToUnit(0);
}

cDirectOutFormBackend::~cDirectOutFormBackend() { ReleaseDrivers(); }

QStringList cDirectOutFormBackend::sourcePoints() const {
  QStringList names;
  for (const G::sSourcePoint& point : G::SOURCE_POINT_TABLE)
    names.append(QCoreApplication::translate("cDirectOutFormBackend", point.mName));
  return names;
}

void cDirectOutFormBackend::setSourceIndex(int index) {
  if (index < 0 || index >= SOURCE_POINTS) {
    ERR_TRACE("Direct output source index %d out of range", index);
    return;
  }
  if (index == mSourceIndex) return;
  mSourceIndex = index;
  emit sourceIndexChanged();
}

void cDirectOutFormBackend::SourceIndexChangedSlot() {
  // Writing only on a difference ends the round trip: after a change that came from the driver,
  // the row's value already matches.
  if (mSource && mSource->value() != int(G::SOURCE_POINT_TABLE[mSourceIndex].mValue))
    mSource->setValue(int(G::SOURCE_POINT_TABLE[mSourceIndex].mValue));
}

void cDirectOutFormBackend::SourceValueChangedSlot(int value) {
  const int row = RowOfValue(value);
  // A value without a row leaves the last index standing, so mSourceIndex remains usable as a
  // table index.
  if (row < 0) return;
  mSourceIndex = row;
  emit sourceIndexChanged();
}

void cDirectOutFormBackend::LinkToUnit(UBYTE remove) {
  // Testing one driver is enough, because ReleaseDrivers clears all four together.
  if (!mSource) return;
  const QByteArray object = (mPrefix + QLatin1String(G::OBJECT_NAME)).toLatin1();
  cSyscallLocker lock;
  mFollowAll->Link(object.constData(), FOLLOW_ALL, remove != 0, true, true);
  mFollowFader->Link(object.constData(), FOLLOW_FADER, remove != 0, true, true);
  mFollowMute->Link(object.constData(), FOLLOW_MUTE, remove != 0, true, true);
  mSource->Link(object.constData(), SOURCE_POINT, remove != 0, true, true);
}

void cDirectOutFormBackend::ReleaseDrivers() {
  cSyscallLocker lock;
  // The net objects go while their drivers still exist. The null tests let the destructor repeat
  // an earlier release.
  for (cQtBooleanSwitchDriver* driver : {mFollowAll.get(), mFollowFader.get(), mFollowMute.get()})
    if (driver) driver->DeleteNetObject();
  if (mSource) mSource->DeleteNetObject();
  mFollowAll.reset();
  mFollowFader.reset();
  mFollowMute.reset();
  mSource.reset();
}
