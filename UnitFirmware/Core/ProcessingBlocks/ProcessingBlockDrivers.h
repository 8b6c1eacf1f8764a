/*
 * Declares two parallel families: block objects that receive network messages, and drivers that
 * own one block object each. They meet in the inherited mAudioObject pointer, which a derived
 * driver's constructor fills and the typed getters cast back to the block's real class. State that
 * arrives by message lives in the block object's map, while settings made by direct calls, such as
 * stereo or the recall filter, live in separate members that a reset leaves alone.
 */
#pragma once
// Drivers of the processing blocks a channel strip is built from. Each driver creates
// its block's DSP network object under the name it is given and destroys it with
// itself. The DSP objects here hold no processing yet: they keep the last value of
// every parameter, forward parameter messages to the other subscribers, answer a sync
// with the value they keep and write nothing to the DSP. The drivers keep what they
// were constructed with (processor, addresses, defaults flag) for inspection.
#include <map>
#include <vector>

#include "ChannelMapper/ChannelMapper.h"
#include "DSP/FPGAAudioProc.h"
#include "DSP/FPGAInputProc.h"
#include "DSP/FPGAMixProc.h"
#include "DSP/HardwareDriverBases.h"
#include "NetObject.h"

// A forward declaration is enough, as this header uses the class only by reference.
class cNonVolatileStorageManager;

class cProcessingBlockObject : public cNetObject {
public:
  // Serves both as the count given to cNetObject and as the limit EntrypointMessage() checks
  // against, so the two can't drift apart.
  static const VX_NET_DATA_SCALE NUMBER_OF_PARAMETERS = 128;

  explicit cProcessingBlockObject(const char* name);
  ~cProcessingBlockObject() override;

  void EntrypointMessage(cVIDurMessage& message) override;
  void UpdateNewObject(UWORD connectionId, VX_NET_DATA_SCALE handle, VX_NET_DATA_SCALE method,
                       VX_NET_DATA_SCALE sourceMethod) override;

  // Forgets the kept values.
  virtual void Reset();
  // Stores the flag and nothing more: no subscriber is informed, and the kept parameter values
  // don't change.
  void SetRecallFilter(bool safe) { mSceneSafe = safe; }
  bool GetRecallFilter() const { return mSceneSafe; }
  // The kept value of a parameter (empty when none arrived).
  std::vector<UBYTE> GetValue(VX_NET_DATA_SCALE method) const;

private:
  // Keyed by full method number, PARAMETER_BASE included. EntrypointMessage() is the only writer
  // and admits one range, so the map holds at most NUMBER_OF_PARAMETERS entries. A missing key
  // means no value has arrived since construction or the last Reset().
  std::map<VX_NET_DATA_SCALE, std::vector<UBYTE>> mValues;
  // Starts false and changes only through SetRecallFilter().
  bool mSceneSafe;
};

class cStereoImage : public cProcessingBlockObject {
public:
  cStereoImage(const char* name, bool stereo) : cProcessingBlockObject(name), mStereo(stereo) {}
  // Stereo is set by the owner and not by a parameter message, so it isn't replayed to an object
  // that syncs.
  void SetStereo(bool stereo) { mStereo = stereo; }
  bool IsStereo() const { return mStereo; }

private:
  bool mStereo;
};

// Adds no behaviour, but gives the equaliser a type of its own, so that cGraphicEQDriver can ask
// for a cParametricEQ and not accept just any block.
class cParametricEQ : public cProcessingBlockObject {
public:
  using cProcessingBlockObject::cProcessingBlockObject;
};

class cSideChainSelect : public cProcessingBlockObject {
public:
  cSideChainSelect(const char* name, bool stereo) : cProcessingBlockObject(name), mStereo(stereo), mRefreshes(0) {}
  void SetStereo(bool stereo) { mStereo = stereo; }
  // Counts the requests and does nothing else, so a caller can tell that a refresh was asked for
  // by comparing GetRefreshCount() before and after.
  void RefreshSource() { ++mRefreshes; }
  bool IsStereo() const { return mStereo; }
  ULONG GetRefreshCount() const { return mRefreshes; }

private:
  bool mStereo;
  ULONG mRefreshes;
};

// Common part of the block drivers.
class cProcessingBlockDriver : public cAudioDriver {
public:
  ~cProcessingBlockDriver() override;

  void Reset();
  void SetRecallFilter(bool safe);
  bool GetRecallFilter() const;

  // The cast is unchecked and holds as long as derived constructors put nothing but a
  // cProcessingBlockObject in mAudioObject. A null pointer stays null through it, which the tests
  // in Reset() and the recall filter calls rely on.
  cProcessingBlockObject* GetBlockObject() const { return static_cast<cProcessingBlockObject*>(mAudioObject); }
  cFPGAAudioProc* GetProcessor() const { return mProcessor; }
  // Returns a reference into the driver, so it must not be used after the driver is destroyed.
  const std::vector<ULONG>& GetAddresses() const { return mAddresses; }
  bool GetDefaultsFlag() const { return mDefaults; }

protected:
  // The derived driver creates the DSP object.
  cProcessingBlockDriver(cFPGAAudioProc* processor, std::vector<ULONG> addresses, bool defaults);

  // Not owned, and null for the delay drivers, which work with a delay unit instead.
  cFPGAAudioProc* mProcessor;
  // The meaning of each index is set by the derived constructor, so an address can be interpreted
  // only by someone who knows the driver's type.
  std::vector<ULONG> mAddresses;
  bool mDefaults;
};

class cStereoImageDriver : public cProcessingBlockDriver {
public:
  cStereoImageDriver(const char* name, bool left, cNonVolatileStorageManager& storage, UBYTE channel,
                     cFPGAInputProc* processor, UWORD inputCoefficient, UWORD stereoContributionCoefficient,
                     bool stereo);
  void SetStereo(bool stereo);
  // Valid because the constructor creates a cStereoImage. A change of the created type has to be
  // made here too.
  cStereoImage* GetStereoImage() const { return static_cast<cStereoImage*>(mAudioObject); }
  bool IsLeft() const { return mLeft; }

private:
  bool mLeft;
};

class cSideChainPEQDriver : public cProcessingBlockDriver {
public:
  cSideChainPEQDriver(const char* name, UBYTE bands, cNonVolatileStorageManager& storage, double gainScale,
                      double period, double rate, ULONG scale, ULONG coefficientAddress, cFPGAAudioProc* processor,
                      bool defaults);
};

class cGateDriver : public cProcessingBlockDriver {
public:
  cGateDriver(const char* name, cNonVolatileStorageManager& storage, cFPGAAudioProc* processor,
              UWORD channelBaseAddress);
};

class cParametricEQDriver : public cProcessingBlockDriver {
public:
  cParametricEQDriver(const char* name, UBYTE bands, cNonVolatileStorageManager& storage, double gainScale,
                      double period, double rate, ULONG scale, UWORD coefficientBase, cFPGAAudioProc* processor,
                      bool defaults, bool, bool crossoverWay, UBYTE ways, UBYTE way);
  // Returns the block this driver created itself, unlike the getter of the same name in
  // cGraphicEQDriver, which returns a block it was given.
  cParametricEQ* GetParametricEQ() const { return static_cast<cParametricEQ*>(mAudioObject); }
  bool IsCrossoverWay() const { return mCrossoverWay; }
  UBYTE GetWays() const { return mWays; }
  UBYTE GetWay() const { return mWay; }

private:
  bool mCrossoverWay;
  UBYTE mWays;
  UBYTE mWay;
};

class cCompressorDriver : public cProcessingBlockDriver {
public:
  cCompressorDriver(const char* name, cNonVolatileStorageManager& storage, cFPGAAudioProc* processor,
                    sCompressorParamAddressList* parameters, ULONG sideChainFilterAddress, UWORD channel,
                    bool defaults);
  // Hands the list out as const, so callers can read the addresses but not change them through
  // this driver.
  const sCompressorParamAddressList* GetParameterAddresses() const { return mParameters; }

private:
  // Points to the caller's list; it is neither copied nor freed here.
  sCompressorParamAddressList* mParameters;
};

class cSideChainSelectDriver : public cProcessingBlockDriver {
public:
  cSideChainSelectDriver(const char* name, cChannelMapper* mapper, eAudioChannelType type, UWORD channel, bool stereo,
                         bool compressorSideChain, cNonVolatileStorageManager& storage, cFPGAAudioProc* processor,
                         UWORD stereoFlag, UWORD selfKeyedFlag, bool defaults);
  void SetStereo(bool stereo);
  void RefreshSource();
  cSideChainSelect* GetSideChainSelect() const { return static_cast<cSideChainSelect*>(mAudioObject); }
  eAudioChannelType GetChannelType() const { return mType; }
  bool IsCompressorSideChain() const { return mCompressorSideChain; }

private:
  eAudioChannelType mType;
  bool mCompressorSideChain;
};

// The constructor is protected, so a delay is created as an input or a mix delay. The two differ
// only in the defaults flag, which is fixed to false for inputs and chosen by the caller for
// mixes.
class cDelayDriver : public cProcessingBlockDriver {
public:
  cFPGADelayUnitBase* GetDelayUnit() const { return mDelayUnit; }

protected:
  cDelayDriver(const char* name, cFPGADelayUnitBase* delayUnit, UBYTE line, bool defaults);
  // Not owned: the driver's destructor releases only the block object.
  cFPGADelayUnitBase* mDelayUnit;
};

class cInputDelayDriver : public cDelayDriver {
public:
  cInputDelayDriver(const char* name, cFPGADelayUnitBase* delayUnit, UBYTE input, cNonVolatileStorageManager& storage);
};

class cMixDelayDriver : public cDelayDriver {
public:
  cMixDelayDriver(const char* name, cFPGADelayUnitBase* delayUnit, UBYTE mix, cNonVolatileStorageManager& storage,
                  bool defaults);
};

class cGraphicEQDriver : public cProcessingBlockDriver {
public:
  cGraphicEQDriver(const char* name, cFPGAMixProc* processor, ULONG coefficientBase, ULONG dryBypassAddress,
                   ULONG wetBypassAddress, cNonVolatileStorageManager& storage, cParametricEQ* parametricEQ,
                   bool defaults);
  cParametricEQ* GetParametricEQ() const { return mParametricEQ; }

private:
  // Not owned, so the driver that created this block must outlive any use of the pointer.
  cParametricEQ* mParametricEQ;
};

class cAllpassEQDriver : public cProcessingBlockDriver {
public:
  cAllpassEQDriver(const char* name, cNonVolatileStorageManager& storage, double period, ULONG scale,
                   UWORD allpassCoefficientBase, UWORD polarityCoefficientBase, cFPGAAudioProc* processor,
                   bool defaults, bool);
};

class cLimiterDriver : public cProcessingBlockDriver {
public:
  cLimiterDriver(const char* name, cNonVolatileStorageManager& storage, cFPGAAudioProc* processor,
                 UWORD thresholdAddress, UWORD bypassAddress, UWORD attackAddress, UWORD releaseAddress,
                 bool defaults);
};
