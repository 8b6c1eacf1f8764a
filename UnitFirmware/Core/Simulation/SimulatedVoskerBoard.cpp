/*
 * Plays the board controller at the far end of the unit's link: bytes are cut into length-prefixed
 * frames, each is dispatched on its command byte, and replies collect in an output queue. Bytes
 * come either from a socket served by a thread between Open and Close, or directly through
 * TakeInput while the link is closed. SPI frames are rebuilt into transactions and passed to the
 * SPI master, whose registered devices lead back into Transfer, where FPGA loading, the command
 * port, the expander port and GPIO are modelled. Tests read and change that state under mLock,
 * which must not be held across a call to the SPI master because Transfer locks it again.
 */
#include "SimulatedVoskerBoard.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <QDateTime>
#include <QFile>
#include <algorithm>
#include <cerrno>

#include "AtomicFile.h"
#include "Board/HardwareDevice.h"
#include "SimulatedSystemClock.h"
#include "Trace.h"

// Open registers the unit's end of the socket pair under this path, unless the profile lists the
// path as missing.
const char* const cSimulatedVoskerBoard::LINK_DEVICE = "/dev/vx_mix_rack";

namespace {
// The index is the chip select and the value is the pin an SPI start frame names: pin 95 is at
// index 10, CS_COMMAND_PORT. ChipSelectOfPin takes sizeof as the number of entries, which holds
// only while an entry is one byte.
const UBYTE PINS_OF_CHIP_SELECTS[] = {58, 34, 15, 14, 9, 40, 83, 41, 18, 44, 95, 43, 10};
const ULONG CS_BOARD_ID = 0, CS_FPGA_CONTROL = 1, CS_FPGA_STATUS = 2, CS_MIX_IMAGE = 3, CS_EXPANDER_IMAGE = 4,
            CS_COMMAND_PORT = 10, CS_EXPANDER_PORT = 11, CS_GPIO = 12;
// Chip selects 5 to 9 have a pin but are not served here, so a device for them has to be
// registered on the SPI master elsewhere. Constructor and destructor both walk this list, so what
// is registered is also removed.
const ULONG OWN_CHIP_SELECTS[] = {CS_BOARD_ID, CS_FPGA_CONTROL, CS_FPGA_STATUS, CS_MIX_IMAGE,
                                  CS_EXPANDER_IMAGE, CS_COMMAND_PORT, CS_EXPANDER_PORT, CS_GPIO};
// Has to stay equal to the CS_COMMAND_PORT entry of the pin table; HandleSPIStart uses it to
// shorten that port's replies.
const UBYTE COMMAND_PORT_PIN = 95;
// Bits of the flags word in an SPI start frame. The two mode bits become request flags 1 and 2,
// write-only becomes request flag 8, and bits 10 to 12 select the clock.
const UWORD FLAG_MODE_A = 0x8000, FLAG_MODE_B = 0x4000, FLAG_WRITE_ONLY = 0x0100;

// Covers each address a 16-bit register address can name, so only a block running past 0xFFFF has
// to be cut off.
const size_t EXPANDER_REGISTER_BYTES = 0x10000;
// Bit 0x08 of this register is the ready bit, which follows the profile whatever the unit writes.
const UWORD EXPANDER_STATUS = 0x0800;
// Low byte of the PHY status; the high byte is at the next address.
const UWORD EXPANDER_PHY_STATUS = 0x0404;

// Switch SMI: the global device whose registers 0x18 (command) and 0x19 (data) reach
// the PHYs (clause 22).
const UWORD SMI_BUSY = 0x8000, SMI_CLAUSE_22 = 0x1000, SMI_READ = 0x0800, SMI_WRITE = 0x0400;
// Registers are keyed as device << 5 | register, so the command register is 0x398 and the data
// register 0x399.
const UBYTE SMI_GLOBAL_DEVICE = 0x1C, SMI_PHY_COMMAND = 0x18, SMI_PHY_DATA = 0x19;

// High byte first. Neither this nor BE32 checks the length, so callers must know that the bytes
// are there.
UWORD BE16(const std::vector<UBYTE>& b, size_t at) { return UWORD(b[at] << 8 | b[at + 1]); }
ULONG BE32(const std::vector<UBYTE>& b, size_t at) {
  return ULONG(b[at]) << 24 | ULONG(b[at + 1]) << 16 | ULONG(b[at + 2]) << 8 | ULONG(b[at + 3]);
}

// Uses bits 10 to 12 of the SPI flags as the index: 0x0C00 gives 3, hence 9600. Masking with 7
// keeps the index inside the eight entries.
UWORD ClockOfDivider(UWORD flags) {
  static const UWORD CLOCKS[] = {48000, 32000, 16000, 9600, 4800, 3000, 2000, 0};
  return CLOCKS[(flags >> 10) & 7];
}

// One row of the tables that tell which processor a command-port command byte addresses.
struct sProcessorCommand {
  UBYTE mCommand;
  eFPGAProcessors mProcessor;
};
// The delay unit's load, 0x55, is not listed because its address decides between program and start
// sequence; CommandPort handles it apart.
const sProcessorCommand PROGRAM_LOADS[] = {{0x15, FDSP_MIXER},
                                           {0x75, FDSP_INPUT_PROCESSOR},
                                           {0x95, FDSP_MIX_PROCESSOR},
                                           {0xB5, FDSP_DYNAMICS_PROCESSOR},
                                           {0xD5, FDSP_MONITOR_PROCESSOR}};
const sProcessorCommand MICROCODE_WRITES[] = {{0x01, FDSP_MIXER},
                                              {0x65, FDSP_INPUT_PROCESSOR},
                                              {0x85, FDSP_MIX_PROCESSOR},
                                              {0xA5, FDSP_DYNAMICS_PROCESSOR},
                                              {0xC5, FDSP_MONITOR_PROCESSOR}};
// These frames carry an address with each value instead of one address in the header, so
// CommandPort looks here before it reads the header address.
const sProcessorCommand COEFFICIENT_WRITES[] = {{0x0F, FDSP_MIXER},          {0x6F, FDSP_INPUT_PROCESSOR},
                                                {0x8F, FDSP_MIX_PROCESSOR},  {0xAF, FDSP_DYNAMICS_PROCESSOR},
                                                {0x4F, FDSP_DELAY_UNIT},     {0xCF, FDSP_MONITOR_PROCESSOR}};
const sProcessorCommand METER_READS[] = {
    {0x68, FDSP_INPUT_PROCESSOR}, {0x88, FDSP_MIX_PROCESSOR}, {0xC8, FDSP_MONITOR_PROCESSOR}};

// Leaves processor untouched when the command is not in the table, so CommandPort can try one
// table after another with the same variable.
template <size_t N>
bool FindProcessor(const sProcessorCommand (&table)[N], UBYTE command, eFPGAProcessors& processor) {
  for (const sProcessorCommand& row : table)
    if (row.mCommand == command) {
      processor = row.mProcessor;
      return true;
    }
  return false;
}

// Program addresses on the command port start here; word indexes are the address minus this base.
const UWORD PROGRAM_BASE = 0x8000;
// Both parts lie in one array of 1536 words, so a readback can run across the border between them.
const ULONG DELAY_PROGRAM_WORDS = 1472 + 64;  // the delay unit's own, then its start sequence
// Equals PROGRAM_BASE + 1472, so the start sequence begins at index 1472 of the delay program
// array.
const UWORD DELAY_SEQUENCE_BASE = 0x85C0;
const UWORD MICROCODE_BASE = 0xC000;
// Same number as the microcode base but used with another command: for 0x2D, addresses from here
// on are coefficients and lower ones are map words.
const UWORD ROUTER_COEFFICIENT_BASE = 0xC000;
const ULONG ROUTER_MAP_WORDS = 3730, ROUTER_COEFFICIENT_WORDS = 538;

// Program size handed to the record with each program word. Processors without a case of their own
// have 512 words.
ULONG ProgramWordsOf(eFPGAProcessors processor) {
  switch (processor) {
    case FDSP_MIXER:
      return 1024;
    case FDSP_DELAY_UNIT:
      return 1472;
    case FDSP_DELAY_UNIT_INIT_SEQUENCE:
      return 64;
    default:
      return 512;
  }
}
}  // namespace

// One chip select of the controller's own devices, registered on the SPI master.
class cSimulatedVoskerBoard::cDevice : public cSimulatedSPIDevice {
public:
  cDevice(cSimulatedVoskerBoard* board, ULONG chipSelect) : mBoard(board), mChipSelect(chipSelect) {}
  void Transfer(const sSimulatedSPIRequest& request, std::vector<UBYTE>& in) override {
    mBoard->Transfer(mChipSelect, request, in);
  }

private:
  // Not owned. The board holds its devices in mDevices and takes them off the SPI master in its
  // destructor, so the pointer is valid whenever a transfer arrives.
  cSimulatedVoskerBoard* mBoard;
  ULONG mChipSelect;
};

// Reverse lookup in the pin table. On false, chipSelect keeps its old value, so callers must test
// the result before using it.
bool cSimulatedVoskerBoard::ChipSelectOfPin(UBYTE pin, ULONG& chipSelect) {
  for (ULONG cs = 0; cs < sizeof(PINS_OF_CHIP_SELECTS); ++cs)
    if (PINS_OF_CHIP_SELECTS[cs] == pin) {
      chipSelect = cs;
      return true;
    }
  return false;
}

// Starts from the profile's pins, PLL byte, GPIO input, PHY status and sensors, with meters,
// programs and router memory zeroed. Without an SPI master no device is registered: reads are then
// answered with 0xFF and writes reach nothing.
cSimulatedVoskerBoard::cSimulatedVoskerBoard(const sSimulatedBoardProfile& profile, cSimulatedDSPRecord* record,
                                             cSimulatedSPIMaster* spi, const QString& simulationDirectory)
    : mProfile(profile),
      mRecord(record),
      mSPI(spi),
      mDirectory(simulationDirectory),
      mStallAt(profile.mStallAfterFrames),
      mPLLByte(profile.mPLLByte),
      mGPIOInput(profile.mGPIOInput),
      mPHYStatus(profile.mPHYStatus),
      mSensors(profile.mSensors) {
  std::copy(profile.mPinLevels, profile.mPinLevels + PINS, mPins);
  for (std::vector<ULONG>& meters : mMeters) meters.assign(METER_WORDS, 0);
  mDelayProgram.assign(DELAY_PROGRAM_WORDS, 0);
  mRouterSequence.assign(ROUTER_MAP_WORDS, 0);
  mRouterMap.assign(ROUTER_MAP_WORDS, 0);
  mRouterCoefficients.assign(ROUTER_COEFFICIENT_WORDS, 0);
  mExpanderRegisters.assign(EXPANDER_REGISTER_BYTES, 0);
  // Set up here as well as in ExpanderPort, so that the ready bit and PHY status can be read
  // before the unit's first write.
  if (profile.mExpanderReady) mExpanderRegisters[EXPANDER_STATUS] |= 0x08;
  mExpanderRegisters[EXPANDER_PHY_STATUS] = UBYTE(profile.mPHYStatus);
  mExpanderRegisters[EXPANDER_PHY_STATUS + 1] = UBYTE(profile.mPHYStatus >> 8);
  if (mSPI)
    for (ULONG cs : OWN_CHIP_SELECTS) {
      // The master gets a plain pointer while mDevices keeps the ownership, which is why the
      // destructor has to register nullptr again.
      mDevices.emplace_back(new cDevice(this, cs));
      mSPI->RegisterDevice(cs, mDevices.back().get());
    }
}

// The controller thread is joined first, since it may be inside a transaction on the very devices
// that are then unregistered.
cSimulatedVoskerBoard::~cSimulatedVoskerBoard() {
  Close();
  if (mSPI)
    for (ULONG cs : OWN_CHIP_SELECTS) mSPI->RegisterDevice(cs, nullptr);
}

// Runs frames on the caller's thread and returns their replies. While the link is open it does
// nothing and returns an empty vector, because the controller thread then owns mInput and mOutput.
// An incomplete frame stays in mInput and is completed by a later call.
std::vector<UBYTE> cSimulatedVoskerBoard::TakeInput(const UBYTE* bytes, size_t length) {
  if (mOpen) return {};
  mInput.insert(mInput.end(), bytes, bytes + length);
  TakeFrames();
  std::vector<UBYTE> replies(mOutput.begin(), mOutput.end());
  mOutput.clear();
  return replies;
}

// Creates the socket pair and the wake pipe, registers the unit's end and starts the thread.
// Calling it again while open returns true and changes nothing.
bool cSimulatedVoskerBoard::Open() {
  if (mOpen) return true;
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
    ERR_TRACE("Simulated board: no socket pair for the board controller (%d)", errno);
    return false;
  }
  // Carries single bytes to the thread: 1 from Close to stop it, 2 from Stall to make it look at
  // held-back input.
  if (::pipe2(mWakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    ::close(pair[0]);
    ::close(pair[1]);
    return false;
  }
  mUnitEnd = pair[0];
  mControllerEnd = pair[1];
  ::fcntl(mControllerEnd, F_SETFL, ::fcntl(mControllerEnd, F_GETFL) | O_NONBLOCK);
  nHardwareDevice::BeginSimulation();
  // With the link listed as missing the controller still runs, but its device is not registered
  // for the unit.
  if (!mProfile.IsDeviceMissing(LINK_DEVICE)) nHardwareDevice::AddSimulatedDevice(LINK_DEVICE, mUnitEnd);
  // Started after both descriptors are set, because Run reads them at once and without a lock.
  mThread = std::thread(&cSimulatedVoskerBoard::Run, this);
  mOpen = true;
  return true;
}

// Safe to call when not open. The stop byte makes Run return, and only after the join are the
// descriptors closed, so the thread does not poll a closed one.
void cSimulatedVoskerBoard::Close() {
  if (!mOpen) return;
  const char stop = 1;
  if (::write(mWakePipe[1], &stop, 1) != 1) ERR_TRACE("Simulated board: could not stop the board controller");
  mThread.join();
  nHardwareDevice::EndSimulation();
  for (int* fd : {&mUnitEnd, &mControllerEnd, &mWakePipe[0], &mWakePipe[1]}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
  mOpen = false;
}

// Thread loop: waits for a wake byte, input from the unit or room to send, and hands received
// bytes to TakeFrames. It ends on a stop byte or when poll fails for another reason than EINTR.
void cSimulatedVoskerBoard::Run() {
  std::vector<UBYTE> buffer(65536);
  for (;;) {
    // poll ignores an entry with a negative descriptor. After a hang-up this keeps it from
    // returning at once, again and again, for the closed socket.
    pollfd fds[2] = {{mWakePipe[0], POLLIN, 0}, {mHungUp ? -1 : mControllerEnd, 0, 0}};
    // During a stall nothing is read, so the unit's bytes pile up in the socket as they would in
    // front of a hung controller.
    if (!mStalled) fds[1].events |= POLLIN;
    // Asked for only with data waiting; an idle socket is writable nearly all the time and would
    // turn the loop into a busy one.
    if (!mOutput.empty()) fds[1].events |= POLLOUT;
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      ERR_TRACE("Simulated board: board controller poll failed (%d)", errno);
      return;
    }
    if (fds[0].revents) {
      // 1 stops the thread; anything else wakes it to take input held back by a stall.
      char wake[16];
      const ssize_t got = ::read(mWakePipe[0], wake, sizeof(wake));
      // Several wake bytes can arrive in one read, so the whole buffer is searched; a stop behind
      // a wake byte 2 is still seen.
      if (got > 0 && std::find(wake, wake + got, 1) != wake + got) return;
      // Frames left in mInput by a stall cause no socket event of their own, so they have to be
      // taken here.
      if (!mStalled) TakeFrames();
      continue;
    }
    if (fds[1].revents & POLLIN) {
      const ssize_t got = ::read(mControllerEnd, buffer.data(), buffer.size());
      if (got > 0) {
        mInput.insert(mInput.end(), buffer.begin(), buffer.begin() + got);
        TakeFrames();
      } else if (got == 0) {
        mHungUp = true;  // the unit closed its end
      }
    }
    if (!mOutput.empty() && (fds[1].revents & POLLOUT)) {
      const size_t count = std::min(mOutput.size(), buffer.size());
      std::copy(mOutput.begin(), mOutput.begin() + count, buffer.begin());
      // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE for the whole
      // process.
      const ssize_t sent = ::send(mControllerEnd, buffer.data(), count, MSG_NOSIGNAL);
      // The socket does not block and may take only part of the data; the rest stays queued for
      // the next round.
      if (sent > 0) mOutput.erase(mOutput.begin(), mOutput.begin() + sent);
    }
    // While input is still reported the bytes are read first, so data sent just before the unit
    // closed is not lost.
    if ((fds[1].revents & (POLLHUP | POLLERR)) && !(fds[1].revents & POLLIN)) mHungUp = true;
  }
}

// Cuts mInput into frames and handles them in order until the input runs out or a stall begins. A
// frame starts with its length, high byte first, counting itself: 00 04 0A 05 is four bytes,
// command 10 for pin 5.
void cSimulatedVoskerBoard::TakeFrames() {
  size_t at = 0;
  while (!mStalled && mInput.size() - at >= 2) {
    const ULONG length = ULONG(mInput[at]) << 8 | mInput[at + 1];
    // Three bytes are the least a frame can have, two of length and the command, and HandleFrame
    // reads frame[2] without a check of its own.
    if (length < 3 || length > MAX_FRAME) {
      // The stream is out of step: nothing after this can be delimited.
      ERR_TRACE("Simulated board: frame length %u refused, %u bytes dropped", unsigned(length),
                unsigned(mInput.size() - at));
      // Dropped bytes count as taken too, otherwise WaitForBytesTaken would wait in vain for them.
      mBytesTaken += mInput.size() - at;
      at = mInput.size();
      break;
    }
    // The rest of this frame has not arrived; its beginning stays in mInput for the next call.
    if (mInput.size() - at < length) break;
    const std::vector<UBYTE> frame(mInput.begin() + at, mInput.begin() + at + length);
    at += length;
    HandleFrame(frame);
    // Counted after the frame was handled, so whoever waits in WaitForBytesTaken finds its effects
    // in place.
    mBytesTaken += length;
    std::lock_guard<std::mutex> lock(mLock);
    // A limit of 0 means no stall. The frame that reaches the limit is still handled and answered;
    // those behind it stay in mInput.
    if (mStallAt != 0 && mFrameSequence >= mStallAt) mStalled = true;
  }
  // Erased once for all frames taken, instead of moving the remaining bytes after each one.
  mInput.erase(mInput.begin(), mInput.begin() + at);
}

// Only queues the bytes: Run sends them, or TakeInput returns them. Takes no lock, so it may be
// called with mLock held.
void cSimulatedVoskerBoard::Reply(const std::vector<UBYTE>& bytes) { mOutput.insert(mOutput.end(), bytes.begin(), bytes.end()); }

// Keeps commands for GetRecordedCommands. At the limit the older half goes in one step, so the
// costly erase is rare. Locks mLock itself, so a caller holding it would deadlock.
void cSimulatedVoskerBoard::Record(UBYTE command, const std::vector<UBYTE>& frame) {
  std::lock_guard<std::mutex> lock(mLock);
  if (mRecorded.size() >= RECORD_LIMIT) mRecorded.erase(mRecorded.begin(), mRecorded.begin() + RECORD_LIMIT / 2);
  mRecorded.emplace_back(command, frame);
}

// Logs the frame and dispatches on its third byte. Frames of a wrong length are traced and mostly
// left unanswered; firmware frames are the exception and get a refusal.
void cSimulatedVoskerBoard::HandleFrame(const std::vector<UBYTE>& frame) {
  {
    std::lock_guard<std::mutex> lock(mLock);
    if (mFrames.size() >= FRAME_LOG_LIMIT) mFrames.pop_front();
    // The log keeps the full size but only the first FRAME_LOG_BYTES of content, which bounds its
    // memory. The sequence number counted here is also what a stall is measured against.
    sFrame logged{++mFrameSequence, UWORD(frame.size()), UBYTE(std::min<size_t>(frame.size(), size_t(FRAME_LOG_BYTES))), {}};
    std::copy(frame.begin(), frame.begin() + logged.mCount, logged.mBytes);
    mFrames.push_back(logged);
  }
  // Done after the lock is released, so slow file access does not hold up the inspection calls.
  if (mProfile.mFrameLog) {
    QFile log(mDirectory + QStringLiteral("frames.log"));
    if (log.open(QIODevice::Append)) log.write(QByteArray(reinterpret_cast<const char*>(frame.data()), int(frame.size())).toHex(' ') + '\n');
  }
  const UBYTE command = frame[2];
  // Checks the exact frame length, including the two length bytes and the command.
  auto fits = [&](size_t length) {
    if (frame.size() == length) return true;
    ERR_TRACE("Simulated board: command %u of %u bytes refused", unsigned(command), unsigned(frame.size()));
    return false;
  };
  switch (command) {
    case 1: {
      if (!fits(3)) return;
      // The reply has twelve bytes, filled with zeros behind the profile's version.
      std::vector<UBYTE> version(12, 0);
      std::copy(mProfile.mControllerVersion.begin(), mProfile.mControllerVersion.end(), version.begin());
      Reply(version);
      return;
    }
    case 2:
      HandleSPIStart(frame);
      return;
    case 3:
      HandleSPIPart(frame);
      return;
    case 10: {
      if (!fits(4)) return;
      Reply({UBYTE(GetPinLevel(frame[3]) ? 1 : 0)});
      return;
    }
    case 11:
      if (!fits(5)) return;
      SetPinOutput(frame[3], frame[4] != 0);
      Record(command, frame);
      return;
    case 12:
      HandleFirmwareFrame(frame);
      return;
    case 13:
      if (!fits(6)) return;
      {
        // The scope ends the lock before Record, which takes the same mutex.
        std::lock_guard<std::mutex> lock(mLock);
        mLED = {frame[3], frame[4], frame[5]};
      }
      Record(command, frame);
      return;
    case 14: {
      if (!fits(3)) return;
      std::lock_guard<std::mutex> lock(mLock);
      Reply({mPLLByte});
      return;
    }
    // Nothing is modelled for these two commands; they are recorded for tests and get no reply.
    case 16:
    case 33:
      if (!fits(4)) return;
      Record(command, frame);
      return;
    case 17:
      HandleSMI(frame);
      return;
    case 18:
      HandleRTC(frame);
      return;
    case 20: {
      if (!fits(3)) return;
      std::vector<UBYTE> mac(mProfile.mMAC, mProfile.mMAC + 6);
      // The address is sent last byte first.
      std::reverse(mac.begin(), mac.end());
      Reply(mac);
      return;
    }
    default:
      ERR_TRACE("Simulated board: unknown board-controller command %u", unsigned(command));
      Record(command, frame);
      return;
  }
}

// Bytes 3 to 6 hold the total data length, 7 the pin, 8 and 9 the flags, and data starts at 10.
// Reads and image data go to the device at once; other writes are collected until the total is
// reached, so that the device sees them as one transaction.
void cSimulatedVoskerBoard::HandleSPIStart(const std::vector<UBYTE>& frame) {
  if (frame.size() < 10) {
    ERR_TRACE("Simulated board: SPI start of %u bytes refused", unsigned(frame.size()));
    return;
  }
  // One transaction can be open at a time; a new start discards the unfinished one without passing
  // it on.
  if (mTransaction.mOpen) {
    ERR_TRACE("Simulated board: SPI transaction on pin %u left unfinished", unsigned(mTransaction.mPin));
    mTransaction = sOpenTransaction();
  }
  mTransaction.mTotal = BE32(frame, 3);
  mTransaction.mPin = frame[7];
  mTransaction.mFlags = BE16(frame, 8);
  const std::vector<UBYTE> part(frame.begin() + 10, frame.end());
  const bool writeOnly = (mTransaction.mFlags & FLAG_WRITE_ONLY) != 0;
  ULONG chipSelect = 0;
  const bool known = ChipSelectOfPin(mTransaction.mPin, chipSelect);
  // FPGA image data is passed on piece by piece even though it is written only. The devices add up
  // size and CRC across pieces, so nothing has to be buffered.
  const bool image = known && (chipSelect == CS_MIX_IMAGE || chipSelect == CS_EXPANDER_IMAGE);
  if (!writeOnly || image) {
    // Answered (or, for image data, taken) part by part.
    sSimulatedSPIRequest request{known ? chipSelect : ULONG(0xFFFFFFFE), ClockOfDivider(mTransaction.mFlags),
                                 UBYTE(((mTransaction.mFlags & FLAG_MODE_A) ? 1 : 0) |
                                       ((mTransaction.mFlags & FLAG_MODE_B) ? 2 : 0) | (writeOnly ? 8 : 0)),
                                 part};
    std::vector<UBYTE> in;
    if (known && mSPI)
      mSPI->Transact(request, in);
    else
      in.assign(part.size(), 0xFF);
    if (!writeOnly) {
      // The command port's reply is four bytes shorter than the request: 20 bytes exchanged give
      // 16 bytes back.
      if (mTransaction.mPin == COMMAND_PORT_PIN) in.resize(in.size() >= 4 ? in.size() - 4 : 0);
      Reply(in);
    }
    mTransaction.mReceived = ULONG(part.size());
    // Stays open only while more data is announced; HandleSPIPart refuses parts when nothing is
    // open.
    mTransaction.mOpen = mTransaction.mReceived < mTransaction.mTotal;
    return;
  }
  mTransaction.mBytes = part;
  mTransaction.mReceived = ULONG(part.size());
  mTransaction.mOpen = true;
  // A write that fits into the start frame has no part to complete it, so it is finished here.
  if (mTransaction.mReceived >= mTransaction.mTotal) FinishSPI();
}

// Continues the open transaction with the data from byte 4 on. Pin, clock and flags come from the
// start frame.
void cSimulatedVoskerBoard::HandleSPIPart(const std::vector<UBYTE>& frame) {
  if (frame.size() < 4 || !mTransaction.mOpen) {
    ERR_TRACE("Simulated board: SPI part of %u bytes without a transaction", unsigned(frame.size()));
    return;
  }
  const std::vector<UBYTE> part(frame.begin() + 4, frame.end());
  mTransaction.mReceived += ULONG(part.size());
  ULONG chipSelect = 0;
  const bool known = ChipSelectOfPin(mTransaction.mPin, chipSelect);
  if (known && (chipSelect == CS_MIX_IMAGE || chipSelect == CS_EXPANDER_IMAGE)) {
    std::vector<UBYTE> in;
    if (mSPI) mSPI->Transact({chipSelect, ClockOfDivider(mTransaction.mFlags), 8, part}, in);
  } else if (mTransaction.mFlags & FLAG_WRITE_ONLY) {
    // Limits the buffer to 0x100000 bytes. Data beyond is dropped but still counted in mReceived,
    // so the transaction reaches its end.
    if (mTransaction.mBytes.size() + part.size() <= 0x100000)
      mTransaction.mBytes.insert(mTransaction.mBytes.end(), part.begin(), part.end());
  }
  if (mTransaction.mReceived >= mTransaction.mTotal) {
    // Reads and images leave mBytes empty, having been passed on already; for them only the state
    // is reset.
    if ((mTransaction.mFlags & FLAG_WRITE_ONLY) && !mTransaction.mBytes.empty())
      FinishSPI();
    else
      mTransaction = sOpenTransaction();
  }
}

// Sends the collected write as one transaction and ignores what comes back. The reset afterwards
// makes a further part without a new start be refused.
void cSimulatedVoskerBoard::FinishSPI() {
  ULONG chipSelect = 0;
  const bool known = ChipSelectOfPin(mTransaction.mPin, chipSelect);
  if (!known) ERR_TRACE("Simulated board: SPI transaction on pin %u without a device", unsigned(mTransaction.mPin));
  sSimulatedSPIRequest request{known ? chipSelect : ULONG(0xFFFFFFFE), ClockOfDivider(mTransaction.mFlags),
                               UBYTE(((mTransaction.mFlags & FLAG_MODE_A) ? 1 : 0) |
                                     ((mTransaction.mFlags & FLAG_MODE_B) ? 2 : 0) | 8),
                               mTransaction.mBytes};
  std::vector<UBYTE> in;
  if (known && mSPI) mSPI->Transact(request, in);
  mTransaction = sOpenTransaction();
}

// Answers one byte, 0 for accepted and 1 for refused. Bytes 4 to 7 hold the sum of the bytes from
// 8 on, high byte first: data 01 02 FF adds up to 0x102. A frame whose byte 3 is 0 needs at least
// 16 bytes.
void cSimulatedVoskerBoard::HandleFirmwareFrame(const std::vector<UBYTE>& frame) {
  if (frame.size() < 8 || (frame[3] == 0 && frame.size() < 16)) {
    ERR_TRACE("Simulated board: firmware frame of %u bytes refused", unsigned(frame.size()));
    Reply({1});
    return;
  }
  ULONG sum = 0;
  for (size_t i = 8; i < frame.size(); ++i) sum += frame[i];
  const bool good = sum == BE32(frame, 4);
  // Refuses the first mRejectFrames good frames to exercise the sender's retries: with 2, the
  // third good frame is accepted. Frames with a wrong sum do not use up this count.
  if (!good || mFirmwareRejects < mProfile.mRejectFrames) {
    if (good) ++mFirmwareRejects;
    Reply({1});
    return;
  }
  Record(12, frame);
  Reply({0});
}

// Data word in bytes 4 and 5, command word in bytes 6 and 7. The write bit stores the data, the
// read bit asks for a reply, and the low ten bits of the command select the register.
void cSimulatedVoskerBoard::HandleSMI(const std::vector<UBYTE>& frame) {
  if (frame.size() != 8) {
    ERR_TRACE("Simulated board: SMI access of %u bytes refused", unsigned(frame.size()));
    return;
  }
  const UWORD data = BE16(frame, 4);
  const UWORD command = BE16(frame, 6);
  const UWORD key = command & 0x03FF;  // device << 5 | register
  UWORD value = 0;
  {
    std::lock_guard<std::mutex> lock(mLock);
    if (command & SMI_WRITE) {
      mSMI[key] = data;
      // The PHY command register runs a clause-22 access with the data register.
      if (key == (SMI_GLOBAL_DEVICE << 5 | SMI_PHY_COMMAND) && (data & SMI_BUSY) && (data & SMI_CLAUSE_22)) {
        // The PHY address is packed like the switch's own. Writing 0x9822 to the command register
        // reads PHY 1, register 2 into the data register.
        const UWORD phy = data & 0x03FF;
        if (data & SMI_WRITE)
          mPHY[phy] = mSMI[SMI_GLOBAL_DEVICE << 5 | SMI_PHY_DATA];
        else if (data & SMI_READ)
          mSMI[SMI_GLOBAL_DEVICE << 5 | SMI_PHY_DATA] = mPHY[phy];
        // The access completes at once, so the first look at the command register already finds
        // the busy bit clear: 0x9822 is kept as 0x1822.
        mSMI[key] = UWORD(data & ~SMI_BUSY);
      }
    }
    value = mSMI[key];
  }
  // The reply goes low byte first, the opposite of the words in the request.
  if (command & SMI_READ) Reply({UBYTE(value), UBYTE(value >> 8)});
}

// Byte 3 is 1 for a read; other values write. Both directions use the order second, minute, hour,
// an unused byte, day, month, and year low byte first, starting at byte 4 of a write. A read
// request has the full 12 bytes as well.
void cSimulatedVoskerBoard::HandleRTC(const std::vector<UBYTE>& frame) {
  if (frame.size() != 12) {
    ERR_TRACE("Simulated board: real-time clock access of %u bytes refused", unsigned(frame.size()));
    return;
  }
  if (frame[3] == 1) {
    // The clock runs on from the time last written, or from the clock file (else the
    // host's UTC) when the controller first reads it.
    if (!mRTCSet) {
      const qint64 host = QDateTime::currentMSecsSinceEpoch();
      // Milliseconds are cut off so that the clock starts on a whole second.
      mRTCBase = QDateTime::fromMSecsSinceEpoch(host - host % 1000, Qt::UTC);
      cSimulatedSystemClock::ReadRTCFile(mDirectory, mRTCBase);
      // Elapsed time is measured on the steady clock, so changes of the host's time do not move
      // the simulated one.
      mRTCSince = std::chrono::steady_clock::now();
      mRTCSet = true;
    }
    const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - mRTCSince);
    const QDateTime now = mRTCBase.addSecs(elapsed.count());
    const QDate date = now.date();
    const QTime time = now.time();
    // The year takes two bytes: 2000 is 0x07D0 and is sent as D0 07.
    Reply({UBYTE(time.second()), UBYTE(time.minute()), UBYTE(time.hour()), 0, UBYTE(date.day()), UBYTE(date.month()),
           UBYTE(date.year()), UBYTE(date.year() >> 8)});
    return;
  }
  const QDate date(frame[10] | frame[11] << 8, frame[9], frame[8]);
  const QTime time(frame[6], frame[5], frame[4]);
  // A refused time leaves the running clock and the clock file as they were.
  if (!date.isValid() || !time.isValid()) {
    ERR_TRACE("Simulated board: real-time clock write of an invalid time refused");
    return;
  }
  mRTCBase = QDateTime(date, time, Qt::UTC);
  mRTCSince = std::chrono::steady_clock::now();
  mRTCSet = true;
  cSimulatedSystemClock::WriteRTCFile(mDirectory, mRTCBase);
}

// --- The controller's SPI devices

void cSimulatedVoskerBoard::Transfer(ULONG chipSelect, const sSimulatedSPIRequest& request, std::vector<UBYTE>& in) {
  const std::vector<UBYTE>& out = request.mOut;
  switch (chipSelect) {
    case CS_BOARD_ID:
      // Only a one-byte read gets the ID; request flag 8 marks a write whose answer nobody reads.
      if (in.size() == 1 && !(request.mFlags & 8)) in[0] = mProfile.mBoardId;
      return;
    case CS_FPGA_CONTROL:
      // The last byte written is the one that stands.
      if (!out.empty()) FPGAControl(out.back());
      return;
    case CS_FPGA_STATUS: {
      // Every byte read carries the status (the loader looks at the last one).
      const UBYTE status = FPGAStatus();
      for (UBYTE& b : in) b = status;
      return;
    }
    case CS_MIX_IMAGE:
    case CS_EXPANDER_IMAGE:
      ImageData(chipSelect == CS_MIX_IMAGE ? 0 : 1, out);
      return;
    case CS_COMMAND_PORT:
      CommandPort(out, in);
      return;
    case CS_EXPANDER_PORT:
      ExpanderPort(out, in);
      return;
    case CS_GPIO:
      // Output and input are separate bytes: what the unit writes is seen through GetGPIOOutput
      // and is not read back here.
      if (!out.empty()) {
        std::lock_guard<std::mutex> lock(mLock);
        mGPIOOutput = out[0];
      }
      if (!in.empty()) {
        std::lock_guard<std::mutex> lock(mLock);
        in[0] = mGPIOInput;
      }
      return;
    default:
      return;
  }
}

// Each FPGA has one bit. While it is low the FPGA is not ready; a change from low to high starts a
// new load; a bit that stays high changes nothing, so one FPGA can be restarted while the other
// keeps its image.
void cSimulatedVoskerBoard::FPGAControl(UBYTE value) {
  std::lock_guard<std::mutex> lock(mLock);
  for (int fpga = 0; fpga < sSimulatedBoardProfile::FPGAS; ++fpga) {
    const UBYTE bit = UBYTE(1u << fpga);
    const bool wasLow = !(mFPGAControl & bit);
    const bool isHigh = (value & bit) != 0;
    if (!isHigh) {
      mInit[fpga] = false;
    } else if (wasLow) {
      // A PROG_B pulse: the FPGA clears itself and waits for an image.
      mInit[fpga] = !mProfile.mFailInit[fpga];
      mImageBytes[fpga] = 0;
      mImageCRC[fpga] = ULONG(crc32(0L, Z_NULL, 0));
    }
  }
  // Stored after the loop, since the loop needs the previous value to find rising bits.
  mFPGAControl = value;
}

// Two bits for each FPGA, ready for data and then done: FPGA 0 uses 0x01 and 0x02, FPGA 1 uses
// 0x04 and 0x08. Done is worked out anew on each call from the bytes received so far.
UBYTE cSimulatedVoskerBoard::FPGAStatus() {
  std::lock_guard<std::mutex> lock(mLock);
  UBYTE status = 0;
  for (int fpga = 0; fpga < sSimulatedBoardProfile::FPGAS; ++fpga) {
    // A profile size of 0 accepts any image that is not empty and skips the CRC check. Otherwise
    // the count must match exactly, so a byte too many also prevents done.
    const bool sizeGood = mProfile.mImageSizes[fpga] ? mImageBytes[fpga] == mProfile.mImageSizes[fpga]
                                                     : mImageBytes[fpga] > 0;
    const bool crcGood = mProfile.mImageSizes[fpga] == 0 || mImageCRC[fpga] == mProfile.mImageCRCs[fpga];
    if (mInit[fpga]) status |= UBYTE(1u << (2 * fpga));
    if (mInit[fpga] && sizeGood && crcGood && !mProfile.mFailDone[fpga]) status |= UBYTE(2u << (2 * fpga));
  }
  return status;
}

// False for an index out of range. Locks through FPGAStatus, so it must not be called with mLock
// held.
bool cSimulatedVoskerBoard::IsFPGADone(int fpga) {
  return fpga >= 0 && fpga < sSimulatedBoardProfile::FPGAS && (FPGAStatus() & (2u << (2 * fpga)));
}

// Adds one piece to the running size and CRC; how the image is split makes no difference to the
// result. Both are reset by FPGAControl.
void cSimulatedVoskerBoard::ImageData(int fpga, const std::vector<UBYTE>& bytes) {
  std::lock_guard<std::mutex> lock(mLock);
  mImageBytes[fpga] += ULONG(bytes.size());
  // Skipped for an empty piece, as its data pointer may be null and zlib's crc32 would then return
  // its start value and lose the sum so far.
  if (!bytes.empty()) mImageCRC[fpga] = ULONG(crc32(mImageCRC[fpga], bytes.data(), uInt(bytes.size())));
}

// Byte 0 is the command, bytes 2 and 3 the address, high byte first, and data follows from byte 4.
// Coefficient writes come first because they have no such header address; the other commands are
// tried in turn, and an unknown one is only traced.
void cSimulatedVoskerBoard::CommandPort(const std::vector<UBYTE>& out, std::vector<UBYTE>& in) {
  // The port drives its reply: bytes the command does not fill read 0.
  std::fill(in.begin(), in.end(), UBYTE(0));
  if (out.size() < 2) {
    ERR_TRACE("Simulated board: command-port frame of %u bytes refused", unsigned(out.size()));
    return;
  }
  const UBYTE command = out[0];
  const bool addressed = out.size() >= 4;
  const UWORD address = addressed ? BE16(out, 2) : 0;
  eFPGAProcessors processor = FDSP_MIXER;

  if (FindProcessor(COEFFICIENT_WRITES, command, processor)) {
    // Address and value pairs; consecutive addresses make one run, at most six words.
    std::vector<ULONG> run;
    UWORD start = 0;
    // Hands the collected run to the record under its first address and starts afresh; an empty
    // run does nothing.
    auto flush = [&] {
      if (!run.empty() && mRecord) mRecord->Apply(processor, start, run.data(), UBYTE(run.size()));
      run.clear();
    };
    for (size_t at = 2; at + 6 <= out.size(); at += 6) {
      const UWORD a = BE16(out, at);
      // A gap in the addresses or a full run ends it: 0x10, 0x11, 0x12, 0x20 give a run of three
      // and a run of one. The cast lets 0xFFFF be followed by 0.
      if (!run.empty() && (a != UWORD(start + run.size()) || run.size() >= FDSP_MAX_COMMAND_WORDS)) flush();
      if (run.empty()) start = a;
      run.push_back(BE32(out, at + 2));
    }
    // The loop flushes only when a new run begins, so the last one is still waiting here.
    flush();
    return;
  }
  if (!addressed) {
    ERR_TRACE("Simulated board: command-port frame 0x%02X without an address", unsigned(command));
    return;
  }
  if (command == 0x55 || FindProcessor(PROGRAM_LOADS, command, processor)) {
    ULONG first = 0;
    if (command == 0x55) {
      // Address 0x85C4 is word 4 of the start sequence, while 0x8004 is word 4 of the program.
      processor = address >= DELAY_SEQUENCE_BASE ? FDSP_DELAY_UNIT_INIT_SEQUENCE : FDSP_DELAY_UNIT;
      first = address >= DELAY_SEQUENCE_BASE ? ULONG(address - DELAY_SEQUENCE_BASE) : ULONG(address - PROGRAM_BASE);
    } else {
      first = address >= PROGRAM_BASE ? ULONG(address - PROGRAM_BASE) : 0xFFFFFFFF;
    }
    // Has to come before the loop: below the base, first is not a usable index.
    if (address < PROGRAM_BASE) {
      ERR_TRACE("Simulated board: program load at 0x%04X", unsigned(address));
      return;
    }
    for (size_t at = 4, k = 0; at + 6 <= out.size(); at += 6, ++k) {
      ULONGLONG word = 0;
      // Program words are 48 bits wide, sent high byte first.
      for (int i = 0; i < 6; ++i) word = word << 8 | out[at + i];
      if (mRecord) mRecord->RecordProgramWord(processor, ULONG(first + k), word, ProgramWordsOf(processor));
      if (command == 0x55) {
        std::lock_guard<std::mutex> lock(mLock);
        // Counted from PROGRAM_BASE for both parts, so 0x85C4 lands at index 1476. Command 0x54
        // reads this array back.
        const size_t index = size_t(address - PROGRAM_BASE) + k;
        if (index < mDelayProgram.size()) mDelayProgram[index] = word;
      }
    }
    return;
  }
  if (FindProcessor(MICROCODE_WRITES, command, processor)) {
    if (address != MICROCODE_BASE) ERR_TRACE("Simulated board: microcode at 0x%04X", unsigned(address));
    // The mixer's microcode comes in single bytes, that of the other processors in 16-bit words.
    if (processor == FDSP_MIXER) {
      for (size_t at = 4; at < out.size(); ++at)
        if (mRecord) mRecord->RecordMicrocodeWord(processor, ULONG(at - 4), out[at]);
    } else {
      for (size_t at = 4; at + 2 <= out.size(); at += 2)
        if (mRecord) mRecord->RecordMicrocodeWord(processor, ULONG((at - 4) / 2), BE16(out, at));
    }
    return;
  }
  if (command == 0x54) {
    // Word k at reply bytes 9k + 5 to 9k + 10 (the reply is 4 bytes shorter than the request).
    std::lock_guard<std::mutex> lock(mLock);
    // The first mCorruptReadbacks readbacks return their first word with the lowest bit flipped,
    // so that a comparison by the unit fails. The stored program stays intact.
    const bool corrupt = mReadbacks < mProfile.mCorruptReadbacks;
    ++mReadbacks;
    for (size_t k = 0; 9 * k + 10 < in.size(); ++k) {
      const size_t index = size_t(address >= PROGRAM_BASE ? address - PROGRAM_BASE : 0) + k;
      ULONGLONG word = index < mDelayProgram.size() ? mDelayProgram[index] : 0;
      if (corrupt && k == 0) word ^= 1;
      for (int i = 0; i < 6; ++i) in[9 * k + 5 + i] = UBYTE(word >> (40 - 8 * i));
    }
    return;
  }
  // Latch commands are counted for GetLatchCount; the meter values themselves are not frozen.
  if ((command == 0x6D || command == 0x8D || command == 0xCD) && out.size() >= 4) {
    std::lock_guard<std::mutex> lock(mLock);
    ++mLatches;
    return;
  }
  if (FindProcessor(METER_READS, command, processor)) {
    std::lock_guard<std::mutex> lock(mLock);
    const std::vector<ULONG>& meters = mMeters[processor];
    // Meter addresses are accepted with or without the 0xE000 base: 0xE003 and 3 both mean word 3.
    const size_t first = address >= 0xE000 ? size_t(address - 0xE000) : size_t(address);
    // Each value takes three bytes, high byte first, in a group of six: word 0 at bytes 5 to 7,
    // word 1 at 11 to 13. Words beyond the meter memory read 0.
    for (size_t k = 0; 6 * k + 7 < in.size(); ++k) {
      const ULONG value = first + k < meters.size() ? meters[first + k] : 0;
      in[6 * k + 5] = UBYTE(value >> 16);
      in[6 * k + 6] = UBYTE(value >> 8);
      in[6 * k + 7] = UBYTE(value);
    }
    return;
  }
  if (command == 0x25) {
    std::lock_guard<std::mutex> lock(mLock);
    for (size_t at = 4, k = 0; at + 2 <= out.size(); at += 2, ++k) {
      const size_t index = size_t(address >= PROGRAM_BASE ? address - PROGRAM_BASE : address) + k;
      if (index < mRouterSequence.size()) mRouterSequence[index] = BE16(out, at);
    }
    return;
  }
  if (command == 0x2D && out.size() >= 8) {
    std::lock_guard<std::mutex> lock(mLock);
    const ULONG word = BE32(out, 4);
    // One word per frame: 0xC005 sets coefficient 5, 0x0005 sets map word 5. Addresses past either
    // memory are ignored.
    if (address >= ROUTER_COEFFICIENT_BASE) {
      if (ULONG(address - ROUTER_COEFFICIENT_BASE) < ROUTER_COEFFICIENT_WORDS)
        mRouterCoefficients[address - ROUTER_COEFFICIENT_BASE] = word;
    } else if (address < ROUTER_MAP_WORDS) {
      mRouterMap[address] = word;
    }
    return;
  }
  if (command == 0xE1 && out.size() >= 5) {
    // A 16-bit value, or one byte (board variant, link status).
    std::lock_guard<std::mutex> lock(mLock);
    mRegisters[address] = out.size() >= 6 ? BE16(out, 4) : out[4];
    return;
  }
  if (command == 0xE4) {
    std::lock_guard<std::mutex> lock(mLock);
    // Register 2 selects the sensor. count is asked first because operator[] would add the
    // register, and GetRegisterWrites would then show a write that did not happen.
    const UWORD selected = mRegisters.count(0x0002) ? mRegisters[0x0002] : 0;
    const UWORD raw = selected < mSensors.size() ? mSensors[selected] : 0;
    if (in.size() >= 7) {
      // The 12-bit value is sent left-aligned in 16 bits: 0xABC becomes 0xAB and 0xC0.
      in[5] = UBYTE((raw << 4) >> 8);
      in[6] = UBYTE(raw << 4);
    }
    return;
  }
  ERR_TRACE("Simulated board: command-port command 0x%02X unknown", unsigned(command));
}

void cSimulatedVoskerBoard::ExpanderPort(const std::vector<UBYTE>& out, std::vector<UBYTE>& in) {
  if (out.size() < 4) return;
  const UBYTE command = out[0];
  // Register addresses travel low byte first.
  const size_t address = size_t(out[2]) | size_t(out[3]) << 8;
  std::lock_guard<std::mutex> lock(mLock);
  if (command == 0x01 || command == 0x03) {
    // Stops at the end of the register memory instead of wrapping to address 0.
    for (size_t at = 4; at < out.size() && address + at - 4 < mExpanderRegisters.size(); ++at)
      mExpanderRegisters[address + at - 4] = out[at];
    // The ready bit and the PHY status are the port's own.
    if (mProfile.mExpanderReady)
      mExpanderRegisters[EXPANDER_STATUS] |= 0x08;
    else
      mExpanderRegisters[EXPANDER_STATUS] &= UBYTE(~0x08);
    mExpanderRegisters[EXPANDER_PHY_STATUS] = UBYTE(mPHYStatus);
    mExpanderRegisters[EXPANDER_PHY_STATUS + 1] = UBYTE(mPHYStatus >> 8);
  } else if (command == 0x02) {
    // The first four bytes back stand opposite the request's header and are left alone; register
    // data starts at byte 4.
    for (size_t at = 4; at < in.size() && address + at - 4 < mExpanderRegisters.size(); ++at)
      in[at] = mExpanderRegisters[address + at - 4];
  } else if (command == 0x00) {
    // A message poll: no expander is connected, nothing is waiting.
    std::fill(in.begin(), in.end(), 0);
  }
}

// --- Inspection

std::vector<cSimulatedVoskerBoard::sFrame> cSimulatedVoskerBoard::GetFrames(UBYTE command, ULONG fromSequence,
                                                                            size_t maxFrames) {
  std::lock_guard<std::mutex> lock(mLock);
  std::vector<sFrame> out;
  if (mFrames.empty()) return out;
  // Sequences in the log are consecutive.
  const ULONG oldest = mFrames.front().mSequence;
  // Because of this an index can be computed without a search: with 101 as the oldest, sequence
  // 105 is at index 4. A sequence already dropped from the log starts at the oldest frame left.
  const size_t first = fromSequence > oldest ? size_t(fromSequence - oldest) : 0;
  // maxFrames counts matching frames, not those looked at, and the oldest matches win.
  for (size_t i = first; i < mFrames.size() && out.size() < maxFrames; ++i)
    if (command == ALL_COMMANDS || mFrames[i].Command() == command) out.push_back(mFrames[i]);
  return out;
}

void cSimulatedVoskerBoard::SetGPIOInput(UBYTE value) {
  std::lock_guard<std::mutex> lock(mLock);
  mGPIOInput = value;
}

void cSimulatedVoskerBoard::SetPLLByte(UBYTE value) {
  std::lock_guard<std::mutex> lock(mLock);
  mPLLByte = value;
}

// Sets the registers as well as the value, since ExpanderPort reads the registers and restores
// them from mPHYStatus after a write.
void cSimulatedVoskerBoard::SetPHYStatus(UWORD value) {
  std::lock_guard<std::mutex> lock(mLock);
  mPHYStatus = value;
  mExpanderRegisters[EXPANDER_PHY_STATUS] = UBYTE(value);
  mExpanderRegisters[EXPANDER_PHY_STATUS + 1] = UBYTE(value >> 8);
}

// Refuses values over 12 bits, which would not survive the shift by 4 in the sensor reply. The
// list grows as needed, with 0 for the sensors in between.
bool cSimulatedVoskerBoard::SetSensorRaw(UBYTE sensor, UWORD raw) {
  if (raw > 0xFFF) return false;
  std::lock_guard<std::mutex> lock(mLock);
  if (sensor >= mSensors.size()) mSensors.resize(size_t(sensor) + 1, 0);
  mSensors[sensor] = raw;
  return true;
}

// Makes the controller stop after this many further frames and returns the sequence number of the
// last one handled: 5 at a count of 100 gives 105. With 0 no stall is planned. Either way a stall
// in progress ends.
ULONG cSimulatedVoskerBoard::Stall(UWORD frames) {
  ULONG stallAt = 0;
  {
    std::lock_guard<std::mutex> lock(mLock);
    mStallAt = frames == 0 ? 0 : mFrameSequence + frames;
    stallAt = mStallAt;
    mStalled = false;
  }
  const char wake = 2;
  // The thread may be waiting in poll without watching for input, so it has to be woken. When the
  // link is closed, the next TakeInput takes the frames held back.
  if (mOpen && ::write(mWakePipe[1], &wake, 1) != 1) ERR_TRACE("Simulated board: could not wake the board controller");
  return stallAt;
}

ULONG cSimulatedVoskerBoard::GetFrameCount() {
  std::lock_guard<std::mutex> lock(mLock);
  return mFrameSequence;
}

// A pin out of range reads as low.
bool cSimulatedVoskerBoard::GetPinLevel(UBYTE pin) {
  std::lock_guard<std::mutex> lock(mLock);
  return pin < PINS && mPins[pin];
}

// Sets the level the unit reads with command 10. Unlike SetPinOutput it does not count as an
// output, so the output file stays unchanged.
void cSimulatedVoskerBoard::SetPinLevel(UBYTE pin, bool level) {
  std::lock_guard<std::mutex> lock(mLock);
  if (pin < PINS) mPins[pin] = level;
}

std::array<UBYTE, 3> cSimulatedVoskerBoard::GetLEDColour() {
  std::lock_guard<std::mutex> lock(mLock);
  return mLED;
}

std::vector<std::pair<UBYTE, std::vector<UBYTE>>> cSimulatedVoskerBoard::GetRecordedCommands() {
  std::lock_guard<std::mutex> lock(mLock);
  return mRecorded;
}

// Everything is checked before the first value is stored, so a refused call changes nothing. The
// limit is 24 bits because a meter reply carries three bytes for each value.
bool cSimulatedVoskerBoard::SetMeters(UBYTE processor, UWORD first, const std::vector<ULONG>& values) {
  if (processor >= NUMBER_OF_FPGA_PROCESSORS || size_t(first) + values.size() > METER_WORDS) return false;
  for (ULONG v : values)
    if (v > 0xFFFFFF) return false;
  std::lock_guard<std::mutex> lock(mLock);
  std::copy(values.begin(), values.end(), mMeters[processor].begin() + first);
  return true;
}

ULONG cSimulatedVoskerBoard::GetLatchCount() {
  std::lock_guard<std::mutex> lock(mLock);
  return mLatches;
}

UBYTE cSimulatedVoskerBoard::GetGPIOOutput() {
  std::lock_guard<std::mutex> lock(mLock);
  return mGPIOOutput;
}

std::map<UWORD, UWORD> cSimulatedVoskerBoard::GetRegisterWrites() {
  std::lock_guard<std::mutex> lock(mLock);
  return mRegisters;
}

std::vector<ULONG> cSimulatedVoskerBoard::GetRouterImage(bool coefficients) {
  std::lock_guard<std::mutex> lock(mLock);
  return coefficients ? mRouterCoefficients : mRouterMap;
}

// The new level can also be read back as a pin level. The output file is rewritten only if the
// output is new or changed and the pin has an identifier, which spares file writes when the unit
// repeats a level.
void cSimulatedVoskerBoard::SetPinOutput(UBYTE pin, bool level) {
  std::lock_guard<std::mutex> lock(mLock);
  if (pin < PINS) mPins[pin] = level;
  auto it = mPinOutputs.find(pin);
  const bool changed = it == mPinOutputs.end() || it->second != level;
  mPinOutputs[pin] = level;
  ULONG ident = 0;
  // mIdentify runs with mLock held, so it must not call back into methods of the board that lock.
  if (changed && mIdentify && mIdentify(pin, ident)) WriteOutputFile();
}

// Looks about once a millisecond whether the running total has reached bytes; the number is a
// total, not an amount from now on. A timeout of 0 checks once.
bool cSimulatedVoskerBoard::WaitForBytesTaken(uint64_t bytes, int timeoutMs) {
  for (int waited = 0;; waited += 1) {
    if (mBytesTaken >= bytes) return true;
    if (waited >= timeoutMs) return false;
    ::usleep(1000);
  }
}

// Writes the file straight away, so outputs set before the identifiers were known appear in it
// too.
void cSimulatedVoskerBoard::SetPinIdentifiers(tPinIdentifier identify, const QString& outputFile) {
  std::lock_guard<std::mutex> lock(mLock);
  mIdentify = identify;
  mOutputFile = outputFile;
  WriteOutputFile();
}

bool cSimulatedVoskerBoard::HasPinIdentifiers() {
  std::lock_guard<std::mutex> lock(mLock);
  return bool(mIdentify);
}

// Gives the last level of each output that has an identifier; empty until identifiers are set.
std::map<ULONG, bool> cSimulatedVoskerBoard::GetGPOStates() {
  std::lock_guard<std::mutex> lock(mLock);
  std::map<ULONG, bool> outputs;
  ULONG ident = 0;
  if (mIdentify)
    for (const auto& pin : mPinOutputs)
      if (mIdentify(pin.first, ident)) outputs[ident] = pin.second;
  return outputs;
}

// Needs mLock held by the caller and does not take it itself, as the mutex is not recursive. Does
// nothing without a file name or identifiers.
void cSimulatedVoskerBoard::WriteOutputFile() {
  if (mOutputFile.isEmpty() || !mIdentify) return;
  std::map<ULONG, bool> outputs;
  ULONG ident = 0;
  for (const auto& pin : mPinOutputs)
    if (mIdentify(pin.first, ident)) outputs[ident] = pin.second;
  QByteArray text;
  // One line for each output in rising order of identifier, such as 12=1 for a high output.
  for (const auto& output : outputs) text += QByteArray::number(output.first) + '=' + (output.second ? '1' : '0') + '\n';
  if (!cAtomicFile::Write(mOutputFile, text)) ERR_TRACE("Could not write %s", mOutputFile.toLocal8Bit().constData());
}

void cSimulatedVoskerBoard::SetRawMeterMap(tRawMeterMap map) {
  std::lock_guard<std::mutex> lock(mLock);
  mRawMeterMap = map;
}

bool cSimulatedVoskerBoard::HasRawMeterMap() {
  std::lock_guard<std::mutex> lock(mLock);
  return bool(mRawMeterMap);
}

// Sets meters by channel number instead of processor and address; the map translates each one.
// Without a map nothing happens, and a channel that the map refuses is skipped while the others
// are still set.
void cSimulatedVoskerBoard::SetRawMeters(UWORD first, const std::vector<UWORD>& values) {
  std::lock_guard<std::mutex> lock(mLock);
  if (!mRawMeterMap) return;
  for (size_t i = 0; i < values.size(); ++i) {
    eFPGAProcessors processor = FDSP_MIXER;
    UWORD address = 0;
    int shift = 0;
    if (!mRawMeterMap(int(first) + int(i), processor, address, shift)) continue;
    const size_t at = address >= 0xE000 ? size_t(address - 0xE000) : size_t(address);
    // A shift of at most 8 keeps a 16-bit value within the 24 bits of a meter reply: 0xFFFF
    // becomes 0xFFFF00.
    if (!cFDSPDriver::IsValidProcessor(processor) || at >= METER_WORDS || shift < 0 || shift > 8) continue;
    mMeters[processor][at] = ULONG(values[i]) << shift;
  }
}
