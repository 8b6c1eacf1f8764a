#include "DirectOutFormBackend.h"

#include <QCoreApplication>

#include "Syscall.h"
#include "Trace.h"
#include "UnitMirror.h"

int cDirectOutFormBackend::RowOfValue(int value) {
  for (int row = 0; row < SOURCE_POINTS; ++row)
    if (int(G::SOURCE_POINT_TABLE[row].mValue) == value) return row;
  return -1;
}

cDirectOutFormBackend::cDirectOutFormBackend(cUnitMirror* unitManager, const QString& prefix)
    : cQObjectCppOwned(nullptr),
      mPrefix(prefix),
      mSourceIndex(0),
      mHub(new cParamHub(cUnitNaming::LocalNameOf(unitManager, "SV Global Direct Outputs").constData(), nullptr, 4)),
      mFollowAll(mHub->BoolDriverForParam(FOLLOW_ALL)),
      mFollowFader(mHub->BoolDriverForParam(FOLLOW_FADER)),
      mFollowMute(mHub->BoolDriverForParam(FOLLOW_MUTE)),
      mSource(mHub->UBYTEDriverForParam(SOURCE_POINT)) {
  connect(this, &cDirectOutFormBackend::sourceIndexChanged, this, &cDirectOutFormBackend::SourceIndexChangedSlot);
  connect(mSource, &cParamHubUBYTEDriver::valueChanged, this, &cDirectOutFormBackend::SourceValueChangedSlot);
  mHub->LinkToObject((mPrefix + QLatin1String(G::OBJECT_NAME)).toLatin1().constData());
}

cDirectOutFormBackend::~cDirectOutFormBackend() = default;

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
  if (int(mSource->value()) != int(G::SOURCE_POINT_TABLE[mSourceIndex].mValue))
    mSource->setValue(UBYTE(G::SOURCE_POINT_TABLE[mSourceIndex].mValue));
}

void cDirectOutFormBackend::SourceValueChangedSlot() {
  const int row = RowOfValue(mSource->value());
  if (row < 0) return;
  mSourceIndex = row;
  emit sourceIndexChanged();
}
