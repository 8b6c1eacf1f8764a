#pragma once
// Shared pieces of the mixer tests: a fresh router, a data root in a temporary folder,
// the simulated DSP (FPGA mixer and mix processor) and the three mixers built in the
// order the audio core builds them, plus helpers to message, subscribe and tick.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <memory>
#include <string>
#include <vector>

#include "UnitSceneSafesOrRecallFilter.h"
#include "Conversions.h"
#include "DSP/CoeffLookup.h"
#include "DSP/FPGAMixProc.h"
#include "DSP/FPGAMixer.h"
#include "FileLocations.h"
#include "MIDI/UnitMIDIManager.h"
#include "MixerConfiguration/MixerConfiguration.h"
#include "Mixers/ExpanderReturnMixer.h"
#include "Mixers/MixMixer.h"
#include "Mixers/Mixer.h"
#include "NonVolatileStorage.h"
#include "Simulation/SimulatedFDSPDriver.h"
#include "Simulation/SimulatedFPGAMixProc.h"
#include "StandIns/MultiPriorityDuckerStandIn.h"
#include "VIDur/Core/RouterTestSupport.h"

namespace nMixerTest {

inline std::vector<UBYTE> Word(UWORD value) { return {UBYTE(value >> 8), UBYTE(value)}; }
inline std::vector<UBYTE> Code(GAIN gain) { return Word(GainToUWORD(gain)); }
inline std::vector<UBYTE> Byte(int value) { return {UBYTE(value)}; }
inline UWORD WordAt(const std::vector<UBYTE>& bytes, size_t offset) {
  return UWORD((bytes.at(offset) << 8) | bytes.at(offset + 1));
}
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
class cRecordingMIDIManager : public cUnitMIDIManager {
public:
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
  void Add(const char* name, int a, int b, int value) { mCalls.push_back({name, a, b, value}); }
};

// Router, data root, storage and the simulated DSP of a unit of the given size.
class cMixerFixtureBase : public cRouterFixture {
protected:
  void SetUpUnit(UBYTE inputs, UBYTE mixes) {
    mInputs = inputs;
    mMixes = mixes;
    ASSERT_TRUE(mDir.isValid());
    cFileLocations::ResetConfiguration();
    cFileLocations::SetDataRoot(mDir.path());
    QDir().mkpath(QFileInfo(cFileLocations::FirmwareUpdateMixerConfigFile()).absolutePath());
    cFPGAMixProcManager::SetMixProcCreator(&cSimulatedFPGAMixProc::Create, false);
    mDSP.reset(new cSimulatedFDSPDriver(SIMULATED_DSP_IMMEDIATE, inputs, mixes));
    mFPGAMixer.reset(new cFPGAMixer(mDSP.get(), inputs, mixes));
    mMixProcs.reset(new cFPGAMixProcManager(mDSP.get()));
    mProbe.reset(new cRecordingObject("Mixer Probe"));
    mOther.reset(new cRecordingObject("Mixer Other Probe"));
  }
  void TearDown() override {
    mProbe.reset();
    mOther.reset();
    mMixProcs.reset();
    mFPGAMixer.reset();
    mDSP.reset();
    cFPGAMixProcManager::SetMixProcCreator(nullptr, false);
    cFileLocations::ResetConfiguration();
    cRouterFixture::TearDown();
  }

  QString StoragePath() const { return mDir.filePath("nvs.bin"); }
  cNonVolatileStorageManager* NewStorage() {
    return new cNonVolatileStorageManager(StoragePath(), 0x200000, false, true);
  }
  cSimulatedFPGAMixProc* MixProc() const { return static_cast<cSimulatedFPGAMixProc*>(mMixProcs->GetFPGAMixProc2()); }
  ULONG MixerWord(UWORD address) { return mDSP->GetWord(FDSP_MIXER, address); }
  // Last value handed to SetMixDirectOutCoefficient for a mix (-1 when none).
  long long LastZoneOut(int mix) {
    long long value = -1;
    for (const auto& call : MixProc()->GetCalls())
      if (call.mOperation == cSimulatedFPGAMixProc::OP_SET_MIX_DIRECT_OUT && call.mMix == mix) value = call.mValue;
    return value;
  }
  size_t MixerCommandCount() { return mDSP->GetLog(FDSP_MIXER, 0, 0xFFFFFFFF).size(); }

  // Sends a message from the probe to an object and delivers everything queued.
  void Send(cNetObject* to, VX_NET_DATA_SCALE method, const std::vector<UBYTE>& payload = {},
            cRecordingObject* from = nullptr) {
    if (!from) from = mProbe.get();
    Post(MakeMessage(LOCAL_CONNECTION_ID, to->GetHandle(), from->GetHandle(), method, payload));
    Drain();
  }
  // Subscribes a probe to one parameter of an object (same method on both sides).
  void Subscribe(cNetObject* object, VX_NET_DATA_SCALE method, cRecordingObject* probe = nullptr, bool sync = false) {
    if (!probe) probe = mProbe.get();
    {
      cSyscallLocker lock;
      object->AddObjectToInformList(LOCAL_CONNECTION_ID, probe->GetHandle(), method, method, 0, sync ? 1 : 0, false);
    }
    Drain();
  }
  // Messages a probe received with one method, oldest first.
  static std::vector<sRecordedMessage> ReceivedWith(cRecordingObject* probe, VX_NET_DATA_SCALE method) {
    std::vector<sRecordedMessage> out;
    for (const sRecordedMessage& m : probe->Received())
      if (m.mMethod == method) out.push_back(m);
    return out;
  }
  // The status reply of an object (method 11).
  std::vector<UBYTE> Status(cNetObject* object) {
    const size_t before = mProbe->ReceivedCount();
    Send(object, M_ALL_GET_CURRENT_STORE);
    auto received = mProbe->Received();
    for (size_t k = before; k < received.size(); ++k)
      if (received[k].mMethod == M_REPLY_OK) return received[k].mPayload;
    ADD_FAILURE() << "no status reply";
    return {};
  }
  // One action tick, as the tick driver posts it; the DSP counts it too.
  void Tick(int count = 1) {
    for (int k = 0; k < count; ++k) {
      mDSP->TickEvent();
      Post(MakeMessage(LOCAL_CONNECTION_ID, 0, 0, M_REG_TICK));
      Drain();
    }
  }

  UBYTE mInputs = 64;
  UBYTE mMixes = 64;
  QTemporaryDir mDir;
  std::unique_ptr<cSimulatedFDSPDriver> mDSP;
  std::unique_ptr<cFPGAMixer> mFPGAMixer;
  std::unique_ptr<cFPGAMixProcManager> mMixProcs;
  std::unique_ptr<cRecordingObject> mProbe;
  std::unique_ptr<cRecordingObject> mOther;
};

// The three mixers over a plain configuration that tests change directly.
class cMixersFixture : public cMixerFixtureBase {
protected:
  void SetUpMixers(UBYTE inputs, UBYTE mixes, UBYTE zonesInUse) {
    SetUpUnit(inputs, mixes);
    mConfiguration.reset(new cMixerConfiguration(inputs, mixes));
    mConfiguration->SetZonesInUse(zonesInUse);
    mStorage.reset(NewStorage());
    CreateMixers();
  }
  // In the audio core's order: ducker, input-to-zone, zone-to-zone, expander return.
  void CreateMixers() {
    mDucker.reset(new cMultiPriorityDuckerStandIn(cMultiPriorityDuckerStandIn::OBJECT_NAME, *mStorage, *mConfiguration,
                                                  ZMX_64_VOSKER, mInputs, mMixes));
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
    mStorage.reset();
    mStorage.reset(NewStorage());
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
  std::unique_ptr<cNonVolatileStorageManager> mStorage;
  std::unique_ptr<cMultiPriorityDuckerStandIn> mDucker;
  std::unique_ptr<cMixerDriver> mMixerDriver;
  std::unique_ptr<cMixMixerDriver> mMixMixerDriver;
  std::unique_ptr<cExpanderReturnMixerDriver> mERMDriver;
  cUnitSceneSafesOrRecallFilter mFilters;
};

}  // namespace nMixerTest
