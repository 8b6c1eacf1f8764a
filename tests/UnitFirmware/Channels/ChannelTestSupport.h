#pragma once
// Shared pieces of the channel-strip tests: a fresh router with a system builder, a
// storage file in a temporary folder, the simulated DSP with the input, mix and monitor
// processors, recording probes, an audio core that records what it is told, and helpers
// to message, subscribe, tick and read the DSP log.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <memory>
#include <string>
#include <vector>

#include "AudioCore/AudioCoreDM.h"
#include "ChannelMapper/ChannelMap.h"
#include "Conversions.h"
#include "DSP/CoeffLookup.h"
#include "DSP/FPGAInputProc.h"
#include "DSP/FPGAMixProc.h"
#include "DSP/FPGAMonitorProc.h"
#include "NonVolatileStorage.h"
#include "Simulation/SimulatedFDSPDriver.h"
#include "Simulation/SimulatedFPGAMixProc.h"
#include "SystemBuilder.h"
#include "VIDur/Core/RouterTestSupport.h"

namespace nChannelTest {

inline std::vector<UBYTE> Word(UWORD value) { return {UBYTE(value >> 8), UBYTE(value)}; }
inline std::vector<UBYTE> Code(GAIN gain) { return Word(GainToUWORD(gain)); }
inline std::vector<UBYTE> Byte(int value) { return {UBYTE(value)}; }
inline std::vector<UBYTE> Bytes(std::initializer_list<int> values) {
  std::vector<UBYTE> out;
  for (int v : values) out.push_back(UBYTE(v));
  return out;
}
inline UWORD WordAt(const std::vector<UBYTE>& bytes, size_t offset) {
  return UWORD((bytes.at(offset) << 8) | bytes.at(offset + 1));
}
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

// (address, word) of one single-word write.
struct sWordWrite {
  UWORD mAddress;
  ULONG mValue;
  bool operator==(const sWordWrite& o) const { return mAddress == o.mAddress && mValue == o.mValue; }
};
inline std::ostream& operator<<(std::ostream& os, const sWordWrite& w) {
  return os << "{" << w.mAddress << ": 0x" << std::hex << w.mValue << std::dec << "}";
}

// "Mixer" as far as the direct outputs' links need it: it exists and has the parameters.
class cMixerStandIn : public cNetObject {
public:
  cMixerStandIn() : cNetObject("Mixer", 0x7100 - PARAMETER_BASE) {}
  ~cMixerStandIn() override {
    cSyscallLocker lock;
    Unregister();
  }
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

class cChannelFixture : public ::testing::Test {
protected:
  // Two mix processors (the 32/16-channel layout) or one for both roles.
  virtual bool TwoMixProcessors() const { return false; }

  void SetUp() override {
    InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, true);
    ASSERT_TRUE(mDir.isValid());
    cFPGAMixProcManager::SetMixProcCreator(&cSimulatedFPGAMixProc::Create, TwoMixProcessors());
    mDSP.reset(new cSimulatedFDSPDriver(SIMULATED_DSP_IMMEDIATE, 64, 64));
    mInputProc.reset(new cFPGAInputProc(mDSP.get()));
    mMixProcs.reset(new cFPGAMixProcManager(mDSP.get()));
    mMonitorProc.reset(new cFPGAMonitorProc(mDSP.get()));
    mStorage.reset(NewStorage());
    mMapperStorage.reset(new cNonVolatileStorageManager(mDir.filePath("mapper.bin"), 0x10000, false, true));
    mProbe.reset(new cRecordingObject("Channel Probe"));
    mOther.reset(new cRecordingObject("Channel Other Probe"));
    mMixerStandIn.reset(new cMixerStandIn);
    Drain();
  }
  void TearDown() override {
    mProbe.reset();
    mOther.reset();
    mMixerStandIn.reset();
    mStorage.reset();
    mMapperStorage.reset();
    mMonitorProc.reset();
    mMixProcs.reset();
    mInputProc.reset();
    mDSP.reset();
    cFPGAMixProcManager::SetMixProcCreator(nullptr, false);
    SetSyscallSendMessageCallback(nullptr);
    UninitialiseSyscall();
  }

  QString StoragePath() const { return mDir.filePath("nvs.bin"); }
  cNonVolatileStorageManager* NewStorage() {
    return new cNonVolatileStorageManager(StoragePath(), 0x200000, false, true);
  }
  // The storage file re-opened, as after a restart (objects made on it allocate afresh).
  void ReopenStorage() {
    mStorage.reset();
    mStorage.reset(NewStorage());
  }

  static void Drain() { gRegistryRouter->SyscallPoll(); }
  static void Post(const cVIDurMessage& message) { gRegistryRouter->PostLocalMessage(message); }
  static VX_NET_DATA_SCALE Handle(const std::string& name) { return gRegistryRouter->GetHandle(name.c_str()); }

  // A message from a probe to an object, then everything queued is delivered.
  void Send(const cNetObject* to, VX_NET_DATA_SCALE method, const std::vector<UBYTE>& payload = {},
            cRecordingObject* from = nullptr) {
    SendTo(to->GetHandle(), method, payload, from);
  }
  void SendTo(VX_NET_DATA_SCALE handle, VX_NET_DATA_SCALE method, const std::vector<UBYTE>& payload = {},
              cRecordingObject* from = nullptr) {
    if (!from) from = mProbe.get();
    Post(MakeMessage(LOCAL_CONNECTION_ID, handle, from->GetHandle(), method, payload));
    Drain();
  }
  // Subscribes a probe to one parameter (same method on both sides).
  void Subscribe(cNetObject* object, VX_NET_DATA_SCALE method, cRecordingObject* probe = nullptr, bool sync = false) {
    if (!probe) probe = mProbe.get();
    {
      cSyscallLocker lock;
      object->AddObjectToInformList(LOCAL_CONNECTION_ID, probe->GetHandle(), method, method, 0, sync ? 1 : 0, false);
    }
    Drain();
  }
  static std::vector<sRecordedMessage> ReceivedWith(cRecordingObject* probe, VX_NET_DATA_SCALE method) {
    std::vector<sRecordedMessage> out;
    for (const sRecordedMessage& m : probe->Received())
      if (m.mMethod == method) out.push_back(m);
    return out;
  }
  std::vector<sRecordedMessage> Received(VX_NET_DATA_SCALE method) { return ReceivedWith(mProbe.get(), method); }
  // The one reply (M_REPLY_OK or M_REPLY_FAIL) a request brings.
  sRecordedMessage Request(const cNetObject* object, VX_NET_DATA_SCALE method,
                           const std::vector<UBYTE>& payload = {}) {
    const size_t before = mProbe->ReceivedCount();
    Send(object, method, payload);
    auto received = mProbe->Received();
    for (size_t k = before; k < received.size(); ++k)
      if (received[k].mMethod == M_REPLY_OK || received[k].mMethod == M_REPLY_FAIL) return received[k];
    ADD_FAILURE() << "no reply to method " << method;
    return sRecordedMessage{};
  }
  std::vector<UBYTE> Status(const cNetObject* object) { return Request(object, M_ALL_GET_CURRENT_STORE).mPayload; }
  // What a new subscriber of one parameter receives on sync (empty when nothing).
  std::vector<UBYTE> SyncValue(cNetObject* object, VX_NET_DATA_SCALE method) {
    cRecordingObject subscriber("Channel Sync Probe");
    Subscribe(object, method, &subscriber, true);
    auto received = ReceivedWith(&subscriber, method);
    return received.empty() ? std::vector<UBYTE>() : received.back().mPayload;
  }

  // One action tick as the tick driver posts it; the DSP counts it too.
  void Tick(int count = 1) {
    for (int k = 0; k < count; ++k) {
      mDSP->TickEvent();
      Post(MakeMessage(LOCAL_CONNECTION_ID, 0, 0, M_REG_TICK));
      Drain();
    }
  }

  ULONG InputWord(UWORD address) { return mDSP->GetWord(FDSP_INPUT_PROCESSOR, address); }
  size_t LogSize(eFPGAProcessors processor) { return mDSP->GetLog(processor, 0, 0xFFFFFFFF).size(); }
  // Single-word writes of one processor from log index first on.
  std::vector<sWordWrite> WritesFrom(eFPGAProcessors processor, size_t first) {
    std::vector<sWordWrite> out;
    auto log = mDSP->GetLog(processor, 0, 0xFFFFFFFF);
    for (size_t k = first; k < log.size(); ++k) out.push_back({log[k].mAddress, log[k].mWords[0]});
    return out;
  }
  // Writes of one processor to one address from log index first on.
  std::vector<ULONG> WritesTo(eFPGAProcessors processor, UWORD address, size_t first = 0) {
    std::vector<ULONG> out;
    for (const sWordWrite& w : WritesFrom(processor, first))
      if (w.mAddress == address) out.push_back(w.mValue);
    return out;
  }
  cSimulatedFPGAMixProc* MixProc1() const { return static_cast<cSimulatedFPGAMixProc*>(mMixProcs->GetFPGAMixProc1()); }
  cSimulatedFPGAMixProc* MixProc2() const { return static_cast<cSimulatedFPGAMixProc*>(mMixProcs->GetFPGAMixProc2()); }

  QTemporaryDir mDir;
  std::unique_ptr<cSimulatedFDSPDriver> mDSP;
  std::unique_ptr<cFPGAInputProc> mInputProc;
  std::unique_ptr<cFPGAMixProcManager> mMixProcs;
  std::unique_ptr<cFPGAMonitorProc> mMonitorProc;
  std::unique_ptr<cNonVolatileStorageManager> mStorage;
  // A file of its own for a channel mapper the strips under test use, so that their
  // storage layout is the same with and without it.
  std::unique_ptr<cNonVolatileStorageManager> mMapperStorage;
  std::unique_ptr<cRecordingObject> mProbe;
  std::unique_ptr<cRecordingObject> mOther;
  std::unique_ptr<cMixerStandIn> mMixerStandIn;
  cRecordingAudioCore mAudioCore;
};

}  // namespace nChannelTest
