// Feeds records of arbitrary messages to "Stereo Image Input Channel 01" and 02 (a stereo
// pair, writing into a simulated input processor) and their intermediate: each record's
// first byte chooses the target, the second the method (status set, get, defaults,
// set-if-not-safed or a parameter 4096 to 4103); the rest is the payload. The mode held
// stays 0 to 7, the status reads back as written, and a channel is never silenced: its
// input coefficient is never 0.
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "DSP/FPGAInputProc.h"
#include "FuzzInput.h"
#include "NonVolatileStorage.h"
#include "ProcessingBlocks/StereoImage.h"
#include "RegistryRouter.h"
#include "StatusCodec.h"
#include "Syscall.h"
#include "Trace.h"

namespace {

// Acts as the sender of every injected message and discards whatever comes back; the checks use
// the image objects directly.
class cSink : public cNetObject {
public:
  cSink() : cNetObject("Fuzz Sink", 8) {}
  void EntrypointMessage(cVIDurMessage&) override {}
};

void Quiet(const char*, void*) {}

// Holds two channel images and one intermediate, linked in both directions, so a change sent to
// one object can reach the others.
struct sWorld {
  sWorld() {
    SetTraceSink(&Quiet, nullptr);
    InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, false);
    mStorage.reset(new cNonVolatileStorageManager(mDir.filePath("nvs.bin"), 0x10000, false, true));
    mSink.reset(new cSink);
    // The index c decides the name, the side (0 is left) and both coefficient addresses, so these
    // always belong to the same channel.
    for (UBYTE c = 0; c < 2; ++c)
      mImages[c].reset(new cStereoImageDriver(c == 0 ? "Stereo Image Input Channel 01" : "Stereo Image Input Channel 02",
                                              c == 0, *mStorage, c, nullptr,
                                              cFPGAInputProc::GetStereoImageInputCoeffAddress(c),
                                              cFPGAInputProc::GetStereoImageStereoContributionCoeffAddress(c), true));
    mIntermediate.reset(new cStereoImageIntermediate("Stereo Image Input Channel 01 - Intermediate", 0));
    // Linked as the system builder links them.
    cSyscallLocker lock;
    // Each row is an image index, a method of that image and the matching method of the
    // intermediate. Row {1, 4097, 4102} ties method 4097 of the second image to 4102 of the
    // intermediate.
    const VX_NET_DATA_SCALE links[4][3] = {{0, 4096, 4099}, {0, 4097, 4100}, {1, 4096, 4101}, {1, 4097, 4102}};
    for (const auto& l : links) {
      cNetObject* image = mImages[l[0]]->GetStereoImage();
      // Each link is registered twice with the two methods swapped, once for each direction. With
      // only one call, changes would travel one way.
      image->AddObjectToInformList(LOCAL_CONNECTION_ID, mIntermediate->GetHandle(), l[2], l[1], 0, 0, false);
      mIntermediate->AddObjectToInformList(LOCAL_CONNECTION_ID, image->GetHandle(), l[1], l[2], 0, 0, false);
    }
  }
  QTemporaryDir mDir;
  std::unique_ptr<cNonVolatileStorageManager> mStorage;
  tOwned<cSink> mSink;
  tOwned<cStereoImageDriver> mImages[2];
  tOwned<cStereoImageIntermediate> mIntermediate;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Kept between inputs, so modes and widths carry over and a failure can depend on earlier
  // inputs.
  static sWorld* world = new sWorld;
  cFuzzInput input(data, size);
  static const VX_NET_DATA_SCALE STORE_METHODS[] = {M_ALL_SET_CURRENT_STORE, M_ALL_GET_CURRENT_STORE,
                                                    M_ALL_COPY_DEFAULT_TO_CURRENT_STORE,
                                                    M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED};
  // At most eight records are used; the rest of a longer input is ignored.
  for (int k = 0; k < 8 && !input.Empty(); ++k) {
    const UBYTE target = input.Byte();
    const UBYTE choice = input.Byte();
    const std::vector<UBYTE> payload = input.Record();
    // Choices from 4 upwards wrap over eight parameters: 13 gives (13 - 4) % 8 = 1, the second
    // one.
    const VX_NET_DATA_SCALE method =
        choice < 4 ? STORE_METHODS[choice] : VX_NET_DATA_SCALE(PARAMETER_BASE + (choice - 4) % 8);
    cNetObject* targets[] = {world->mImages[0]->GetStereoImage(), world->mImages[1]->GetStereoImage(),
                             world->mIntermediate.get()};
    // Bit 2 of the target byte sets the recall filter of the first image, whichever object
    // receives the message. It is set before posting, so it applies to this record. A target byte
    // of 5 turns it on and addresses the intermediate, since 5 % 3 is 2.
    world->mImages[0]->SetRecallFilter((target & 4) != 0);
    cVIDurMessage message;
    SetPayload(message, payload);
    message.mConnectionId = LOCAL_CONNECTION_ID;
    message.mDestination = targets[target % 3]->GetHandle();
    message.mSource = world->mSink->GetHandle();
    message.mMethod = method;
    gRegistryRouter->PostLocalMessage(message);
    // Polling inside the loop lets each record act on the state left by the one before it.
    gRegistryRouter->SyscallPoll();
  }

  // The checks run once, on the state left after the last record, and also when the input held no
  // record at all.
  for (const tOwned<cStereoImageDriver>& driver : world->mImages) {
    cStereoImage* image = driver->GetStereoImage();
    // The range is checked first because the mode is used again below, in the status and in Gains.
    if (image->GetMode() > nStereoImage::MAX_MODE) abort();
    cStereoImage::sStatus status;
    status.mWidth = image->GetWidth();
    status.mMode = image->GetMode();
    cVIDurMessage written;
    cStatusCodec writer = cStatusCodec::Writer(written);
    cStereoImage::StatusLayout(writer, status);
    writer.Finish();
    cStereoImage::sStatus read;
    // The length test comes first and the read second, so the fields are compared only after the
    // read has succeeded.
    if (written.GetLength() != cStereoImage::STATUS_LENGTH ||
        !cStatusCodec::Read(written, "fuzz", cStereoImage::StatusLayout, read) || read.mWidth != status.mWidth ||
        read.mMode != status.mMode)
      abort();
    nStereoImage::sGain in, contribution;
    // The gains are worked out afresh from the width, mode and side held, not read from the
    // processor. Gains must accept each combination an image can end up with.
    if (!nStereoImage::Gains(image->GetWidth(), image->GetMode(), driver->IsLeft(), in, contribution)) abort();
    // Either gain may be off on its own; only both off together would silence the channel, and
    // that aborts.
    if (in.mGain == GAIN_OFF && contribution.mGain == GAIN_OFF) abort();
  }
  return 0;
}
