#pragma once
// Continuous controls (faders, encoders, sliders): a driver with a 16-bit value in a
// range, owning a cContinuousController that publishes value, touched flag and range
// and takes values, ranges and relative changes (the delta variant) from links.
#include "ParameterObject.h"
#include "VIDurMessage.h"
#include "VIDurTypes.h"

class cContinuousController;
class cContinuousControllerWithDelta;

// Concrete drivers call DestroyAudioObject in their own destructor.
class cContinuousControllerDriver : public cAudioDriver {
 public:
  // With a name and createObject, creates and owns cContinuousController(name, this, 4).
  cContinuousControllerDriver(const char* name, UWORD minimum, UWORD maximum, bool levelType, bool createObject = true);
  ~cContinuousControllerDriver() override;

  // Links, queued with the system builder; parameters are methods (4096 + index).
  virtual void LinkRange(const char* sourcePath, VX_NET_DATA_SCALE sourceParameter, bool remove);
  virtual void Link(const char* sourcePath, VX_NET_DATA_SCALE sourceParameter, bool remove, bool bidirect);
  virtual void ReverseLinkRange(const char* destinationPath, VX_NET_DATA_SCALE destinationParameter, bool remove);
  virtual void ReverseLink(const char* destinationPath, VX_NET_DATA_SCALE destinationParameter, bool remove,
                           bool bidirect);
  virtual UBYTE ReadControllerTouched() = 0;
  virtual UWORD ReadControllerValue() = 0;
  virtual void WriteControllerValue(UWORD value) = 0;
  virtual void WriteControllerRange(UWORD minimum, UWORD maximum, bool levelType);
  virtual void WriteControllerFaderNULL(bool faderNull);
  // A local range change (no message); WriteControllerRange unless overridden.
  virtual void SetRange(UWORD minimum, UWORD maximum, bool levelType);

  UWORD ClampValue(UWORD value) const;
  UWORD EncodeLevelTypeValue(UWORD value) const;
  UWORD DecodeLevelTypeValue(UWORD value) const;
  float GetFloatForUWORD(UWORD value) const;
  UWORD GetUWORDForFloat(float position) const;

  // Any thread: post to the object, which applies them on the syscall thread.
  void PostContinuousControllerValue(UWORD value);
  void PostContinuousControllerRangeAndValue(UWORD minimum, UWORD maximum, UWORD value);

  UWORD GetMinimum() const { return mMinimum; }
  UWORD GetMaximum() const { return mMaximum; }
  UWORD GetSpan() const { return mSpan; }
  bool IsLevelType() const { return mLevelType; }
  bool GetFaderNull() const { return mFaderNull; }
  cContinuousController* GetControllerObject() const;

 protected:
  UWORD mMinimum;
  UWORD mMaximum;
  UWORD mSpan;
  bool mLevelType;
  bool mFaderNull;
};

class cContinuousControllerWithDeltaDriver : public cContinuousControllerDriver {
 public:
  // With a name and createObject, creates and owns cContinuousControllerWithDelta(name, this, 5).
  cContinuousControllerWithDeltaDriver(const char* name, UWORD minimum, UWORD maximum, bool levelType,
                                       bool createObject = true);

  // Relative movement since the last read.
  virtual SWORD ReadControllerDelta() = 0;
  virtual void WriteControllerDelta(SWORD delta) = 0;

  void ReverseLinkDelta(const char* destinationPath, VX_NET_DATA_SCALE destinationParameter, bool remove,
                        bool bidirect);
  // Merges pairs of deltas before they are sent.
  void UseSlowDeltaGeneration();
  // Creates the owned controller object (five parameters) under the registry lock; one
  // the driver already has leaves the registry and is deleted first.
  cContinuousControllerWithDelta* CreateControllerObject(const char* name);
  // As above with an object the caller made for this driver (a derived controller).
  cContinuousControllerWithDelta* ReplaceControllerObject(cContinuousControllerWithDelta* object);
};

class cContinuousController : public cParameterObject {
 public:
  static constexpr VX_NET_DATA_SCALE CONTROLLER_VALUE = PARAMETER_BASE;           // UWORD
  static constexpr VX_NET_DATA_SCALE CONTROLLER_TOUCHED = PARAMETER_BASE + 1;     // UBYTE, read-only
  static constexpr VX_NET_DATA_SCALE CONTROLLER_RANGE = PARAMETER_BASE + 2;       // UWORD, UWORD, UBYTE [, UWORD]
  static constexpr VX_NET_DATA_SCALE CONTROLLER_FADER_NULL = PARAMETER_BASE + 3;  // UBYTE
  static constexpr VX_NET_DATA_SCALE CONTROLLER_DELTA = PARAMETER_BASE + 4;       // SWORD, delta objects only

  cContinuousController(const char* name, cContinuousControllerDriver* driver, VX_NET_DATA_SCALE numberOfParameters);

  void ActionTick() override;

  // Any thread.
  void PostContinuousControllerValue(UWORD value);
  void PostContinuousControllerRangeAndValue(UWORD minimum, UWORD maximum, UWORD value);

  void InformObjectsOfNewControllerValue();
  void InformObjectsOfNewControllerTouched();

  UWORD GetValue() const { return mValue; }
  UBYTE GetTouched() const { return mTouched; }

 protected:
  bool HandleMethod(cVIDurMessage& message) override;
  eSetResult SetParameter(const sParameter& parameter, const sParameterValue& value, cVIDurMessage& message,
                          eParameterOrigin origin) override;
  bool GetParameter(const sParameter& parameter, cVIDurMessage& value) const override;

  cContinuousControllerDriver* mDriver;
  UWORD mValue;
  UBYTE mTouched;
  bool mFirstRead;
};

class cContinuousControllerWithDelta : public cContinuousController {
 public:
  cContinuousControllerWithDelta(const char* name, cContinuousControllerWithDeltaDriver* driver,
                                 VX_NET_DATA_SCALE numberOfParameters);

  void ActionTick() override;

  void SetSlowMode(bool slow) { mSlowMode = slow; }
  bool IsSlowMode() const { return mSlowMode; }

 protected:
  bool HandleMethod(cVIDurMessage& message) override;
  void GenerateDelta();

 private:

  bool mSlowMode;
  SWORD mPendingDelta;
  bool mDeltaPending;
};
