/*
 * Runs a registry router, a storage manager and a unit's audio core in one test process, so that
 * tests can message objects and check what comes back without a network. cRouterAndStorage sets up
 * and tears down the router; it must exist before a cUnitUnderTest is built and outlive it,
 * because the unit takes its storage by reference and reaches the router through gRegistryRouter.
 * Messages are posted to the router and handled when it is polled, so a test looks at results
 * after a drain or a tick. Recording probes stand as senders and subscribers, and the checks read
 * what they recorded.
 */
#pragma once
// Shared pieces of the audio core tests: a fresh router with a system builder, a storage
// file in a temporary folder, the simulated board, a whole unit's audio core built on it
// for one unit type, probes, and helpers to message, subscribe, tick and look at links.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AudioCore/AudioCoreDM.h"
#include "BrindelAndQuendle/AudioCoreDMBrindel.h"
#include "Conversions.h"
#include "InputStages/UnitMicPreInputDriver.h"
#include "MixerConfiguration/MixerConfiguration.h"
#include "NonVolatileStorage.h"
#include "RegistryRouter.h"
#include "Simulation/SimulatedBoard.h"
#include "Simulation/SimulatedFPGAMixProc.h"
#include "StandIns/UnitSceneManagerStandIn.h"
#include "SystemBuilder.h"
#include "VIDur/Core/RouterTestSupport.h"
#include "Vosker/AudioCoreDMVosker.h"

namespace nAudioCoreTest {

inline std::vector<UBYTE> Word(UWORD value) { return {UBYTE(value >> 8), UBYTE(value)}; }
inline std::vector<UBYTE> Byte(int value) { return {UBYTE(value)}; }
// Most significant byte first, the inverse of Word: {0x01, 0xE0} at offset 0 gives 0x01E0, or 480.
// A payload too short for both bytes throws from at() instead of reading past the end.
inline UWORD WordAt(const std::vector<UBYTE>& bytes, size_t offset) {
  return UWORD((bytes.at(offset) << 8) | bytes.at(offset + 1));
}
// The same two bytes taken as signed: {0xFF, 0xFE} gives -2.
inline SWORD SWordAt(const std::vector<UBYTE>& bytes, size_t offset) { return SWORD(WordAt(bytes, offset)); }
// The format may use up to three int conversions; arguments it does not use are ignored. Text
// beyond 127 characters is cut off.
inline std::string Format(const char* format, int a, int b = 0, int c = 0) {
  char text[128];
  std::snprintf(text, sizeof(text), format, a, b, c);
  return text;
}

struct sUnitSize {
  eZMXUnitType mType;
  UBYTE mChannels;
  UBYTE mDefaultZones;
  const char* mLabel;
};
// Lets gtest print the label for a parameterised case instead of the struct's raw bytes.
inline std::ostream& operator<<(std::ostream& os, const sUnitSize& s) { return os << s.mLabel; }
inline const std::vector<sUnitSize>& UnitSizes() {
  static const std::vector<sUnitSize> sizes = {
      {ZMX_64_VOSKER, 64, 52, "ZMX64"}, {ZMX_32_BRINDEL, 32, 26, "ZMX32"}, {ZMX_16_QUENDLE, 16, 16, "ZMX16"}};
  return sizes;
}

// "Mixer" as far as the selectors and the repeater see it: it keeps what it is sent and
// answers a sync with 0 dB.
class cFakeMixer : public cRecordingObject {
public:
  cFakeMixer() : cRecordingObject("Mixer", 33505) {}
  // The value goes back under the method number the subscriber gave, so one fake can answer for
  // whichever level is being synchronised.
  void UpdateNewObject(UWORD connectionId, VX_NET_DATA_SCALE handle, VX_NET_DATA_SCALE method,
                       VX_NET_DATA_SCALE) override {
    cVIDurMessage m(2);
    m.mConnectionId = connectionId;
    m.mDestination = handle;
    m.mSource = mHandle;
    m.mMethod = method;
    m.SetDataBufferUWORD(0x8000, 0);
    SyscallSendMessage(m);
  }
};

class cRouterAndStorage {
public:
  cRouterAndStorage() {
    InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, true);
    mStorage.reset(new cNonVolatileStorageManager(mDir.filePath("nvs.bin"), 0x200000, false, true));
    mProbe.reset(new cRecordingObject("Audio Core Probe"));
    mOther.reset(new cRecordingObject("Audio Core Other Probe"));
  }
  // Teardown runs against construction: probes and storage go while the router still exists, and
  // the send callback is cleared before the router is shut down.
  virtual ~cRouterAndStorage() {
    mProbe.reset();
    mOther.reset();
    mStorage.reset();
    SetSyscallSendMessageCallback(nullptr);
    UninitialiseSyscall();
  }

  static void Drain() { gRegistryRouter->SyscallPoll(); }
  static void Post(const cVIDurMessage& message) { gRegistryRouter->PostLocalMessage(message); }
  static VX_NET_DATA_SCALE Handle(const std::string& name) { return gRegistryRouter->GetHandle(name.c_str()); }
  static bool Exists(const std::string& name) { return Handle(name) != INVALID_HANDLE; }
  static cNetObject* Object(const std::string& name) {
    VX_NET_DATA_SCALE h = Handle(name);
    return h == INVALID_HANDLE ? nullptr : gRegistryRouter->GetObject(h);
  }
  // Registered objects, counted over every handle.
  static int CountObjects() {
    cSyscallLocker lock;
    int count = 0;
    for (VX_NET_DATA_SCALE h = 1; h <= MAX_HANDLE; ++h)
      if (gRegistryRouter->GetObject(h)) ++count;
    return count;
  }

  // Posts and drains in one step, so replies are already recorded when this returns. The source is
  // the probe's handle, which is where a reply is addressed; without a given sender it is mProbe.
  void SendTo(VX_NET_DATA_SCALE handle, VX_NET_DATA_SCALE method, const std::vector<UBYTE>& payload = {},
              cRecordingObject* from = nullptr) {
    if (!from) from = mProbe.get();
    Post(MakeMessage(LOCAL_CONNECTION_ID, handle, from->GetHandle(), method, payload));
    Drain();
  }
  void Send(const cNetObject* to, VX_NET_DATA_SCALE method, const std::vector<UBYTE>& payload = {},
            cRecordingObject* from = nullptr) {
    SendTo(to->GetHandle(), method, payload, from);
  }
  void Subscribe(cNetObject* object, VX_NET_DATA_SCALE method, cRecordingObject* probe = nullptr) {
    if (!probe) probe = mProbe.get();
    {
      // The lock covers just the change to the inform list and is released before the drain below.
      cSyscallLocker lock;
      object->AddObjectToInformList(LOCAL_CONNECTION_ID, probe->GetHandle(), method, method, 0, 0, false);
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
  sRecordedMessage Request(const cNetObject* object, VX_NET_DATA_SCALE method, const std::vector<UBYTE>& payload = {}) {
    // Remembering the count keeps replies to earlier requests out of the search. Informs that
    // arrive in between are skipped, and the first OK or FAIL is returned. With no reply the test
    // is marked failed but runs on with a default message.
    const size_t before = mProbe->ReceivedCount();
    Send(object, method, payload);
    auto received = mProbe->Received();
    for (size_t k = before; k < received.size(); ++k)
      if (received[k].mMethod == M_REPLY_OK || received[k].mMethod == M_REPLY_FAIL) return received[k];
    ADD_FAILURE() << "no reply to method " << method;
    return sRecordedMessage{};
  }
  // The router's tick (every ticked object) without the hardware side.
  void RouterTick(int count = 1) {
    // Drained after each tick, so one tick's messages are handled before the next is posted.
    for (int k = 0; k < count; ++k) {
      Post(MakeMessage(LOCAL_CONNECTION_ID, 0, 0, M_REG_TICK));
      Drain();
    }
  }

  // True when source informs destination's parameter of its own parameter.
  static bool Informs(const cNetObject* source, VX_NET_DATA_SCALE sourceParameter, const cNetObject* destination,
                      VX_NET_DATA_SCALE destinationParameter) {
    if (!source || !destination) return false;
    cSyscallLocker lock;
    // Inform lists are indexed from PARAMETER_BASE, so sourceParameter must not lie below it. The
    // destination's parameter is compared as a full method number.
    for (const sInformListEntry* e = source->GetInformList(sourceParameter - PARAMETER_BASE); e; e = e->mNext)
      if (e->mConnectionId == LOCAL_CONNECTION_ID && e->mHandle == destination->GetHandle() &&
          e->mMethod == destinationParameter)
        return true;
    return false;
  }

  QTemporaryDir mDir;
  std::unique_ptr<cNonVolatileStorageManager> mStorage;
  std::unique_ptr<cRecordingObject> mProbe;
  std::unique_ptr<cRecordingObject> mOther;
};

// A unit's audio core on the simulated board, as the unit object builds it.
class cUnitUnderTest {
public:
  // The zone count is set before configure runs, so configure can override it. Both happen before
  // the core is built, which therefore starts from the finished configuration.
  cUnitUnderTest(cNonVolatileStorageManager& storage, eZMXUnitType type, UBYTE zones,
                 const std::function<void(cMixerConfiguration&)>& configure = nullptr, UBYTE expansionModule = 63)
      : mBoard(new cSimulatedBoard(type)) {
    mBoard->Install();
    const UBYTE n = mBoard->GetNumberOfInputs();
    mConfiguration.reset(new cMixerConfiguration(n, n));
    mConfiguration->SetZonesInUse(zones);
    if (configure) configure(*mConfiguration);
    mMicPre.reset(new cUnitMicPreInputDriver(mBoard->GetSPIMaster(), mBoard->GetGPIODriver(), type));
    mSceneManager.reset(new cUnitSceneManagerStandIn());
    cSyscallLocker lock;
    // The 32 and 16 channel types share the Brindel core; the type given to the board sets their
    // size.
    if (type == ZMX_64_VOSKER)
      mCore.reset(new cAudioCoreDMVosker(mBoard->GetSPIMaster(), mBoard->GetGPIODriver(), storage, *mConfiguration,
                                         mMicPre.get(), mBoard.get()));
    else
      mCore.reset(new cAudioCoreDMBrindel(mBoard->GetSPIMaster(), mBoard->GetGPIODriver(), storage, *mConfiguration,
                                          mMicPre.get(), mBoard.get()));
    mCore->SetExpansionModule(expansionModule, AEC16_MODE_DEFAULT);
    mCore->Initialise(nullptr, nullptr);
  }
  // The core goes before the mic preamp driver it holds a pointer to, and both go while the board
  // and configuration still exist. The mix processor creator is static and would otherwise carry
  // over into the next test.
  ~cUnitUnderTest() {
    {
      cSyscallLocker lock;
      mCore.reset();
      mMicPre.reset();
    }
    mSceneManager.reset();
    cFPGAMixProcManager::SetMixProcCreator(nullptr, false);
  }
  // One action tick: the hardware side, then the router's tick.
  void Tick(int count = 1) {
    for (int k = 0; k < count; ++k) {
      mCore->TickEvent();
      gRegistryRouter->PostLocalMessage(MakeMessage(LOCAL_CONNECTION_ID, 0, 0, M_REG_TICK));
      gRegistryRouter->SyscallPoll();
    }
  }
  // A new configuration, as the unit object runs the change.
  void ChangeConfiguration(const std::function<void(cMixerConfiguration&)>& change) {
    cSyscallLocker lock;
    mCore->MixerConfigAboutToChange();
    change(*mConfiguration);
    mCore->MixerConfigChanged();
  }

  // Declared first and so destroyed last: the members below use its SPI master and GPIO driver.
  std::unique_ptr<cSimulatedBoard> mBoard;
  std::unique_ptr<cMixerConfiguration> mConfiguration;
  std::unique_ptr<cUnitMicPreInputDriver> mMicPre;
  tOwned<cUnitSceneManagerStandIn> mSceneManager;
  std::unique_ptr<cAudioCoreDM> mCore;
};

}  // namespace nAudioCoreTest
