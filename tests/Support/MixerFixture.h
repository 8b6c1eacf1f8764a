#pragma once
// The mixers' surroundings: a fresh router, a data root and storage file in a temporary
// folder, the simulated DSP (FPGA mixer and mix processor) and the three mixers built in
// the order the audio core builds them.
#include <QDir>
#include <QFileInfo>
#include <memory>
#include <string>
#include <vector>

#include "DSP/CoeffLookup.h"
#include "MIDI/UnitMIDIManager.h"
#include "MixerConfiguration/MixerConfiguration.h"
#include "Mixers/ExpanderReturnMixer.h"
#include "Mixers/MixMixer.h"
#include "Mixers/Mixer.h"
#include "ProcessingBlocks/MultiPriorityDucker.h"
#include "Support/SimulatedDSP.h"
#include "Support/TestRouter.h"
#include "Support/UnitFiles.h"
#include "UnitSceneSafesOrRecallFilter.h"

inline GAIN GainAt(const std::vector<UBYTE>& bytes, size_t offset) { return GAIN(WordAt(bytes, offset)); }

// Crosspoint coefficient as the FPGA mixer stores it (source index in the low 4 bits).
inline ULONG XpointWord(GAIN gain, ULONG source) {
  const ULONG coefficient = gain < -26603 ? 0 : COEFF_LOOKUP.GetCoeffS4d27(gain) >> 4;
  return coefficient * 16 + source;
}
// Zone output coefficient as the mixer hands it to the mix processor.
inline ULONG ZoneOutWord(GAIN gain, bool invert) {
  if (gain < -26603) return 0;
  const ULONG v = COEFF_LOOKUP.GetCoeffS3d24(gain, false) >> 2;
  return invert ? ULONG(0u - v) : v;
}

// Addresses of the FPGA mixer's send words (groups of six mixes).
struct sMixerMap {
  int mInputs;
  int mMixes;
  int Groups() const { return (mMixes + 5) / 6; }
  UWORD Input(int input, int mix) const { return UWORD(((input + (mix / 6) * mInputs) << 3) + mix % 6); }
  UWORD Mix(int from, int to) const {
    return UWORD(((mInputs * Groups() + from + (to / 6) * mMixes) << 3) + to % 6);
  }
  UWORD Return(int ret, int mix) const {
    return UWORD((((mInputs + mMixes) * Groups() + ret + (mix / 6) * 32) << 3) + mix % 6);
  }
};

// MIDI manager that records what the mixers hand it.
class cRecordingUnitMIDIManager : public cUnitMIDIManager {
public:
  cRecordingUnitMIDIManager()
      : cUnitMIDIManager("Recording MIDI Manager", nullptr, nullptr, nullptr, nullptr, nullptr, Configuration(),
                         nullptr, 64) {}
  void SendInputSendGain(UBYTE i, UBYTE z, UWORD c) override { Add("SendInputSendGain", i, z, c); }
  void SendInputSendMute(UBYTE i, UBYTE z, bool m) override { Add("SendInputSendMute", i, z, m); }
  void SendInputMainGain(UBYTE i, UWORD c) override { Add("SendInputMainGain", i, -1, c); }
  void SendInputMute(UBYTE i, bool m) override { Add("SendInputMute", i, -1, m); }
  void SendZoneMainGain(UBYTE z, UWORD c) override { Add("SendZoneMainGain", z, -1, c); }
  void SendZoneMute(UBYTE z, bool m) override { Add("SendZoneMute", z, -1, m); }
  void SendGroupGain(UBYTE g, UWORD c) override { Add("SendGroupGain", g, -1, c); }
  void SendGroupMute(UBYTE g, bool m) override { Add("SendGroupMute", g, -1, m); }
  void SendMixSendGain(UBYTE r, UBYTE c, UWORD v) override { Add("SendMixSendGain", r, c, v); }
  void SendMixSendMute(UBYTE r, UBYTE c, bool m) override { Add("SendMixSendMute", r, c, m); }
  void SyncInputMainGain(UBYTE i, UWORD c) override { Add("SyncInputMainGain", i, -1, c); }
  void SyncZoneMainGain(UBYTE z, UWORD c) override { Add("SyncZoneMainGain", z, -1, c); }
  void SyncInputSendGain(UBYTE i, UBYTE z, UWORD c) override { Add("SyncInputSendGain", i, z, c); }
  void SyncGroupGain(UBYTE g, UWORD c) override { Add("SyncGroupGain", g, -1, c); }
  void SyncMixSendGain(UBYTE r, UBYTE c, UWORD v) override { Add("SyncMixSendGain", r, c, v); }

  struct sCall {
    std::string mName;
    int mA;
    int mB;
    int mValue;
  };
  std::vector<sCall> Named(const std::string& name) const {
    std::vector<sCall> out;
    for (const sCall& c : mCalls)
      if (c.mName == name) out.push_back(c);
    return out;
  }
  // Value of the last call of name with (a, b), or -100000 when there is none.
  int Last(const std::string& name, int a, int b = -1) const {
    for (auto it = mCalls.rbegin(); it != mCalls.rend(); ++it)
      if (it->mName == name && it->mA == a && it->mB == b) return it->mValue;
    return -100000;
  }
  std::vector<sCall> mCalls;

private:
  static cMixerConfiguration& Configuration() {
    static cMixerConfiguration configuration(64, 64);
    return configuration;
  }
  void Add(const char* name, int a, int b, int value) { mCalls.push_back({name, a, b, value}); }
};

// Router, data root, storage and the simulated DSP of a unit of the size SetUpUnit gives.
class cMixerFixtureBase : public cRouterFixture, public cSimulatedDSP, public cUnitFiles {
protected:
  explicit cMixerFixtureBase(bool systemBuilder = false) : cRouterFixture(systemBuilder), cUnitFiles(false) {}
  ~cMixerFixtureBase() override {
    mStorage.reset();
    StopDSP();
  }

  void SetUpUnit(UBYTE inputs, UBYTE mixes) {
    mInputs = inputs;
    mMixes = mixes;
    ASSERT_TRUE(mDir.isValid());
    QDir().mkpath(QFileInfo(cFileLocations::FirmwareUpdateMixerConfigFile()).absolutePath());
    StartDSP(MIXER | MIX_PROCESSORS, inputs, mixes);
    Probe();
    Other();
  }

  cSimulatedFPGAMixProc* MixProc() const { return MixProc2(); }
  ULONG MixerWord(UWORD address) { return DSPWord(FDSP_MIXER, address); }
  // Last value handed to SetMixDirectOutCoefficient for a mix (-1 when none).
  long long LastZoneOut(int mix) {
    long long value = -1;
    for (const auto& call : MixProc()->GetCalls())
      if (call.mOperation == cSimulatedFPGAMixProc::OP_SET_MIX_DIRECT_OUT && call.mMix == mix) value = call.mValue;
    return value;
  }
  size_t MixerCommandCount() { return LogSize(FDSP_MIXER); }

  UBYTE mInputs = 64;
  UBYTE mMixes = 64;
};

// The three mixers over a plain configuration that tests change directly.
class cMixersFixture : public cMixerFixtureBase {
protected:
  explicit cMixersFixture(bool systemBuilder = false) : cMixerFixtureBase(systemBuilder) {}
  void SetUpMixers(UBYTE inputs, UBYTE mixes, UBYTE zonesInUse) {
    SetUpUnit(inputs, mixes);
    mConfiguration.reset(new cMixerConfiguration(inputs, mixes));
    mConfiguration->SetZonesInUse(zonesInUse);
    mStorage.reset(NewStorage());
    CreateMixers();
  }
  // In the audio core's order: ducker, input-to-zone, zone-to-zone, expander return.
  void CreateMixers() {
    mDucker.reset(new cMultiPriorityDucker(cMultiPriorityDucker::OBJECT_NAME, *mStorage, *mConfiguration,
                                           mUnitType, mInputs, mMixes));
    mMixerDriver.reset(new cMixerDriver(*mStorage, mFPGAMixer.get(), mMixProcs->GetFPGAMixProc2(), *mConfiguration,
                                        mInputs, mMixes, mDucker.get()));
    mMixMixerDriver.reset(new cMixMixerDriver(*mStorage, mFPGAMixer.get(), *mConfiguration, mMixes, mDucker.get()));
    mERMDriver.reset(new cExpanderReturnMixerDriver(*mStorage, mFPGAMixer.get(), *mConfiguration, mMixes));
    mDucker->SetMixers(Mixer(), MixMixer());
  }
  void DestroyMixers() {
    mERMDriver.reset();
    mMixMixerDriver.reset();
    mMixerDriver.reset();
    mDucker.reset();
  }
  // Re-creates the mixers over a re-opened storage file (a restart).
  void Restart() {
    DestroyMixers();
    ReopenStorage();
    CreateMixers();
  }
  void SetFilters() {
    mMixerDriver->SetRecallFilters(mFilters);
    mMixMixerDriver->SetRecallFilters(mFilters);
    mERMDriver->SetRecallFilters(mFilters);
  }
  void TearDown() override {
    DestroyMixers();
    mStorage.reset();
    mConfiguration.reset();
    cMixerFixtureBase::TearDown();
  }

  cMixer* Mixer() const { return mMixerDriver->GetMixer(); }
  cMixMixer* MixMixer() const { return mMixMixerDriver->GetMixMixer(); }
  cExpanderReturnMixer* ERM() const { return mERMDriver->GetExpanderReturnMixer(); }

  std::unique_ptr<cMixerConfiguration> mConfiguration;
  eZMXUnitType mUnitType = ZMX_64_VOSKER;  // as the ducker is told
  tOwned<cMultiPriorityDucker> mDucker;
  std::unique_ptr<cMixerDriver> mMixerDriver;
  std::unique_ptr<cMixMixerDriver> mMixMixerDriver;
  std::unique_ptr<cExpanderReturnMixerDriver> mERMDriver;
  cUnitSceneSafesOrRecallFilter mFilters;
};

