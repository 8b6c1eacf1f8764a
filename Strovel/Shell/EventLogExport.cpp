// The export of every event of the PC and the connected units into one text file.
#include <QUrl>

#include "AtomicFile.h"
#include "EventLogItem.h"
#include "LocalEventLog.h"
#include "Projects.h"
#include "Strovel.h"
#include "TextChecks.h"
#include "Trace.h"
#include "UnitList.h"
#include "UnitManager.h"

namespace {

// Ends in a bare line feed on every platform, as the text is built as bytes.
QByteArray Line(const QString& text) { return text.toUtf8() + '\n'; }

}  // namespace

// Builds the whole export in memory: first the connection lines and totals, then the event
// sections. Outside project mode it covers the PC and the main unit; in project mode it adds the
// other connected units.
QByteArray cStrovel::EventLogsText() const {
  // Stands in when there is no event log, so the total reads 0 and the section has its heading
  // without further null checks.
  static const cEventLogList NO_EVENTS("no source");
  const cEventLogList& pcEvents = mEventLog ? mEventLog->Events() : NO_EVENTS;
  cUnitManager* main = mUnitList ? mUnitList->mainUnit() : nullptr;
  const bool mainConnected = main && main->connectedToUnit();
  const auto connectedLine = [this](const char* lead, cUnitManager* unit) {
    // The lead ends with an opening quote, which is closed here after the unit name.
    return Line(QLatin1String(lead) + unit->unitName() + QStringLiteral("' ") + mTexts->UnitLocationText(unit));
  };
  const QByteArray pcTotal = Line(QStringLiteral("Total Strovel Events: %1").arg(pcEvents.Count()));

  QByteArray out = Line(QStringLiteral("Strovel Event Logs ") + version());
  if (!(mProjects && mProjects->inProjectMode())) {
    if (mainConnected) {
      out += connectedLine("Connected to Unit '", main);
      out += pcTotal;
      out += Line(QStringLiteral("Total Unit Events: %1").arg(main->EventLog().Count()));
      out += '\n';
      pcEvents.WriteSection(out, QStringLiteral("Strovel Events"));
      main->EventLog().WriteSection(out, QStringLiteral("Unit Events"));
    } else {
      out += "Not Connected to Unit\n";
      out += pcTotal;
      pcEvents.WriteSection(out, QStringLiteral("Strovel Events"));
    }
    return out;
  }

  // The main unit is left out by its id, not its pointer, so it is not exported twice. It is left
  // out even while disconnected; without a main unit, every connected unit goes in.
  QList<cUnitManager*> others;
  if (mUnitList)
    for (cUnitManager* unit : mUnitList->units()->toList())
      if (unit && unit->connectedToUnit() && (!main || unit->uniqueId() != main->uniqueId())) others.append(unit);
  if (mainConnected)
    out += connectedLine("Connected to Focus Unit '", main);
  else
    out += "Not Connected to Focus Unit\n";
  for (cUnitManager* unit : others) out += connectedLine("Connected to Unit '", unit);
  out += pcTotal;
  if (mainConnected) out += Line(QStringLiteral("Total Focus Unit Events: %1").arg(main->EventLog().Count()));
  if (others.isEmpty()) {
    out += '\n';
  } else {
    // Units with 120 and 30 events give one total of 150.
    int sum = 0;
    for (cUnitManager* unit : others) sum += unit->EventLog().Count();
    out += Line(QStringLiteral("Total Non-Focus Unit Events: %1").arg(sum));
    out += '\n';
  }
  // The sections keep the order of the connection lines above: PC, focus unit, then the others.
  pcEvents.WriteSection(out, QStringLiteral("Strovel Events"));
  if (mainConnected) main->EventLog().WriteSection(out, QStringLiteral("Focus Unit '%1' Events").arg(main->unitName()));
  for (cUnitManager* unit : others)
    unit->EventLog().WriteSection(out, QStringLiteral("Unit '%1' Events").arg(unit->unitName()));
  return out;
}

void cStrovel::writeEventLogs(QUrl Location) {
  // Empty for a URL that is not a local file; then nothing is written and the failure is traced.
  const QString path = Location.toLocalFile();
  if (path.isEmpty() || !cAtomicFile::Write(path, EventLogsText()))
    DIAG_TRACE("Event logs not exported to '%s'", Location.toString().toUtf8().constData());
  // Runs after a failure too, or the program would stay marked as busy.
  setIsBusy(false);
}
