/*
 * Lets one relative control edit whichever child controller is selected. A child's read is handed
 * to the parent, which for the selected index fetches the movement, scales it by the child's
 * factor, limits it to the child's range and stores the result back in the child. Other children
 * just report the value they hold. The selection arrives as a message, so it can change between
 * two reads.
 */
#include "MultiContinuousController.h"

#include "SwitchObject.h"
#include "Syscall.h"
#include "Trace.h"

cMultiContinuousControllerDriverBase::cMultiContinuousControllerDriverBase(const char* name, UBYTE numberOfChildren,
                                                                           const char* selectionSourcePath)
    : cNetObject(name, 1),
      mNumberOfChildren(numberOfChildren),
      mChildren(new cMultiCCDriverChild*[numberOfChildren]()),
      mEnabled(new UBYTE[numberOfChildren]()),
      mSelectedIndex(0) {
  CreateAssignments(selectionSourcePath);
}

cMultiContinuousControllerDriverBase::~cMultiContinuousControllerDriverBase() {
  for (UBYTE i = 0; i < mNumberOfChildren; ++i) delete mChildren[i];
  delete[] mChildren;
  delete[] mEnabled;
}

void cMultiContinuousControllerDriverBase::CreateAssignments(const char* selectionSourcePath) {
  if (!selectionSourcePath || !*selectionSourcePath) return;
  QueueControlLink(selectionSourcePath, PARAMETER_BASE, GetName(), SELECTED_INDEX, false, true, false);
}

void cMultiContinuousControllerDriverBase::SetRange(UBYTE index, UWORD minimum, UWORD maximum, bool levelType) {
  if (index < mNumberOfChildren && mChildren[index]) mChildren[index]->SetRange(minimum, maximum, levelType);
}

void cMultiContinuousControllerDriverBase::SetEnabled(UBYTE index, UBYTE enabled) {
  if (index >= mNumberOfChildren) {
    ERR_TRACE("Enable of controller %d ignored, \"%s\" has %d", int(index), GetName(), int(mNumberOfChildren));
    return;
  }
  mEnabled[index] = enabled;
}

UWORD cMultiContinuousControllerDriverBase::ReadControllerValue(UBYTE index) {
  if (index >= mNumberOfChildren || !mChildren[index]) return 0;
  if (index == mSelectedIndex) {
    // Movement is fetched for the selected child alone, so reads by the others do not use it up.
    // It is fetched even when the child is disabled, so those turns are dropped rather than
    // applied on enabling.
    const SLONG movement = ReadControllerMovement(mSelectedIndex);
    cMultiCCDriverChild* child = mChildren[index];
    if (movement != 0 && (mEnabled[index] & 1) != 0) {
      // The wide type keeps the product from overflowing before the limits apply. From 65000, a
      // movement of 3 at factor 256 gives 65768, which a maximum of 65535 cuts back.
      long long value = (long long)child->GetValue() + (long long)movement * child->GetRotaryScaleFactor();
      if (value > child->GetMaximum()) value = child->GetMaximum();
      if (value < child->GetMinimum()) value = child->GetMinimum();
      child->SetValue(UWORD(value));
    }
  }
  return mChildren[index]->EncodeLevelTypeValue(mChildren[index]->GetValue());
}

void cMultiContinuousControllerDriverBase::EntrypointMessage(cVIDurMessage& message) {
  if (message.mMethod != SELECTED_INDEX) {
    cNetObject::EntrypointMessage(message);
    return;
  }
  // An index beyond the children is stored as it is; it matches no child, so the control then
  // moves nothing.
  if (HasPayload(message, 1)) mSelectedIndex = message.GetDataBufferUBYTE(0);
}

cMultiCCDriverChild::cMultiCCDriverChild(cMultiContinuousControllerDriverBase* parent, UBYTE index, const char* name)
    : cContinuousControllerDriver(name, 0, 65535, false, true),
      mParent(parent),
      mIndex(index),
      mValue(0),
      mRotaryScaleFactor(1),
      mNumberOfLEDBarLEDs(0) {
  // Virtual calls made during base construction do not reach this class, so the factor is worked
  // out here.
  CalculateRotaryScaleFactor();
}

cMultiCCDriverChild::~cMultiCCDriverChild() { DestroyAudioObject(); }

UBYTE cMultiCCDriverChild::ReadControllerTouched() { return 0; }

UWORD cMultiCCDriverChild::ReadControllerValue() { return mParent->ReadControllerValue(mIndex); }

void cMultiCCDriverChild::WriteControllerValue(UWORD value) { mValue = ClampValue(value); }

void cMultiCCDriverChild::WriteControllerRange(UWORD minimum, UWORD maximum, bool levelType) {
  cContinuousControllerDriver::WriteControllerRange(minimum, maximum, levelType);
  CalculateRotaryScaleFactor();
}

void cMultiCCDriverChild::SetRange(UWORD minimum, UWORD maximum, bool levelType) {
  cContinuousControllerDriver::SetRange(minimum, maximum, levelType);
  CalculateRotaryScaleFactor();
}

void cMultiCCDriverChild::CalculateRotaryScaleFactor() {
  // One unit of movement covers about 3/256 of the span, rounded. A span of 1000 gives 11.72, so
  // 12; a span of 20 rounds to 0 and is raised to 1; 65535 gives 768 and is cut to 256.
  ULONG factor = ULONG(double(mSpan) * 3.0 / 256.0 + 0.5);
  if (factor < 1) factor = 1;
  if (factor > 256) factor = 256;
  mRotaryScaleFactor = UWORD(factor);
}
