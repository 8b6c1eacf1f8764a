/*
 * Turns the gain, pad and phantom settings of the unit's sockets into one SPI frame for the
 * preamplifiers. The setters change the frame's source bytes under mFrameLock and mark it pending;
 * TickEvent copies the frame under the same lock and sends it, so several changes between ticks
 * share one transfer. Each gain is split into a preamplifier code and a trim, which goes to the
 * channel mapper. CreateNetObjects supplies the mapper and audio core and creates the inputs,
 * which call back into the setters.
 */
#include "UnitMicPreInputDriver.h"

#include <QMutexLocker>
#include <cstdio>

#include "AnalogueInput.h"
#include "AudioCore/AudioCoreEvents.h"
#include "Trace.h"
#include "ObjectNames.h"

namespace {
// Packs the signed trim into the upper 16 bits and the code into the low byte: code 0x48 with trim
// -691 gives 0xFD4D0048. SetGain unpacks it the same way.
constexpr ULONG Entry(UBYTE code, int trim) { return (ULONG(UWORD(SWORD(trim))) << 16) | code; }

// Preamplifier boards by the identity they answer on SPI; the first row of a type is the
// board a simulated unit of that type reports. ZMX_REAL_HW: a board of another product.
struct sBoard {
  UBYTE mIdentity;
  eZMXUnitType mType;
  UBYTE mSockets;
};
const sBoard BOARDS[] = {
    {1, ZMX_64_VOSKER, 12}, {2, ZMX_64_VOSKER, 12}, {16, ZMX_32_BRINDEL, 12},
    {24, ZMX_16_QUENDLE, 8}, {32, ZMX_REAL_HW, 12}, {40, ZMX_REAL_HW, 12},
};

const sBoard* BoardOfIdentity(UBYTE identity) {
  for (const sBoard& board : BOARDS)
    if (board.mIdentity == identity) return &board;
  return nullptr;
}

const sBoard* BoardOfType(eZMXUnitType type) {
  for (const sBoard& board : BOARDS)
    if (board.mType == type) return &board;
  return nullptr;
}
}  // namespace

// Indexed by whole decibels, 0 to 60, hence 61 entries. From 51 dB the code stays at 0x77 and the
// trim supplies the rest: 230 at 52 dB, 2278 at 60 dB.
const ULONG MIC_PRE_LOOKUP[MIC_PRE_LOOKUP_ENTRIES] = {
    Entry(0x88, -256), Entry(0x88, 0),    Entry(0x88, 256),  Entry(0x88, 512),  Entry(0x88, 768),
    Entry(0x48, -691), Entry(0x48, -435), Entry(0x48, -179), Entry(0x48, 76),   Entry(0x40, -128),
    Entry(0x40, 102),  Entry(0x44, -76),  Entry(0x28, -153), Entry(0x20, -179), Entry(0x24, -230),
    Entry(0x82, 0),    Entry(0x02, -25),  Entry(0x42, 0),    Entry(0x68, 0),    Entry(0x22, -25),
    Entry(0x64, 153),  Entry(0x86, 0),    Entry(0x46, 0),    Entry(0x26, -25),  Entry(0x83, 0),
    Entry(0x23, -128), Entry(0x18, -153), Entry(0x14, -25),  Entry(0x12, -128), Entry(0x12, 128),
    Entry(0x16, 0),    Entry(0x13, -25),  Entry(0x81, -25),  Entry(0x21, 51),   Entry(0x61, 128),
    Entry(0x45, 25),   Entry(0x11, 76),   Entry(0x58, -25),  Entry(0x56, -76),  Entry(0x30, -51),
    Entry(0x36, 0),    Entry(0x51, 0),    Entry(0x31, -51),  Entry(0x35, -51),  Entry(0x35, 204),
    Entry(0x70, 0),    Entry(0x17, 0),    Entry(0x71, 51),   Entry(0x57, 0),    Entry(0x37, 102),
    Entry(0x37, 358),  Entry(0x77, -25),  Entry(0x77, 230),  Entry(0x77, 486),  Entry(0x77, 742),
    Entry(0x77, 998),  Entry(0x77, 1254), Entry(0x77, 1510), Entry(0x77, 1766), Entry(0x77, 2022),
    Entry(0x77, 2278),
};

cUnitMicPreInputDriver::cUnitMicPreInputDriver(cSPIMasterBase* spi, cHWGPIODriverBase* gpio, eZMXUnitType unitType)
    : mSPI(spi),
      mGPIO(gpio),
      mBoardIdentity(0),
      mFramePending(false),
      mSockets(MAX_SOCKETS),
      mChannelMapper(nullptr),
      mAudioCore(nullptr),
      mOutputReleased(false),
      mReleasePending(false) {
  for (int s = 0; s < MAX_SOCKETS; ++s) {
    mGainCodes[s] = INITIAL_CODE;
    mTrims[s] = INITIAL_TRIM;
  }
  for (UBYTE& b : mPadPhantom) b = INITIAL_PAD_PHANTOM;

  // A simulated type takes its identity and socket count from the table, with no SPI transfer. An
  // unknown type keeps identity 0 and MAX_SOCKETS.
  if (unitType != ZMX_REAL_HW) {
    const sBoard* board = BoardOfType(unitType);
    if (!board) {
      ERR_TRACE("Unknown unit type");
      ERR_TRACE("Unknown Board ID");
      return;
    }
    mBoardIdentity = board->mIdentity;
    mSockets = board->mSockets;
    return;
  }

  // With no SPI master this stays 0, which matches no row, so the board is reported as unknown.
  UBYTE identity = 0;
  cSPIMasterBase::sSPIConfig config{false, false, SPI_CLOCK_KHZ, true, false, false, SPI_CS_0};
  if (mSPI) mSPI->SPITransaction(config, &identity, 1);
  mBoardIdentity = identity;
  if (const sBoard* board = BoardOfIdentity(identity)) {
    mSockets = board->mSockets;
    if (board->mType == ZMX_REAL_HW) ERR_TRACE("Wrong BoardID!");
  } else {
    ERR_TRACE("Unknown Board ID");
  }
}

cUnitMicPreInputDriver::~cUnitMicPreInputDriver() {
  // In socket order.
  for (tOwned<cAnalogueInput>& input : mInputs) input.reset();
}

void cUnitMicPreInputDriver::CreateNetObjects(cNonVolatileStorageManager& storage, cAudioCoreEvents* audioCore,
                                              cChannelMapper* mapper) {
  // Must be set before the inputs are created: each input's constructor calls SetGain, which
  // passes the stored gain on through these two pointers.
  mAudioCore = audioCore;
  mChannelMapper = mapper;
  for (UBYTE k = 0; k < mSockets; ++k) {
    char name[MAX_OBJECT_NAME_LENGTH + 1];
    std::snprintf(name, sizeof(name), nObjectNames::UNIT_ANALOGUE_INPUT, k + 1);
    mInputs[k].reset(new cAnalogueInput(storage, this, k, name));
  }
  QMutexLocker locker(&mFrameLock);
  mFramePending = true;
}

eZMXUnitType cUnitMicPreInputDriver::GetZMXUnitType() const {
  const sBoard* board = BoardOfIdentity(mBoardIdentity);
  // A board belonging to another product is treated like an unknown one: traced, and answered with
  // the fallback type.
  if (board && board->mType != ZMX_REAL_HW) return board->mType;
  ERR_TRACE("Unknown Board ID");
  return ZMX_64_VOSKER;
}

void cUnitMicPreInputDriver::SetGain(UWORD socket, GAIN gain) {
  if (socket >= mSockets) return;
  const GAIN limited = cAnalogueInput::LimitGain(gain);
  // The limit keeps the index within 0 to 60. A gain of 6912 selects entry 27, code 0x14 with trim
  // -25; a fraction of a decibel does not affect the choice.
  const ULONG entry = MIC_PRE_LOOKUP[limited / 256];
  const GAIN trim = GAIN(SWORD(UWORD(entry >> 16)));
  mTrims[socket] = trim;
  {
    QMutexLocker locker(&mFrameLock);
    mGainCodes[socket] = UBYTE(entry);
    mFramePending = true;
  }
  // Called after the lock is released, so mFrameLock is not held during calls into other objects.
  // The audio core gets the full limited gain, the mapper only the trim.
  if (mChannelMapper) mChannelMapper->SetUnitInputGain(UBYTE(socket), trim);
  if (mAudioCore) mAudioCore->NewMicPreGain(AUDIO_SOURCE_UNIT_ANALOGUE, socket, limited);
}

void cUnitMicPreInputDriver::SetPad(UWORD socket, bool on) {
  if (socket >= mSockets) return;
  // Each byte holds four sockets at two bits each, phantom power in the even bit and pad in the
  // odd one. Socket 5 uses byte 1, with pad at 0x08 and phantom power at 0x04.
  const UBYTE bit = UBYTE(1u << (2 * (socket % 4) + 1));
  QMutexLocker locker(&mFrameLock);
  UBYTE& byte = mPadPhantom[socket / 4];
  byte = on ? UBYTE(byte | bit) : UBYTE(byte & ~bit);
  mFramePending = true;
}

void cUnitMicPreInputDriver::SetPhPwr(UWORD socket, bool on) {
  if (socket >= mSockets) return;
  const UBYTE bit = UBYTE(1u << (2 * (socket % 4)));
  QMutexLocker locker(&mFrameLock);
  UBYTE& byte = mPadPhantom[socket / 4];
  byte = on ? UBYTE(byte | bit) : UBYTE(byte & ~bit);
  mFramePending = true;
}

void cUnitMicPreInputDriver::MuteInput(UWORD socket) {
  // Muting acts in the channel mapper only and leaves mTrims alone, so UnMuteInput restores the
  // latest trim, including one set during the mute.
  if (socket < mSockets && mChannelMapper) mChannelMapper->SetUnitInputGain(UBYTE(socket), GAIN_OFF);
}

void cUnitMicPreInputDriver::UnMuteInput(UWORD socket) {
  if (socket < mSockets && mChannelMapper) mChannelMapper->SetUnitInputGain(UBYTE(socket), mTrims[socket]);
}

// Only reports the switch to the audio core. The preamplifier bit changes later, when the input's
// sequence calls SetPad.
void cUnitMicPreInputDriver::SendMIDIPad(UWORD socket, bool on) {
  if (mAudioCore) mAudioCore->NewMicPrePad(AUDIO_SOURCE_UNIT_ANALOGUE, socket, on);
}

void cUnitMicPreInputDriver::SendMIDIPhPwr(UWORD socket, bool on) {
  if (mAudioCore) mAudioCore->NewMicPrePP(AUDIO_SOURCE_UNIT_ANALOGUE, socket, on);
}

cAnalogueInput* cUnitMicPreInputDriver::GetAnalogueInput(UWORD socket) const {
  if (socket >= mSockets) {
    ERR_TRACE("Invalid Port Number %d", int(socket));
    return nullptr;
  }
  // Still null for a valid socket until CreateNetObjects has made its input.
  return mInputs[socket].get();
}

void cUnitMicPreInputDriver::SetRecallFilter(UWORD socket, bool safe) {
  if (socket >= mSockets) return;
  if (mInputs[socket]) mInputs[socket]->SetRecallFilter(safe);
}

// The caller must hold mFrameLock. Highest sockets go first: codes 11 and 10, the pad and phantom
// byte of sockets 8 to 11, codes 9 and 8, then the two lower groups likewise, 15 bytes in all.
void cUnitMicPreInputDriver::AssembleFrame(UBYTE frame[FRAME_LENGTH]) const {
  int n = 0;
  for (int k = 2; k >= 0; --k) {
    frame[n++] = mGainCodes[4 * k + 3];
    frame[n++] = mGainCodes[4 * k + 2];
    frame[n++] = mPadPhantom[k];
    frame[n++] = mGainCodes[4 * k + 1];
    frame[n++] = mGainCodes[4 * k];
  }
}

void cUnitMicPreInputDriver::GetFrame(UBYTE frame[FRAME_LENGTH], bool& pending) {
  QMutexLocker locker(&mFrameLock);
  AssembleFrame(frame);
  // Reports the mark without clearing it, so looking at the frame does not stop TickEvent from
  // sending it.
  pending = mFramePending;
}

void cUnitMicPreInputDriver::TickEvent() {
  // Set at the end of the first tick, so the pin is driven one tick later, after that tick's
  // chance to send a frame. mOutputReleased then keeps this from happening again.
  if (mReleasePending) {
    if (mGPIO) mGPIO->SetGPOState(HW_GPIO_2, false);
    mOutputReleased = true;
    mReleasePending = false;
  }
  UBYTE frame[FRAME_LENGTH];
  bool send = false;
  {
    // Copy and clear together: a change made after this point marks the next frame.
    QMutexLocker locker(&mFrameLock);
    if (mFramePending) {
      mFramePending = false;
      AssembleFrame(frame);
      send = true;
    }
  }
  // The transfer works on the local copy outside the lock, so setters need not wait for SPI.
  if (send && mSPI) {
    cSPIMasterBase::sSPIConfig config{false, false, SPI_CLOCK_KHZ, false, true, false, SPI_CS_0};
    mSPI->SPITransaction(config, frame, FRAME_LENGTH);
  }
  if (!mOutputReleased) mReleasePending = true;
}
