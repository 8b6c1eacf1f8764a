// Arbitrary MIDI for the parser: each record of the input is one network message
// (4096 or 4097) and the rest of the input is the local stream. Whatever arrives, the
// link is written only bytes of the message (each at most once), the SysEx handed to the
// handler fits its buffer, and a pass-on batch never exceeds 39999 bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "FuzzInput.h"
#include "MIDI/MIDIManager.h"
#include "RegistryRouter.h"
#include "Syscall.h"

namespace {

void Require(bool condition) {
  if (!condition) abort();
}

class cCountingLink : public cAbstractMIDISendReceiver {
public:
  UWORD GetData(UBYTE*) override { return 0; }
  void SendData(UBYTE*, UWORD length) override { mWritten += length; }
  size_t mWritten = 0;
};

// Takes what the first selector byte says and checks what it is handed.
class cCheckingManager : public cMIDIManager {
public:
  explicit cCheckingManager(cAbstractMIDISendReceiver* link) : cMIDIManager("MIDI Fuzz", link, 2) {}
  bool ProcessNoteOn(UBYTE channel, UBYTE note, UBYTE velocity) override {
    Require(channel < 16 && note < 0x80 && velocity < 0x80);
    return mTake;
  }
  bool ProcessControlChange(UBYTE channel, UBYTE controller, UBYTE value, bool) override {
    Require(channel < 16 && controller < 0x80 && value < 0x80);
    return mTake;
  }
  bool ProcessSysex() override {
    const UWORD length = GetSysexLength();
    Require(length >= 2 && length <= BUFFER_SIZE && GetSysex()[length - 1] == 0xF7);
    return mTake;
  }
  bool MIDIChannelIsValid(UBYTE status) override { return (status & 0x0F) < 4; }
  bool mTake = false;
};

struct sWorld {
  sWorld() {
    InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, false);
    mManager.reset(new cCheckingManager(&mLink));
  }
  cCountingLink mLink;
  tOwned<cCheckingManager> mManager;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static sWorld* world = new sWorld;
  cFuzzInput input(data, size);
  cSyscallLocker lock;
  world->mManager->mTake = (input.Byte() & 1) != 0;
  cVIDurMessage message;
  const UBYTE records = input.Byte() % 8;
  for (UBYTE r = 0; r < records && !input.Empty(); ++r) {
    const UBYTE selector = input.Byte();
    SetPayload(message, input.Record());
    message.mMethod = cMIDIManager::MIDI_DATA + (selector & 1);
    world->mLink.mWritten = 0;
    world->mManager->OffNodeMessage(message);
    Require(world->mLink.mWritten <= message.GetLength());
  }
  for (UBYTE byte : input.Rest()) {
    world->mManager->ProcessMessage(byte);
    Require(world->mManager->GetPassOnCount() <= cMIDIManager::MAX_BATCH);
  }
  world->mManager->ActionTick();
  Require(world->mManager->GetPassOnCount() == 0);
  return 0;
}
