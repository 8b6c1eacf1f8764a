/*
 * Models a card on two SPI chip selects: its flash chip, its control byte exchange and two FPGAs.
 * Transfer sorts each SPI frame by chip select, length and first byte, and the handlers it calls
 * change the model's state and fill in the received bytes. Request is the second way in, through
 * which a test client reads counters and host messages and plants meter words, band records and
 * sensor values that later SPI frames return. Both ways, and the public getters and setters, lock
 * the same mutex; the helpers called from Transfer rely on its lock.
 */
#include "SimulatedAECCard.h"

#include <QFile>
#include <QJsonArray>
#include <QMutexLocker>
#include <QSaveFile>
#include <algorithm>

#include "Trace.h"

namespace {
// Takes the address from bytes 2 to 4, after the card selector and the flash opcode, so callers
// must have at least 5 bytes. Bytes 01 02 03 give 0x010203.
ULONG Address24(const std::vector<UBYTE>& out) {
  return (ULONG(out[2]) << 16) | (ULONG(out[3]) << 8) | out[4];
}
// Appends the lowest size bytes, highest first: 0x1234 gives 00 00 12 34 with size 4 and 12 34
// with size 2. Bits above the size are dropped.
void PutBE(std::vector<UBYTE>& bytes, ULONG value, int size) {
  for (int i = size - 1; i >= 0; --i) bytes.push_back(UBYTE(value >> (8 * i)));
}
}  // namespace

// A key that is absent or of the wrong type keeps its default, and numbers outside a field's range
// are brought to the nearest limit: an identity of 300 becomes 255. Arrays may be shorter than two
// entries; the remaining ones keep their defaults.
sSimulatedAECCardSettings sSimulatedAECCardSettings::FromJson(const QJsonObject& section) {
  sSimulatedAECCardSettings s;
  if (section.value("identity").isDouble()) s.mIdentity = UBYTE(qBound(0, section.value("identity").toInt(), 255));
  if (section.value("doneLow").isBool()) s.mDoneLow = section.value("doneLow").toBool();
  const QJsonArray links = section.value("linkValue").toArray();
  for (int i = 0; i < 2 && i < links.size(); ++i)
    if (links[i].isDouble()) s.mLinkValue[i] = UBYTE(qBound(0, links[i].toInt(), 31));
  if (section.value("verifyCorruptAddress").isDouble())
    s.mVerifyCorruptAddress = SLONG(section.value("verifyCorruptAddress").toDouble());
  if (section.value("resetAsserted").isBool()) s.mResetAsserted = section.value("resetAsserted").toBool();
  const QJsonArray sensors = section.value("sensorRaw").toArray();
  for (int i = 0; i < 2 && i < sensors.size(); ++i)
    if (sensors[i].isDouble()) s.mSensorRaw[i] = UWORD(qBound(0, sensors[i].toInt(), 4095));
  return s;
}

// The flash starts as erased, all 0xFF. A shorter file fills the beginning and leaves the rest
// erased, a longer one is read up to FLASH_SIZE, and one that cannot be opened leaves the flash
// blank.
cSimulatedAECCard::cSimulatedAECCard(const sSimulatedAECCardSettings& settings, const QString& flashPath)
    : mSettings(settings), mFlashPath(flashPath), mFlash(FLASH_SIZE, 0xFF) {
  if (mFlashPath.isEmpty()) return;
  QFile file(mFlashPath);
  if (!file.open(QIODevice::ReadOnly)) return;
  const QByteArray bytes = file.read(FLASH_SIZE);
  std::copy(bytes.begin(), bytes.end(), mFlash.begin());
}

// The received bytes are written by index and the vector is not resized here, so the caller must
// pass it with at least as many elements as the request has bytes.
void cSimulatedAECCard::Transfer(const sSimulatedSPIRequest& request, std::vector<UBYTE>& in) {
  QMutexLocker locker(&mMutex);
  const std::vector<UBYTE>& out = request.mOut;
  if (out.empty()) return;
  const bool writeOnly = (request.mFlags & 8) != 0;
  if (request.mChipSelect == SPI_CS_8) {
    if (writeOnly) {
      // Splitter FPGA control: PROG_B in bit 0; low clears the FPGA.
      if (!(out[0] & 1)) {
        mInit = false;
        mDone = false;
      } else {
        // Raising PROG_B makes the FPGA ready for an image but does not set done; that takes the
        // long frame on the other chip select.
        mInit = true;
      }
      return;
    }
    // With an identity of 0x05, a ready and configured FPGA reads 0x05 + 0x40 + 0x80 = 0xC5.
    in[0] = UBYTE(mSettings.mIdentity | (mInit ? 0x40 : 0) | (mDone ? 0x80 : 0));
    return;
  }
  if (request.mChipSelect != SPI_CS_9) return;
  // This test must precede the switch, since an image may begin with any byte, including 0x04 or
  // 0x05. An image sent while PROG_B is low changes nothing.
  if (writeOnly && out.size() > 300) {
    // The splitter image (no other frame to the card is this long).
    if (mInit && !mSettings.mDoneLow) mDone = true;
    return;
  }
  switch (out[0]) {
    case 0x04:
      FlashCommand(request, in);
      return;
    case 0x05:
      CardControl(request, in);
      return;
    default:
      FPGAFrame(request, in);
      return;
  }
}

// Follows the order a flash chip demands: write enable, then one erase or program, then status
// polls until the busy bit clears. An accepted erase or program uses up the write enable, so the
// next one needs its own.
void cSimulatedAECCard::FlashCommand(const sSimulatedSPIRequest& request, std::vector<UBYTE>& in) {
  const std::vector<UBYTE>& out = request.mOut;
  if (out.size() < 2) return;
  switch (out[1]) {
    case 0x06:
      mWriteEnabled = true;
      break;
    case 0x05:
      // Busy time is counted in status polls and not in time: BUSY_POLLS polls report busy and the
      // one after reports ready. The status is formed before the count goes down.
      if (out.size() >= 3) in[2] = UBYTE((mBusyPolls > 0 ? 1 : 0) | (mWriteEnabled ? 2 : 0));
      if (mBusyPolls > 0) --mBusyPolls;
      break;
    case 0x03: {
      if (out.size() < 5) break;
      const ULONG address = Address24(out);
      for (size_t i = 5; i < out.size(); ++i) {
        const ULONG at = (address + ULONG(i - 5)) % FLASH_SIZE;
        UBYTE value = mFlash[at];
        // Inverts the byte in the answer and leaves the stored one alone, so a verify fails at
        // this address however often it is written. A negative setting turns this off.
        if (mSettings.mVerifyCorruptAddress >= 0 && at == ULONG(mSettings.mVerifyCorruptAddress)) value = UBYTE(~value);
        in[i] = value;
      }
      break;
    }
    case 0x20:
    case 0xD8:
      // Without write enable, or while busy, the command is ignored without any error, and the
      // counters do not move.
      if (out.size() < 5 || !mWriteEnabled || mBusyPolls > 0) break;
      if (out[1] == 0x20) {
        // The address is rounded down to the start of its sector or block: 0x012345 erases from
        // 0x012000 for a sector and from 0x010000 for a block.
        Erase(Address24(out) & ~0xFFFu, 0x1000);
        ++mCounters.mSectorErases;
      } else {
        Erase(Address24(out) & ~0xFFFFu, 0x10000);
        ++mCounters.mBlockErases;
      }
      mWriteEnabled = false;
      mBusyPolls = BUSY_POLLS;
      break;
    case 0x02: {
      if (out.size() < 6 || !mWriteEnabled || mBusyPolls > 0) break;
      const ULONG address = Address24(out);
      const ULONG page = address & ~0xFFu;
      for (size_t i = 5; i < out.size(); ++i) {
        // Within the page the address wraps, as on the chip; programming only clears bits.
        const ULONG at = page | ((address + ULONG(i - 5)) & 0xFF);
        mFlash[at % FLASH_SIZE] &= out[i];
      }
      ++mCounters.mPagePrograms;
      mCounters.mLastPageAddress = address;
      mCounters.mLastPageLength = UWORD(out.size() - 5);
      mFlashDirty = true;
      mWriteEnabled = false;
      mBusyPolls = BUSY_POLLS;
      break;
    }
    default:
      break;
  }
}

// The end is cut at the end of the flash, and a start beyond it does nothing.
void cSimulatedAECCard::Erase(ULONG address, ULONG size) {
  if (address >= FLASH_SIZE) return;
  std::fill(mFlash.begin() + address, mFlash.begin() + std::min(FLASH_SIZE, address + size), UBYTE(0xFF));
  mFlashDirty = true;
}

// Command 0x01 holds the card and 0xFE releases it or polls it. The releasing exchange does not
// count as a poll; after it, the poll that brings the count to BOOT_READS already reports booted
// with 0x80.
void cSimulatedAECCard::CardControl(const sSimulatedSPIRequest& request, std::vector<UBYTE>& in) {
  const std::vector<UBYTE>& out = request.mOut;
  if (out.size() < 3) return;
  mCounters.mLastControlPWM = out[1];
  mCounters.mLastControlCommand = out[2];
  if (out[2] == 0x01) {
    mHeld = true;
    mReleased = false;
    mStatusReads = 0;
  } else if (out[2] == 0xFE) {
    if (mHeld) {
      mHeld = false;
      mReleased = true;
      mStatusReads = 0;
      // Release is the point at which the new flash contents are written to disk, once the
      // programming done during the hold is over.
      SaveFlash();
    } else if (mReleased && mStatusReads < BOOT_READS) {
      ++mStatusReads;
    }
  }
  const bool booted = mReleased && mStatusReads >= BOOT_READS;
  in[1] = UBYTE((mSettings.mResetAsserted ? 0x40 : 0) | (booted ? 0x80 : 0));
}

// Byte 0 is the FPGA and indexes two-element arrays, so values above 1 are dropped first. Each
// register case then checks that the frame reaches the highest byte it touches.
void cSimulatedAECCard::FPGAFrame(const sSimulatedSPIRequest& request, std::vector<UBYTE>& in) {
  const std::vector<UBYTE>& out = request.mOut;
  if (out.size() < 3 || out[0] > 1) return;
  if (out[1] == 1) {
    HostExchange(request, in);
    return;
  }
  if (out[1] != 0) return;
  const int fpga = out[0];
  switch (out[2]) {
    case 0x41:  // sensor address
      if (out.size() >= 7) mSensorRegister[fpga] = out[6];
      break;
    case 0x44: {  // sensor read
      if (out.size() < 13) break;
      // The register latched by the last 0x41 frame decides what is read: 0x00 gives the set
      // value, others a fixed 1365. The 12 bits are left-aligned in two bytes, so 0xABC is sent as
      // 0xAB, 0xC0.
      const UWORD raw = mSensorRegister[fpga] == 0x00 ? mSettings.mSensorRaw[fpga] : UWORD(1365);
      in[11] = UBYTE(UWORD(raw << 4) >> 8);
      in[12] = UBYTE((raw << 4) & 0xF0);
      break;
    }
    case 0x4C: {  // status register 2
      if (out.size() < 16) break;
      // The bits around the link value are set, so a reader must mask them.
      const ULONG word = 0xA5A5A500u | ULONG(mSettings.mLinkValue[fpga] << 3) | 0x7u;
      for (int i = 0; i < 4; ++i) in[size_t(11 + i)] = UBYTE(word >> (8 * (3 - i)));
      break;
    }
    default:
      break;
  }
}

// The frame length selects the message size: 50 bytes hold 8 messages of 6 after the two head
// bytes, and 126 hold 11 of 11 with 3 bytes spare. Other lengths are ignored.
void cSimulatedAECCard::HostExchange(const sSimulatedSPIRequest& request, std::vector<UBYTE>& in) {
  const std::vector<UBYTE>& out = request.mOut;
  const int fpga = out[0];
  size_t messageBytes = 0;
  if (out.size() == 50)
    messageBytes = 6;
  else if (out.size() == 126)
    messageBytes = 11;
  else
    return;
  // A slot whose first byte is zero ends the list. When the store is full the oldest message makes
  // room for the newest.
  for (size_t at = 2; at + messageBytes <= out.size() && out[at] != 0; at += messageBytes) {
    if (mHostMessages[fpga].size() >= MAX_KEPT_MESSAGES) mHostMessages[fpga].erase(mHostMessages[fpga].begin());
    mHostMessages[fpga].emplace_back(out.begin() + long(at), out.begin() + long(at + messageBytes));
  }
  std::fill(in.begin(), in.end(), 0);
  if (messageBytes == 6) {
    for (size_t m = 0; m < 24; ++m) {
      in[2 + 2 * m] = UBYTE(mMeterWords[fpga][m] >> 8);
      in[3 + 2 * m] = UBYTE(mMeterWords[fpga][m]);
    }
    return;
  }
  // Each exchange delivers up to 11 waiting records and removes them; further ones wait for the
  // next exchange, and unused slots stay zero from the fill above.
  for (size_t at = 2; at + 11 <= in.size() && !mBandRecords[fpga].empty(); at += 11) {
    std::copy(mBandRecords[fpga].front().begin(), mBandRecords[fpga].front().end(), in.begin() + long(at));
    mBandRecords[fpga].pop_front();
  }
}

// QSaveFile replaces the old file only on a successful commit, so a failed save leaves the earlier
// image intact. The dirty flag then stays set and the next release tries again.
void cSimulatedAECCard::SaveFlash() {
  if (!mFlashDirty || mFlashPath.isEmpty()) return;
  QSaveFile file(mFlashPath);
  if (!file.open(QIODevice::WriteOnly) ||
      file.write(reinterpret_cast<const char*>(mFlash.data()), qint64(mFlash.size())) != qint64(mFlash.size()) ||
      !file.commit()) {
    ERR_TRACE("Simulated card: could not save %s", mFlashPath.toLocal8Bit().constData());
    return;
  }
  mFlashDirty = false;
}

// Byte 0 selects the action and, where one FPGA is meant, byte 1 gives it as 0 or 1. Too short a
// request returns false before any state changes.
bool cSimulatedAECCard::Request(const std::vector<UBYTE>& request, std::vector<UBYTE>& reply) {
  QMutexLocker locker(&mMutex);
  if (request.empty()) return false;
  reply.clear();
  switch (request[0]) {
    case 1:
      PutBE(reply, mCounters.mSectorErases, 4);
      PutBE(reply, mCounters.mBlockErases, 4);
      PutBE(reply, mCounters.mPagePrograms, 4);
      PutBE(reply, mCounters.mLastPageAddress, 4);
      PutBE(reply, mCounters.mLastPageLength, 2);
      reply.push_back(mFlash[FLASH_SIZE - 1]);
      reply.push_back(mCounters.mLastControlPWM);
      reply.push_back(mCounters.mLastControlCommand);
      return true;
    case 2: {
      if (request.size() < 2 || request[1] > 1) return false;
      std::vector<std::vector<UBYTE>>& messages = mHostMessages[request[1]];
      PutBE(reply, ULONG(messages.size()), 2);
      for (const std::vector<UBYTE>& message : messages) reply.insert(reply.end(), message.begin(), message.end());
      // Reading empties the list, so each message is reported once.
      messages.clear();
      return true;
    }
    case 3: {
      if (request.size() < 3 || request[1] > 1) return false;
      // Byte 2 is the first word to set. Starting at 22 with three words sets 22 and 23 and
      // ignores the third; a single byte left over at the end is ignored too.
      for (size_t i = 3, m = request[2]; i + 1 < request.size() && m < 24; i += 2, ++m)
        mMeterWords[request[1]][m] = UWORD(request[i] << 8 | request[i + 1]);
      return true;
    }
    case 4: {
      if (request.size() < 12 || request[1] > 1) return false;
      // A full queue refuses the new record, while the host message list drops its oldest.
      if (mBandRecords[request[1]].size() >= MAX_KEPT_MESSAGES) return false;
      // The lead byte plus the 10 given bytes make the 11 that one slot of the 126-byte exchange
      // holds.
      std::vector<UBYTE> record{0x2D};
      record.insert(record.end(), request.begin() + 2, request.begin() + 12);
      mBandRecords[request[1]].push_back(record);
      return true;
    }
    case 5:
      if (request.size() < 4 || request[1] > 1) return false;
      mSettings.mSensorRaw[request[1]] = UWORD(std::min(4095, (request[2] << 8) | request[3]));
      return true;
    default:
      return false;
  }
}

cSimulatedAECCard::sCounters cSimulatedAECCard::GetCounters() {
  QMutexLocker locker(&mMutex);
  return mCounters;
}

UBYTE cSimulatedAECCard::GetMarker() {
  QMutexLocker locker(&mMutex);
  return mFlash[FLASH_SIZE - 1];
}

// A range running past the end is shortened, so the result may hold fewer bytes than asked for, or
// none.
std::vector<UBYTE> cSimulatedAECCard::ReadFlash(ULONG address, ULONG length) {
  QMutexLocker locker(&mMutex);
  if (address >= FLASH_SIZE) return {};
  const ULONG end = std::min(FLASH_SIZE, address + length);
  return std::vector<UBYTE>(mFlash.begin() + address, mFlash.begin() + end);
}

// The value is stored as given and must fit 12 bits, since the sensor read shifts it left by 4 in
// a 16-bit word.
void cSimulatedAECCard::SetSensorRaw(int fpga, UWORD raw) {
  QMutexLocker locker(&mMutex);
  if (fpga >= 0 && fpga < 2) mSettings.mSensorRaw[fpga] = raw;
}

// The value must be at most 31, because the status word has five bits for it and fixed bits above.
void cSimulatedAECCard::SetLinkValue(int fpga, UBYTE value) {
  QMutexLocker locker(&mMutex);
  if (fpga >= 0 && fpga < 2) mSettings.mLinkValue[fpga] = value;
}

// Affects just the 0x40 bit of later control replies; the hold, release and boot state stay as
// they are.
void cSimulatedAECCard::SetResetAsserted(bool asserted) {
  QMutexLocker locker(&mMutex);
  mSettings.mResetAsserted = asserted;
}
