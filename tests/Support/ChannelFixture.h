#pragma once
// The channel strips' surroundings: a fresh router with a system builder, a storage
// file, the simulated DSP with the input, mix and monitor processors, a "Mixer" for the
// direct outputs' links and an audio core that records what the strips report.
#include <ostream>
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

// "Mixer" as far as the channel strips' links need it: it exists, has the parameters up
// to the mix output polarities (0x7140 + mix) and records the parameter messages it gets.
class cMixerStandIn : public cNetObject {
public:
  cMixerStandIn() : cNetObject("Mixer", 0x7180 - PARAMETER_BASE) {}
  void UpdateNewObject(UWORD, VX_NET_DATA_SCALE, VX_NET_DATA_SCALE, VX_NET_DATA_SCALE) override {}
  void EntrypointMessage(cVIDurMessage& message) override {
    if (message.mMethod >= PARAMETER_BASE)
      mReceived.push_back(sRecordedMessage::From(message));
    else
      cNetObject::EntrypointMessage(message);
  }
  // The payloads that reached one parameter, oldest first.
  std::vector<tBytes> Received(VX_NET_DATA_SCALE method) const {
    std::vector<tBytes> out;
    for (const sRecordedMessage& m : mReceived)
      if (m.mMethod == method) out.push_back(m.mPayload);
    return out;
  }
  std::vector<sRecordedMessage> mReceived;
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
  // What the channel mapper tells the audio core.
  void AssignInputInsert1(UBYTE input, bool assign) override { mCalls.push_back({"AssignInputInsert1", -1, input, assign}); }
  void AssignInputInsert2(UBYTE input, bool assign) override { mCalls.push_back({"AssignInputInsert2", -1, input, assign}); }
  void AssignZoneInsert(UBYTE zone, bool assign) override { mCalls.push_back({"AssignZoneInsert", -1, zone, assign}); }
  void ResetFBAChannel(UBYTE channel) override { mCalls.push_back({"ResetFBAChannel", -1, channel, 0}); }
  std::vector<sCall> Named(const std::string& name) const {
    std::vector<sCall> out;
    for (const sCall& c : mCalls)
      if (c.mName == name) out.push_back(c);
    return out;
  }
  std::vector<sCall> mCalls;
};

// One five-word command (a biquad) as the coefficient writer sent it.
struct sBiquadCommand {
  UWORD mAddress;
  std::vector<ULONG> mWords;
  bool operator==(const sBiquadCommand& o) const { return mAddress == o.mAddress && mWords == o.mWords; }
};
inline std::ostream& operator<<(std::ostream& os, const sBiquadCommand& w) {
  os << "{" << w.mAddress << ":";
  for (ULONG v : w.mWords) os << " " << std::hex << v << std::dec;
  return os << "}";
}
// Words b0, b1, b2, -a1, -a2 as a biquad command leaves them in memory (b2 first).
inline std::vector<ULONG> BiquadInMemory(const ULONG* w) {
  return {Masked(w[2]) | 1u, Masked(w[1]), Masked(w[0]), Masked(w[4]), Masked(w[3])};
}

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
  // The biquad commands of one processor from log index first on.
  std::vector<sBiquadCommand> BiquadCommandsFrom(eFPGAProcessors processor, size_t first) {
    std::vector<sBiquadCommand> out;
    const auto log = mDSP->GetLog(processor, 0, 0xFFFFFFFF);
    for (size_t k = first; k < log.size(); ++k)
      if (log[k].mCount == 5) out.push_back({log[k].mAddress, std::vector<ULONG>(log[k].mWords, log[k].mWords + 5)});
    return out;
  }
  // Five words of one processor's memory from address on.
  std::vector<ULONG> MemoryWords(eFPGAProcessors processor, UWORD address) {
    std::vector<ULONG> out;
    for (int k = 0; k < 5; ++k) out.push_back(DSPWord(processor, UWORD(address + k)));
    return out;
  }

  // A file of its own for a channel mapper the strips under test use, so that their
  // storage layout is the same with and without it.
  std::unique_ptr<cNonVolatileStorageManager> mMapperStorage;
  tOwned<cMixerStandIn> mMixerStandIn;
  cRecordingAudioCore mAudioCore;
};
