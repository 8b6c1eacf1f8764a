#pragma once
// One input channel: creates and owns the drivers of the channel's processing chain, in
// the order of the chain, each creating its DSP object under the channel's fixed name.
#include "VIDurTypes.h"

class cAudioCoreDM;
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
  static constexpr int NUMBER_OF_BLOCKS = 12;

  cInputChannel(cAudioCoreDM* audioCore, UBYTE index, cNonVolatileStorageManager& storage, bool stereo,
                cFPGAInputProc* inputProcessor, cFPGADelayUnitBase* delayUnit, cChannelMapper* mapper);
  virtual ~cInputChannel();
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
  cInputDigitalAttenuatorDriver* GetDigitalAttenuatorDriver() const { return mDigitalAttenuator; }
  cStereoImageDriver* GetStereoImageDriver() const { return mStereoImage; }
  cSideChainPEQDriver* GetGateSideChainFilterDriver() const { return mGateSideChainFilter; }
  cGateDriver* GetGateDriver() const { return mGate; }
  cParametricEQDriver* GetParametricEQDriver() const { return mParametricEQ; }
  cCompressorDriver* GetCompressorDriver() const { return mCompressor; }
  cDirectOutputDriver* GetDirectOutputDriver() const { return mDirectOutput; }
  cInsertDriver* GetInsert1Driver() const { return mInsert1; }
  cInsertDriver* GetInsert2Driver() const { return mInsert2; }
  cSideChainSelectDriver* GetGateSideChainSelectDriver() const { return mGateSideChainSelect; }
  cSideChainSelectDriver* GetCompressorSideChainSelectDriver() const { return mCompressorSideChainSelect; }
  cInputDelayDriver* GetDelayDriver() const { return mDelay; }

private:
  cAudioCoreDM* mAudioCore;
  UBYTE mIndex;
  cStereoImageDriver* mStereoImage;
  cInputDigitalAttenuatorDriver* mDigitalAttenuator;
  cSideChainPEQDriver* mGateSideChainFilter;
  cGateDriver* mGate;
  cParametricEQDriver* mParametricEQ;
  cCompressorDriver* mCompressor;
  cDirectOutputDriver* mDirectOutput;
  cInsertDriver* mInsert1;
  cInsertDriver* mInsert2;
  cSideChainSelectDriver* mGateSideChainSelect;
  cSideChainSelectDriver* mCompressorSideChainSelect;
  cInputDelayDriver* mDelay;
};
