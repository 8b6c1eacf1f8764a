#pragma once
// Unit parameters bound to the continuous controls of the widget set (rotary, fader): the
// value lives in the widget's position, a value interpreter shows it as text and takes
// typed values, and an external controller manager can take the widget over.
// cUserControlDriverWrapper creates one of four forms by controller type.
#include <QObject>
#include <atomic>

#include "ContinuousController.h"
#include "NonLinearContCntr.h"
#include "ValueInterpreterQObject.h"
#include "VIDurTypes.h"

class cUserControl;
class cExternalControllerManagerBase;
class cNetObject;

// A plain value with range; the widget's position is the value.
class cUserControlCCDriver : public cContinuousControllerDriver {
 public:
  cUserControlCCDriver(const char* netObjectName, UWORD minimum, UWORD maximum, bool levelType,
                       cUserControl* control);

  UBYTE ReadControllerTouched() override;
  UWORD ReadControllerValue() override;
  void WriteControllerValue(UWORD value) override;
  void WriteControllerRange(UWORD minimum, UWORD maximum, bool levelType) override;

 protected:
  cUserControl* mControl;
};

// A value moved by deltas as well: fine steps for small ranges, the acceleration curve for
// large ones, or whole grid steps in grid mode.
class cUserControlCCDeltaDriver : public cContinuousControllerWithDeltaDriver {
 public:
  // delayed: the net object sends a value only once it has been still for a second.
  cUserControlCCDeltaDriver(const char* netObjectName, UWORD minimum, UWORD maximum, bool levelType,
                            cUserControl* control, bool delayed);

  UBYTE ReadControllerTouched() override;
  UWORD ReadControllerValue() override;
  void WriteControllerValue(UWORD value) override;
  void WriteControllerRange(UWORD minimum, UWORD maximum, bool levelType) override;
  SWORD ReadControllerDelta() override { return 0; }
  void WriteControllerDelta(SWORD delta) override;

  // Grid mode on with these values; a zero divisor or step leaves it off.
  void SetGrid(UWORD divisor, UWORD step, UWORD origin);
  bool GridMode() const { return mGridMode; }
  SWORD DeltaRemainder() const { return mDeltaRemainder; }

 protected:
  UWORD mFineThreshold = 136;
  UBYTE mMaximumDivisor = 10;
  SWORD mDeltaRemainder = 0;
  bool mGridMode = false;
  UWORD mGridDivisor = 1;
  UWORD mGridStep = 1;
  UWORD mGridOrigin = 0;
  cUserControl* mControl;

 private:
  void MoveOnGrid(SWORD delta);
};

// ---------------------------------------------------------------- widget forms

class cUserControlCCDriverQObject : public cVXCCValueInterpreterQObject, public cUserControlCCDriver {
  Q_OBJECT
 public:
  cUserControlCCDriverQObject(const cVXCCFormat* format, cUserControl* control, const char* netObjectName,
                              UWORD minimum, UWORD maximum, bool levelType, cExternalControllerManagerBase* manager);
  ~cUserControlCCDriverQObject() override;

  UWORD ReadControllerValue() override;
  void WriteControllerValue(UWORD value) override;

 protected slots:
  void PostNewUserValue(UWORD Value);
};

class cUserControlCCDeltaDriverQObject : public cVXCCValueInterpreterQObject, public cUserControlCCDeltaDriver {
  Q_OBJECT
 public:
  cUserControlCCDeltaDriverQObject(const cVXCCFormat* format, cUserControl* control, const char* netObjectName,
                                   UWORD minimum, UWORD maximum, bool levelType,
                                   cExternalControllerManagerBase* manager, bool delayed = false);
  ~cUserControlCCDeltaDriverQObject() override;

  UWORD ReadControllerValue() override;
  void WriteControllerValue(UWORD value) override;

 protected slots:
  void PostNewUserValue(UWORD Value);
};

class cUserControlDelayedCCDeltaDriverQObject : public cUserControlCCDeltaDriverQObject {
  Q_OBJECT
 public:
  cUserControlDelayedCCDeltaDriverQObject(const cVXCCFormat* format, cUserControl* control,
                                          const char* netObjectName, UWORD minimum, UWORD maximum, bool levelType,
                                          cExternalControllerManagerBase* manager);
};

class cUserControlNonLinearCCDriverQObject : public cVXCCValueInterpreterQObject, public cNonLinearContCntrDriver {
  Q_OBJECT
 public:
  cUserControlNonLinearCCDriverQObject(const cVXCCFormat* format, cUserControl* control, const char* netObjectName,
                                       const cNonLinearLookup& lookup, cExternalControllerManagerBase* manager);
  ~cUserControlNonLinearCCDriverQObject() override;

  float GetFloatForIndex() const;
  void IndexChanged() override;
  void PollController() override;

 public slots:
  void PositionChanged(float Position);

 protected slots:
  void PostNewUserValue(UWORD Value);

 private:
  cUserControl* mControl;
  std::atomic<bool> mPositionMoved{false};
};

// ---------------------------------------------------------------- wrapper

// Creates the form of its type for a control and deletes it with the control or itself
// (whichever goes first). The control is the wrapper's Qt parent.
class cUserControlDriverWrapper : public QObject {
  Q_OBJECT
 public:
  cUserControlDriverWrapper(const cVXCCFormat* format, cUserControl* control, const char* netObjectName,
                            UWORD minimum, UWORD maximum, bool levelType, cExternalControllerManagerBase* manager,
                            int type, UWORD gridDivisor, UWORD gridStep, UWORD gridOrigin);
  cUserControlDriverWrapper(const cVXCCFormat* format, cUserControl* control, const char* netObjectName,
                            const cNonLinearLookup& lookup, cExternalControllerManagerBase* manager);
  ~cUserControlDriverWrapper() override;

  void Link(const char* path, VX_NET_DATA_SCALE parameter, UBYTE remove, bool bidirect);
  void ReverseLink(const char* path, VX_NET_DATA_SCALE parameter, UBYTE remove, bool bidirect);
  void LinkRange(const char* path, VX_NET_DATA_SCALE parameter, UBYTE remove);
  void ReverseLinkRange(const char* path, VX_NET_DATA_SCALE parameter, UBYTE remove);
  void PostContinuousControllerValue(UWORD value);
  void PostContinuousControllerRangeAndValue(UWORD minimum, UWORD maximum, UWORD value);
  UWORD GetMinimum() const;
  UWORD GetMaximum() const;
  cNetObject* GetNetObject() const;
  void SetGrid(UWORD divisor, UWORD step, UWORD origin);

  int GetType() const { return mType; }
  // The widget form (an interpreter); null without driver.
  cVXCCValueInterpreterQObject* GetInterpreter() const;
  cUserControlCCDeltaDriver* GetDeltaDriver() const { return mDeltaDriver; }
  cNonLinearContCntrDriver* GetNonLinearDriver() const { return mNonLinearDriver; }

 signals:
  void ValueChangedSignal();

 protected slots:
  void ValueChanged();

 private slots:
  void UserControlAboutToBeDeleted();

 private:
  void Adopt(cVXCCValueInterpreterQObject* form);
  void Release();

  int mType;
  cContinuousControllerDriver* mCCDriver = nullptr;
  cNonLinearContCntrDriver* mNonLinearDriver = nullptr;
  QObject* mForm = nullptr;
  cUserControlCCDeltaDriver* mDeltaDriver = nullptr;
  cUserControl* mControl;
};
