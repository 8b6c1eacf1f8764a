/*
 * Maps entry types to the folder names that also serve as display names.
 */
#include "LibraryEntryType.h"

#include "Trace.h"

namespace nLibraryEntryType {

QString FolderForEntryType(int type) {
  // Indexed by eLibraryEntryType, so the order must follow the enum: type 13 is "XOver1Way".
  static const char* const FOLDERS[NUMBER_OF_LIBRARY_ENTRY_TYPES] = {
      "Input", "Zone", "XOver2Way", "XOver3Way", "XOver4Way", "PEQ",      "GEQ",
      "Gate",  "Comp", "Delay",     "Limiter",   "ANC",       "Selector", "XOver1Way"};
  if (type < 0 || type >= NUMBER_OF_LIBRARY_ENTRY_TYPES) {
    ERR_TRACE("Unhandled eLibraryEntryType");
    return QStringLiteral("ERROR");
  }
  return QLatin1String(FOLDERS[type]);
}

QString NameForEntryType(int type) { return FolderForEntryType(type); }

}  // namespace nLibraryEntryType
