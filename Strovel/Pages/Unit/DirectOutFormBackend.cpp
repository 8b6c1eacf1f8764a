/*
 * Shows the unit's global direct-output parameters as three switches and a list index. The unit
 * stores the pick-off point as a code while the form uses a row of DIRECT_OUT_PICK_OFF_POINTS, and
 * two slots translate between them, one for each direction.
 */
#include "DirectOutFormBackend.h"

#include <QCoreApplication>

#include "DirectOutputContract.h"
#include "InterfaceTables.h"
#include "Trace.h"
#include "UnitMirror.h"

namespace {
cParamHubBoolDriver* Switch(cUnitMirror* mirror, const char* row, QObject* owner) {
  // A null mirror and a row without a driver end the same way, with an inert driver, so the form
  // has an object to bind to.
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
  // Must come before the connect calls below, which need a real sender.
  if (mSource == nullptr) mSource = InertDriver<cParamHubUBYTEDriver>(this);
  connect(this, &cDirectOutFormBackend::sourceIndexChanged, this, &cDirectOutFormBackend::SourceIndexChangedSlot);
  connect(mSource, &cParamHubUBYTEDriver::valueChanged, this, &cDirectOutFormBackend::SourceValueChangedSlot);
}

cDirectOutFormBackend::~cDirectOutFormBackend() = default;

QStringList cDirectOutFormBackend::sourcePoints() const {
  QStringList names;
  for (const nInterfaceTables::sPickOffPoint& point : nInterfaceTables::DIRECT_OUT_PICK_OFF_POINTS)
    names.append(QCoreApplication::translate("cDirectOutFormBackend", qPrintable(point.name)));
  return names;
}

void cDirectOutFormBackend::setSourceIndex(int index) {
  if (index < 0 || index >= nInterfaceTables::DIRECT_OUT_PICK_OFF_POINTS.size()) {
    ERR_TRACE("Direct output source index %d out of range", index);
    return;
  }
  if (index == mSourceIndex) return;
  // Set before the signal, because SourceIndexChangedSlot reads mSourceIndex to find the code to
  // send.
  mSourceIndex = index;
  emit sourceIndexChanged();
}

void cDirectOutFormBackend::SourceIndexChangedSlot() {
  const int code = nInterfaceTables::DIRECT_OUT_PICK_OFF_POINTS.at(mSourceIndex).code;
  // The comparison ends the echo: a change that came from the driver finds its code already there
  // and isn't written back.
  if (int(mSource->value()) != code) mSource->setValue(UBYTE(code));
}

void cDirectOutFormBackend::SourceValueChangedSlot() {
  const int row = nInterfaceTables::PickOffPointPosition(mSource->value());
  // A code without a row leaves the last valid index standing.
  if (row < 0) return;
  mSourceIndex = row;
  emit sourceIndexChanged();
}
