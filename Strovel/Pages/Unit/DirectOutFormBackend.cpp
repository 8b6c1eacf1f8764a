#include "DirectOutFormBackend.h"

#include <QCoreApplication>

#include "DirectOutputContract.h"
#include "Trace.h"
#include "UnitMirror.h"

int cDirectOutFormBackend::RowOfValue(int value) {
  for (int row = 0; row < SOURCE_POINTS; ++row)
    if (int(G::SOURCE_POINT_TABLE[row].mValue) == value) return row;
  return -1;
}

namespace {
cParamHubBoolDriver* Switch(cUnitMirror* mirror, const char* row, QObject* owner) {
  if (auto* driver = mirror ? mirror->KeyedDriver<cParamHubBoolDriver>(nDirectOutputContract::GLOBAL, row) : nullptr)
    return driver;
  return InertDriver<cParamHubBoolDriver>(owner, false);
}
}  // namespace

cDirectOutFormBackend::cDirectOutFormBackend(cUnitMirror* mirror)
    : cQObjectCppOwned(nullptr),
      mSourceIndex(0),
      mFollowAll(Switch(mirror, "followTotal", this)),
      mFollowFader(Switch(mirror, "followFader", this)),
      mFollowMute(Switch(mirror, "followMute", this)),
      mSource(mirror ? mirror->KeyedDriver<cParamHubUBYTEDriver>(nDirectOutputContract::GLOBAL, "sourcePoint")
                     : nullptr) {
  if (mSource == nullptr) mSource = InertDriver<cParamHubUBYTEDriver>(this);
  connect(this, &cDirectOutFormBackend::sourceIndexChanged, this, &cDirectOutFormBackend::SourceIndexChangedSlot);
  connect(mSource, &cParamHubUBYTEDriver::valueChanged, this, &cDirectOutFormBackend::SourceValueChangedSlot);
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
