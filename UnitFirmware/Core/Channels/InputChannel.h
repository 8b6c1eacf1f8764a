/*
 * Gives access to an input channel as a whole and, through the getters, to each of its blocks.
 * Channel-wide calls go to the blocks concerned, and the attenuator's driver calls back into the
 * channel when the trim changes. The channel has to outlive its users, since the getters hand out
 * plain pointers to drivers it owns.
 */
#pragma once
// One input channel: creates and owns the drivers of the channel's processing chain, in
// the order of the chain, each creating its DSP object under the channel's fixed name.
#include "NetObject.h"
#include "VIDurTypes.h"

// Forward declarations are enough for pointers and references. The destructor is defined in the
// source file, where the driver types are complete and can be deleted.
class cAudioCoreEvents;
class cChannelMapper;
class cCompressorDriver;
class cDirectOutputDriver;
class cFPGADelayUnitBase;
class cFPGAInputProc;
class cGateDriver;
class cInputDelayDriver;
class cInputDigitalAttenuatorDriver;
class cInsertDriver;
class cNonVolatileStorageManager;
class cParametricEQDriver;
class cSideChainPEQDriver;
class cSideChainSelectDriver;
class cStereoImageDriver;
struct sInputSceneSafeRecallFilter;

class cInputChannel {
public:
  // Matches the twelve owned drivers below; keep the two in step when a block is added.
  static constexpr int NUMBER_OF_BLOCKS = 12;

  cInputChannel(cAudioCoreEvents* audioCore, UBYTE index, cNonVolatileStorageManager& storage, bool stereo,
                cFPGAInputProc* inputProcessor, cFPGADelayUnitBase* delayUnit, cChannelMapper* mapper);
  virtual ~cInputChannel();
  // A copy would not work: the drivers have a single owner, and the attenuator's driver holds a
  // pointer back to this very channel.
  cInputChannel(const cInputChannel&) = delete;
  cInputChannel& operator=(const cInputChannel&) = delete;

  void Reset();
  void SetStereo(bool stereo);
  void RefreshSideChainSources();
  void RecallFilterChanged(const sInputSceneSafeRecallFilter& filter);
  void AssignInsert1(bool assign);
  void AssignInsert2(bool assign);
  // The trim changed: the audio core sends it to MIDI.
  void NewAttenuation();
  // A trim received from MIDI.
  void MIDITrim(UWORD code);
  UWORD GetTrim() const;

  UBYTE GetIndex() const { return mIndex; }
  cInputDigitalAttenuatorDriver* GetDigitalAttenuatorDriver() const { return mDigitalAttenuator.get(); }
  cStereoImageDriver* GetStereoImageDriver() const { return mStereoImage.get(); }
  cSideChainPEQDriver* GetGateSideChainFilterDriver() const { return mGateSideChainFilter.get(); }
  cGateDriver* GetGateDriver() const { return mGate.get(); }
  cParametricEQDriver* GetParametricEQDriver() const { return mParametricEQ.get(); }
  cCompressorDriver* GetCompressorDriver() const { return mCompressor.get(); }
  cDirectOutputDriver* GetDirectOutputDriver() const { return mDirectOutput.get(); }
  cInsertDriver* GetInsert1Driver() const { return mInsert1.get(); }
  cInsertDriver* GetInsert2Driver() const { return mInsert2.get(); }
  cSideChainSelectDriver* GetGateSideChainSelectDriver() const { return mGateSideChainSelect.get(); }
  cSideChainSelectDriver* GetCompressorSideChainSelectDriver() const { return mCompressorSideChainSelect.get(); }
  cInputDelayDriver* GetDelayDriver() const { return mDelay.get(); }

private:
  // May be null, in which case trim changes are not sent. The channel does not own it.
  cAudioCoreEvents* mAudioCore;
  // Counts from 0, while the block names count from 1.
  UBYTE mIndex;
  tOwned<cStereoImageDriver> mStereoImage;
  tOwned<cInputDigitalAttenuatorDriver> mDigitalAttenuator;
  tOwned<cSideChainPEQDriver> mGateSideChainFilter;
  tOwned<cGateDriver> mGate;
  tOwned<cParametricEQDriver> mParametricEQ;
  tOwned<cCompressorDriver> mCompressor;
  tOwned<cDirectOutputDriver> mDirectOutput;
  tOwned<cInsertDriver> mInsert1;
  tOwned<cInsertDriver> mInsert2;
  tOwned<cSideChainSelectDriver> mGateSideChainSelect;
  tOwned<cSideChainSelectDriver> mCompressorSideChainSelect;
  tOwned<cInputDelayDriver> mDelay;
};
