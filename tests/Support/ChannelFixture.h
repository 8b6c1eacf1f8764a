#pragma once
// The channel strips' surroundings: a fresh router with a system builder, a storage
// file, the simulated DSP with the input, mix and monitor processors, a "Mixer" for the
// direct outputs' links and an audio core that records what the strips report.
#include <string>
#include <vector>

#include "AudioCore/AudioCoreDM.h"
#include "ChannelMapper/ChannelMap.h"
#include "DSP/CoeffLookup.h"
#include "Support/SimulatedDSP.h"
#include "Support/TestRouter.h"
#include "Support/UnitFiles.h"

// A coefficient as the coefficient writer stores it.
inline ULONG Masked(ULONG value) { return value & ~0xFu; }
inline ULONG S3d24(GAIN gain, bool invert = false) { return Masked(COEFF_LOOKUP.GetCoeffS3d24(gain, invert)); }
// The S4.27 coefficient of a router trim.
inline SLONG TrimCoefficient(GAIN gain) { return SLONG(COEFF_LOOKUP.GetCoeffS4d27(gain)); }

// What the channel mapper has changed since the last call, taken as its router driver
// takes it on a tick.
struct sMapperChanges {
  std::vector<std::pair<UWORD, SLONG>> mCoefficients;
  std::vector<std::pair<UWORD, RouterStructures::sChannelMap>> mMap;
};
inline sMapperChanges TakeMapperChanges(cChannelMapper& mapper) {
  sMapperChanges changes;
  mapper.WriteChangedCoefficients([&](UWORD i, SLONG c) { changes.mCoefficients.emplace_back(i, c); });
  mapper.WriteChangedMapEntries(
      [&](UWORD p, const RouterStructures::sChannelMap& e) { changes.mMap.emplace_back(p, e); });
  return changes;
}

// "Mixer" as far as the direct outputs' links need it: it exists and has the parameters.
class cMixerStandIn : public cNetObject {
public:
  cMixerStandIn() : cNetObject("Mixer", 0x7100 - PARAMETER_BASE) {}
  void UpdateNewObject(UWORD, VX_NET_DATA_SCALE, VX_NET_DATA_SCALE, VX_NET_DATA_SCALE) override {}
};

// Records what the channel strips and the input stages report to the audio core.
class cRecordingAudioCore : public cAudioCoreDM {
public:
  struct sCall {
    std::string mName;
    int mSource;
    int mIndex;
    int mValue;
  };
  void MIDISendInputTrim(UBYTE input) override { mCalls.push_back({"MIDISendInputTrim", -1, input, 0}); }
  void NewMicPreGain(eAudioSourceType type, UWORD socket, SWORD gain) override {
    mCalls.push_back({"NewMicPreGain", int(type), socket, gain});
  }
  void NewMicPrePad(eAudioSourceType type, UWORD socket, bool on) override {
    mCalls.push_back({"NewMicPrePad", int(type), socket, on});
  }
  void NewMicPrePP(eAudioSourceType type, UWORD socket, bool on) override {
    mCalls.push_back({"NewMicPrePP", int(type), socket, on});
  }
  std::vector<sCall> Named(const std::string& name) const {
    std::vector<sCall> out;
    for (const sCall& c : mCalls)
      if (c.mName == name) out.push_back(c);
    return out;
  }
  std::vector<sCall> mCalls;
};

class cChannelFixture : public cRouterFixture, public cSimulatedDSP, public cUnitFiles {
protected:
  // Two mix processors (the 32/16-channel layout) or one for both roles.
  explicit cChannelFixture(bool twoMixProcessors = false) : cRouterFixture(true) {
    StartDSP(INPUT_PROCESSOR | MIX_PROCESSORS | MONITOR_PROCESSOR, 64, 64, twoMixProcessors);
    Probe();
    Other();
    mMapperStorage.reset(new cNonVolatileStorageManager(Path("mapper.bin"), 0x10000, false, true));
    mMixerStandIn.reset(new cMixerStandIn);
    Drain();
  }
  ~cChannelFixture() override {
    mMixerStandIn.reset();
    mStorage.reset();
    mMapperStorage.reset();
    StopDSP();
  }

  ULONG InputWord(UWORD address) { return DSPWord(FDSP_INPUT_PROCESSOR, address); }

  // A file of its own for a channel mapper the strips under test use, so that their
  // storage layout is the same with and without it.
  std::unique_ptr<cNonVolatileStorageManager> mMapperStorage;
  tOwned<cMixerStandIn> mMixerStandIn;
  cRecordingAudioCore mAudioCore;
};
