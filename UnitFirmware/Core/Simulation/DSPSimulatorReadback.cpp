/*
 * Answers the numbered requests of the "DSP Simulator" network object by reading from, or writing
 * into, the models that stand in for the board's hardware. EntrypointMessage picks a handler by
 * method number; the handler checks the request's length and ranges before it acts, appends its
 * answer to a local sPayload and returns false to refuse. A single place at the end then sends
 * either that payload or an empty failure. The model pointers come from the constructor, except
 * the two board models, which SetBoardModels supplies later and which change where meters, SPI
 * frames and outputs are taken from or put.
 */
#include "DSPSimulatorReadback.h"

#include <algorithm>
#include <vector>

#include "Board/ZynqMeterMap.h"
#include "Metering/MeteringSources.h"
#include "SimulatedBoardDrivers.h"
#include "SimulatedBrindelBoard.h"
#include "SimulatedVoskerBoard.h"
#include "SimulatedDSPRecord.h"
#include "Profiling.h"
#include "RegistryRouter.h"
#include "Syscall.h"
#include "SystemBuilder.h"
#include "Trace.h"

const char* const cDSPSimulatorReadback::OBJECT_NAME = "DSP Simulator";

// Bytes are appended in the order the client parses them, with no padding or field tags, so the
// order of the calls in a handler is the wire format. Reordering them, or changing a width, breaks
// the client.
struct cDSPSimulatorReadback::sPayload {
  std::vector<UBYTE> mBytes;
  void UBYTE_(UBYTE v) { mBytes.push_back(v); }
  // The casts keep just the low 8 bits of each shifted value: 0x1234 is appended as 0x12, 0x34.
  void UWORD_(UWORD v) {
    mBytes.push_back(UBYTE(v >> 8));
    mBytes.push_back(UBYTE(v));
  }
  void ULONG_(ULONG v) {
    for (int shift = 24; shift >= 0; shift -= 8) mBytes.push_back(UBYTE(v >> shift));
  }
};

// The parts are kept as plain pointers and not deleted here, so they must outlive this object.
// Both board models start as null until SetBoardModels is called.
cDSPSimulatorReadback::cDSPSimulatorReadback(cSimulatedDSPRecord* dsp, cSimulatedSPIMaster* spi,
                                             cSimulatedGPIODriver* gpio, cSimulatedMeterStore* meters,
                                             cSimulatedRouter* router, const char* name)
    : cNetObject(name, 0), mDSP(dsp), mSPI(spi), mGPIO(gpio), mMeters(meters), mRouter(router) {}

// A handler may have appended bytes before it returns false; they are dropped, because the failure
// reply carries no data. Handlers without a payload argument leave the reply empty, which gives
// the bare M_REPLY_OK.
void cDSPSimulatorReadback::EntrypointMessage(cVIDurMessage& message) {
  sPayload reply;
  bool ok = false;
  switch (message.mMethod) {
    case METHOD_READ_IMAGE:
      ok = ReadImage(message, reply);
      break;
    case METHOD_READ_COUNTERS:
      ok = ReadCounters(message, reply);
      break;
    case METHOD_READ_LOG:
      ok = ReadLog(message, reply);
      break;
    case METHOD_SET_RAW_METERS:
      ok = SetRawMeters(message);
      break;
    case METHOD_READ_SPI_AND_GPO:
      ok = ReadSPIAndGPO(message, reply);
      break;
    case METHOD_CLEAR:
      ok = Clear(message);
      break;
    case METHOD_SET_HARDWARE_METERS:
      ok = SetHardwareMeters(message);
      break;
    case METHOD_SET_CONTROLLER_INPUT:
      ok = SetControllerInput(message, reply);
      break;
    case METHOD_READ_TICK_TIMING:
      ok = ReadTickTiming(message, reply);
      break;
    case METHOD_CLEAR_TICK_TIMING:
      // The length is tested before the reset, so a malformed request leaves the timing figures
      // untouched.
      ok = message.GetLength() == 0;
      if (ok) cTimingDiagnostics::ResetTickTiming();
      break;
    case METHOD_READ_SYSCALL_QUEUE:
      ok = message.GetLength() == 0;
      if (ok) {
        reply.ULONG_(SyscallGetNumberOfMessagesInBuffer());
        // Without a router the capacity is reported as 0 and the request still succeeds.
        reply.ULONG_(gRegistryRouter ? gRegistryRouter->GetQueueCapacity() : 0);
      }
      break;
    case METHOD_READ_LINK_BUILDER:
      ok = message.GetLength() == 0;
      if (ok) {
        reply.ULONG_(gSystemBuilder ? gSystemBuilder->GetQueuedCount() : 0);
        // The pointer is tested before IsBusy is called, so a missing builder reads as no links
        // queued and not busy.
        reply.UBYTE_(gSystemBuilder && gSystemBuilder->IsBusy() ? 1 : 0);
      }
      break;
    case METHOD_READ_ROUTER:
      ok = ReadRouter(message, reply);
      break;
    case METHOD_READ_ROUTER_COUNTERS:
      ok = ReadRouterCounters(message, reply);
      break;
    case METHOD_READ_FRAME_LOG:
      ok = ReadFrameLog(message, reply);
      break;
    case METHOD_READ_SPI_LOG:
      ok = ReadSPILog(message, reply);
      break;
    case METHOD_DEVICE_MODEL_REQUEST:
      ok = DeviceModelRequest(message, reply);
      break;
    default:
      // Numbers from NON_PARAMETER_BASE up belong to this object's own methods, so an unlisted one
      // is refused here. Lower numbers go to the base class with the original message. Both ways
      // return before the common reply code below, which would otherwise answer a second time.
      if (message.mMethod >= NON_PARAMETER_BASE) {
        ERR_TRACE("DSP Simulator: unknown method %u", unsigned(message.mMethod));
        Reply(message, M_REPLY_FAIL);
      } else {
        cNetObject::EntrypointMessage(message);
      }
      return;
  }
  if (!ok) {
    DIAG_TRACE("DSP Simulator: request %u of %u bytes refused", unsigned(message.mMethod),
               unsigned(message.GetLength()));
    Reply(message, M_REPLY_FAIL);
    return;
  }
  Reply(message, M_REPLY_OK, reply.mBytes.data(), VX_NET_DATA_SCALE(reply.mBytes.size()));
}

// Needs exactly 1 + 2 + 2 request bytes, and gives 5 bytes per word, so a full read of 1000 words
// is 5000 bytes.
bool cDSPSimulatorReadback::ReadImage(const cVIDurMessage& request, sPayload& payload) {
  if (!mDSP || request.GetLength() != 5) return false;
  const UBYTE processor = request.GetDataBufferUBYTE(0);
  const UWORD address = request.GetDataBufferUWORD(1);
  const UWORD count = request.GetDataBufferUWORD(3);
  // The sum is formed in ULONG because a UWORD would wrap. Address 0xFFFF with count 1 gives
  // 0x10000 and passes; count 2 gives 0x10001 and is refused.
  if (!cFDSPDriver::IsValidProcessor(processor) || count > MAX_READ_WORDS || ULONG(address) + count > 0x10000)
    return false;
  // Writes still waiting in the queues must land first, otherwise the image would lack words
  // already sent to the DSP.
  mDSP->Drain();
  payload.mBytes.reserve(size_t(count) * 5);
  for (UWORD i = 0; i < count; ++i) {
    const UWORD at = UWORD(address + i);
    payload.UBYTE_(mDSP->IsWritten(eFPGAProcessors(processor), at) ? 1 : 0);
    payload.ULONG_(mDSP->GetWord(eFPGAProcessors(processor), at));
  }
  return true;
}

// Four ULONGs per processor follow the tick number, in processor order and without an index, so
// the client finds a processor by position alone.
bool cDSPSimulatorReadback::ReadCounters(const cVIDurMessage& request, sPayload& payload) {
  if (!mDSP || request.GetLength() != 0) return false;
  payload.ULONG_(mDSP->GetTickNumber());
  for (int p = 0; p < NUMBER_OF_FPGA_PROCESSORS; ++p) {
    const sSimulatedDSPCounters c = mDSP->GetCounters(eFPGAProcessors(p));
    payload.ULONG_(c.mApplied);
    payload.ULONG_(c.mLost);
    payload.ULONG_(c.mProgramLoads);
    payload.ULONG_(c.mMicrocodeWrites);
  }
  return true;
}

// Entries vary in length: each has an 11-byte head followed by 4 bytes per word, so a client must
// use the word count to find the next entry. To continue a long log, it asks again from the last
// sequence plus one.
bool cDSPSimulatorReadback::ReadLog(const cVIDurMessage& request, sPayload& payload) {
  if (!mDSP || request.GetLength() != 7) return false;
  const UBYTE processor = request.GetDataBufferUBYTE(0);
  const ULONG from = request.GetDataBufferULONG(1);
  UWORD maxEntries = request.GetDataBufferUWORD(5);
  if (!cFDSPDriver::IsValidProcessor(processor)) return false;
  // Too large a maximum is cut down here, while the SPI and frame logs refuse it.
  if (maxEntries > MAX_LOG_ENTRIES) maxEntries = MAX_LOG_ENTRIES;
  mDSP->Drain();
  const std::vector<sSimulatedDSPLogEntry> entries = mDSP->GetLog(eFPGAProcessors(processor), from, maxEntries);
  for (const sSimulatedDSPLogEntry& e : entries) {
    payload.ULONG_(e.mSequence);
    payload.ULONG_(e.mTick);
    payload.UWORD_(e.mAddress);
    payload.UBYTE_(e.mCount);
    for (UBYTE i = 0; i < e.mCount; ++i) payload.ULONG_(e.mWords[i]);
  }
  return true;
}

// The values go to one of two places. A controller with a raw meter map takes them alone and the
// meter store is left as it was; otherwise they go to the store and, if the other board model
// runs, also into its DSP memories.
bool cDSPSimulatorReadback::SetRawMeters(const cVIDurMessage& request) {
  const VX_NET_DATA_SCALE length = request.GetLength();
  // The index and each value take 2 bytes, so the length must be even. A 6-byte request holds the
  // index and (6 - 2) / 2 = 2 values; a 2-byte one holds none.
  if (!mMeters || length < 2 || (length % 2) != 0) return false;
  const UWORD first = request.GetDataBufferUWORD(0);
  const ULONG count = (length - 2) / 2;
  std::vector<UWORD> values(count);
  for (ULONG i = 0; i < count; ++i) values[i] = request.GetDataBufferUWORD(VX_NET_DATA_SCALE(2 + 2 * i));
  // On the board controller the levels go into its meter images, where the unit's
  // metering driver reads them.
  cSimulatedVoskerBoard* controller = mVoskerBoard.load();
  if (controller && controller->HasRawMeterMap()) {
    if (ULONG(first) + count > cSimulatedMeterStore::RAW_METER_WORDS) return false;
    controller->SetRawMeters(first, values);
    return true;
  }
  // The store checks the range first, and a refusal returns before any DSP memory word is changed.
  if (!mMeters->SetValues(first, values.data(), count)) return false;
  // The 32/16-channel board's meters are read from the DSP memories: the values go there.
  if (cSimulatedBrindelBoard* board = mBrindelBoard.load())
    for (ULONG i = 0; i < count; ++i) SetBrindelMeter(*board, UWORD(first + i), values[i]);
  return true;
}

// Turns a flat raw meter index into the processor, address and scale of the word the meter is read
// from. The index space is four stretches laid end to end: input arrays, mix arrays, utility
// words, then analyser words. Each end below is the start of the next stretch, so the tests must
// stay in ascending order.
void cDSPSimulatorReadback::SetBrindelMeter(cSimulatedBrindelBoard& board, UWORD index, UWORD value) {
  typedef cMeteringDriverBase tBase;
  const int channels = tBase::MAX_CHANNELS;
  const int inputEnd = tBase::INPUT_ARRAYS * channels;
  const int mixEnd = inputEnd + tBase::MIX_ARRAYS * channels;
  const int utilityEnd = mixEnd + tBase::UTILITY_WORDS;
  // The utility and analyser branches do not set a processor, so they rely on this default; the
  // analyser branch also relies on the shift of 6.
  eFPGAProcessors processor = FDSP_MONITOR_PROCESSOR;
  int address = 0;
  int shift = 6;
  if (index < inputEnd) {
    const int array = index / channels;
    if (array == 0) return;  // I0 has no meter of its own
    // The tables start with the second input array, since the first has none, hence the minus one.
    // With C channels, index 2 * C + 3 is array 2, offset 3, and so uses TABLES[1] at base + 3.
    const nZynqMeterMap::sTable& table = nZynqMeterMap::TABLES[array - 1];
    processor = table.mProcessor;
    address = table.mBase + index % channels;
    // These arrays hold their levels two bits higher than the others: 0xFFFF becomes 0xFFFF00 with
    // shift 8 and 0x3FFFC0 with shift 6.
    if (array == 8 || array == 9) shift = 8;
  } else if (index < mixEnd) {
    const int array = (index - inputEnd) / channels;
    // Mix tables follow the input tables in the same array, so mix array 0 is found at
    // INPUT_TABLES.
    const nZynqMeterMap::sTable& table = nZynqMeterMap::TABLES[nZynqMeterMap::INPUT_TABLES + array];
    processor = table.mProcessor;
    address = table.mBase + (index - inputEnd) % channels;
    if (array == 8 || array == 9) shift = 8;
  } else if (index < utilityEnd) {
    address = nZynqMeterMap::MONITOR_TABLE.mBase + (index - mixEnd);
    shift = 8;
  } else {
    // Each analyser channel occupies ANALYSER_WORDS consecutive indexes; the remainder is the band
    // and the quotient the channel. Two channels have an address, and an index past them is
    // ignored.
    const int band = (index - utilityEnd) % tBase::ANALYSER_WORDS;
    const int channel = (index - utilityEnd) / tBase::ANALYSER_WORDS;
    if (channel > 1) return;
    address = nZynqMeterMap::BandAddress(band) + (channel == 1 ? nZynqMeterMap::BAND_B_OFFSET : 0);
  }
  board.SetMeters(processor, UWORD(address), {ULONG(value) << shift});
}

// Both kinds of source are first brought into the same two maps, keyed by chip select, so one loop
// can write the answer. The maps also give the ascending order the client expects.
bool cDSPSimulatorReadback::ReadSPIAndGPO(const cVIDurMessage& request, sPayload& payload) {
  if (request.GetLength() != 0) return false;
  std::map<ULONG, sSimulatedSPITransfer> frames;
  std::map<ULONG, ULONG> counts;
  if (cSimulatedBrindelBoard* board = mBrindelBoard.load()) {
    // What the board's SPI controller was programmed with, per chip-select mask.
    for (const auto& entry : board->GetSPIRecords()) {
      const cSimulatedBrindelBoard::sSPIRecord& record = entry.second;
      ULONG chipSelect = 0xFFFFFFFF;
      // Setting the key again after a failed lookup makes it 0xFFFFFFFF whatever the call left in
      // the variable. Masks that match no chip select therefore share this one key.
      if (!cSimulatedBrindelBoard::ChipSelectOfMask(entry.first, chipSelect)) chipSelect = 0xFFFFFFFF;
      sSimulatedSPITransfer& frame = frames[chipSelect];
      frame.mConfig.mClockKHz = cSimulatedBrindelBoard::ClockOfSelect(record.mClockSelect);
      frame.mConfig.mModeA = (record.mControl & (1u << 5)) != 0;
      frame.mConfig.mModeB = (record.mControl & (1u << 6)) != 0;
      frame.mConfig.mReadOnly = (record.mControl & (1u << 3)) != 0;
      frame.mConfig.mWriteOnly = (record.mControl & (1u << 4)) != 0;
      frame.mConfig.mDeferredRead = false;
      frame.mSent = record.mOut;
      counts[chipSelect] = record.mCount;
    }
  } else if (mSPI) {
    frames = mSPI->GetLastFrames();
    counts = mSPI->GetTransferCounts();
  }
  // The count is one byte, so it stops at 255, and the loop stops after the same number of
  // entries. The two limits must stay equal or the client would misread what follows.
  payload.UBYTE_(UBYTE(frames.size() > 255 ? 255 : frames.size()));
  int written = 0;
  for (const auto& entry : frames) {
    if (++written > 255) break;
    const sSimulatedSPITransfer& t = entry.second;
    payload.ULONG_(entry.first);
    payload.ULONG_(counts[entry.first]);
    payload.UWORD_(t.mConfig.mClockKHz);
    // Packs the five settings into one byte: mode A with write-only gives 1 + 8 = 9.
    payload.UBYTE_(UBYTE((t.mConfig.mModeA ? 1 : 0) | (t.mConfig.mModeB ? 2 : 0) | (t.mConfig.mReadOnly ? 4 : 0) |
                         (t.mConfig.mWriteOnly ? 8 : 0) | (t.mConfig.mDeferredRead ? 16 : 0)));
    // The full length is sent before the shortened one, so the client can tell a cut frame: a
    // frame of 1000 bytes gives 1000 here, then 256 and 256 bytes.
    payload.ULONG_(ULONG(t.mSent.size()));
    const UWORD n = UWORD(t.mSent.size() > MAX_SPI_FRAME_BYTES ? MAX_SPI_FRAME_BYTES : t.mSent.size());
    payload.UWORD_(n);
    payload.mBytes.insert(payload.mBytes.end(), t.mSent.begin(), t.mSent.begin() + n);
  }
  std::map<ULONG, bool> outputs;
  cSimulatedVoskerBoard* controller = mVoskerBoard.load();
  // Once the controller knows its pin identifiers its outputs replace those of the GPIO driver;
  // the two sets are not merged.
  if (controller && controller->HasPinIdentifiers())
    outputs = controller->GetGPOStates();
  else if (mGPIO)
    outputs = mGPIO->GetGPOStates();
  payload.UBYTE_(UBYTE(outputs.size() > 255 ? 255 : outputs.size()));
  // The counter is shared with the SPI loop above and must start again at zero, or outputs would
  // be cut short by the number of SPI entries.
  written = 0;
  for (const auto& entry : outputs) {
    if (++written > 255) break;
    payload.ULONG_(entry.first);
    payload.UBYTE_(entry.second ? 1 : 0);
  }
  return true;
}

bool cDSPSimulatorReadback::Clear(const cVIDurMessage& request) {
  if (!mDSP || request.GetLength() != 0) return false;
  mDSP->ClearLogAndCounters();
  return true;
}

// The three counts are 64 bits wide at the source and stop at 0xFFFFFFFF in the reply, so a very
// large count does not wrap round to a small one.
bool cDSPSimulatorReadback::ReadTickTiming(const cVIDurMessage& request, sPayload& payload) {
  if (request.GetLength() != 0) return false;
  const cTimingDiagnostics::sTickTiming timing = cTimingDiagnostics::GetTickTiming();
  for (quint64 value : {timing.mDelivered, timing.mSkipped, timing.mLate})
    payload.ULONG_(ULONG(value > 0xFFFFFFFFull ? 0xFFFFFFFFull : value));
  payload.ULONG_(timing.mMaxLatenessUs);
  payload.ULONG_(timing.mP50LatenessUs);
  payload.ULONG_(timing.mP99LatenessUs);
  return true;
}

// Works like ReadImage, but the upper address limit depends on the window. The window number is
// tested first, so WindowSize is asked just for windows that exist.
bool cDSPSimulatorReadback::ReadRouter(const cVIDurMessage& request, sPayload& payload) {
  if (!mRouter || request.GetLength() != 5) return false;
  const UBYTE window = request.GetDataBufferUBYTE(0);
  const UWORD address = request.GetDataBufferUWORD(1);
  const UWORD count = request.GetDataBufferUWORD(3);
  if (window >= cSimulatedRouter::NUMBER_OF_WINDOWS || count > MAX_READ_WORDS ||
      ULONG(address) + count > cSimulatedRouter::WindowSize(cSimulatedRouter::eWindow(window)))
    return false;
  payload.mBytes.reserve(size_t(count) * 5);
  for (UWORD i = 0; i < count; ++i) {
    bool written = false;
    ULONG word = 0;
    mRouter->Read(cSimulatedRouter::eWindow(window), UWORD(address + i), written, word);
    payload.UBYTE_(written ? 1 : 0);
    payload.ULONG_(word);
  }
  return true;
}

bool cDSPSimulatorReadback::ReadRouterCounters(const cVIDurMessage& request, sPayload& payload) {
  if (!mRouter || request.GetLength() != 0) return false;
  for (UBYTE w = 0; w < cSimulatedRouter::NUMBER_OF_WINDOWS; ++w)
    payload.ULONG_(mRouter->GetWriteCount(cSimulatedRouter::eWindow(w)));
  return true;
}

// Each handler loads a pointer once into a local and works with that copy, so a change made
// meanwhile cannot turn it null halfway through a request. The two stores are separate: a request
// may see the first already changed and the second not yet.
void cDSPSimulatorReadback::SetBoardModels(cSimulatedBrindelBoard* brindel, cSimulatedVoskerBoard* vosker) {
  mBrindelBoard = brindel;
  mVoskerBoard = vosker;
}

// The count must agree exactly with the length: two values need 5 + 4 * 2 = 13 bytes. If both
// board models are set, the Brindel one takes the values.
bool cDSPSimulatorReadback::SetHardwareMeters(const cVIDurMessage& request) {
  const VX_NET_DATA_SCALE length = request.GetLength();
  if (length < 5) return false;
  const UBYTE processor = request.GetDataBufferUBYTE(0);
  const UWORD address = request.GetDataBufferUWORD(1);
  const UWORD count = request.GetDataBufferUWORD(3);
  if (count > MAX_READ_WORDS || length != 5 + 4 * VX_NET_DATA_SCALE(count) ||
      !cFDSPDriver::IsValidProcessor(processor))
    return false;
  std::vector<ULONG> values(count);
  for (UWORD i = 0; i < count; ++i) values[i] = request.GetDataBufferULONG(VX_NET_DATA_SCALE(5 + 4 * i));
  if (cSimulatedBrindelBoard* board = mBrindelBoard.load())
    return board->SetMeters(eFPGAProcessors(processor), address, values);
  if (cSimulatedVoskerBoard* board = mVoskerBoard.load()) {
    // The controller's image is addressed from zero, while requests use addresses from 0xE000:
    // 0xE010 becomes 0x0010. A lower address would wrap in the subtraction, so it is refused
    // first.
    if (address < 0xE000) return false;
    return board->SetMeters(processor, UWORD(address - 0xE000), values);
  }
  return false;
}

// Sent and received bytes share one count n, so both runs in the reply are the same length. If 10
// bytes were sent and 4 received are logged, the second run is those 4 followed by six 0xFF.
bool cDSPSimulatorReadback::ReadSPILog(const cVIDurMessage& request, sPayload& payload) {
  static_assert(MAX_SPI_LOG_BYTES <= sSimulatedSPILogEntry::LOGGED_BYTES, "the log keeps fewer bytes than a read gives");
  if (!mSPI || request.GetLength() != 7) return false;
  const UBYTE chipSelect = request.GetDataBufferUBYTE(0);
  const ULONG from = request.GetDataBufferULONG(1);
  const UWORD maxEntries = request.GetDataBufferUWORD(5);
  if (maxEntries > MAX_SPI_LOG_ENTRIES) return false;
  // The request has one byte for the chip select, so 255 is translated into the master's own value
  // for all of them.
  const std::vector<sSimulatedSPILogEntry> entries =
      mSPI->GetLog(chipSelect == 255 ? cSimulatedSPIMaster::ALL_CHIP_SELECTS : ULONG(chipSelect), from, maxEntries);
  for (const sSimulatedSPILogEntry& e : entries) {
    payload.ULONG_(e.mSequence);
    payload.UBYTE_(UBYTE(e.mRequest.mChipSelect));
    payload.UWORD_(e.mRequest.mClockKHz);
    payload.UBYTE_(e.mRequest.mFlags);
    const size_t length = e.mLength;
    payload.UWORD_(UWORD(length > 0xFFFF ? 0xFFFF : length));
    const UWORD n = UWORD(std::min<size_t>(e.mRequest.mOut.size(), MAX_SPI_LOG_BYTES));
    payload.UWORD_(n);
    payload.mBytes.insert(payload.mBytes.end(), e.mRequest.mOut.begin(), e.mRequest.mOut.begin() + n);
    for (UWORD i = 0; i < n; ++i) payload.UBYTE_(i < e.mIn.size() ? e.mIn[i] : 0xFF);
  }
  return true;
}

// The first byte selects the device and is stripped; the device sees the rest, possibly nothing.
// It writes straight into the reply bytes, and its return value decides whether they are sent.
bool cDSPSimulatorReadback::DeviceModelRequest(const cVIDurMessage& request, sPayload& payload) {
  if (!mSPI || request.GetLength() < 1) return false;
  cSimulatedSPIDevice* device = mSPI->FindDevice(request.GetDataBufferUBYTE(0));
  if (!device) return false;
  std::vector<UBYTE> bytes(request.GetLength() - 1);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = request.GetDataBufferUBYTE(VX_NET_DATA_SCALE(1 + i));
  return device->Request(bytes, payload.mBytes);
}

// The entry's byte count says how many bytes follow it; the frame length beside it may be larger
// when only the start of a frame was kept.
bool cDSPSimulatorReadback::ReadFrameLog(const cVIDurMessage& request, sPayload& payload) {
  cSimulatedVoskerBoard* board = mVoskerBoard.load();
  if (!board || request.GetLength() != 7) return false;
  const UBYTE command = request.GetDataBufferUBYTE(0);
  const ULONG from = request.GetDataBufferULONG(1);
  const UWORD maxEntries = request.GetDataBufferUWORD(5);
  if (maxEntries > MAX_FRAME_LOG_ENTRIES) return false;
  for (const cSimulatedVoskerBoard::sFrame& frame : board->GetFrames(command, from, maxEntries)) {
    payload.ULONG_(frame.mSequence);
    payload.UWORD_(frame.mLength);
    payload.UBYTE_(frame.mCount);
    payload.mBytes.insert(payload.mBytes.end(), frame.mBytes, frame.mBytes + frame.mCount);
  }
  return true;
}

// The lengths tested in each case include the item byte itself, so a pin level with its two data
// bytes needs 3. The length test comes before the data bytes are read.
bool cDSPSimulatorReadback::SetControllerInput(const cVIDurMessage& request, sPayload& payload) {
  cSimulatedVoskerBoard* board = mVoskerBoard.load();
  const VX_NET_DATA_SCALE length = request.GetLength();
  if (!board || length < 1) return false;
  switch (request.GetDataBufferUBYTE(0)) {
    case 1:
      if (length != 3 || request.GetDataBufferUBYTE(1) >= cSimulatedVoskerBoard::PINS) return false;
      board->SetPinLevel(request.GetDataBufferUBYTE(1), request.GetDataBufferUBYTE(2) != 0);
      return true;
    case 2:
      if (length != 2) return false;
      board->SetGPIOInput(request.GetDataBufferUBYTE(1));
      return true;
    case 3:
      if (length != 2) return false;
      board->SetPLLByte(request.GetDataBufferUBYTE(1));
      return true;
    case 4:
      if (length != 3) return false;
      board->SetPHYStatus(request.GetDataBufferUWORD(1));
      return true;
    case 5:
      // The board may refuse the register or value, and its result becomes the answer to the
      // request.
      return length == 4 && board->SetSensorRaw(request.GetDataBufferUBYTE(1), request.GetDataBufferUWORD(2));
    case 6:
      if (length != 3) return false;
      // The one item with a reply: the sequence number returned by Stall tells the client where in
      // the frame log the stall began.
      payload.ULONG_(board->Stall(request.GetDataBufferUWORD(1)));
      return true;
    default:
      return false;
  }
}
