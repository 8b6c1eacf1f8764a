/*
 * Describes a list parameter as a row for the base handle, and checks lists set from this side
 * before storing them.
 */
#include "ParamHubMultiValDriver.h"

#include "ParamHub.h"
#include "Trace.h"

cParamHubMultiValDriver::cParamHubMultiValDriver(cParamHub* hub, int index, bool isSigned, int elementBytes,
                                                 int count, bool fixedSize)
    : cMultiValueHandle(hub, hub, index,
                        sHandleRow::MultiValue(PARAMETER_BASE + index, isSigned, elementBytes, count, fixedSize)) {}

// The checks only trace: the list is stored whole whatever they find. In an unsigned one-byte
// list, 300 is traced, still stored, and leaves as 44.
void cParamHubMultiValDriver::setValue(const QList<int>& value) {
  // The size is compared with the list held now; this-> is needed because the argument hides the
  // getter.
  if (FixedSize() && value.size() != this->value().size())
    ERR_TRACE("cParamHubMultiValDriver has fixed size %d but attempting to set with %d ints",
              int(this->value().size()), int(value.size()));
  for (int element : value) {
    if (IsSigned()) {
      if (element < -32768 || element > 32767) ERR_TRACE("cParamHubMultiValDriver::setValue non-SWORD value submitted");
    } else if (ElementBytes() == 1) {
      if (element < 0 || element > 255) ERR_TRACE("cParamHubMultiValDriver::setValue non-byte value submitted");
    } else if (element < 0 || element > 65535) {
      ERR_TRACE("cParamHubMultiValDriver::setValue non-UWORD value submitted");
    }
  }
  Store(value);
}
