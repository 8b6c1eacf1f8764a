#pragma once
// Device model of the 64-channel board: the board controller behind "/dev/vx_mix_rack",
// one thread owning one end of a socket pair (a stream without a line discipline: every
// byte value passes, nothing echoes, and no hang-up reaches the unit). Frames are
// delimited by their big-endian length; replies have no header and queue until the
// socket takes them, so the unit may send many requests before it reads a reply.
//
// SPI transactions (commands 2 and 3) go to the device model registered on the recording
// SPI master for the chip select of the frame's pin. The controller registers its own:
//   0 (pin 58)  board identifier, 1-byte read
//   1 (pin 34)  FPGA control byte: PROG_B bit 0 mix FPGA, bit 1 expander-port FPGA, active low
//   2 (pin 15)  FPGA status: INIT bit 0 / 2 after a PROG_B pulse, DONE bit 1 / 3 when the
//               image has the expected size and CRC-32 (any non-empty image when the
//               profile names none)
//   3, 4 (pins 14, 9) image data of the mix and expander-port FPGAs
//   10 (pin 95) the mix FPGA's command port: program loads, microcode, coefficient
//               writes into the DSP record, delay-program read-back, latches, meters,
//               router, registers and sensors
//   11 (pin 43) expander-port register file: 01/03 write, 02 read from offset 4
//   12 (pin 10) GPIO shift register: the byte sent is the output, the reply the input
// Link commands 1, 10-14, 16-18, 20 and 33 are answered or recorded; any other command
// is traced and gets no reply.
#include <QDateTime>
#include <QString>
#include <chrono>
#include <array>
#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "SimulatedBoardDrivers.h"
#include "SimulatedBoardProfile.h"
#include "SimulatedDSPRecord.h"

class cSimulatedVoskerBoard {
public:
  static const char* const LINK_DEVICE;  // "/dev/vx_mix_rack"
  static const int PINS = 128;
  static const ULONG MAX_FRAME = 1024;
  static const size_t RECORD_LIMIT = 4096;
  static const size_t FRAME_LOG_LIMIT = 65536;
  static const size_t FRAME_LOG_BYTES = 32;

  // Chip select of a controller pin; false for a pin without one.
  static bool ChipSelectOfPin(UBYTE pin, ULONG& chipSelect);

  // One frame as the controller took it: its length and its first bytes.
  struct sFrame {
    ULONG mSequence;
    UWORD mLength;
    UBYTE mCount;
    UBYTE mBytes[FRAME_LOG_BYTES];
    UBYTE Command() const { return mCount > 2 ? mBytes[2] : 0; }
  };

  // record and spi must outlive the model.
  cSimulatedVoskerBoard(const sSimulatedBoardProfile& profile, cSimulatedDSPRecord* record, cSimulatedSPIMaster* spi,
                        const QString& simulationDirectory);
  ~cSimulatedVoskerBoard();
  cSimulatedVoskerBoard(const cSimulatedVoskerBoard&) = delete;
  cSimulatedVoskerBoard& operator=(const cSimulatedVoskerBoard&) = delete;

  // The controller's SPI devices are registered from construction to destruction.
  // Makes the socket pair, enters the unit's end
  // in the device table (unless the profile leaves it out) and starts the thread.
  bool Open();
  // Stops and joins the thread, closes both ends.
  void Close();
  // The unit's end (tests in-process use it as the unit would).
  int UnitDescriptor() const { return mUnitEnd; }
  // Takes bytes as if read from the link and returns the replies they produced; only
  // while the model is not open (its thread owns the input otherwise).
  std::vector<UBYTE> TakeInput(const UBYTE* bytes, size_t length);

  // Inspection and test input, any thread.
  // Frames with sequence >= fromSequence, oldest first; command 255 for every command.
  static const UBYTE ALL_COMMANDS = 255;
  std::vector<sFrame> GetFrames(UBYTE command, ULONG fromSequence, size_t maxFrames);
  ULONG GetFrameCount();
  bool GetPinLevel(UBYTE pin);
  void SetPinLevel(UBYTE pin, bool level);
  std::array<UBYTE, 3> GetLEDColour();
  std::vector<std::pair<UBYTE, std::vector<UBYTE>>> GetRecordedCommands();  // 11, 13, 16, 33, unknown
  // 24-bit meter values of a processor's meter image; false (nothing set) for a value
  // above 0xFFFFFF or past the image.
  static const UWORD METER_WORDS = 0x600;  // meter addresses 0xE000 to 0xE5FF
  bool SetMeters(UBYTE processor, UWORD first, const std::vector<ULONG>& values);
  ULONG GetLatchCount();
  // Board inputs changed while the model runs.
  void SetGPIOInput(UBYTE value);
  void SetPLLByte(UBYTE value);
  void SetPHYStatus(UWORD value);
  // Raw value (12 bits) of the sensor a register write selects; false above 0xFFF.
  bool SetSensorRaw(UBYTE sensor, UWORD raw);
  // The controller stops reading and answering after this many further frames; 0
  // resumes it (frames sent meanwhile are then taken). The sequence number of the last
  // frame it takes before it stalls (0 when resumed).
  ULONG Stall(UWORD frames);
  bool IsFPGADone(int fpga);
  UBYTE GetGPIOOutput();
  std::map<UWORD, UWORD> GetRegisterWrites();  // 0xE1 writes: address -> value
  std::vector<ULONG> GetRouterImage(bool coefficients);
  // Bytes of the link the controller has taken and handled (frames and dropped bytes).
  uint64_t GetBytesTaken() const { return mBytesTaken; }
  // Waits at most timeoutMs until the controller has taken bytes bytes; false on time-out.
  bool WaitForBytesTaken(uint64_t bytes, int timeoutMs);
  // Port-pin outputs (command 11) by the unit's GPIO identifier: identify gives the
  // identifier of a pin (false: none). From now on every change of an identified output
  // rewrites outputFile (when not empty) with one "n=v" line per output.
  typedef std::function<bool(UBYTE pin, ULONG& ident)> tPinIdentifier;
  void SetPinIdentifiers(tPinIdentifier identify, const QString& outputFile);
  bool HasPinIdentifiers();
  std::map<ULONG, bool> GetGPOStates();
  // 16-bit levels of the unit's raw meter store put into the meter images, by the unit's
  // own table (map: false for an index no meter fills). Without a map nothing is set.
  typedef std::function<bool(int rawIndex, eFPGAProcessors& processor, UWORD& address, int& shift)> tRawMeterMap;
  void SetRawMeterMap(tRawMeterMap map);
  bool HasRawMeterMap();
  void SetRawMeters(UWORD first, const std::vector<UWORD>& values);

private:
  class cDevice;
  friend class cDevice;

  void Run();
  // Takes complete frames off the input; false once the controller stalls.
  void TakeFrames();
  void HandleFrame(const std::vector<UBYTE>& frame);
  void HandleSPIStart(const std::vector<UBYTE>& frame);
  void HandleSPIPart(const std::vector<UBYTE>& frame);
  void FinishSPI();
  void Reply(const std::vector<UBYTE>& bytes);
  void Record(UBYTE command, const std::vector<UBYTE>& frame);
  void HandleSMI(const std::vector<UBYTE>& frame);
  void HandleRTC(const std::vector<UBYTE>& frame);
  void HandleFirmwareFrame(const std::vector<UBYTE>& frame);
  void SetPinOutput(UBYTE pin, bool level);
  void WriteOutputFile();  // under mLock

  // The controller's own SPI devices.
  void Transfer(ULONG chipSelect, const sSimulatedSPIRequest& request, std::vector<UBYTE>& in);
  void CommandPort(const std::vector<UBYTE>& out, std::vector<UBYTE>& in);
  void ExpanderPort(const std::vector<UBYTE>& out, std::vector<UBYTE>& in);
  void FPGAControl(UBYTE value);
  UBYTE FPGAStatus();
  void ImageData(int fpga, const std::vector<UBYTE>& bytes);

  sSimulatedBoardProfile mProfile;
  cSimulatedDSPRecord* mRecord;
  cSimulatedSPIMaster* mSPI;
  QString mDirectory;
  std::vector<std::unique_ptr<cDevice>> mDevices;
  int mUnitEnd = -1;
  int mControllerEnd = -1;
  int mWakePipe[2] = {-1, -1};
  std::thread mThread;
  bool mOpen = false;

  // Thread state (the controller's thread only).
  std::vector<UBYTE> mInput;
  std::deque<UBYTE> mOutput;
  bool mHungUp = false;
  // Thread-side view of the stall; set under mLock.
  std::atomic<bool> mStalled{false};
  struct sOpenTransaction {
    bool mOpen = false;
    ULONG mTotal = 0;
    UBYTE mPin = 0;
    UWORD mFlags = 0;
    std::vector<UBYTE> mBytes;  // of a write-only transaction, until complete
    ULONG mReceived = 0;
  } mTransaction;
  ULONG mFirmwareRejects = 0;
  // The real-time clock: the time last set and when.
  bool mRTCSet = false;
  QDateTime mRTCBase;
  std::chrono::steady_clock::time_point mRTCSince;
  std::atomic<uint64_t> mBytesTaken{0};

  std::mutex mLock;  // everything below
  ULONG mStallAt = 0;  // frame count at which the controller stalls; 0 never
  UBYTE mPLLByte;
  UBYTE mGPIOInput;
  UWORD mPHYStatus;
  std::vector<UWORD> mSensors;
  ULONG mFrameSequence = 0;
  std::deque<sFrame> mFrames;
  bool mPins[PINS] = {};
  std::array<UBYTE, 3> mLED{};
  std::vector<std::pair<UBYTE, std::vector<UBYTE>>> mRecorded;
  std::map<UWORD, UWORD> mSMI;  // device << 5 | register -> value
  std::map<UWORD, UWORD> mPHY;  // PHY device << 5 | register -> value
  std::vector<ULONG> mMeters[NUMBER_OF_FPGA_PROCESSORS];
  ULONG mLatches = 0;
  ULONG mReadbacks = 0;
  std::vector<ULONGLONG> mDelayProgram;
  std::map<UWORD, UWORD> mRegisters;
  std::vector<ULONG> mRouterSequence;
  std::vector<ULONG> mRouterCoefficients;
  std::vector<ULONG> mRouterMap;
  UBYTE mFPGAControl = 0xFF;
  bool mInit[sSimulatedBoardProfile::FPGAS] = {};
  ULONG mImageBytes[sSimulatedBoardProfile::FPGAS] = {};
  ULONG mImageCRC[sSimulatedBoardProfile::FPGAS] = {};
  UBYTE mGPIOOutput = 0;
  std::vector<UBYTE> mExpanderRegisters;
  std::map<UBYTE, bool> mPinOutputs;  // pins set by command 11
  tPinIdentifier mIdentify;
  tRawMeterMap mRawMeterMap;
  QString mOutputFile;
};
