/*
 * Follows the card in a unit's option slot and adapts to its identity. Network messages arrive in
 * EntrypointMessage, which only decodes them and emits a signal; queued connections carry the
 * values to slots that change the state and tell QML. A new card id drops the old card's links and
 * backend before the new ones are made. The channel queries then answer from the current id and,
 * for expander cards, from the status backend.
 */
#include "PortBBackend.h"

#include "MADIBackend.h"
#include "SystemBuilder.h"
#include "TerrixStatusBackend.h"
#include "Trace.h"

namespace {
// Received payloads: the card id and bridging are one byte.
const VX_NET_DATA_SCALE BYTE_PAYLOAD = 1;
}  // namespace

cPortBBackend::cPortBBackend(const sNaming& naming)
    : cQObjectCppOwned(nullptr), cNetObject(naming.mLocalName(LOCAL_NAME).constData(), 5), mNaming(naming) {
  // Queued, so the slots run from this object's event loop after EntrypointMessage has returned,
  // not inside the message handling.
  connect(this, &cPortBBackend::InternalSlotOptionCardIDReceivedSignal, this,
          &cPortBBackend::InternalSlotOptionCardIDReceivedSlot, Qt::QueuedConnection);
  connect(this, &cPortBBackend::InternalSlotDanteBridgedNetworkSignal, this,
          &cPortBBackend::InternalSlotDanteBridgedNetworkSlot, Qt::QueuedConnection);
  connect(this, &cPortBBackend::InternalSlotDanteVersionSignal, this, &cPortBBackend::InternalSlotDanteVersionSlot,
          Qt::QueuedConnection);
}

cPortBBackend::~cPortBBackend() = default;

void cPortBBackend::LinkOptionCardDiscovery() {
  // Not done by the constructor: until this is called no card id is asked for, and mCardID stays
  // 0, which counts as no card.
  QueueParameterLink(mNaming.mUnitPath(DISCOVERY_OBJECT).constData(), CARD_ID, GetName(), CARD_ID, true);
}

void cPortBBackend::EntrypointMessage(cVIDurMessage& message) {
  switch (message.mMethod) {
    case CARD_ID:
      // The length is checked before byte 0 is read; a message that fails is dropped and the state
      // stays as it was.
      if (!HasPayload(message, BYTE_PAYLOAD)) return;
      emit InternalSlotOptionCardIDReceivedSignal(int(message.GetDataBuffer()[0]));
      return;
    case BRIDGING:
      if (!HasPayload(message, BYTE_PAYLOAD)) return;
      emit InternalSlotDanteBridgedNetworkSignal(message.GetDataBuffer()[0] != 0);
      return;
    case VERSION: {
      const char* text = reinterpret_cast<const char*>(message.GetDataBuffer());
      const VX_NET_DATA_SCALE length = message.GetLength();
      // The text needn't be terminated: the scan stops at the first zero byte or at the message's
      // length, whichever comes first. "1.2" followed by zeros gives "1.2", and a zero length
      // gives an empty string.
      VX_NET_DATA_SCALE end = 0;
      while (end < length && text[end] != '\0') ++end;
      emit InternalSlotDanteVersionSignal(QString::fromUtf8(text, int(end)));
      return;
    }
    default:
      cNetObject::EntrypointMessage(message);
  }
}

QString cPortBBackend::CardText(int id) {
  switch (id) {
    case 21:
    case 38:
      return QStringLiteral("Dante 64x64 V3");
    case 22:
    case 39:
      return QStringLiteral("Dante 32x32 V3");
    case 32:
      return QStringLiteral("Dante 64x64 (Not supported)");
    case 33:
      return QStringLiteral("Waves");
    case 34:
      return QStringLiteral("Dante Brooklyn II (Not supported)");
    case 35:
      return QStringLiteral("Waves V2");
    case 36:
      return QStringLiteral("Dante 64x64 V2");
    case 37:
      return QStringLiteral("Dante 128x128 V2");
    case 40:
    case 41:
      return QStringLiteral("Orvix");
    case 42:
      return QStringLiteral("MADI");
    default:
      return QStringLiteral("Unknown");
  }
}

// Making and removing share this code so that a removal repeats exactly the arguments of the link
// it takes back. Dante cards have a bridging and a version link, Waves cards just bridging, and
// other ids queue nothing.
void cPortBBackend::QueueCardLinks(int id, bool remove) {
  if (IsDante(id)) {
    const QByteArray dante = mNaming.mUnitPath(DANTE_OBJECT);
    QueueParameterLink(dante.constData(), DANTE_BRIDGING, GetName(), BRIDGING, true, true, false, remove);
    QueueParameterLink(dante.constData(), DANTE_VERSION, GetName(), VERSION, true, false, false, remove);
  } else if (IsWaves(id)) {
    QueueParameterLink(mNaming.mUnitPath(WAVES_OBJECT).constData(), WAVES_BRIDGING, GetName(), BRIDGING, true, true,
                       false, remove);
  }
}

void cPortBBackend::ForgetCard() {
  // Uses the old identity, so this must run before mCardID is changed; otherwise the new card's
  // links would be taken back instead.
  QueueCardLinks(mCardID, true);
  if (mTerrixStatusBackend) {
    mTerrixStatusBackend.reset();
    emit terrixStatusBackendChanged();
  }
  if (mMADIBackend) {
    mMADIBackend.reset();
    emit madiBackendChanged();
  }
}

void cPortBBackend::InternalSlotOptionCardIDReceivedSlot(int id) {
  // Also covers a first id of 0, which equals the initial mCardID.
  if (id == mCardID) return;  // the card is handled already
  ForgetCard();
  mCardID = id;
  emit optionCardIDChanged();
  QueueCardLinks(id, false);
  if (IsOrvix(id)) {
    {
      // The lock covers the making of the backend and ends with the block, before any signal is
      // emitted.
      cSyscallLocker lock;
      mTerrixStatusBackend.reset(new cTerrixStatusBackend(
          mNaming.mStatusParent, cTerrixStatusManager::TERRIX_LOCATION_PORT_B,
          mNaming.mLocalName(cTerrixStatusBackend::PORT_B_LOCAL_NAME).constData(),
          mNaming.mUnitPath(cTerrixStatusBackend::PORT_B_OBJECT).constData()));
    }
    // Passes expander changes on, so listeners have one signal to watch for channel changes
    // whatever the card.
    connect(mTerrixStatusBackend.get(), &cTerrixStatusBackend::statusChanged, this, &cPortBBackend::channelStatusChanged);
    emit terrixStatusBackendChanged();
  } else if (id == MADI_CARD) {
    {
      cSyscallLocker lock;
      mMADIBackend.reset(new cMADIBackend(mNaming.mLocalName(cMADIBackend::LOCAL_NAME).constData(),
                                          mNaming.mUnitPath(cMADIBackend::UNIT_OBJECT).constData()));
    }
    emit madiBackendChanged();
  }
  // Comes last, when the new backend is in place, so a listener asking for channels again gets the
  // new card's answer.
  emit channelStatusChanged();
}

// Unlike setBridgingActive, this sends nothing, so a received value isn't echoed to the network.
void cPortBBackend::InternalSlotDanteBridgedNetworkSlot(bool bridged) {
  if (bridged == mBridgingActive) return;
  mBridgingActive = bridged;
  emit bridgingActiveChanged();
}

void cPortBBackend::InternalSlotDanteVersionSlot(QString version) {
  mCardVersion = version;
  emit optionCardVersionChanged();
}

void cPortBBackend::setBridgingActive(bool active) {
  if (active != mBridgingActive) {
    mBridgingActive = active;
    emit bridgingActiveChanged();
  }
  // Sent even when the value is unchanged; just the signal depends on a change.
  cSyscallLocker lock;
  InformOwnUBYTE(BRIDGING, active ? 1 : 0);
}

cPortBBackend::eAvailability cPortBBackend::Availability() const {
  switch (mCardID) {
    case 21:
    case 33:
    case 35:
    case 36:
    case 38:
    case 42:
      return CHANNELS_64;
    case 22:
    case 39:
      return CHANNELS_32;
    case 40:
    case 41:
      return CHANNELS_EXPANDERS;
    case 32:
    case 34:
      return CHANNELS_NONE;
    default:
      // Known cards without a stated limit land here: 37 is present and gets every channel, while
      // 0 and NO_CARD get none.
      return IsPresent(mCardID) ? CHANNELS_ALL : CHANNELS_NONE;
  }
}

bool cPortBBackend::IsChannelAvailable(int channel, bool (cTerrixStatusBackend::*connected)(UBYTE) const) const {
  // Narrowed to a byte before the limits apply: -1 becomes 255 and fails both, and 64 is the first
  // number refused by a 64-channel card.
  const UBYTE n = UBYTE(channel);
  switch (Availability()) {
    case CHANNELS_64:
      return n < 64;
    case CHANNELS_32:
      return n < 32;
    case CHANNELS_EXPANDERS:
      // The backend can be null for a moment, since optionCardIDChanged is emitted before it is
      // made; channels then count as missing. connected picks the input or output test.
      return mTerrixStatusBackend && (mTerrixStatusBackend.get()->*connected)(n);
    case CHANNELS_ALL:
      return true;
    default:
      return false;
  }
}

bool cPortBBackend::IsInputChannelAvailable(int channel) const {
  return IsChannelAvailable(channel, &cTerrixStatusBackend::IsInputConnectedLocked);
}

bool cPortBBackend::IsOutputChannelAvailable(int channel) const {
  return IsChannelAvailable(channel, &cTerrixStatusBackend::IsOutputConnectedLocked);
}

bool cPortBBackend::IsDigitalOutput(int channel) const {
  return Availability() == CHANNELS_EXPANDERS && mTerrixStatusBackend &&
         mTerrixStatusBackend->IsDigitalOutputLocked(UBYTE(channel));
}

