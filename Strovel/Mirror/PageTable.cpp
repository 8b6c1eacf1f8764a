/*
 * Holds the fixed table of main window pages and serves it as a lookup by name for C++ and as a
 * list of maps for QML. Both walk the same static array, so the array order is the tab order and
 * an entry found stays valid for the program's life.
 */
#include "PageTable.h"

#include <QtGlobal>
#include <QStringList>
#include <QVariantMap>

namespace nPageTable {

// Row names left out of mRows are null: the unit page has none, while presets needs both scenes
// and playback.
const sPageEntry PAGES[] = {
    {"unit", QT_TRANSLATE_NOOP("PageTable", "Unit"), "Pages/Unit/UnitForm.qml", {}, -1, false,
     "Unit.htm"},
    {"inputs", QT_TRANSLATE_NOOP("PageTable", "Inputs"), "Pages/Inputs/InputsForm.qml", {"inputs"}, -1, true,
     "Inputs.htm"},
    {"ioGrid", QT_TRANSLATE_NOOP("PageTable", "I/O"), "Pages/IOGrid/IOGridPage.qml", {"I/O grid"}, -1, true,
     "IO.htm"},
    {"zones", QT_TRANSLATE_NOOP("PageTable", "Zones"), "Pages/Zones/ZonesForm.qml", {"zones"}, -1, true,
     "Zones.htm"},
    {"playback", QT_TRANSLATE_NOOP("PageTable", "Playback"), "Pages/Playback/PlaybackPage.qml", {"playback"}, 15, true,
     "Playback.htm"},
    {"controllers", QT_TRANSLATE_NOOP("PageTable", "Controllers"), "Pages/Controllers/ControllersPage.qml", {"controllers"}, 1, true,
     "Controllers.htm"},
    {"clock", QT_TRANSLATE_NOOP("PageTable", "Clock"), "Pages/Clock/ClockPage.qml", {"clock"}, 1, true,
     "Clock.htm"},
    {"devices", QT_TRANSLATE_NOOP("PageTable", "Devices"), "Pages/Devices/DevicesPage.qml", {"devices"}, 1, true,
     "Devices.htm"},
    {"presets", QT_TRANSLATE_NOOP("PageTable", "Presets"), "Pages/Scenes/ScenesPage.qml", {"scenes", "playback"}, -1, true,
     "Presets.htm"},
    {"tools", QT_TRANSLATE_NOOP("PageTable", "Tools"), "Pages/Tools/ToolsPage.qml", {"tools"}, -1, true,
     "Tools.htm"},
    {"events", QT_TRANSLATE_NOOP("PageTable", "Events"), "EventsPage.qml", {}, -1, false,
     "Events.htm"},
};
const int PAGE_COUNT = int(sizeof(PAGES) / sizeof(PAGES[0]));

// The match is exact, case included: "ioGrid" is found, "iogrid" gives null.
const sPageEntry* Find(const QString& name) {
  for (const sPageEntry& page : PAGES)
    if (name == QLatin1String(page.mName)) return &page;
  return nullptr;
}

QVariantList ForQml() {
  QVariantList pages;
  for (const sPageEntry& page : PAGES) {
    QStringList rows;
    // Null entries are skipped, so QML gets a list of two names for presets and an empty one for
    // events.
    for (const char* row : page.mRows)
      if (row) rows.append(QString::fromLatin1(row));
    QVariantMap entry;
    entry.insert(QStringLiteral("name"), QString::fromLatin1(page.mName));
    // QT_TRANSLATE_NOOP only marks the text for translation, so the title leaves here untranslated
    // and has to be translated where it is shown.
    entry.insert(QStringLiteral("title"), QString::fromLatin1(page.mTitle));
    entry.insert(QStringLiteral("document"), QString::fromLatin1(page.mDocument));
    entry.insert(QStringLiteral("rows"), rows);
    entry.insert(QStringLiteral("permission"), page.mPermission);
    entry.insert(QStringLiteral("needsUnit"), page.mNeedsUnit);
    entry.insert(QStringLiteral("help"), QString::fromLatin1(page.mHelp));
    pages.append(entry);
  }
  return pages;
}

}  // namespace nPageTable
