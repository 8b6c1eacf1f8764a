// The selector of one zone of a unit: names and item parent from its unit manager.
#include <QByteArray>

#include "SourceSelectorBackend.h"
#include "UnitMirror.h"

namespace {
// prefix and the zone counted from 1 in two digits.
QByteArray Numbered(const char* prefix, int zone) {
  return QByteArray(prefix) + QByteArray::number(zone + 1).rightJustified(2, '0');
}
}  // namespace

cSourceSelectorBackend::cSourceSelectorBackend(cUnitMirror* unitManager, int zone, QObject* parent)
    : cSourceSelectorBackend(parent, unitManager, zone,
                             unitManager->Naming().LocalName(Numbered("SV Source Select Ctlr ", zone).constData()).constData(),
                             unitManager->Naming().UnitPath(Numbered("Source Select Controller ", zone).constData()).toLatin1().constData(),
                             nullptr) {}
