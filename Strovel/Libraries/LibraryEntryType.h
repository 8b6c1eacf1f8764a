#pragma once
// The library entry types ("LibraryEntryType" of "Vosker" 1.0) and their folder and
// display names.
#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>

namespace nLibraryEntryType {
Q_NAMESPACE
QML_NAMED_ELEMENT(LibraryEntryType)
Q_CLASSINFO("QML.Creatable", "false")
Q_CLASSINFO("QML.UncreatableReason", "Library Enum definitions only")

enum eLibraryEntryType {
  LIBRARY_ENTRY_INPUT,
  LIBRARY_ENTRY_ZONE,
  LIBRARY_ENTRY_XOVER_2WAY,
  LIBRARY_ENTRY_XOVER_3WAY,
  LIBRARY_ENTRY_XOVER_4WAY,
  LIBRARY_ENTRY_PEQ,
  LIBRARY_ENTRY_GEQ,
  LIBRARY_ENTRY_GATE,
  LIBRARY_ENTRY_COMP,
  LIBRARY_ENTRY_DELAY,
  LIBRARY_ENTRY_LIMITER,
  LIBRARY_ENTRY_ANC,
  LIBRARY_ENTRY_SOURCE_SELECT,
  LIBRARY_ENTRY_XOVER_1WAY,
  NUMBER_OF_LIBRARY_ENTRY_TYPES,  // also: no action type set
};
Q_ENUM_NS(eLibraryEntryType)

// The folder of a type's entries; "ERROR" (after a trace) outside 0 to 13.
QString FolderForEntryType(int type);
// The name shown for a type: the same words as its folder.
QString NameForEntryType(int type);
}  // namespace nLibraryEntryType
