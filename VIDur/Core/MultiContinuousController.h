#pragma once
// One physical rotary control editing one of several values: the base learns which
// value is selected (parameter 4096) and holds one child controller driver per value;
// the selected child's value moves by the control's relative movement.
#include "ContinuousController.h"
#include "NetObject.h"
#include "VIDurTypes.h"

class cMultiCCDriverChild;

class cMultiContinuousControllerDriverBase : public cNetObject {
 public:
  static constexpr VX_NET_DATA_SCALE SELECTED_INDEX = PARAMETER_BASE;  // UBYTE

  // Links selectionSourcePath's parameter 4096 to the selection (sync, one way). The
  // concrete driver creates the children and stores them in mChildren; every child
  // starts disabled.
  cMultiContinuousControllerDriverBase(const char* name, UBYTE numberOfChildren, const char* selectionSourcePath);
  ~cMultiContinuousControllerDriverBase() override;

  void EntrypointMessage(cVIDurMessage& message) override;

  // Relative movement of the physical control since the last read.
  virtual SLONG ReadControllerMovement(UBYTE selectedIndex) = 0;

  void CreateAssignments(const char* selectionSourcePath);
  void SetRange(UBYTE index, UWORD minimum, UWORD maximum, bool levelType);
  // Bit 0 of enabled lets the child follow the movement.
  void SetEnabled(UBYTE index, UBYTE enabled);
  // Called by child index on its controller tick.
  UWORD ReadControllerValue(UBYTE index);

  UBYTE GetNumberOfChildren() const { return mNumberOfChildren; }
  UBYTE GetSelectedIndex() const { return mSelectedIndex; }
  cMultiCCDriverChild* GetChild(UBYTE index) const { return index < mNumberOfChildren ? mChildren[index] : nullptr; }

 protected:
  UBYTE mNumberOfChildren;
  cMultiCCDriverChild** mChildren;
  UBYTE* mEnabled;
  UBYTE mSelectedIndex;
};

class cMultiCCDriverChild : public cContinuousControllerDriver {
 public:
  // Range 0 to 65535, not level type, with a cContinuousController named name.
  cMultiCCDriverChild(cMultiContinuousControllerDriverBase* parent, UBYTE index, const char* name);
  ~cMultiCCDriverChild() override;

  UBYTE ReadControllerTouched() override;
  UWORD ReadControllerValue() override;
  void WriteControllerValue(UWORD value) override;
  void WriteControllerRange(UWORD minimum, UWORD maximum, bool levelType) override;
  void SetRange(UWORD minimum, UWORD maximum, bool levelType) override;

  void SetNumberOfLEDBarLEDs(UWORD count) { mNumberOfLEDBarLEDs = count; }
  UWORD GetNumberOfLEDBarLEDs() const { return mNumberOfLEDBarLEDs; }
  UWORD GetValue() const { return mValue; }
  void SetValue(UWORD value) { mValue = value; }
  UWORD GetRotaryScaleFactor() const { return mRotaryScaleFactor; }

 private:
  void CalculateRotaryScaleFactor();

  cMultiContinuousControllerDriverBase* mParent;
  UBYTE mIndex;
  UWORD mValue;
  UWORD mRotaryScaleFactor;
  UWORD mNumberOfLEDBarLEDs;
};
