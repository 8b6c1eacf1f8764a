// The selector of one zone of a unit: names and item parent from its unit manager.
#include <QByteArray>

#include "SourceSelectorBackend.h"
#include "UnitManager.h"

namespace {
QByteArray Numbered(const char* format, int zone) { return QByteArray(format) + QByteArray::number(zone + 1).rightJustified(2, '0'); }
}  // namespace

cSourceSelectorBackend::cSourceSelectorBackend(cUnitManager* unitManager, int zone, QObject* parent)
    : cSourceSelectorBackend(parent, unitManager, zone,
                             unitManager->UniqueObjectName(Numbered("SV Source Select Ctlr ", zone).constData()),
                             unitManager->UnitObjectPathStatic(Numbered("Source Select Controller ", zone).constData()),
                             unitManager) {}
