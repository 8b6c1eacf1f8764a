#pragma once
// Network object "DSP Simulator": lets a VIDur client read what the simulated board's
// DSP received, and set simulated raw meter values. Exists only on the simulated board.
// Raw big-endian payloads; every answer goes to the requester, M_REPLY_FAIL (empty)
// for a short or malformed request.
//
//  256 [UBYTE processor, UWORD address, UWORD count <= 1000]
//      -> M_REPLY_OK count x [UBYTE written flag, ULONG word], after draining the queues
//  257 []
//      -> M_REPLY_OK ULONG action-tick number, then for processors 0..7:
//         ULONG applied, ULONG lost to overflow, ULONG program loads, ULONG microcode writes
//  258 [UBYTE processor, ULONG from-sequence, UWORD max entries]
//      -> M_REPLY_OK entries with sequence >= from-sequence, oldest first, at most
//         min(max, 1000): [ULONG sequence, ULONG tick, UWORD address, UBYTE word count,
//         word count x ULONG]
//  259 [UWORD first raw meter index, UWORD values...]
//      -> M_REPLY_OK (empty) when the values fit the simulated meter store; on the
//         32/16-channel board each value v also goes to its meter word in the DSP
//         memories as v << 6 (<< 8 for I8, I9, M8, M9 and the utility words), I0 has
//         none; on the 64-channel board controller each level goes into the meter image
//         the unit's metering driver reads for that index (shifted to 24 bits as it reads
//         them); an index no meter fills changes nothing
//  260 []
//      -> M_REPLY_OK UBYTE chip-select count, per chip select (ascending):
//           ULONG chip select, ULONG transfers on it, UWORD clock kHz,
//           UBYTE flags (bit 0 mode A, 1 mode B, 2 read-only, 3 write-only, 4 deferred read),
//           ULONG length of its last frame, UWORD n = bytes that follow (at most 256),
//           n bytes: the start of the last frame as sent;
//         then UBYTE GPO count, per output (ascending): ULONG ident, UBYTE state
//         (on the 64-channel board controller: its port-pin outputs by identifier).
//         On the 32/16-channel board model the chip selects are what its SPI controller
//         was programmed with: the chip select of the mask (0xFFFFFFFF for any other
//         mask), the lowest clock of the clock select, the flags of the control word
//         (never deferred)
//  261 [] -> M_REPLY_OK (empty); clears the command logs and counters
//  262 [UBYTE processor, UWORD meter address, UWORD count <= 1000, count x ULONG]
//      -> M_REPLY_OK (empty): raw meter values on the device side. 32/16-channel board:
//         the low 32 bits of the processor's constants words (address 0xE000-0xE3FF) in
//         physical memory; 64-channel board: the controller's 24-bit meter image (values
//         above 0xFFFFFF refused)
//  263 [UBYTE item, data] -> M_REPLY_OK (empty but for 6): an input of the 64-channel board controller:
//         1 pin level [UBYTE pin, UBYTE level]; 2 GPIO input byte [UBYTE]; 3 PLL byte
//         [UBYTE]; 4 expander-port PHY status [UWORD]; 5 sensor raw [UBYTE register,
//         UWORD raw <= 0xFFF]; 6 stall after [UWORD frames], 0 resumes, answered with
//         ULONG: the sequence of the last frame taken before the stall (0 resumed)
//  264 [UBYTE link command or 255 for all, ULONG from-sequence, UWORD max <= 1000]
//      -> M_REPLY_OK the frames the 64-channel board controller took with sequence >= from,
//         oldest first: [ULONG sequence, UWORD frame length, UBYTE n, n bytes: the first
//         n <= 32 bytes of the frame]; the controller keeps the latest 65536 frames
//  265 [UBYTE router window (0 sequence, 1 channel map, 2 coefficients), UWORD address,
//       UWORD count <= 1000]
//      -> M_REPLY_OK count x [UBYTE written flag, ULONG word]
//  266 [] -> M_REPLY_OK ULONG writes to the sequence, the channel map, the coefficients
//  268 [UBYTE chip select or 255 for all, ULONG from-sequence, UWORD max <= 256]
//      -> M_REPLY_OK the logged SPI transactions with sequence >= from, oldest first:
//         [ULONG sequence, UBYTE chip select, UWORD clock kHz, UBYTE flags as in 260,
//         UWORD length, UWORD n <= 300, n bytes sent, n bytes received]
//  269 [UBYTE chip select, request bytes]
//      -> M_REPLY_OK the reply of the device model on that chip select (each model
//         documents its requests); M_REPLY_FAIL without one or when it has no answer
//  270 [] -> M_REPLY_OK action tick timing: ULONG ticks delivered, ULONG ticks skipped,
//         ULONG ticks later than 2 ms, ULONG max lateness us, ULONG p50 us, ULONG p99 us
//  271 [] -> M_REPLY_OK (empty); clears the action tick timing
//  272 [] -> M_REPLY_OK ULONG messages queued for the syscall thread behind this
//         request, ULONG capacity of the router's queue
//  273 [] -> M_REPLY_OK ULONG links queued with the system builder, UBYTE 1 while it
//         works through them (0 once every link asked for so far is made or given up)
// 263 and 264 fail on a board without the controller model.
#include <atomic>

#include "NetObject.h"

class cSimulatedDSPRecord;
class cSimulatedSPIMaster;
class cSimulatedGPIODriver;
class cSimulatedMeterStore;
class cSimulatedRouter;
class cSimulatedBrindelBoard;
class cSimulatedVoskerBoard;

class cDSPSimulatorReadback : public cNetObject {
public:
  static const char* const OBJECT_NAME;  // "DSP Simulator"

  enum eMethod {
    METHOD_READ_IMAGE = 256,
    METHOD_READ_COUNTERS = 257,
    METHOD_READ_LOG = 258,
    METHOD_SET_RAW_METERS = 259,
    METHOD_READ_SPI_AND_GPO = 260,
    METHOD_CLEAR = 261,
    METHOD_SET_HARDWARE_METERS = 262,
    METHOD_SET_CONTROLLER_INPUT = 263,
    METHOD_READ_FRAME_LOG = 264,
    METHOD_READ_ROUTER = 265,
    METHOD_READ_ROUTER_COUNTERS = 266,
    METHOD_READ_SPI_LOG = 268,
    METHOD_DEVICE_MODEL_REQUEST = 269,
    METHOD_READ_TICK_TIMING = 270,
    METHOD_CLEAR_TICK_TIMING = 271,
    METHOD_READ_SYSCALL_QUEUE = 272,
    METHOD_READ_LINK_BUILDER = 273,
  };
  static const UWORD MAX_READ_WORDS = 1000;
  static const UWORD MAX_LOG_ENTRIES = 1000;
  static const UWORD MAX_SPI_FRAME_BYTES = 256;
  static const UWORD MAX_SPI_LOG_ENTRIES = 256;
  static const UWORD MAX_SPI_LOG_BYTES = 300;
  static const UWORD MAX_FRAME_LOG_ENTRIES = 1000;

  // Any of the parts may be null; requests for a missing part fail.
  cDSPSimulatorReadback(cSimulatedDSPRecord* dsp, cSimulatedSPIMaster* spi, cSimulatedGPIODriver* gpio,
                        cSimulatedMeterStore* meters, cSimulatedRouter* router = nullptr,
                        const char* name = OBJECT_NAME);

  void EntrypointMessage(cVIDurMessage& message) override;
  // The device model of the board, when one runs (meters of 262).
  void SetBoardModels(cSimulatedBrindelBoard* brindel, cSimulatedVoskerBoard* vosker);

private:
  // The answer to a request, built big-endian.
  struct sPayload;
  // Each fills reply; false when the request is refused.
  bool ReadImage(const cVIDurMessage& request, sPayload& reply);
  bool ReadCounters(const cVIDurMessage& request, sPayload& reply);
  bool ReadLog(const cVIDurMessage& request, sPayload& reply);
  bool SetRawMeters(const cVIDurMessage& request);
  static void SetBrindelMeter(cSimulatedBrindelBoard& board, UWORD index, UWORD value);
  bool ReadSPIAndGPO(const cVIDurMessage& request, sPayload& reply);
  bool Clear(const cVIDurMessage& request);
  bool ReadTickTiming(const cVIDurMessage& request, sPayload& reply);
  bool ReadRouter(const cVIDurMessage& request, sPayload& reply);
  bool ReadRouterCounters(const cVIDurMessage& request, sPayload& reply);
  bool SetHardwareMeters(const cVIDurMessage& request);
  bool SetControllerInput(const cVIDurMessage& request, sPayload& reply);
  bool ReadSPILog(const cVIDurMessage& request, sPayload& reply);
  bool ReadFrameLog(const cVIDurMessage& request, sPayload& reply);
  bool DeviceModelRequest(const cVIDurMessage& request, sPayload& reply);

  cSimulatedDSPRecord* mDSP;
  cSimulatedSPIMaster* mSPI;
  cSimulatedGPIODriver* mGPIO;
  cSimulatedMeterStore* mMeters;
  cSimulatedRouter* mRouter;
  std::atomic<cSimulatedBrindelBoard*> mBrindelBoard{nullptr};
  std::atomic<cSimulatedVoskerBoard*> mVoskerBoard{nullptr};
};
