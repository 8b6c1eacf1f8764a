#pragma once
// The unit's channel mapper as far as the channel strips need it, until the real mapper
// exists. It does no patching of its own: it keeps what it is asked (socket trims,
// monitor routing) for the callers to read back, feeds input channel i from socket i of
// the unit's own analogue sockets, assigns no insert, and links each socket's
// gain-compensation delta to the digital attenuator of the input channel of the same
// number.
#include <QMutex>
#include <vector>

#include "ChannelMapper/ChannelMapper.h"
#include "Conversions.h"
#include "DSP/HardwareDriverBases.h"
#include "VIDurTypes.h"

class cAudioCoreDM;
class cMixerConfigurationBase;
class cNonVolatileStorageManager;
struct sChannelMapperSceneSafeRecallFilter;

class cChannelMapperStandIn : public cChannelMapperBase {
public:
  enum eMonitorRouting {
    MONITOR_ROUTING_SILENCE = 0,
    MONITOR_ROUTING_INPUT_PROC = 1,
    MONITOR_ROUTING_MIX_PROC_1 = 2,
    MONITOR_ROUTING_MIX_PROC_2 = 3,
  };
  struct sInputTrim {
    UBYTE mSocket;
    GAIN mTrim;
  };

  // Queues the links socket k -> input channel k for every socket of the unit's own
  // analogue inputs (12, or 8 on a unit with 16 inputs).
  cChannelMapperStandIn(cNonVolatileStorageManager& storage, cMixerConfigurationBase& configuration,
                        cAudioCoreDM* audioCore, UBYTE inputs, UBYTE mixes, bool, eExpansionModuleType module, bool,
                        eAEC16Mode mode);
  ~cChannelMapperStandIn() override;

  // Socket s for input s below the socket count, no preamplifier source otherwise.
  sInputChannelSource GetInputChannelSource(UBYTE input) override;
  // Feeds an input from another source (inputs 0..63; until patching exists).
  void SetInputChannelSource(UBYTE input, sInputChannelSource source);
  UBYTE GetNumberOfUnitSockets() const { return mSockets; }

  // Any thread.
  void SetUnitInputGain(UBYTE socket, GAIN trim);
  void MonitorInputsFromSilence();
  void MonitorInputsFromInputProcListens();
  void MonitorInputsFromMixProcListens(bool mixProcessor2);

  // Configuration hooks of the audio core; nothing to re-patch here.
  void InputsStereoed(UBYTE) {}
  void InputsUnStereoed(UBYTE) {}
  void ZonesStereoed(UBYTE, bool) {}
  void ZonesUnStereoed(UBYTE, bool) {}
  void NewMixerConfiguration() {}
  void SetInsertAssignments() {}
  void SetRecallFilter(const sChannelMapperSceneSafeRecallFilter&) {}
  // The output polarity object's scene-safe flag.
  void SetOutputPolarityRecallFilter(bool safe) { mOutputPolarityRecallFilter = safe; }
  bool GetOutputPolarityRecallFilter() const { return mOutputPolarityRecallFilter; }

  // What was asked, oldest first.
  std::vector<sInputTrim> GetInputTrims();
  std::vector<eMonitorRouting> GetMonitorRoutings();
  void ClearLogs();

private:
  void AddRouting(eMonitorRouting routing);

  UBYTE mInputs;
  UBYTE mMixes;
  UBYTE mSockets;
  QMutex mMutex;
  std::vector<sInputTrim> mInputTrims;
  std::vector<eMonitorRouting> mRoutings;
  bool mOutputPolarityRecallFilter = false;
  bool mSourceSet[64] = {};
  sInputChannelSource mSources[64] = {};
};

// Channel mapper driver that owns the mapper above.
class cChannelMapperDriverStandIn : public cChannelMapperDriver {
public:
  cChannelMapperDriverStandIn(cNonVolatileStorageManager& storage, cMixerConfigurationBase& configuration,
                              cAudioCoreDM* audioCore, UBYTE inputs, UBYTE mixes, eExpansionModuleType module,
                              eAEC16Mode mode);
  ~cChannelMapperDriverStandIn() override;
};
