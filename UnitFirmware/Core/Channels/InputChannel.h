#pragma once
// One input channel: creates and owns the drivers of the channel's processing chain, in
// the order of the chain, each creating its DSP object under the channel's fixed name.
#include "VIDurTypes.h"

class cAudioCoreDM;
class cChannelMapperStandIn;
class cCompressorDriverStandIn;
class cDirectOutputDriver;
class cFPGADelayUnitBase;
class cFPGAInputProc;
class cGateDriverStandIn;
class cInputDelayDriverStandIn;
class cInputDigitalAttenuatorDriver;
class cInsertDriver;
class cNonVolatileStorageManager;
class cParametricEQDriverStandIn;
class cSideChainPEQDriverStandIn;
class cSideChainSelectDriverStandIn;
class cStereoImageDriverStandIn;
struct sInputSceneSafeRecallFilter;

class cInputChannel {
public:
  static constexpr int NUMBER_OF_BLOCKS = 12;

  cInputChannel(cAudioCoreDM* audioCore, UBYTE index, cNonVolatileStorageManager& storage, bool stereo,
                cFPGAInputProc* inputProcessor, cFPGADelayUnitBase* delayUnit, cChannelMapperStandIn* mapper);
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
  cStereoImageDriverStandIn* GetStereoImageDriver() const { return mStereoImage; }
  cSideChainPEQDriverStandIn* GetGateSideChainFilterDriver() const { return mGateSideChainFilter; }
  cGateDriverStandIn* GetGateDriver() const { return mGate; }
  cParametricEQDriverStandIn* GetParametricEQDriver() const { return mParametricEQ; }
  cCompressorDriverStandIn* GetCompressorDriver() const { return mCompressor; }
  cDirectOutputDriver* GetDirectOutputDriver() const { return mDirectOutput; }
  cInsertDriver* GetInsert1Driver() const { return mInsert1; }
  cInsertDriver* GetInsert2Driver() const { return mInsert2; }
  cSideChainSelectDriverStandIn* GetGateSideChainSelectDriver() const { return mGateSideChainSelect; }
  cSideChainSelectDriverStandIn* GetCompressorSideChainSelectDriver() const { return mCompressorSideChainSelect; }
  cInputDelayDriverStandIn* GetDelayDriver() const { return mDelay; }

private:
  cAudioCoreDM* mAudioCore;
  UBYTE mIndex;
  cStereoImageDriverStandIn* mStereoImage;
  cInputDigitalAttenuatorDriver* mDigitalAttenuator;
  cSideChainPEQDriverStandIn* mGateSideChainFilter;
  cGateDriverStandIn* mGate;
  cParametricEQDriverStandIn* mParametricEQ;
  cCompressorDriverStandIn* mCompressor;
  cDirectOutputDriver* mDirectOutput;
  cInsertDriver* mInsert1;
  cInsertDriver* mInsert2;
  cSideChainSelectDriverStandIn* mGateSideChainSelect;
  cSideChainSelectDriverStandIn* mCompressorSideChainSelect;
  cInputDelayDriverStandIn* mDelay;
};
