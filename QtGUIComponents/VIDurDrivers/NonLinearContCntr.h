#pragma once
// A parameter whose values come from an ascending table: the unit value is a table entry,
// the position a widget sees is the table index. The net object publishes both.
#include "ContinuousController.h"
#include "NetObject.h"
#include "NonLinearLookup.h"
#include "VIDurTypes.h"

class cNonLinearContCntrNetObject;

class cNonLinearContCntrDriver : public cAudioDriver {
 public:
  cNonLinearContCntrDriver(const char* netObjectName, const cNonLinearLookup& lookup);
  ~cNonLinearContCntrDriver() override;

  // From the unit object's parameter to the net object's value (sync on), or back.
  virtual void Link(const char* path, VX_NET_DATA_SCALE parameter, UBYTE remove, bool bidirect);
  virtual void ReverseLink(const char* path, VX_NET_DATA_SCALE parameter, UBYTE remove, bool bidirect);
  // Told after the index or the value changed; called on every tick of the net object.
  virtual void IndexChanged() {}
  virtual void PollController() {}

  void SetValue(UWORD value);
  UWORD SetIndex(UWORD index);
  UWORD SetIndexFromPosition(float position);

  UWORD GetValue() const { return mValue; }
  UWORD GetIndex() const { return mIndex; }
  UWORD GetMinimumIndex() const { return mMinimumIndex; }
  UWORD GetMaximumIndex() const { return mMaximumIndex; }
  UWORD FirstEntry() const { return mLookup.GetEntry(0); }
  UWORD EntryAtMaximum() const { return mLookup.GetEntry(UBYTE(mMaximumIndex)); }
  cNonLinearContCntrNetObject* GetNetObject() const;

 private:
  UWORD IndexOf(UWORD value) const { return mLookup.GetIndex(value); }

  cNonLinearLookup mLookup;
  UWORD mValue;
  UWORD mIndex = 0;
  UWORD mMinimumIndex = 0;
  UWORD mMaximumIndex;
};

class cNonLinearContCntrNetObject : public cNetObject {
 public:
  static constexpr VX_NET_DATA_SCALE VALUE = PARAMETER_BASE;              // UWORD
  static constexpr VX_NET_DATA_SCALE TOUCHED = PARAMETER_BASE + 1;        // UBYTE, read only
  static constexpr VX_NET_DATA_SCALE VALUE_RANGE = PARAMETER_BASE + 2;    // UWORD, UWORD, UBYTE
  static constexpr VX_NET_DATA_SCALE FADER_NULL = PARAMETER_BASE + 3;     // passed on only
  static constexpr VX_NET_DATA_SCALE INDEX = PARAMETER_BASE + 4;          // UWORD
  static constexpr VX_NET_DATA_SCALE INDEX_RANGE = PARAMETER_BASE + 5;    // UWORD, UWORD, UBYTE

  cNonLinearContCntrNetObject(const char* name, cNonLinearContCntrDriver* driver);

  void EntrypointMessage(cVIDurMessage& message) override;
  void ActionTick() override;
  void UpdateNewObject(UWORD connectionId, VX_NET_DATA_SCALE handle, VX_NET_DATA_SCALE method,
                       VX_NET_DATA_SCALE sourceMethod) override;

 private:
  cNonLinearContCntrDriver* mDriver;
  UWORD mLastSentValue = 0;
  UWORD mLastSentIndex = 0;
  bool mFirstTick = true;
};

// A controller object that sends a value only once it has been still for 50 ticks.
class cDelayedContinuousControllerWithDelta : public cContinuousControllerWithDelta {
 public:
  static const UWORD HOLD_TICKS = 50;

  cDelayedContinuousControllerWithDelta(const char* name, cContinuousControllerWithDeltaDriver* driver);
  void ActionTick() override;

 private:
  UWORD mHoldCounter = 0;
};
