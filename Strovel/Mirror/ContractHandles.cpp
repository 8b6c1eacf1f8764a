// Handle rows of contract rows, and handles of them on a hub of the caller's own.
#include "KeyedHandles.h"

#include "ParamHub.h"
#include "Trace.h"

namespace nKeyedHandles {

// Picks the handle's face from the row's domain, with the method number the row gives for entry
// (first, second). Bounds come from the row when it has a range, otherwise from the width of the
// type: a PARAMETER_UBYTE without one runs from 0 to 255. PARAMETER_ULONG returns false and leaves
// handleRow as the caller had it, which cHandleKey::Resolve relies on for its fallback.
bool RowOf(const sParameterRow& row, int first, int second, sHandleRow& handleRow) {
  const int method = int(row.Method(first, second));
  switch (row.mDomain) {
    case PARAMETER_BOOL:
      handleRow = sHandleRow::Switch(method, false, row.mDefault != 0);
      return true;
    case PARAMETER_UBYTE:
      handleRow = sHandleRow::Integer(method, row.HasRange() ? int(row.mMinimum) : 0,
                                      row.HasRange() ? int(row.mMaximum) : 255, int(row.mDefault));
      return true;
    case PARAMETER_SWORD:
      handleRow = sHandleRow::Integer(method, row.HasRange() ? int(row.mMinimum) : -32768,
                                      row.HasRange() ? int(row.mMaximum) : 32767, int(row.mDefault));
      handleRow.mSigned = true;
      handleRow.mElementBytes = 2;
      return true;
    case PARAMETER_UWORD:
      handleRow = sHandleRow::Continuous(method, row.HasRange() ? int(row.mMinimum) : 0,
                                         row.HasRange() ? int(row.mMaximum) : 65535, false);
      // Continuous is given no default, so the row's default has to be set afterwards.
      handleRow.mDefault = int(row.mDefault);
      return true;
    case PARAMETER_TEXT:
      // The length is one less than the payload: 32 gives 31, while 0 or 1 gives 0 and not a
      // negative length.
      handleRow = sHandleRow::String(method, row.mPayload > 1 ? int(row.mPayload) - 1 : 0);
      return true;
    case PARAMETER_BYTES:
      // A record: its bytes as a list, as long as the unit sends it.
      handleRow = sHandleRow::MultiValue(method, false, 1, 0, false);
      return true;
    case PARAMETER_ULONG:
      break;
  }
  return false;
}

// Builds the plain row first, then lets the contract's flags reshape it. A range row is replaced
// whole and returns early, so the later flags do not touch it; each of those acts only on the
// domain it fits.
bool RowOf(const sContractRow& row, int first, int second, sHandleRow& handleRow) {
  if (!RowOf(row.mRow, first, second, handleRow)) return false;
  if (row.mRange) {
    handleRow = sHandleRow::Integer(handleRow.mMethod, 0, 255);
    handleRow.mRange = true;
    return true;
  }
  if (row.mSwitch && handleRow.mDomain == eHandleDomain::INTEGER)
    handleRow = sHandleRow::Switch(handleRow.mMethod, row.mInverted, row.mRow.mDefault != 0);
  if (row.mOffAtMinimum && handleRow.mDomain == eHandleDomain::CONTINUOUS) {
    handleRow.mZeroAtMin = true;
    handleRow.mDefault = 0;
  }
  // A PARAMETER_BOOL row was built as not inverted, so its inversion is applied here; a switch
  // made from an integer already has it.
  if (row.mInverted && handleRow.mDomain == eHandleDomain::SWITCH) handleRow.mInverted = true;
  if (row.mFixedBytes > 0 && handleRow.mDomain == eHandleDomain::MULTI_VALUE) {
    handleRow.mCount = row.mFixedBytes;
    handleRow.mFixedSize = true;
  }
  return true;
}

namespace {

bool EntryRow(const sObjectContract& object, const char* row, int first, int second, sHandleRow& handleRow) {
  const sContractRow* entry = object.Row(row);
  if (entry == nullptr || !RowOf(*entry, first, second, handleRow)) {
    ERR_TRACE("%s: no handle of row %s", object.mObjectName, row ? row : "");
    return false;
  }
  return true;
}

}  // namespace

cParamHandle* HandleOn(cParamHub& hub, const sObjectContract& object, const char* row, int first, int bytes) {
  sHandleRow handleRow;
  if (!EntryRow(object, row, first, 0, handleRow)) return nullptr;
  // The caller's length replaces the count the row came with, even a fixed one, and leaves
  // mFixedSize as it was.
  if (bytes > 0 && handleRow.mDomain == eHandleDomain::MULTI_VALUE) handleRow.mCount = bytes;
  return hub.HandleForRow(handleRow);
}

cParamHandle* HandleAt(cParamHub& hub, const sObjectContract& object, const char* row, int first, int second) {
  sHandleRow handleRow;
  return EntryRow(object, row, first, second, handleRow) ? hub.HandleForRow(handleRow) : nullptr;
}

}  // namespace nKeyedHandles
