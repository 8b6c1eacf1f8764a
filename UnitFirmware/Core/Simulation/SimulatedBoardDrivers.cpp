/*
 * Holds the state behind the simulated SPI master, GPIO lines, router, delay unit, link status and
 * meters, so that tests and models can set inputs and see what the firmware wrote. Each class
 * guards its data with its own mutex, and getters for whole collections return copies. SPI traffic
 * goes to the device registered for the chip select, or else to a responder. Calls out to SPI
 * devices, the responder and the DSP record are made with the mutex released.
 */
#include "SimulatedBoardDrivers.h"

#include <QMutexLocker>
#include <algorithm>
#include <cstring>

#include "AtomicFile.h"
#include "SimulatedFDSPDriver.h"
#include "Trace.h"

// --- SPI

UBYTE cSimulatedSPIMaster::FlagsOf(const sSPIConfig& config) {
  // One bit per setting: mode B with a deferred read gives 2 + 16 = 18.
  return UBYTE((config.mModeA ? 1 : 0) | (config.mModeB ? 2 : 0) | (config.mReadOnly ? 4 : 0) |
               (config.mWriteOnly ? 8 : 0) | (config.mDeferredRead ? 16 : 0));
}

void cSimulatedSPIMaster::RegisterDevice(ULONG chipSelect, cSimulatedSPIDevice* device) {
  QMutexLocker locker(&mMutex);
  // A null device removes the entry. The master does not own devices, so each must be unregistered
  // before it is destroyed.
  if (device)
    mDevices[chipSelect] = device;
  else
    mDevices.erase(chipSelect);
}

cSimulatedSPIDevice* cSimulatedSPIMaster::FindDevice(ULONG chipSelect) {
  // The lock covers the lookup only, so a device can call the master from its Transfer without a
  // deadlock.
  QMutexLocker locker(&mMutex);
  auto it = mDevices.find(chipSelect);
  return it == mDevices.end() ? nullptr : it->second;
}

void cSimulatedSPIMaster::Log(const sSimulatedSPIRequest& request, const std::vector<UBYTE>& in) {
  QMutexLocker locker(&mMutex);
  sLogRecord* record;
  if (mLog.size() < TRANSFER_LOG_LIMIT) {
    // The whole ring is reserved at the first entry, so later entries do not move the records.
    if (mLog.empty()) mLog.reserve(TRANSFER_LOG_LIMIT);
    mLog.emplace_back();
    record = &mLog.back();
  } else {
    // Once full, the oldest record is overwritten and the start moves on: after slot 0 is reused,
    // slot 1 is the oldest.
    record = &mLog[mLogStart];
    mLogStart = (mLogStart + 1) % mLog.size();
  }
  record->mSequence = ++mLogSequence;
  record->mChipSelect = request.mChipSelect;
  record->mClockKHz = request.mClockKHz;
  record->mFlags = request.mFlags;
  // The full length is kept even though only the first LOGGED_BYTES bytes are stored.
  record->mLength = request.mOut.size();
  record->mOutCount = UWORD(std::min(request.mOut.size(), sSimulatedSPILogEntry::LOGGED_BYTES));
  // Never more than the bytes kept of the request, so a read is logged no longer than its request.
  record->mInCount = UWORD(std::min(in.size(), size_t(record->mOutCount)));
  std::copy(request.mOut.begin(), request.mOut.begin() + record->mOutCount, record->mOut);
  std::copy(in.begin(), in.begin() + record->mInCount, record->mIn);
}

bool cSimulatedSPIMaster::Transact(const sSimulatedSPIRequest& request, std::vector<UBYTE>& in) {
  // A device that leaves the buffer alone, or no device at all, reads as 0xFF.
  in.assign(request.mOut.size(), 0xFF);
  cSimulatedSPIDevice* device = FindDevice(request.mChipSelect);
  if (device) {
    device->Transfer(request, in);
    // SPI returns as many bytes as it sends, so a device's answer is cut or padded to the
    // request's length.
    in.resize(request.mOut.size(), 0xFF);
  }
  // A request to an empty chip select is logged too; only the result tells the caller that nobody
  // answered.
  Log(request, in);
  return device != nullptr;
}

std::vector<sSimulatedSPILogEntry> cSimulatedSPIMaster::GetLog(ULONG chipSelect, ULONG fromSequence,
                                                               size_t maxEntries) {
  QMutexLocker locker(&mMutex);
  std::vector<sSimulatedSPILogEntry> out;
  // Walks from the oldest record to the newest, also after the ring has wrapped. To continue, a
  // caller passes the last sequence number it got plus one. With more matches than maxEntries, the
  // oldest are returned.
  for (size_t i = 0; i < mLog.size() && out.size() < maxEntries; ++i) {
    const sLogRecord& record = mLog[(mLogStart + i) % mLog.size()];
    if (record.mSequence < fromSequence) continue;
    if (chipSelect != ALL_CHIP_SELECTS && record.mChipSelect != chipSelect) continue;
    out.push_back({record.mSequence,
                   {record.mChipSelect, record.mClockKHz, record.mFlags,
                    std::vector<UBYTE>(record.mOut, record.mOut + record.mOutCount)},
                   std::vector<UBYTE>(record.mIn, record.mIn + record.mInCount),
                   record.mLength});
  }
  return out;
}

void cSimulatedSPIMaster::SPITransaction(sSPIConfig& config, UBYTE* data, ULONG length) {
  // With a device, the transfer enters both the transfer list and the ring log that GetLog reads;
  // without one, only the transfer list.
  if (cSimulatedSPIDevice* device = FindDevice(ULONG(config.mChipSelect))) {
    sSimulatedSPIRequest request{ULONG(config.mChipSelect), config.mClockKHz, FlagsOf(config), {}};
    if (data && length > 0) request.mOut.assign(data, data + length);
    {
      // The lock ends with this block, before the device is called, because Log takes it again.
      QMutexLocker locker(&mMutex);
      sSimulatedSPITransfer transfer{config, request.mOut};
      if (mTransfers.size() >= TRANSFER_LOG_LIMIT) mTransfers.pop_front();
      mTransfers.push_back(transfer);
      mLastFrames[ULONG(config.mChipSelect)] = transfer;
      ++mCounts[ULONG(config.mChipSelect)];
    }
    std::vector<UBYTE> in(request.mOut.size(), 0xFF);
    device->Transfer(request, in);
    in.resize(request.mOut.size(), 0xFF);
    Log(request, in);
    // Write-only and deferred transfers leave the caller's buffer untouched; otherwise the answer
    // overwrites the bytes sent.
    if (!config.mWriteOnly && !config.mDeferredRead && data && length > 0) std::copy(in.begin(), in.end(), data);
    return;
  }
  tResponder responder;
  {
    QMutexLocker locker(&mMutex);
    sSimulatedSPITransfer transfer{config, {}};
    if (data && length > 0) transfer.mSent.assign(data, data + length);
    if (mTransfers.size() >= TRANSFER_LOG_LIMIT) mTransfers.pop_front();
    mTransfers.push_back(transfer);
    mLastFrames[ULONG(config.mChipSelect)] = transfer;
    ++mCounts[ULONG(config.mChipSelect)];
    // Copied under the lock and called after it, so a responder may use the master itself or be
    // replaced meanwhile.
    responder = mResponder;
  }
  // There is nothing to fill in for these transfers, so the responder is not asked.
  if (config.mWriteOnly || config.mDeferredRead || !data || length == 0) return;
  if (responder)
    responder(config, data, length);
  else
    memset(data, 0, length);
}

void cSimulatedSPIMaster::SetResponder(tResponder responder) {
  QMutexLocker locker(&mMutex);
  mResponder = responder;
}

std::vector<sSimulatedSPITransfer> cSimulatedSPIMaster::GetTransfers() {
  QMutexLocker locker(&mMutex);
  return std::vector<sSimulatedSPITransfer>(mTransfers.begin(), mTransfers.end());
}

std::map<ULONG, sSimulatedSPITransfer> cSimulatedSPIMaster::GetLastFrames() {
  QMutexLocker locker(&mMutex);
  return mLastFrames;
}

std::map<ULONG, ULONG> cSimulatedSPIMaster::GetTransferCounts() {
  QMutexLocker locker(&mMutex);
  return mCounts;
}

void cSimulatedSPIMaster::Clear() {
  QMutexLocker locker(&mMutex);
  // Devices, the responder and the running sequence number stay. Since numbers are not reused, a
  // reader that remembers its last one does not miss entries after a clear.
  mTransfers.clear();
  mLastFrames.clear();
  mCounts.clear();
  mLog.clear();
  mLogStart = 0;
}

// --- GPIO

bool cSimulatedGPIODriver::GetGPIState(eHWGPIOIdents ident) {
  QMutexLocker locker(&mMutex);
  auto it = mInputs.find(ULONG(ident));
  // An input that was never set reads false.
  return it != mInputs.end() && it->second;
}

void cSimulatedGPIODriver::SetGPOState(eHWGPIOIdents ident, bool state) {
  QMutexLocker locker(&mMutex);
  auto it = mOutputs.find(ULONG(ident));
  // The first write of a line counts as a change even when it is false, so the line then appears
  // in the file.
  const bool changed = it == mOutputs.end() || it->second != state;
  mOutputs[ULONG(ident)] = state;
  // Dropping the older half at once keeps the history bounded without moving its entries at each
  // further write.
  if (mHistory.size() >= HISTORY_LIMIT) mHistory.erase(mHistory.begin(), mHistory.begin() + HISTORY_LIMIT / 2);
  mHistory.emplace_back(ULONG(ident), state);
  if (changed) WriteOutputFile();
}

void cSimulatedGPIODriver::SetOutputFile(const QString& path) {
  QMutexLocker locker(&mMutex);
  mOutputFile = path;
  // Written at once, so the file shows the present outputs without waiting for a change.
  WriteOutputFile();
}

void cSimulatedGPIODriver::WriteOutputFile() {
  // The caller holds mMutex. The file is rewritten whole, one line per output in rising order of
  // number: output 3 switched on gives 3=1.
  if (mOutputFile.isEmpty()) return;
  QByteArray text;
  for (const auto& output : mOutputs) text += QByteArray::number(output.first) + '=' + (output.second ? '1' : '0') + '\n';
  if (!cAtomicFile::Write(mOutputFile, text))
    ERR_TRACE("Could not write %s", mOutputFile.toLocal8Bit().constData());
}

void cSimulatedGPIODriver::SetGPIState(eHWGPIOIdents ident, bool state) {
  QMutexLocker locker(&mMutex);
  mInputs[ULONG(ident)] = state;
}

std::map<ULONG, bool> cSimulatedGPIODriver::GetGPOStates() {
  QMutexLocker locker(&mMutex);
  return mOutputs;
}

std::vector<std::pair<ULONG, bool>> cSimulatedGPIODriver::GetGPOHistory() {
  QMutexLocker locker(&mMutex);
  return mHistory;
}

// --- Delay unit

void cSimulatedRouter::Write(eWindow window, UWORD address, ULONG word) {
  // A write past the window is dropped and not counted.
  if (address >= WindowSize(window)) return;
  QMutexLocker locker(&mMutex);
  // A window takes no memory until its first write.
  if (mWords[window].empty()) {
    mWords[window].assign(WindowSize(window), 0);
    mWritten[window].assign(WindowSize(window), false);
  }
  mWords[window][address] = word;
  mWritten[window][address] = true;
  ++mWrites[window];
}

bool cSimulatedRouter::Read(eWindow window, UWORD address, bool& written, ULONG& word) {
  if (window >= NUMBER_OF_WINDOWS || address >= WindowSize(window)) return false;
  QMutexLocker locker(&mMutex);
  // The flag tells a word never written from one written as 0. Both read as 0 and return true;
  // false means the address or window is out of range.
  written = !mWritten[window].empty() && mWritten[window][address];
  word = written ? mWords[window][address] : 0;
  return true;
}

ULONG cSimulatedRouter::GetWriteCount(eWindow window) {
  QMutexLocker locker(&mMutex);
  return window < NUMBER_OF_WINDOWS ? mWrites[window] : 0;
}

void cSimulatedFPGADelayUnit::WriteDelayAmount(UWORD delayLine, ULONG amount) {
  {
    QMutexLocker locker(&mMutex);
    mAmounts[delayLine] = amount;
    ++mWrites;
  }
  // Recorded after the lock is released. Without a DSP driver the amount is only kept here.
  if (mDSP) mDSP->RecordWord(FDSP_DELAY_UNIT, delayLine, amount);
}

std::map<UWORD, ULONG> cSimulatedFPGADelayUnit::GetDelayAmounts() {
  QMutexLocker locker(&mMutex);
  return mAmounts;
}

ULONG cSimulatedFPGADelayUnit::GetWriteCount() {
  QMutexLocker locker(&mMutex);
  return mWrites;
}

// --- Link status

void cSimulatedLinkStatusDriver::TickEvent() {
  QMutexLocker locker(&mMutex);
  // Several changes between two ticks are applied as one, and a tick without a change does not
  // count as an apply.
  if (!mChanged) return;
  mChanged = false;
  mAppliedPortB = mPortBPresent;
  mAppliedExpander = mExpanderPresent;
  ++mApplies;
}

bool cSimulatedLinkStatusDriver::GetAppliedPortBPresence() {
  QMutexLocker locker(&mMutex);
  return mAppliedPortB;
}

bool cSimulatedLinkStatusDriver::GetAppliedExpanderPresence() {
  QMutexLocker locker(&mMutex);
  return mAppliedExpander;
}

ULONG cSimulatedLinkStatusDriver::GetApplyCount() {
  QMutexLocker locker(&mMutex);
  return mApplies;
}

// --- Meter store

bool cSimulatedMeterStore::SetValues(UWORD first, const UWORD* values, ULONG count) {
  // The sum is taken as ULONG, so 65535 plus 2 gives 65537 and does not wrap to 1. A range that
  // does not fit is refused whole, with no value stored.
  if (ULONG(first) + count > RAW_METER_WORDS || (count > 0 && !values)) return false;
  QMutexLocker locker(&mMutex);
  for (ULONG i = 0; i < count; ++i) mValues[first + i] = values[i];
  return true;
}

UWORD cSimulatedMeterStore::GetValue(UWORD index) {
  QMutexLocker locker(&mMutex);
  return index < RAW_METER_WORDS ? mValues[index] : 0;
}

std::vector<UWORD> cSimulatedMeterStore::GetValues() {
  QMutexLocker locker(&mMutex);
  // Copied under one lock, so a block stored by SetValues appears either whole or not at all.
  return std::vector<UWORD>(mValues, mValues + RAW_METER_WORDS);
}
