// Arbitrary MIDI from a peer for the unit's MIDI map (without the objects it drives) and
// arbitrary login packets: recorded values stay MIDI data bytes, what the map sends stays
// inside its parameter message, and a login packet gives a 16-character password.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <QByteArray>

#include "FuzzInput.h"
#include "MIDI/TCPMidiServer.h"
#include "MIDI/UnitMIDIManager.h"
#include "MixerConfiguration/MixerConfiguration.h"
#include "RegistryRouter.h"
#include "Syscall.h"

namespace {

// Unlike assert, this still checks in builds that define NDEBUG.
void Require(bool condition) {
  if (!condition) abort();
}

// Built once on the first input and never deleted, so values recorded from one input are still
// there for the next. The configuration is declared before the map because the map's constructor
// takes it.
struct sWorld {
  sWorld() : mConfiguration(32, 32) {
    InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, false);
    mConfiguration.SetZonesInUse(16);
    mConfiguration.SetInputPairStereo(1, true);
    mMap.reset(new cUnitMIDIManager("MIDI Manager", nullptr, nullptr, nullptr, nullptr, nullptr, mConfiguration,
                                    nullptr, 32));
  }
  cMixerConfiguration mConfiguration;
  tOwned<cUnitMIDIManager> mMap;
};

void CheckRecorded(const cUnitMIDIManager& map) {
  for (int i = 0; i < cUnitMIDIManager::MAX_INPUTS; ++i) {
    const cUnitMIDIManager::sInput& in = map.GetInput(UBYTE(i));
    Require(in.mGain.mValue < 0x80 && in.mTrim.mValue < 0x80 && in.mMicGain.mValue < 0x80);
    Require(in.mPad.mValue <= 1 && in.mPhantom.mValue <= 1 && in.mMute.mValue <= 1);
    // The map is built for 32 inputs, so messages for inputs 32 and up must leave no change
    // marked.
    if (i >= 32) Require(!in.mGain.mChanged && !in.mMute.mChanged && !in.mTrim.mChanged);
  }
  // Zones 0-15 are in use; a change marked on a later one would mean an unused zone was recorded.
  for (int z = 16; z < cUnitMIDIManager::MAX_ZONES; ++z) Require(!map.GetZone(UBYTE(z)).mGain.mChanged);
  Require(map.GetBank() < cUnitMIDIManager::MAX_NUMBER_BANK_SELECTS);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static sWorld* world = new sWorld;
  cFuzzInput input(data, size);
  const std::vector<UBYTE> login = input.Record();
  UBYTE user = 0;
  // Room for 16 characters and the terminator; it is uninitialised until a parse succeeds, so it
  // is read only then.
  char password[17];
  if (cTCPMidiServer::ParseLoginPacket(QByteArray(reinterpret_cast<const char*>(login.data()), int(login.size())),
                                       user, password)) {
    Require(user <= 31 && login.size() >= 2 && strlen(password) == 16);
  }
  cSyscallLocker lock;
  cVIDurMessage message;
  const UBYTE records = input.Byte() % 8;
  for (UBYTE r = 0; r < records && !input.Empty(); ++r) {
    SetPayload(message, input.Record());
    message.mMethod = cMIDIManager::MIDI_DATA;
    world->mMap->EntrypointMessage(message);
    CheckRecorded(*world->mMap);
    // Ticking after every second record lets changes from two records pile up before they are
    // sent. With three records, the tick follows record 1 and record 2 waits for the final tick
    // below.
    if ((r & 1) != 0) world->mMap->ActionTick();
  }
  world->mMap->ActionTick();
  // One tick must send everything still waiting, however many records came before it.
  Require(!world->mMap->IsPending());
  return 0;
}
