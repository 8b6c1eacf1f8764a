/*
 * Answers SPI transfers as one configurable option card would. Configure loads the settings and
 * resets the state; Transfer then dispatches on the chip select and, for the message select, on
 * the card identifier, so that OrvixTransfer and DanteTransfer handle their own cards and
 * expansion-link traffic goes on to mBridge. Request gives byte-coded access to the same state
 * through the public methods. Transfer holds mMutex while the two private handlers run, so these
 * must not call a method that locks it again.
 */
#include "SimulatedOptionCardSlot.h"

#include <QJsonArray>
#include <QMutexLocker>
#include <QStringList>

namespace {
// INIT and DONE are bits the card control register gives back on a read; PROG is looked at when it
// is written.
const UBYTE INIT_BIT = 0x80;
const UBYTE DONE_BIT = 0x40;
const UBYTE PROG_BIT = 0x01;
// A transfer on the message select longer than this is an FPGA image.
const size_t IMAGE_MINIMUM = 1024;
}  // namespace

// A missing key, or one of the wrong type, leaves the default of that field. Numbers are clamped
// to their range, so a cardId of 70 becomes 63.
sSimulatedOptionCardSettings sSimulatedOptionCardSettings::FromJson(const QJsonObject& section) {
  sSimulatedOptionCardSettings s;
  if (section.value("cardId").isDouble()) s.mCardId = UBYTE(qBound(0, section.value("cardId").toInt(), 63));
  if (section.value("backplane").isBool()) s.mBackplane = section.value("backplane").toBool();
  if (section.value("loaderFails").isBool()) s.mLoaderFails = section.value("loaderFails").toBool();
  const QStringList mac = section.value("mac").toString().split(':');
  // The bytes are parsed into a local array first, so an address with one bad part leaves the
  // default MAC whole instead of half replaced.
  if (mac.size() == 6) {
    UBYTE bytes[6];
    bool good = true;
    for (int i = 0; i < 6 && good; ++i) bytes[i] = UBYTE(mac[i].toUInt(&good, 16));
    if (good)
      for (int i = 0; i < 6; ++i) s.mMAC[i] = bytes[i];
  }
  if (section.value("phy").isDouble()) s.mPHY = UWORD(qBound(0, section.value("phy").toInt(), 65535));
  const QJsonArray expanders = section.value("expanders").toArray();
  for (int k = 0; k < expanders.size() && k < 10; ++k) {
    const QJsonObject entry = expanders.at(k).toObject();
    cSimulatedTerrixBridge::sExpander e;
    // Without a "mac" the position supplies the address: the third entry gets 0x5002. Expanders
    // need different addresses because the bridge assigns identifiers by MAC.
    e.mMacLow = ULONG(entry.value("mac").toDouble(0x5000 + k));
    e.mMacHigh = 0x0002;
    e.mBoardId = UBYTE(qBound(0, entry.value("board").toInt(4), 255));
    const QJsonArray cards = entry.value("cards").toArray();
    // Cards beyond the fourth are dropped; positions not listed keep what sExpander starts with.
    for (int c = 0; c < cards.size() && c < 4; ++c) e.mCards[c] = UBYTE(qBound(0, cards.at(c).toInt(), 255));
    s.mExpanders.push_back(e);
  }
  return s;
}

// Serves two decisions in Transfer: an image must have exactly this many bytes to raise DONE, and
// a card with size 0 never shows INIT either.
ULONG cSimulatedOptionCardSlot::ImageSizeOf(UBYTE cardId) {
  switch (cardId) {
    case 33:
    case 35:
      return 464196;
    case 40:
      return 464752;
    case 41:
      return 584690;
    case 21:
    case 22:
      return 1034646;
    case 36:
    case 37:
    case 38:
    case 39:
      return 464196;
    case 42:
      return 2192012;
    default:
      return 0;
  }
}

void cSimulatedOptionCardSlot::Configure(const sSimulatedOptionCardSettings& settings) {
  QMutexLocker locker(&mMutex);
  mSettings = settings;
  // The fresh state is unpowered, so the identifier reads 0xFF until the power value is written to
  // the slot's control register.
  mState = sState();
  mState.mCardId = settings.mCardId;
  mState.mBackplane = settings.mBackplane;
  mRegisters.clear();
  mOrvixCommands.clear();
  mCardControlWritten = false;
  mStatusReady = true;
  mDanteOut.clear();
  mDanteAt = 0;
  mDanteStuck = false;
  mDanteFrames.clear();
  mMADIStatus[0] = mMADIStatus[1] = 0;
  mMADIMessages.clear();
  // Takes the bridge's mutex while mMutex is held. OrvixTransfer nests them in the same order, and
  // the bridge does not call back into the slot.
  for (const cSimulatedTerrixBridge::sExpander& e : settings.mExpanders) mBridge.AddExpander(e);
}

void cSimulatedOptionCardSlot::SetMADIStatus(UBYTE link, UWORD status) {
  QMutexLocker locker(&mMutex);
  // Links other than 0 and 1 are ignored silently.
  if (link < 2) mMADIStatus[link] = status;
}

std::vector<std::vector<UBYTE>> cSimulatedOptionCardSlot::GetMADIMessages() {
  QMutexLocker locker(&mMutex);
  // The copy is made under the lock, so the caller can walk it while transfers go on adding
  // messages.
  return mMADIMessages;
}

bool cSimulatedOptionCardSlot::IsDante(UBYTE cardId) {
  return cardId == 21 || cardId == 22 || (cardId >= 36 && cardId <= 39);
}

// The length field holds 4 plus the data size and leaves out the zero padding to a multiple of
// four. Three data bytes give a length of 7 and 12 + 3 = 15 bytes, padded to 16. No lock is taken
// here, because QueueDanteBytes takes it and QMutex is not recursive.
void cSimulatedOptionCardSlot::QueueDanteMessage(UBYTE command, const std::vector<UBYTE>& data) {
  const size_t length = 4 + data.size();
  const UBYTE header[] = {'D', 'N', 'T', 'E', UBYTE(length >> 8), UBYTE(length), 0x00, 0x01, 0x00, command, 0x00, 0x00};
  std::vector<UBYTE> bytes(sizeof(header) + data.size());
  std::copy(std::begin(header), std::end(header), bytes.begin());
  std::copy(data.begin(), data.end(), bytes.begin() + sizeof(header));
  while (bytes.size() % 4) bytes.push_back(0);
  QueueDanteBytes(bytes);
}

void cSimulatedOptionCardSlot::QueueDanteBytes(const std::vector<UBYTE>& bytes) {
  QMutexLocker locker(&mMutex);
  // Reading moves mDanteAt forward without erasing anything, so a fully read buffer is dropped
  // here before new bytes are added; otherwise it would keep all bytes ever sent.
  if (mDanteAt == mDanteOut.size()) {
    mDanteOut.clear();
    mDanteAt = 0;
  }
  mDanteOut.insert(mDanteOut.end(), bytes.begin(), bytes.end());
}

void cSimulatedOptionCardSlot::SetDanteStuck(bool stuck) {
  QMutexLocker locker(&mMutex);
  mDanteStuck = stuck;
}

std::vector<std::vector<UBYTE>> cSimulatedOptionCardSlot::GetDanteFrames() {
  QMutexLocker locker(&mMutex);
  return mDanteFrames;
}

size_t cSimulatedOptionCardSlot::GetDanteBytesLeft() {
  QMutexLocker locker(&mMutex);
  // mDanteAt never passes the buffer's size, so the subtraction cannot wrap.
  return mDanteOut.size() - mDanteAt;
}

void cSimulatedOptionCardSlot::DanteTransfer(const sSimulatedSPIRequest& request, std::vector<UBYTE>& in) {
  const bool writeOnly = (request.mFlags & 0x08) != 0;
  if (writeOnly) {
    // Writes of another length are dropped without a trace.
    if (request.mOut.size() == 16) mDanteFrames.push_back(request.mOut);
    return;
  }
  for (UBYTE& b : in) b = 0;
  // Leaves before the queue is touched, so queued bytes are still there once the card is no longer
  // stuck.
  if (mDanteStuck) return;
  // Stops at whichever ends first, the request or the queue; the rest of the answer keeps the
  // zeros set above.
  for (size_t i = 0; i < in.size() && mDanteAt < mDanteOut.size(); ++i) in[i] = mDanteOut[mDanteAt++];
}

void cSimulatedOptionCardSlot::SetPHY(UWORD value) {
  QMutexLocker locker(&mMutex);
  // Changes the loaded settings, so the value lasts until the next SetPHY or Configure.
  mSettings.mPHY = value;
}

void cSimulatedOptionCardSlot::SetStatusReady(bool ready) {
  QMutexLocker locker(&mMutex);
  mStatusReady = ready;
}

std::map<UWORD, UBYTE> cSimulatedOptionCardSlot::GetRegisters() {
  QMutexLocker locker(&mMutex);
  return mRegisters;
}

std::vector<std::vector<UBYTE>> cSimulatedOptionCardSlot::GetOrvixCommands() {
  QMutexLocker locker(&mMutex);
  return mOrvixCommands;
}

void cSimulatedOptionCardSlot::OrvixTransfer(const sSimulatedSPIRequest& request, std::vector<UBYTE>& in) {
  const std::vector<UBYTE>& out = request.mOut;
  if (out.empty()) return;
  // Low byte first: 02 n 01 0A addresses window 0x0A01.
  const UWORD window = out.size() >= 4 ? UWORD(out[2] | (out[3] << 8)) : 0;
  // These accesses belong to the expansion link. Everything else with the same command bytes is
  // answered by the card itself, below.
  const bool link = out[0] == 0x00 || (out[0] == 0x02 && (window == 0x0A01 || window == 0x1801)) ||
                    (out[0] == 0x03 && (window == 0x0900 || window == 0x1700));
  if (link) {
    mBridge.Transfer(request, in);
    return;
  }
  switch (out[0]) {
    case 0x01:
      // A write has its address in bytes 1 and 2, while a read has it in bytes 2 and 3 after the
      // count. 01 04 08 05 stores 5 at 0x0804.
      if (out.size() >= 4) mRegisters[UWORD(out[1] | (out[2] << 8))] = out[3];
      return;
    case 0x02: {
      if (out.size() < 4) return;
      const UWORD address = UWORD(out[2] | (out[3] << 8));
      // The answer starts at byte 4, behind the four command bytes, and the address goes up by one
      // for each byte.
      for (size_t i = 4; i < in.size(); ++i) {
        const UWORD at = UWORD(address + (i - 4));
        // The status and PHY addresses come before the stored registers, so a value written there
        // shows in GetRegisters but not in a read. The count test keeps a read from creating an
        // entry in the map.
        UBYTE value = 0;
        if (at == 0x0800)
          value = mStatusReady ? 0x08 : 0x00;
        else if (at == 0x0404)
          value = UBYTE(mSettings.mPHY);
        else if (at == 0x0405)
          value = UBYTE(mSettings.mPHY >> 8);
        else if (mRegisters.count(at))
          value = mRegisters[at];
        in[i] = value;
      }
      return;
    }
    case 0x03:
      // Nine bytes, the command and eight more, mark the MAC read; in must then have room for nine
      // bytes too.
      if (out.size() == 9) {
        for (size_t i = 0; i < in.size(); ++i) in[i] = 0;
        for (int i = 0; i < 6; ++i) in[size_t(3 + i)] = mSettings.mMAC[i];
      }
      // MAC reads are recorded here as well, along with the headers and PHY requests.
      mOrvixCommands.push_back(out);
      return;
    default:
      return;
  }
}

void cSimulatedOptionCardSlot::Transfer(const sSimulatedSPIRequest& request, std::vector<UBYTE>& in) {
  QMutexLocker locker(&mMutex);
  const bool writeOnly = (request.mFlags & 0x08) != 0;
  const std::vector<UBYTE>& out = request.mOut;
  switch (request.mChipSelect) {
    case SPI_CS_5:
      if (out.size() == 2) {
        // Both bytes are kept whatever their value, for GetState and Request to report.
        mState.mControl[0] = out[0];
        mState.mControl[1] = out[1];
        // Power comes on with 0x70, 0xF_: the card starts afresh.
        if (out[0] == 0x70 && (out[1] & 0xF0) == 0xF0) {
          mState.mPowered = true;
          mState.mDone = false;
          // Makes card select reads give the identifier again, until the control register is next
          // written.
          mCardControlWritten = false;
        }
      }
      return;
    case SPI_CS_6:
      // The Dante card's status read.
      if (IsDante(mState.mCardId) && out.size() == 2 && !writeOnly) {
        // This two-byte read has to be caught before the length test below, which drops all but
        // one-byte transfers.
        in[0] = 0;
        in[1] = (mDanteStuck || mDanteAt < mDanteOut.size()) ? 0x20 : 0x00;
        return;
      }
      // Clocks are not compared: a board's SPI engine rounds them to its dividers.
      if (out.size() != 1) return;
      if (writeOnly) {
        // PROG low restarts the FPGA.
        if ((out[0] & PROG_BIT) == 0) {
          mState.mDone = false;
          mState.mImageBytes = 0;
        }
        mState.mCardControl = out[0];
        // From here on a read returns the FPGA handshake instead of the identifier.
        mCardControlWritten = true;
      } else if (!mCardControlWritten) {
        // The identifier fills the low six bits: card 40 reads 0xE8. Card 63 reads 0xFF, the same
        // as a slot without power.
        in[0] = mState.mPowered ? UBYTE(0xC0 | mState.mCardId) : 0xFF;
      } else {
        // A card with a known image size reads 0x80 before its load and 0xC0 after it; others read
        // 0.
        in[0] = ImageSizeOf(mState.mCardId) != 0 ? UBYTE(INIT_BIT | (mState.mDone ? DONE_BIT : 0)) : 0;
      }
      return;
    case SPI_CS_7:
      // Tested before the card types, so that an image is not taken for an Orvix command or a
      // Dante frame.
      if (writeOnly && out.size() > IMAGE_MINIMUM) {
        mState.mImageBytes = ULONG(out.size());
        const ULONG size = ImageSizeOf(mState.mCardId);
        // The whole image must come in one transfer, as sizes are not added up. Card 40 needs
        // 464752 bytes; one byte less leaves DONE low.
        mState.mDone = size != 0 && out.size() == size && !mSettings.mLoaderFails;
      } else if (mState.mCardId == 40 || mState.mCardId == 41) {
        OrvixTransfer(request, in);
      } else if (IsDante(mState.mCardId)) {
        DanteTransfer(request, in);
      } else if (mState.mCardId == 42 && !writeOnly && out.size() == 7) {
        // Bounds the log: when it holds 4096 messages the oldest 2048 go, so a long run keeps at
        // least the latest 2048.
        if (mMADIMessages.size() >= 4096) mMADIMessages.erase(mMADIMessages.begin(), mMADIMessages.begin() + 2048);
        mMADIMessages.push_back(out);
        // Each status word goes high byte first, link 0 in bytes 2 and 3 and link 1 in bytes 5 and
        // 6.
        const UBYTE reply[7] = {0, 0, UBYTE(mMADIStatus[0] >> 8), UBYTE(mMADIStatus[0]), 0,
                                UBYTE(mMADIStatus[1] >> 8), UBYTE(mMADIStatus[1])};
        for (size_t i = 0; i < 7; ++i) in[i] = reply[i];
      }
      return;
    default:
      return;
  }
}

// Takes no lock itself, since the methods it calls lock mMutex or the bridge's mutex. An unknown
// command or a wrong length returns false.
bool cSimulatedOptionCardSlot::Request(const std::vector<UBYTE>& request, std::vector<UBYTE>& reply) {
  if (request.size() >= 2 && request[0] == 1) {
    QueueDanteMessage(request[1], std::vector<UBYTE>(request.begin() + 2, request.end()));
    reply.clear();
    return true;
  }
  if (request.size() == 1 && request[0] == 2) {
    reply.clear();
    for (const std::vector<UBYTE>& frame : GetDanteFrames()) reply.insert(reply.end(), frame.begin(), frame.end());
    return true;
  }
  if (request.size() == 4 && request[0] == 3) {
    // A link above 1 still returns true, although SetMADIStatus ignores it.
    SetMADIStatus(request[1], UWORD(request[2] << 8 | request[3]));
    reply.clear();
    return true;
  }
  if (request.size() == 1 && request[0] == 4) {
    reply.clear();
    for (const std::vector<UBYTE>& message : GetMADIMessages())
      reply.insert(reply.end(), message.begin(), message.end());
    return true;
  }
  if (request.size() == 10 && request[0] == 5) {
    cSimulatedTerrixBridge::sExpander e;
    e.mBoardId = request[1];
    for (int c = 0; c < 4; ++c) e.mCards[c] = request[size_t(2 + c)];
    // High byte first here, whereas the bridge's discovery reply sends the same address low byte
    // first.
    e.mMacLow = ULONG(request[6]) << 24 | ULONG(request[7]) << 16 | ULONG(request[8]) << 8 | ULONG(request[9]);
    e.mMacHigh = 0x0002;
    const size_t index = mBridge.AddExpander(e);
    if (index > 255) return false;
    reply = {UBYTE(index)};
    return true;
  }
  if (request.size() == 2 && request[0] == 6) {
    // Checked here because RemoveExpander ignores a bad index without telling. Removed expanders
    // still count, so indices stay stable.
    if (request[1] >= mBridge.ExpanderCount()) return false;
    mBridge.RemoveExpander(request[1]);
    reply.clear();
    return true;
  }
  if (request.size() == 11 && request[0] == 7) {
    reply.clear();
    // The lambda runs under the bridge's mutex, so it must not call the bridge; a bad index makes
    // EditExpander return false.
    return mBridge.EditExpander(request[1], [&request](cSimulatedTerrixBridge::sExpander& e) {
      e.mBoardId = request[2];
      for (int c = 0; c < 4; ++c) e.mCards[c] = request[size_t(3 + c)];
      e.mStatusFlags = request[7];
      e.mReconfigureMask = request[8];
      e.mConfirms = request[9] != 0;
      e.mAnswersStatus = request[10] != 0;
    });
  }
  if (request.size() == 1 && request[0] == 8) {
    reply.clear();
    for (size_t i = 0; i < mBridge.ExpanderCount(); ++i) {
      const cSimulatedTerrixBridge::sExpander e = mBridge.GetExpander(i);
      reply.push_back(mBridge.IsRemoved(i) ? 1 : 0);
      reply.push_back(e.mAssignedId < 0 ? 255 : UBYTE(e.mAssignedId));
      reply.push_back(e.mBoardId);
      reply.insert(reply.end(), e.mCards, e.mCards + 4);
    }
    return true;
  }
  if (request.empty() || request[0] != 0) return false;
  // One copy taken under the lock keeps the reply's bytes consistent with each other.
  const sState s = GetState();
  reply = {s.mCardId, UBYTE(s.mBackplane), UBYTE(s.mPowered), s.mControl[0], s.mControl[1], s.mCardControl,
           UBYTE(s.mDone)};
  // High byte first: 464752 goes out as 00 07 17 70.
  for (int i = 3; i >= 0; --i) reply.push_back(UBYTE(s.mImageBytes >> (8 * i)));
  return true;
}

cSimulatedOptionCardSlot::sState cSimulatedOptionCardSlot::GetState() {
  QMutexLocker locker(&mMutex);
  return mState;
}
