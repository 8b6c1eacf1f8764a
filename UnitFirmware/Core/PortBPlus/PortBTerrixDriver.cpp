/*
 * Ties the remote sockets behind an Orvix card in port B to the link driver, the channel mapper
 * and the socket-type object. The base class registers with the card, follows its link state and
 * protocol, and runs the link's work from TickEvent. The derived class owns the input and output
 * objects and handles a preamp gain in two parts: the gain goes to the link driver, and a trim
 * looked up from the stored gain goes to the channel mapper. Reports about expanders come in
 * through NewDeviceStatus and end as socket types.
 */
#include "PortBPlus/PortBTerrixDriver.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "AudioCore/AudioCoreEvents.h"
#include "ChannelMapper/ChannelMap.h"
#include "ChannelMapper/ChannelMapper.h"
#include "InputStages/AnalogueInput.h"
#include "Orvix/TerrixStatusManager.h"
#include "PortBPlus/PortBPlus.h"
#include "PortBPlus/PortBSockets.h"
#include "Syscall.h"
#include "Trace.h"

// ---- The link

cPortBPlusTerrixDriverBase::cPortBPlusTerrixDriverBase(cSPIMasterBase* spi, eSPIChipSelect chipSelect,
                                                       const char* name, cAudioCoreEvents* audioCore,
                                                       cNonVolatileStorageManager& storage, UBYTE portIndex,
                                                       cPortBPlusManager* manager)
    : cTerrixDriverBase(spi, chipSelect, name, audioCore, storage), mPortIndex(portIndex) {
  // The cast gives null for any other kind of card, and a null manager leaves the pointer null
  // too. The other methods test mOrvixCard before they use it.
  if (manager) mOrvixCard = dynamic_cast<cOrvixOptionCardDriver*>(manager->GetDriver());
  if (mOrvixCard) mOrvixCard->SetPortDriver(this);
  // The gigabit windows apply until SetProtocol selects others.
  SetWindows(GIGABIT_TRANSMIT, GIGABIT_RECEIVE);
}

cPortBPlusTerrixDriverBase::~cPortBPlusTerrixDriverBase() {
  // Takes back the pointer given to the card in the constructor, so the card does not keep one to
  // a destroyed driver. The card must still exist at this point.
  if (mOrvixCard) mOrvixCard->SetPortDriver(nullptr);
}

bool cPortBPlusTerrixDriverBase::IsLinkUp(UBYTE link) const {
  // The card has one link, so any link number other than 0 reads as down, as does link 0 without a
  // card.
  return link == 0 && mOrvixCard && mOrvixCard->IsLinkUp();
}

bool cPortBPlusTerrixDriverBase::IsMirroxLinkUp(UBYTE link) const { return IsLinkUp(link); }

bool cPortBPlusTerrixDriverBase::RequestZozerProtocolChange(eZozerProtocol protocol) {
  return mOrvixCard && mOrvixCard->RequestZozerProtocolChange(protocol);
}

void cPortBPlusTerrixDriverBase::SetProtocol(eZozerProtocol protocol) {
  // The base class hears of the protocol before the switch, so an unhandled value still reaches it
  // while the windows and the link kind stay as they were.
  cTerrixDriverBase::SetProtocol(protocol);
  switch (protocol) {
    case ZOZER_PROTOCOL_GIGABIT:
      SetWindows(GIGABIT_TRANSMIT, GIGABIT_RECEIVE);
      GetDeviceManager()->SetMirroxLinkKind(true);
      break;
    case ZOZER_PROTOCOL_TERRIX:
    case ZOZER_PROTOCOL_RELLIX:
      SetWindows(MESSAGE_TRANSMIT, MESSAGE_RECEIVE);
      GetDeviceManager()->SetMirroxLinkKind(false);
      break;
    default:
      ERR_TRACE("Unhandled mNewZozerProtocol %d", int(protocol));
      break;
  }
}

void cPortBPlusTerrixDriverBase::LinkDown() {
  if (cTerrixDeviceManager* manager = GetDeviceManager()) {
    // The device manager's records change under the driver's lock.
    std::lock_guard<cRankedMutex> lock(Lock());
    manager->LinkDown();
  }
}

void cPortBPlusTerrixDriverBase::TickEvent() {
  // The port's local status (4116) shows the card's link as link 0.
  const bool up = IsLinkUp(0);
  // Only a change of state is reported. The flag is written before the object is told, so a status
  // read during that call shows the new state.
  if (up != GetLinkUp(0)) {
    SetLinkUp(0, up);
    if (cTerrixNetObject* object = GetTerrixNetObject()) object->TerrixLocalStatusChanged();
  }
  // The link's work does not depend on the link being up; it needs only the device manager and the
  // card.
  if (GetDeviceManager() && mOrvixCard) RunLinkTick();
}

// ---- Inputs and outputs

cPortBPlusTerrixDriver::cPortBPlusTerrixDriver(cSPIMasterBase* spi, eSPIChipSelect chipSelect,
                                               cNonVolatileStorageManager& storage, cChannelMapper* mapper,
                                               cAudioCoreEvents* audioCore, UBYTE portIndex, const char* name,
                                               const char* analogueInputFormat, const char* digitalInputFormat,
                                               const char* digitalOutputFormat, cPortBPlusManager* manager,
                                               cPortBSocketType* socketType)
    : cPortBPlusTerrixDriverBase(spi, chipSelect, name, audioCore, storage, portIndex, manager),
      mAudioCore(audioCore),
      mChannelMapper(mapper),
      mSocketType(socketType) {
  cSyscallLocker lock;
  char objectName[64];
  for (UWORD number = 1; number <= ANALOGUE_INPUTS; ++number) {
    const UWORD index = UWORD(number - 1);
    // The trim is set before the input object is built with a pointer to this driver, so a call
    // back from that object's constructor would find a value.
    mDigitalGains[index] = MIC_PRE_LOOKUP[0].mTrim;
    std::snprintf(objectName, sizeof(objectName), analogueInputFormat, number);
    mAnalogueInputs[index].reset(new cAnalogueInput(storage, this, index, objectName));
    // Two analogue inputs share one digital pair, so pairs are made on odd numbers only. Number 5
    // gives pair (5 - 1) / 2 = 2, which is named with 3.
    if (number % 2 == 1) {
      const UWORD pair = UWORD((number - 1) / 2);
      std::snprintf(objectName, sizeof(objectName), digitalInputFormat, pair + 1);
      mDigitalInputs[pair].reset(new cDigitalInput(storage, this, pair, objectName));
      std::snprintf(objectName, sizeof(objectName), digitalOutputFormat, pair + 1);
      mDigitalOutputs[pair].reset(new cDigitalOutput(storage, this, pair, objectName));
    }
  }
  // Comes last, when the trims and all the input and output objects are in place for whatever the
  // device manager passes to its parent.
  GetDeviceManager()->SetParent(this);
}

cPortBPlusTerrixDriver::~cPortBPlusTerrixDriver() {
  cSyscallLocker lock;
  // The objects hold a pointer to this driver, so they go while it is still whole. Left to the
  // member destructors, they would be destroyed after the syscall lock had been released.
  for (auto& input : mAnalogueInputs) input.reset();
  for (auto& input : mDigitalInputs) input.reset();
  for (auto& output : mDigitalOutputs) output.reset();
}

void cPortBPlusTerrixDriver::SetGain(UWORD input, GAIN gain) {
  // The range test must precede the narrowing to UBYTE, where input 256 would become 0 and change
  // the wrong preamp.
  if (input >= ANALOGUE_INPUTS) return;
  cTerrixDriverBase::SetGain(UBYTE(input), gain);
  if (mAudioCore) mAudioCore->NewMicPreGain(AUDIO_SOURCE_PORT_B, input, gain);
}

void cPortBPlusTerrixDriver::SetPad(UWORD input, bool on) {
  if (input < ANALOGUE_INPUTS) cTerrixDriverBase::SetPad(UBYTE(input), on);
}

void cPortBPlusTerrixDriver::SetPhPwr(UWORD input, bool on) {
  if (input < ANALOGUE_INPUTS) cTerrixDriverBase::SetPhPwr(UBYTE(input), on);
}

void cPortBPlusTerrixDriver::SendMIDIPad(UWORD input, bool on) {
  // Only reports the pad to the audio core; SetPad does the reverse and only writes it to the
  // link. SendMIDIPhPwr and SetPhPwr are split in the same way.
  if (mAudioCore && input < ANALOGUE_INPUTS) mAudioCore->NewMicPrePad(AUDIO_SOURCE_PORT_B, input, on);
}

void cPortBPlusTerrixDriver::SendMIDIPhPwr(UWORD input, bool on) {
  if (mAudioCore && input < ANALOGUE_INPUTS) mAudioCore->NewMicPrePP(AUDIO_SOURCE_PORT_B, input, on);
}

void cPortBPlusTerrixDriver::MuteInput(UWORD input) {
  if (input >= ANALOGUE_INPUTS || !GetDeviceManager()->IsAnalogueInput(UBYTE(input))) return;
  // Muting overrides the gain in the mapper but leaves mDigitalGains alone, which is how
  // UnMuteInput can restore it. RouterInput adds 128 per port index, so input 5 of port index 1 is
  // router input 133.
  if (mChannelMapper) mChannelMapper->SetPortBTerrixInputGain(RouterInput(input), MUTED_GAIN);
}

void cPortBPlusTerrixDriver::UnMuteInput(UWORD input) {
  if (input >= ANALOGUE_INPUTS || !GetDeviceManager()->IsAnalogueInput(UBYTE(input))) return;
  if (mChannelMapper) mChannelMapper->SetPortBTerrixInputGain(RouterInput(input), mDigitalGains[input].load());
}

void cPortBPlusTerrixDriver::UpdateDigitalGain(UWORD input) {
  if (input >= ANALOGUE_INPUTS) return;
  const GAIN trim = GetMicPreLookup(UBYTE(input), GetStoredGain(UBYTE(input))).mTrim;
  // The trim is kept even when the port has no digital assistance, because UnMuteInput and
  // GetDigitalGain read it from here. Only the immediate send to the mapper depends on the
  // assistance.
  mDigitalGains[input] = trim;
  if (mChannelMapper && GetDeviceManager()->PortHasDigitalAssistance(UBYTE(input)))
    mChannelMapper->SetPortBTerrixInputGain(RouterInput(input), trim);
}

void cPortBPlusTerrixDriver::DeviceStatusChanged() {
  // Runs over all the inputs because the lookup and the assistance test are asked per input and
  // are evaluated afresh each time.
  for (UWORD input = 0; input < ANALOGUE_INPUTS; ++input) UpdateDigitalGain(input);
}

void cPortBPlusTerrixDriver::SetSRCBypass(UWORD pair, bool on) {
  if (pair < DIGITAL_PORTS) cTerrixDriverBase::SetSRCBypass(UBYTE(pair), on);
}

void cPortBPlusTerrixDriver::SetSampleRate(UWORD pair, eDigitalOutputSampleRate rate) {
  if (pair < DIGITAL_PORTS) cTerrixDriverBase::SetSampleRate(UBYTE(pair), rate);
}

cAnalogueInput* cPortBPlusTerrixDriver::GetAnalogueInput(UWORD input) const {
  // The driver keeps ownership: the pointer is good only until the driver is destroyed. An input
  // out of range gives null, which callers must handle.
  if (input < ANALOGUE_INPUTS) return mAnalogueInputs[input].get();
  ERR_TRACE("Invalid Port Number %d", int(input));
  return nullptr;
}

cDigitalInput* cPortBPlusTerrixDriver::GetDigitalInput(UWORD pair) const {
  if (pair < DIGITAL_PORTS) return mDigitalInputs[pair].get();
  ERR_TRACE("Invalid Port Number %d", int(pair));
  return nullptr;
}

cDigitalOutput* cPortBPlusTerrixDriver::GetDigitalOutput(UWORD pair) const {
  if (pair < DIGITAL_PORTS) return mDigitalOutputs[pair].get();
  ERR_TRACE("Invalid Port Number %d", int(pair));
  return nullptr;
}

// ---- Socket types of the expanders' cards

void cPortBPlusTerrixDriver::NewDeviceStatus(sDiscoveredZozerDevice& device) { UpdatePortBSocketTypes(device); }

// Walks the cards of one expander in slot order, with socket moving on by each card's count. For a
// type without a special start, position 1 with cards 1, 2 and 11 gives sockets 16-23 MIC_PRE,
// 24-31 NONE and 32-43 MIC_PRE. Repeating it for an unchanged device sends nothing, since the
// setter ignores equal types.
void cPortBPlusTerrixDriver::UpdatePortBSocketTypes(const sDiscoveredZozerDevice& device) {
  const eTessorProductType type = device.ProductType();
  if (!mSocketType || !cTerrixStatusManager::HasLocalIO(type)) return;
  const UBYTE position = device.mDeviceId;
  int socket = 16 * position;
  if (position == 1 && (type == TESSOR_PRODUCT_TR84 || type == TESSOR_PRODUCT_TB168))
    socket = 24;
  else if (type == TESSOR_PRODUCT_ZA4816)
    socket = 0;
  // At most four entries of mCardTypes are read, even if the product reports more cards.
  const int cards = std::min<int>(cTerrixStatusManager::GetNumberOfCards(type), 4);
  for (int card = 0; card < cards; ++card) {
    const UBYTE cardType = device.mCardTypes[card];
    int count = 0;
    eInputSocketType socketType = INPUT_SOCKET_NONE;
    switch (cardType) {
      // With card type 0 the number of sockets comes from the product, and they are set to NONE,
      // which clears the types left by a card that was there before.
      case 0:
        count = cTerrixStatusManager::GetNumberOfInputsPerCard(type);
        break;
      case 1: case 18: case 20: case 9: case 10: case 13: case 17: case 0xFE:
        count = 8;
        socketType = INPUT_SOCKET_MIC_PRE;
        break;
      // These cards have no preamp type to report but still take up 8 sockets. Without the count,
      // the cards after them would land on the wrong sockets.
      case 2: case 4: case 6: case 19: case 0xFD:
        count = 8;
        break;
      case 3:
        count = 8;
        socketType = INPUT_SOCKET_DIGITAL;
        break;
      case 7:
        count = 8;
        socketType = INPUT_SOCKET_MIC_PRE_2;
        break;
      case 11: case 16:
        count = 12;
        socketType = INPUT_SOCKET_MIC_PRE;
        break;
      // These cards take no sockets: count stays 0 and the next card starts at the same socket.
      case 12: case 15:
        break;
      default:
        ERR_TRACE("Unknown Card ID = 0x%X", unsigned(cardType));
        break;
    }
    // An empty slot's sockets beyond the port are skipped; the setter refuses the others.
    for (int k = 0; k < count; ++k, ++socket)
      if (cardType != 0 || socket < cPortBSocketType::CHANNELS)
        mSocketType->SetInputSocketType(UBYTE(socket), socketType);
  }
}
