/*
 * Holds one library entry, whose name, origin and type are fixed at construction and whose
 * selection alone can change, and checks names for new entries.
 */
#include "LibraryEntry.h"

#include "LibraryEntryType.h"

cLibraryEntry::cLibraryEntry(const QString& name, bool isUserEntry, int type)
    : mName(name), mIsUserEntry(isUserEntry), mType(type) {}

QString cLibraryEntry::libraryType() const { return nLibraryEntryType::NameForEntryType(mType); }

void cLibraryEntry::setSelected(bool selected) {
  if (selected == mSelected) return;
  mSelected = selected;
  emit selectedChanged();
}

namespace nLibraryNames {

QString NewNameValid(const QString& name, const QStringList& names) {
  // A name in use is reported before its characters are looked at.
  if (names.contains(name, Qt::CaseSensitive)) return QStringLiteral("Name already in use");
  static const QString FORBIDDEN = QStringLiteral("/\\<>:\"|?*");
  bool visible = false;
  for (const QChar c : name) {
    if ((c.unicode() >= 1 && c.unicode() <= 31) || FORBIDDEN.contains(c)) return QStringLiteral("Invalid file name");
    if (c != QLatin1Char(' ')) visible = true;
  }
  // The blank is not empty, so callers testing for an empty text still see a refusal.
  return visible ? QString() : QStringLiteral(" ");
}

bool IsEntryName(const QString& name) { return NewNameValid(name, QStringList()).isEmpty(); }

}  // namespace nLibraryNames
