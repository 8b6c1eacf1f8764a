#pragma once
// One mix (a zone, a crossover way or an unused mix): creates and owns the drivers of the
// mix's processing chain. Insert, EQs and allpass run on mix processor 1; compressor,
// side-chain select and limiter on mix processor 2 (the same processor where the build
// has one); the delay on the delay unit.
#include "NetObject.h"
#include "VIDurTypes.h"

class cAllpassEQDriver;
class cChannelMapper;
class cCompressorDriver;
class cFPGADelayUnitBase;
class cFPGAMixProcManager;
class cGraphicEQDriver;
class cInsertDriver;
class cLimiterDriver;
class cMixDelayDriver;
class cNonVolatileStorageManager;
class cParametricEQDriver;
class cSideChainSelectDriver;
struct sMixSceneSafeRecallFilter;

class cMixChannel {
public:
  static constexpr int NUMBER_OF_BLOCKS = 9;

  // defaults: every block starts from its defaults instead of its stored state.
  cMixChannel(const char* name, UBYTE mix, cNonVolatileStorageManager& storage, bool stereo,
              cFPGAMixProcManager* mixProcessors, cFPGADelayUnitBase* delayUnit, cChannelMapper* mapper,
              bool defaults, bool crossoverWay, UBYTE ways, UBYTE way);
  virtual ~cMixChannel();
  cMixChannel(const cMixChannel&) = delete;
  cMixChannel& operator=(const cMixChannel&) = delete;

  void Reset();
  void RecallFilterChanged(const sMixSceneSafeRecallFilter& filter);
  // Crossover ways have no insert flag of their own: every block but the insert.
  void XOverRecallFilterChanged(bool safe);
  void AssignInsert(bool assign);
  void SetStereo(bool stereo);
  void RefreshSideChainSources();

  UBYTE GetMix() const { return mMix; }
  cInsertDriver* GetInsertDriver() const { return mInsert.get(); }
  cParametricEQDriver* GetParametricEQDriver() const { return mParametricEQ.get(); }
  cParametricEQDriver* GetSecondParametricEQDriver() const { return mSecondParametricEQ.get(); }
  cGraphicEQDriver* GetGraphicEQDriver() const { return mGraphicEQ.get(); }
  cAllpassEQDriver* GetAllpassEQDriver() const { return mAllpassEQ.get(); }
  cCompressorDriver* GetCompressorDriver() const { return mCompressor.get(); }
  cSideChainSelectDriver* GetSideChainSelectDriver() const { return mSideChainSelect.get(); }
  cMixDelayDriver* GetDelayDriver() const { return mDelay.get(); }
  cLimiterDriver* GetLimiterDriver() const { return mLimiter.get(); }

private:
  UBYTE mMix;
  tOwned<cParametricEQDriver> mParametricEQ;
  tOwned<cParametricEQDriver> mSecondParametricEQ;
  tOwned<cGraphicEQDriver> mGraphicEQ;
  tOwned<cCompressorDriver> mCompressor;
  tOwned<cSideChainSelectDriver> mSideChainSelect;
  tOwned<cInsertDriver> mInsert;
  tOwned<cMixDelayDriver> mDelay;
  tOwned<cLimiterDriver> mLimiter;
  tOwned<cAllpassEQDriver> mAllpassEQ;
};
