#pragma once
// Every page of the main window, in tab order: its name (the tab's objectName is the
// name with "Tab"), tab title (translated in the context "PageTable"), QML document (below qml/), the mirror rows that make its
// model, the permission that blocks it (-1: none) and whether it needs a connected unit.
// A page that needs a unit has a slot of the same name on the unit's mirror
// (cUnitMirror::pageSlot); QML builds it only while that slot is present.
#include <QVariantList>

struct sPageEntry {
  const char* mName;
  const char* mTitle;
  const char* mDocument;
  const char* mRows[3];
  int mPermission;
  bool mNeedsUnit;
  const char* mHelp;  // its help page, in the help folder
};

namespace nPageTable {
extern const sPageEntry PAGES[];
extern const int PAGE_COUNT;
// Null for a name not in the table.
const sPageEntry* Find(const QString& name);
// One map per page (name, title, document, rows, permission, needsUnit, help), for QML.
QVariantList ForQml();
}  // namespace nPageTable
