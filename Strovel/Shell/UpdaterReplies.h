#pragma once
// The three replies of a unit's "Update Uploader" (sUpdateUploaderRows) as the PC reads them. Every text ends
// with a NUL inside the payload; a payload that does not hold what its method needs gives
// false and a reason, and is dropped.
#include <QString>
#include <cstddef>

#include "VIDurTypes.h"

namespace nUpdaterReplies {

// METHOD_UPLOAD_COMPLETE: the versions on the unit and in the package.
struct sReadyToBegin {
  QString currentUnit, currentM4, newUnit, newM4;
};
// METHOD_UPDATE_STATUS: the unit's state after an update.
struct sStateAfterUpdate {
  int resultCode = 0;
  bool notRebooted = false;
  QString currentUnit, currentM4, status;
};

bool DecodeReadyToBegin(const UBYTE* data, size_t length, sReadyToBegin& out, const char*& why);
bool DecodeCannotBegin(const UBYTE* data, size_t length, QString& reason, const char*& why);
bool DecodeStateAfterUpdate(const UBYTE* data, size_t length, sStateAfterUpdate& out, const char*& why);

}  // namespace nUpdaterReplies
