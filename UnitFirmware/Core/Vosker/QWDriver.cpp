/*
 * Runs the built-in expander port over SPI and presents its channels as input and output objects.
 * The base class works as a small state machine: a normal tick runs the link and may find a status
 * request, and the following tick reads the PHY and updates link state and protocol. A protocol
 * change is marked as pending wherever it arises and carried out within the tick. The derived
 * class checks channel numbers before using the base's settings, and keeps a digital trim for each
 * analogue input, which it passes to the channel mapper.
 */
#include "QWDriver.h"

#include <cstdio>
#include <mutex>

#include "AudioCore/AudioCoreDM.h"
#include "ChannelMapper/ChannelMap.h"
#include "ChannelMapper/ChannelMapper.h"
#include "InputStages/AnalogueInput.h"
#include "Syscall.h"
#include "Trace.h"

namespace {
// These command bytes open the SPI frames and select the layouts built in WriteRegister and
// WriteBlock.
const UBYTE WRITE_REGISTER = 0x01;
const UBYTE WRITE_BLOCK = 0x03;
const UWORD PHY_STATUS_RESOLVED = 0x0800;
const UBYTE MANAGEMENT_DONE = 0x08;
}  // namespace

// ---- Port

cQWDriverBase::cQWDriverBase(cSPIMasterBase* spi, const char* name, cAudioCoreDM* audioCore,
                             cNonVolatileStorageManager& storage, ULONG macWord0, ULONG macWord1)
    : cTerrixDriverBase(spi, SPI_CS_11, name, audioCore, storage),
      mMAC{UBYTE(macWord0), UBYTE(macWord0 >> 8), UBYTE(macWord0 >> 16), UBYTE(macWord0 >> 24), UBYTE(macWord1),
           UBYTE(macWord1 >> 8)},
      mSetupMode(SETUP_IDLE),
      mProtocolChangePending(false),
      mSPI(spi),
      mWriteConfig{false, false, SPI_CLOCK_KHZ, false, true, false, SPI_CS_11} {
  // The port starts with the message windows and select value 2, the pairing ChangeZozerProtocol
  // uses for Terrix.
  SetWindows(MESSAGE_TRANSMIT, MESSAGE_RECEIVE);
  WriteAddressBlock1();
  WriteAddressBlock2();
  WriteRegister(PROTOCOL_SELECT, 2);
}

cQWDriverBase::~cQWDriverBase() = default;

// The address goes out low byte first: writing 5 to address 0x1234 sends 01 34 12 05. Without an
// SPI master nothing is sent.
void cQWDriverBase::WriteRegister(UWORD address, UBYTE value) {
  if (!mSPI) return;
  UBYTE frame[4] = {WRITE_REGISTER, UBYTE(address), UBYTE(address >> 8), value};
  mSPI->SPITransaction(mWriteConfig, frame, sizeof(frame));
}

// The length is sent less one, so the 16-byte address block sends 15 in a frame of 20 bytes. A
// zero length is turned away, as it would wrap to 255. The frame buffer has room for the four
// header bytes and the longest block a UBYTE can describe.
void cQWDriverBase::WriteBlock(UWORD address, const UBYTE* data, UBYTE length) {
  if (!mSPI || length == 0) return;
  UBYTE frame[4 + 255];
  frame[0] = WRITE_BLOCK;
  frame[1] = UBYTE(length - 1);
  frame[2] = UBYTE(address);
  frame[3] = UBYTE(address >> 8);
  std::copy(data, data + length, frame + 4);
  mSPI->SPITransaction(mWriteConfig, frame, ULONG(length) + 4);
}

// The constructor unpacks the MAC words low byte first, so a first word of 0x44332211 gives
// mMAC[0] = 0x11 and mMAC[3] = 0x44; bytes 4 and 5 come from the second word. The block carries
// bytes 4 and 5 ahead of bytes 0 to 3.
void cQWDriverBase::WriteAddressBlock1() {
  const UBYTE block[16] = {0xFF, 0xFF, 0xFF, 0xFF, mMAC[4], mMAC[5], 0xFF, 0xFF,
                           mMAC[0], mMAC[1], mMAC[2], mMAC[3], 0x00, 0x00, 0xDD, 0x00};
  WriteBlock(ADDRESS_BLOCK_1, block, sizeof(block));
}

// The address bytes sit at the same positions as in block 1, so a change to their order has to be
// made in both.
void cQWDriverBase::WriteAddressBlock2() {
  const UBYTE block[18] = {0xFF, 0xFF, 0xFF, 0xFF, mMAC[4], mMAC[5], 0xFF, 0xFF, mMAC[0],
                           mMAC[1], mMAC[2], mMAC[3], 0x00, 0x00, 0xEE, 0x04, 0x00, 0x00};
  WriteBlock(ADDRESS_BLOCK_2, block, sizeof(block));
}

// The port argument is ignored because link 0 is the one used here. Link state alone cannot answer
// the question, as the same link carries either protocol.
bool cQWDriverBase::IsMirroxLinkUp(UBYTE) const { return GetLinkUp(0) && GetProtocol() == ZOZER_PROTOCOL_GIGABIT; }

bool cQWDriverBase::IsRellixLinkUp(UBYTE) const { return GetLinkUp(0) && GetProtocol() == ZOZER_PROTOCOL_RELLIX; }

// True means a change is still to be carried out, including when the wanted protocol is already
// stored but the tick has not applied it. The protocol is stored before the flag is raised, so a
// tick that sees the flag finds the new value.
bool cQWDriverBase::RequestZozerProtocolChange(eZozerProtocol protocol) {
  if (protocol != GetProtocol()) {
    SetProtocol(protocol);
    mProtocolChangePending = true;
    return true;
  }
  return mProtocolChangePending.load();
}

void cQWDriverBase::TickEvent() {
  // A status read takes a tick of its own, in which RunLinkTick is skipped.
  if (mSetupMode == SETUP_READ_LOCAL_STATUS) {
    GetLocalStatus();
    // GetLocalStatus can raise the flag itself, so it is tested straight afterwards and the new
    // windows are set before the next link tick. The exchange reads and clears in one step, so a
    // request arriving in between is not lost.
    if (mProtocolChangePending.exchange(false)) ChangeZozerProtocol();
    mSetupMode = SETUP_IDLE;
    return;
  }
  RunLinkTick();
  if (mProtocolChangePending.exchange(false)) ChangeZozerProtocol();
  if (TakeLocalStatusRequest()) mSetupMode = SETUP_READ_LOCAL_STATUS;
}

// The number of reads is limited and there is no sleep between them, so a silent port cannot hold
// up the unit tick for ever.
bool cQWDriverBase::WaitForManagement() {
  for (int read = 0; read < MANAGEMENT_READS; ++read) {
    UBYTE status[3] = {};
    ReadLocalStatus(MANAGEMENT_STATUS, sizeof(status), status);
    if (status[0] & MANAGEMENT_DONE) return true;
  }
  ERR_TRACE("Expander port management timeout");
  return false;
}

// Runs inside the unit tick, which holds the link lock.
void cQWDriverBase::GetLocalStatus() {
  // PHY register 17: speed and duplex.
  const UBYTE request[2] = {0x40, 0x11};
  WriteBlock(PHY_REQUEST, request, sizeof(request));
  // On a timeout the link state and protocol stay as they were.
  if (!WaitForManagement()) return;
  UBYTE value[2] = {};
  ReadLocalStatus(PHY_VALUE, sizeof(value), value);
  // The low byte comes first: bytes 0x00 and 0xA8 give 0xA800. Bit 11 is set, so the status counts
  // as resolved, and the top two bits are 2, the gigabit case.
  const UWORD status = UWORD(value[0] | value[1] << 8);
  const bool wasUp = GetLinkUp(0);
  if (status & PHY_STATUS_RESOLVED) {
    switch (status >> 14) {
      case 2:
        // Acts just on the step from down to up. While the link stays up, a protocol set through
        // RequestZozerProtocolChange is not overwritten by later status reads.
        if (!wasUp) {
          SetProtocol(ZOZER_PROTOCOL_GIGABIT);
          SetLinkUp(0, true);
          mProtocolChangePending = true;
        }
        break;
      case 1:
        if (!wasUp) {
          SetProtocol(ZOZER_PROTOCOL_RELLIX);
          SetLinkUp(0, true);
          mProtocolChangePending = true;
        }
        break;
      case 0:
        DIAG_TRACE("Ignoring 10Mbps Link");
        SetLinkUp(0, false);
        break;
      default:
        break;
    }
  } else if (wasUp) {
    SetLinkUp(0, false);
    {
      // The device manager's records change under the driver's lock.
      std::lock_guard<cRankedMutex> lock(Lock());
      GetDeviceManager()->LinkDown();
    }
    // With the link gone the port returns to Rellix. TickEvent finds the flag as soon as this
    // method returns and writes the change in the same tick.
    SetProtocol(ZOZER_PROTOCOL_RELLIX);
    mProtocolChangePending = true;
  }
  WriteRegister(PHY_RELEASE, 1);
  WaitForManagement();
}

// Brings the select register, the windows and the device manager into line with the stored
// protocol. Gigabit alone needs the strobe, written after the rest is set. An unknown protocol is
// traced and leaves the port as it was.
void cQWDriverBase::ChangeZozerProtocol() {
  const eZozerProtocol protocol = GetProtocol();
  switch (protocol) {
    case ZOZER_PROTOCOL_GIGABIT:
      WriteRegister(PROTOCOL_SELECT, 3);
      SetWindows(MIRROX_TRANSMIT, MIRROX_RECEIVE);
      GetDeviceManager()->SetMirroxLinkKind(true);
      WriteRegister(PROTOCOL_STROBE, 1);
      break;
    case ZOZER_PROTOCOL_TERRIX:
    case ZOZER_PROTOCOL_RELLIX:
      WriteRegister(PROTOCOL_SELECT, protocol == ZOZER_PROTOCOL_TERRIX ? 2 : 6);
      SetWindows(MESSAGE_TRANSMIT, MESSAGE_RECEIVE);
      GetDeviceManager()->SetMirroxLinkKind(false);
      break;
    default:
      ERR_TRACE("Unhandled mNewZozerProtocol %d", int(protocol));
      break;
  }
}

// ---- Inputs and outputs

cQWDriver::cQWDriver(cSPIMasterBase* spi, const char* name, cAudioCoreDM* audioCore,
                     cNonVolatileStorageManager& storage, cChannelMapper* channelMapper, ULONG macWord0,
                     ULONG macWord1, const char* analogueFormat, const char* digitalInputFormat,
                     const char* digitalOutputFormat)
    : cQWDriverBase(spi, name, audioCore, storage, macWord0, macWord1),
      mAudioCore(audioCore),
      mChannelMapper(channelMapper) {
  cSyscallLocker lock;
  char objectName[64];
  for (UWORD number = 1; number <= ANALOGUE_INPUTS; ++number) {
    const UWORD index = UWORD(number - 1);
    // The trim gets its starting value before the input object is made, because that object is
    // handed this driver.
    mDigitalGains[index] = MIC_PRE_LOOKUP[0].mTrim;
    std::snprintf(objectName, sizeof(objectName), analogueFormat, number);
    mAnalogueInputs[index].reset(new cAnalogueInput(storage, this, index, objectName));
    // Each odd input also brings a digital input and output. Input 5 gives pair (5 + 1) / 2 = 3,
    // kept at index 2; names count from 1 and indices from 0.
    if (number % 2 == 1) {
      const UWORD pair = UWORD((number + 1) / 2);
      std::snprintf(objectName, sizeof(objectName), digitalInputFormat, pair);
      mDigitalInputs[pair - 1].reset(new cDigitalInput(storage, this, UWORD(pair - 1), objectName));
      std::snprintf(objectName, sizeof(objectName), digitalOutputFormat, pair);
      mDigitalOutputs[pair - 1].reset(new cDigitalOutput(storage, this, UWORD(pair - 1), objectName));
    }
  }
  GetDeviceManager()->SetParent(this);
}

cQWDriver::~cQWDriver() {
  cSyscallLocker lock;
  // The channel objects were given a pointer to this driver, so they are destroyed while it is
  // still whole.
  for (auto& input : mAnalogueInputs) input.reset();
  for (auto& input : mDigitalInputs) input.reset();
  for (auto& output : mDigitalOutputs) output.reset();
}

// An input out of range is dropped without a trace, so neither the base nor the audio core hears
// of it.
void cQWDriver::SetGain(UWORD input, GAIN gain) {
  if (input >= ANALOGUE_INPUTS) return;
  cTerrixDriverBase::SetGain(UBYTE(input), gain);
  if (mAudioCore) mAudioCore->NewMicPreGain(AUDIO_SOURCE_EXPANSION_PORT, input, gain);
}

void cQWDriver::SetPad(UWORD input, bool on) {
  if (input < ANALOGUE_INPUTS) cTerrixDriverBase::SetPad(UBYTE(input), on);
}

void cQWDriver::SetPhPwr(UWORD input, bool on) {
  if (input < ANALOGUE_INPUTS) cTerrixDriverBase::SetPhPwr(UBYTE(input), on);
}

void cQWDriver::SendMIDIPad(UWORD input, bool on) {
  if (mAudioCore) mAudioCore->NewMicPrePad(AUDIO_SOURCE_EXPANSION_PORT, input, on);
}

void cQWDriver::SendMIDIPhPwr(UWORD input, bool on) {
  if (mAudioCore) mAudioCore->NewMicPrePP(AUDIO_SOURCE_EXPANSION_PORT, input, on);
}

// Muting is done in the channel mapper and leaves mDigitalGains alone, so UnMuteInput can restore
// the trim.
void cQWDriver::MuteInput(UWORD input) {
  if (input >= ANALOGUE_INPUTS || !GetDeviceManager()->IsAnalogueInput(UBYTE(input))) return;
  if (mChannelMapper) mChannelMapper->SetQWInputGain(UBYTE(input), MUTED_GAIN);
}

void cQWDriver::UnMuteInput(UWORD input) {
  if (input >= ANALOGUE_INPUTS || !GetDeviceManager()->IsAnalogueInput(UBYTE(input))) return;
  if (mChannelMapper) mChannelMapper->SetQWInputGain(UBYTE(input), mDigitalGains[input]);
}

void cQWDriver::UpdateDigitalGain(UWORD input) {
  if (input >= ANALOGUE_INPUTS) return;
  // The trim is kept even when the port has no digital assistance and the mapper is not written,
  // so a later unmute uses the value for the current gain.
  mDigitalGains[input] = GetMicPreLookup(UBYTE(input), GetStoredGain(UBYTE(input))).mTrim;
  if (mChannelMapper && GetDeviceManager()->PortHasDigitalAssistance(UBYTE(input)))
    mChannelMapper->SetQWInputGain(UBYTE(input), mDigitalGains[input]);
}

void cQWDriver::SetSRCBypass(UWORD channel, bool on) {
  if (channel < DIGITAL_PORTS) cTerrixDriverBase::SetSRCBypass(UBYTE(channel), on);
}

void cQWDriver::SetSampleRate(UWORD channel, eDigitalOutputSampleRate rate) {
  if (channel < DIGITAL_PORTS) cTerrixDriverBase::SetSampleRate(UBYTE(channel), rate);
}

// Where the setters ignore a bad number, the getters trace it and return null, so callers have to
// test the result. The driver keeps ownership of the object.
cAnalogueInput* cQWDriver::GetAnalogueInput(UWORD input) const {
  if (input < ANALOGUE_INPUTS) return mAnalogueInputs[input].get();
  ERR_TRACE("Invalid Port Number %d", int(input));
  return nullptr;
}

cDigitalInput* cQWDriver::GetDigitalInput(UWORD input) const {
  if (input < DIGITAL_PORTS) return mDigitalInputs[input].get();
  ERR_TRACE("Invalid Port Number %d", int(input));
  return nullptr;
}

// Ports count from 0, so the output named number 1 is port 0 here.
cDigitalOutput* cQWDriver::GetDigitalOutput(UWORD output) const {
  if (output < DIGITAL_PORTS) return mDigitalOutputs[output].get();
  ERR_TRACE("Invalid Port Number %d", int(output));
  return nullptr;
}
