/*
 * Connects continuous values of the unit to the position of a widget. The linear drivers convert
 * between position and integer whenever the value is read or written and keep no copy here, while
 * the non-linear form works with a table index and follows the widget in PollController. Each form
 * is also a value interpreter: changes are passed on to it, and typed values come back through
 * PostNewUserValue. The wrapper builds the form under the syscall lock, forwards calls to it and
 * deletes it when the control announces its end or the wrapper itself goes.
 */
#include "UserControlDrivers.h"

#include <algorithm>

#include "ControllerDeltaSteps.h"
#include "ExternalControllerManagerBase.h"
#include "NetObject.h"
#include "Syscall.h"
#include "Trace.h"
#include "UserControl.h"

namespace {

// External-control parameters of the forms.
const UWORD CC_VALUE = 4096;
const UWORD CC_RANGE = 4098;
const UWORD DELTA_VALUE = 4100;
// The same number as DELTA_VALUE, but used with CONTROL_VALUE and paired with a range parameter,
// where the delta form passes 0 for its range.
const UWORD INDEX_VALUE = 4100;
const UWORD INDEX_RANGE = 4101;

// What every form does to its widget and interpreter (typed values connected by the form).
void SetUpForm(cVXCCValueInterpreterQObject* form, cUserControl* control, cNetObject* netObject,
               cExternalControllerManagerBase* manager,
               UWORD valueParameter, UWORD rangeParameter, UWORD controlType) {
  const char* name = netObject ? netObject->GetName() : nullptr;
  if (control && name) control->SetObjectName(QString::fromUtf8(name));
  if (!manager || !control) return;
  form->SetExternalControl(manager, control, name, valueParameter, rangeParameter, controlType);
  QObject::connect(control, &cUserControl::ToggleConnection, form, &cVXCCValueInterpreterQObject::ToggleConnection);
  QObject::connect(control, &cUserControl::ConnectionRequested, form,
                   &cVXCCValueInterpreterQObject::ConnectionRequested);
  QObject::connect(control, &cUserControl::DisconnectionRequested, form,
                   &cVXCCValueInterpreterQObject::DisconnectionRequested);
}

UWORD ReadWidget(const cUserControl* control, UWORD minimum, UWORD maximum, bool levelType) {
  // Without a widget the value reads as the minimum, or as 0 for a level type; WriteWidget then
  // drops what it gets.
  if (!control) return levelType ? 0 : minimum;
  return UWORD(cUserControlSteps::PositionToInt(control->GetPosition(), minimum, maximum, levelType));
}

void WriteWidget(cUserControl* control, UWORD value, UWORD minimum, UWORD maximum, bool levelType) {
  if (control) control->SetPosition(cUserControlSteps::IntToPosition(value, minimum, maximum, levelType));
}

}  // namespace

// ---------------------------------------------------------------- CC driver

cUserControlCCDriver::cUserControlCCDriver(const char* netObjectName, UWORD minimum, UWORD maximum, bool levelType,
                                           cUserControl* control)
    : cContinuousControllerDriver(nullptr, minimum, maximum, levelType), mControl(control) {
  if (mControl) mControl->SetIntRange(minimum, maximum, levelType);
  if (!netObjectName) return;
  cSyscallLocker lock;
  // The base got a null name; the net object is made here, with this as its driver. While this
  // constructor runs, virtual calls reach this class's functions and not the overrides of a form
  // derived from it.
  mAudioObject.reset(new cContinuousController(netObjectName, this, 4));
}

UBYTE cUserControlCCDriver::ReadControllerTouched() { return mControl && mControl->IsDragging() ? 1 : 0; }

UWORD cUserControlCCDriver::ReadControllerValue() { return ReadWidget(mControl, mMinimum, mMaximum, mLevelType); }

void cUserControlCCDriver::WriteControllerValue(UWORD value) {
  WriteWidget(mControl, value, mMinimum, mMaximum, mLevelType);
}

void cUserControlCCDriver::WriteControllerRange(UWORD minimum, UWORD maximum, bool levelType) {
  // Driver and widget must agree on the range: ReadWidget and WriteWidget convert with mMinimum
  // and mMaximum, and the widget is told separately.
  cContinuousControllerDriver::WriteControllerRange(minimum, maximum, levelType);
  if (mControl) mControl->SetIntRange(minimum, maximum, levelType);
}

// ---------------------------------------------------------------- delta driver

cUserControlCCDeltaDriver::cUserControlCCDeltaDriver(const char* netObjectName, UWORD minimum, UWORD maximum,
                                                     bool levelType, cUserControl* control, bool delayed)
    : cContinuousControllerWithDeltaDriver(nullptr, minimum, maximum, levelType), mControl(control) {
  if (mControl) mControl->SetIntRange(minimum, maximum, levelType);
  if (!netObjectName) return;
  cSyscallLocker lock;
  if (delayed)
    mAudioObject.reset(new cDelayedContinuousControllerWithDelta(netObjectName, this));
  else
    mAudioObject.reset(new cContinuousControllerWithDelta(netObjectName, this, 5));
}

UBYTE cUserControlCCDeltaDriver::ReadControllerTouched() { return mControl && mControl->IsDragging() ? 1 : 0; }

UWORD cUserControlCCDeltaDriver::ReadControllerValue() {
  return ReadWidget(mControl, mMinimum, mMaximum, mLevelType);
}

void cUserControlCCDeltaDriver::WriteControllerValue(UWORD value) {
  WriteWidget(mControl, value, mMinimum, mMaximum, mLevelType);
}

void cUserControlCCDeltaDriver::WriteControllerRange(UWORD minimum, UWORD maximum, bool levelType) {
  cContinuousControllerWithDeltaDriver::WriteControllerRange(minimum, maximum, levelType);
  if (mControl) mControl->SetIntRange(minimum, maximum, levelType);
}

// A call with a zero returns before any member is set, so it does not end grid mode: a grid set
// earlier stays in force.
void cUserControlCCDeltaDriver::SetGrid(UWORD divisor, UWORD step, UWORD origin) {
  // The grid move divides by both.
  if (divisor == 0 || step == 0) return;
  mGridMode = true;
  mGridDivisor = divisor;
  mGridStep = step;
  mGridOrigin = origin;
}

void cUserControlCCDeltaDriver::WriteControllerDelta(SWORD delta) {
  if (mMaximum == mMinimum) return;
  if (mGridMode) {
    MoveOnGrid(delta);
    return;
  }
  int steps = 0;
  bool up = false;
  if (!nControllerDelta::Steps(mSpan, delta, mDeltaRemainder, steps, up, mFineThreshold, mMaximumDivisor)) return;
  // The qualified name skips the form's override, which would hand the old value to the
  // interpreter. The write below is a virtual call, so the interpreter does get the new value.
  const int current = DecodeLevelTypeValue(cUserControlCCDeltaDriver::ReadControllerValue());
  bool twice = false;
  WriteControllerValue(UWORD(nControllerDelta::Move(current, steps, up, mMinimum, mMaximum, twice)));
}

void cUserControlCCDeltaDriver::MoveOnGrid(SWORD delta) {
  // Units short of a full divisor are carried over to the next delta. With divisor 4, step 10 and
  // a remainder of 3, a delta of 6 makes 9: the move is 20 and 1 is left. The downward branch
  // mirrors this, so -9 gives -20 and leaves -1.
  const int accumulated = int(mDeltaRemainder) + delta;
  const int divisor = mGridDivisor;
  int move = 0;
  if (accumulated >= divisor) {
    move = (accumulated / divisor) * mGridStep;
    mDeltaRemainder = SWORD(accumulated % divisor);
  } else if (accumulated <= -divisor) {
    move = -((-accumulated) / divisor) * mGridStep;
    mDeltaRemainder = SWORD(-((-accumulated) % divisor));
  } else {
    mDeltaRemainder = SWORD(accumulated);
    return;
  }
  const int current = DecodeLevelTypeValue(cUserControlCCDeltaDriver::ReadControllerValue());
  const int target = cUserControlSteps::SnapToGrid(current + move, mGridOrigin, mGridStep);
  // The clamp comes after the snap, so the ends of the range win over the grid: with a maximum of
  // 25, a target of 30 is written as 25.
  WriteControllerValue(UWORD(std::min(std::max(target, int(mMinimum)), int(mMaximum))));
}

// ---------------------------------------------------------------- forms

cUserControlCCDriverQObject::cUserControlCCDriverQObject(const cVXCCFormat* format, cUserControl* control,
                                                         const char* netObjectName, UWORD minimum, UWORD maximum,
                                                         bool levelType, cExternalControllerManagerBase* manager)
    : cVXCCValueInterpreterQObject(minimum, format, nullptr),
      cUserControlCCDriver(netObjectName, minimum, maximum, levelType, control) {
  SetUpForm(this, control, mAudioObject.get(), manager, CC_VALUE, CC_RANGE,
            cExternalControllerManagerBase::CONTROL_VALUE);
  connect(this, &cVXCCValueInterpreterQObject::NewUserValueEntered, this,
          &cUserControlCCDriverQObject::PostNewUserValue);
}

// Called here and not left to the base, since the form's overrides are still in force in this
// body; once it ends, virtual calls no longer reach them.
cUserControlCCDriverQObject::~cUserControlCCDriverQObject() { DestroyAudioObject(); }

UWORD cUserControlCCDriverQObject::ReadControllerValue() {
  const UWORD value = cUserControlCCDriver::ReadControllerValue();
  // Reading also refreshes the interpreter, so a position changed by dragging reaches it with the
  // next read.
  SetRequestedValue(value);
  return value;
}

void cUserControlCCDriverQObject::WriteControllerValue(UWORD value) {
  cUserControlCCDriver::WriteControllerValue(value);
  SetRequestedValue(value);
}

void cUserControlCCDriverQObject::PostNewUserValue(UWORD Value) {
  // A typed number may lie outside the range, so it passes ClampValue before it is posted.
  cUserControlCCDriver::PostContinuousControllerValue(ClampValue(Value));
}

cUserControlCCDeltaDriverQObject::cUserControlCCDeltaDriverQObject(const cVXCCFormat* format, cUserControl* control,
                                                                   const char* netObjectName, UWORD minimum,
                                                                   UWORD maximum, bool levelType,
                                                                   cExternalControllerManagerBase* manager,
                                                                   bool delayed)
    : cVXCCValueInterpreterQObject(minimum, format, nullptr),
      cUserControlCCDeltaDriver(netObjectName, minimum, maximum, levelType, control, delayed) {
  SetUpForm(this, control, mAudioObject.get(), manager, DELTA_VALUE, 0,
            cExternalControllerManagerBase::CONTROL_DELTA);
  connect(this, &cVXCCValueInterpreterQObject::NewUserValueEntered, this,
          &cUserControlCCDeltaDriverQObject::PostNewUserValue);
}

cUserControlCCDeltaDriverQObject::~cUserControlCCDeltaDriverQObject() { DestroyAudioObject(); }

UWORD cUserControlCCDeltaDriverQObject::ReadControllerValue() {
  const UWORD value = cUserControlCCDeltaDriver::ReadControllerValue();
  SetRequestedValue(value);
  return value;
}

void cUserControlCCDeltaDriverQObject::WriteControllerValue(UWORD value) {
  // WriteControllerDelta and MoveOnGrid also write through this override, so a value moved by
  // deltas reaches the interpreter as well.
  cUserControlCCDeltaDriver::WriteControllerValue(value);
  SetRequestedValue(value);
}

void cUserControlCCDeltaDriverQObject::PostNewUserValue(UWORD Value) {
  cUserControlCCDeltaDriver::PostContinuousControllerValue(ClampValue(Value));
}

cUserControlDelayedCCDeltaDriverQObject::cUserControlDelayedCCDeltaDriverQObject(
    const cVXCCFormat* format, cUserControl* control, const char* netObjectName, UWORD minimum, UWORD maximum,
    bool levelType, cExternalControllerManagerBase* manager)
    : cUserControlCCDeltaDriverQObject(format, control, netObjectName, minimum, maximum, levelType, manager, true) {}

cUserControlNonLinearCCDriverQObject::cUserControlNonLinearCCDriverQObject(const cVXCCFormat* format,
                                                                           cUserControl* control,
                                                                           const char* netObjectName,
                                                                           const cNonLinearLookup& lookup,
                                                                           cExternalControllerManagerBase* manager)
    : cVXCCValueInterpreterQObject(lookup.GetEntry(0), format, nullptr),
      cNonLinearContCntrDriver(netObjectName, lookup),
      mControl(control) {
  // The widget runs over table indices, not values; the interpreter is given the table's values.
  if (mControl) mControl->SetIntRange(0, GetMaximumIndex(), false);
  SetUpForm(this, control, mAudioObject.get(), manager, INDEX_VALUE, INDEX_RANGE,
            cExternalControllerManagerBase::CONTROL_VALUE);
  connect(this, &cVXCCValueInterpreterQObject::NewUserValueEntered, this,
          &cUserControlNonLinearCCDriverQObject::PostNewUserValue);
  if (mControl)
    connect(mControl, &cUserControl::PositionChanged, this, &cUserControlNonLinearCCDriverQObject::PositionChanged);
}

cUserControlNonLinearCCDriverQObject::~cUserControlNonLinearCCDriverQObject() { DestroyAudioObject(); }

float cUserControlNonLinearCCDriverQObject::GetFloatForIndex() const {
  // Maps the index to a position from 0 to 1: index 3 in a range of 0 to 12 gives 0.25. A range
  // with a single index would divide by zero and gives 0 instead.
  const int span = int(GetMaximumIndex()) - int(GetMinimumIndex());
  if (span <= 0) return 0.0f;
  return float(int(GetIndex()) - int(GetMinimumIndex())) / float(span);
}

void cUserControlNonLinearCCDriverQObject::PositionChanged(float Position) {
  // IndexChanged sets the widget to exactly this float, so the same number coming back is its echo
  // and not a move. A real move only raises the flag; PollController turns it into an index.
  if (Position != GetFloatForIndex()) mPositionMoved = true;
}

void cUserControlNonLinearCCDriverQObject::PollController() {
  // Test and clear are one atomic step, and the position is read afterwards. A move that comes in
  // between is read now and raises the flag again for the next poll, so none is lost.
  if (!mPositionMoved.exchange(false) || !mControl) return;
  SetIndexFromPosition(mControl->GetPosition());
}

void cUserControlNonLinearCCDriverQObject::IndexChanged() {
  if (mControl) mControl->SetPosition(GetFloatForIndex());
  SetRequestedValue(cNonLinearContCntrDriver::GetValue());
}

void cUserControlNonLinearCCDriverQObject::PostNewUserValue(UWORD Value) {
  // The tick reads value and index on the syscall thread.
  cSyscallLocker lock;
  SetValue(Value);
}

// ---------------------------------------------------------------- wrapper

cUserControlDriverWrapper::cUserControlDriverWrapper(const cVXCCFormat* format, cUserControl* control,
                                                     const char* netObjectName, UWORD minimum, UWORD maximum,
                                                     bool levelType, cExternalControllerManagerBase* manager,
                                                     int type, UWORD gridDivisor, UWORD gridStep, UWORD gridOrigin)
    : QObject(control), mType(type), mControl(control) {
  if (mControl) mControl->SetContinuousControllerType(type);
  {
    // Covers both the construction and the storing of the pointers. The driver constructors take
    // the lock again when there is a name, so it has to allow nesting on one thread.
    cSyscallLocker lock;
    switch (type) {
      case CC: {
        auto* form =
            new cUserControlCCDriverQObject(format, control, netObjectName, minimum, maximum, levelType, manager);
        mCCDriver = form;
        Adopt(form);
        break;
      }
      case CC_DELTA:
      case DELAYED_CC_DELTA: {
        cUserControlCCDeltaDriverQObject* form =
            type == CC_DELTA ? new cUserControlCCDeltaDriverQObject(format, control, netObjectName, minimum, maximum,
                                                                    levelType, manager)
                             : new cUserControlDelayedCCDeltaDriverQObject(format, control, netObjectName, minimum,
                                                                           maximum, levelType, manager);
        mCCDriver = form;
        mDeltaDriver = form;
        // A zero divisor or step makes this call do nothing, and the form goes on handling deltas
        // without a grid.
        form->SetGrid(gridDivisor, gridStep, gridOrigin);
        Adopt(form);
        break;
      }
      // No form exists then: GetMinimum and GetMaximum give 0, GetNetObject gives null, and the
      // forwarding calls do nothing beyond a trace.
      default:
        // NON_LINEAR needs its table (the other constructor); other types create nothing.
        break;
    }
  }
  // Being a child of the control is not enough: Qt deletes children in the QObject destructor,
  // when the cUserControl part is already gone. The direct signal releases the form while the
  // control it points to still exists.
  if (mControl)
    connect(mControl, &cUserControl::AboutToBeDeleted, this, &cUserControlDriverWrapper::UserControlAboutToBeDeleted,
            Qt::DirectConnection);
}

cUserControlDriverWrapper::cUserControlDriverWrapper(const cVXCCFormat* format, cUserControl* control,
                                                     const char* netObjectName, const cNonLinearLookup& lookup,
                                                     cExternalControllerManagerBase* manager)
    : QObject(control), mType(NON_LINEAR), mControl(control) {
  if (mControl) mControl->SetContinuousControllerType(NON_LINEAR);
  {
    cSyscallLocker lock;
    auto* form = new cUserControlNonLinearCCDriverQObject(format, control, netObjectName, lookup, manager);
    mNonLinearDriver = form;
    Adopt(form);
  }
  if (mControl)
    connect(mControl, &cUserControl::AboutToBeDeleted, this, &cUserControlDriverWrapper::UserControlAboutToBeDeleted,
            Qt::DirectConnection);
}

cUserControlDriverWrapper::~cUserControlDriverWrapper() { Release(); }

void cUserControlDriverWrapper::Adopt(cVXCCValueInterpreterQObject* form) {
  // Without a Qt parent the form has one owner, and the delete in Release is the only one.
  form->setParent(nullptr);
  mForm = form;
  connect(form, &cValueInterpreterQObject::ValueChanged, this, &cUserControlDriverWrapper::ValueChanged);
}

// May run twice, from the control's signal and then from the destructor; the first run leaves the
// pointers null, so the second finds nothing to do. The driver pointers lead into the form, so
// they are cleared under the same lock that covers its deletion.
void cUserControlDriverWrapper::Release() {
  {
    cSyscallLocker lock;
    delete mForm;
    mForm = nullptr;
    mCCDriver = nullptr;
    mNonLinearDriver = nullptr;
    mDeltaDriver = nullptr;
  }
  if (mControl) disconnect(mControl, nullptr, this, nullptr);
  // Cleared so that the destructor, which may run while the control is being destroyed, does not
  // touch it.
  mControl = nullptr;
}

void cUserControlDriverWrapper::UserControlAboutToBeDeleted() { Release(); }

void cUserControlDriverWrapper::ValueChanged() { emit ValueChangedSignal(); }

cVXCCValueInterpreterQObject* cUserControlDriverWrapper::GetInterpreter() const {
  // The cast holds because Adopt is the one place that stores a form, and it takes this type; null
  // stays null.
  return static_cast<cVXCCValueInterpreterQObject*>(mForm);
}

void cUserControlDriverWrapper::Link(const char* path, VX_NET_DATA_SCALE parameter, UBYTE remove, bool bidirect) {
  // At most one of the two pointers is set; after Release neither is, and the call has no effect.
  // The linear drivers take remove as a bool, hence the test against 0.
  if (mNonLinearDriver)
    mNonLinearDriver->Link(path, parameter, remove, bidirect);
  else if (mCCDriver)
    mCCDriver->Link(path, parameter, remove != 0, bidirect);
}

void cUserControlDriverWrapper::ReverseLink(const char* path, VX_NET_DATA_SCALE parameter, UBYTE remove,
                                            bool bidirect) {
  if (mNonLinearDriver)
    mNonLinearDriver->ReverseLink(path, parameter, remove, bidirect);
  else if (mCCDriver)
    mCCDriver->ReverseLink(path, parameter, remove != 0, bidirect);
}

void cUserControlDriverWrapper::LinkRange(const char* path, VX_NET_DATA_SCALE parameter, UBYTE remove) {
  // Tests the type and not the pointer, so the trace also comes after the form is gone. A
  // non-linear form has its limits from its table.
  if (mType == NON_LINEAR) {
    ERR_TRACE("LinkRange called for NON_LINEAR");
    return;
  }
  if (mCCDriver) mCCDriver->LinkRange(path, parameter, remove != 0);
}

void cUserControlDriverWrapper::ReverseLinkRange(const char* path, VX_NET_DATA_SCALE parameter, UBYTE remove) {
  if (mType == NON_LINEAR) {
    ERR_TRACE("LinkRange called for NON_LINEAR");
    return;
  }
  if (mCCDriver) mCCDriver->ReverseLinkRange(path, parameter, remove != 0);
}

void cUserControlDriverWrapper::PostContinuousControllerValue(UWORD value) {
  if (mType == NON_LINEAR) {
    ERR_TRACE("PostContinuousControllerValue called for NON_LINEAR");
    return;
  }
  if (mCCDriver) mCCDriver->PostContinuousControllerValue(value);
}

void cUserControlDriverWrapper::PostContinuousControllerRangeAndValue(UWORD minimum, UWORD maximum, UWORD value) {
  if (mType == NON_LINEAR) {
    ERR_TRACE("PostContinuousControllerRangeAndValue called for NON_LINEAR");
    return;
  }
  if (mCCDriver) mCCDriver->PostContinuousControllerRangeAndValue(minimum, maximum, value);
}

UWORD cUserControlDriverWrapper::GetMinimum() const {
  // For a table the limits are its values, not the indices the widget runs over.
  if (mNonLinearDriver) return mNonLinearDriver->FirstEntry();
  return mCCDriver ? mCCDriver->GetMinimum() : 0;
}

UWORD cUserControlDriverWrapper::GetMaximum() const {
  if (mNonLinearDriver) return mNonLinearDriver->EntryAtMaximum();
  return mCCDriver ? mCCDriver->GetMaximum() : 0;
}

cNetObject* cUserControlDriverWrapper::GetNetObject() const {
  if (mNonLinearDriver) return mNonLinearDriver->GetNetObject();
  return mCCDriver ? mCCDriver->GetControllerObject() : nullptr;
}

void cUserControlDriverWrapper::SetGrid(UWORD divisor, UWORD step, UWORD origin) {
  // Set for the two delta forms only; for the others the call does nothing.
  if (mDeltaDriver) mDeltaDriver->SetGrid(divisor, step, origin);
}
