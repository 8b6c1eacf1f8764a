#pragma once
// The board-controller link of the 64-channel unit: one character device
// ("/dev/vx_mix_rack") carrying request frames (2-byte big-endian length counting
// itself, command byte, payload) and replies of a fixed length per command, without a
// header, in request order.
#include <memory>
#include <QRecursiveMutex>
#include <cstdint>
#include <deque>
#include <string>

#include "VIDurTypes.h"

// The open device. Every request is one write; replies are read with a bounded wait so a
// controller that stops answering never stalls its caller: the first missed reply waits
// at most REPLY_TIMEOUT_MS, then reads fail at once (zero-filled) while the controller
// stays silent, except one probe read per tick of at most PROBE_TIMEOUT_MS. Replies of
// requests given up on are skipped when they arrive late, so they never shift later ones.
class cUSBLinkStream {
public:
  static constexpr int REPLY_TIMEOUT_MS = 2000;
  static constexpr int PROBE_TIMEOUT_MS = 20;

  // Takes ownership of the descriptor.
  cUSBLinkStream(int descriptor, const char* name);
  ~cUSBLinkStream();
  cUSBLinkStream(const cUSBLinkStream&) = delete;
  cUSBLinkStream& operator=(const cUSBLinkStream&) = delete;

  // Writes one request whose reply has replyBytes bytes (0: none), read now or later with
  // Receive. False (errno set) when the frame could not be written whole.
  bool Send(const UBYTE* frame, size_t length, size_t replyBytes);
  // Reads the reply of the oldest request not yet read. False, with the buffer zero-filled,
  // when the request was not sent or its reply did not come in time.
  bool Receive(UBYTE* buffer, size_t length);
  // Allows one probe read while the controller is silent (the unit tick calls it).
  void AllowProbe() { mProbeAllowed = true; }
  bool IsSilent() const { return mSilent; }
  // Closes the descriptor; the result of close(2).
  int Close();
  const char* Name() const { return mName.c_str(); }
  // Traffic since opening: frames and bytes written, reply bytes read.
  struct sCounters {
    uint64_t mFramesOut = 0;
    uint64_t mBytesOut = 0;
    uint64_t mBytesIn = 0;
  };
  sCounters GetCounters() const { return mCounters; }

private:
  // Reads and drops late reply bytes already waiting.
  void DropLateReplies();
  bool WaitFor(short events, int timeoutMs);

  int mDescriptor;
  std::string mName;
  struct sExpected {
    size_t mBytes;
    bool mSent;
  };
  std::deque<sExpected> mExpected;
  size_t mOwed = 0;  // reply bytes of requests given up on, still to arrive
  bool mSilent = false;
  bool mProbeAllowed = false;
  sCounters mCounters;
};

class cUSBManager {
public:
  static constexpr int DEVICE_NAME_LENGTH = 256;
  static constexpr int VERSION_LENGTH = 12;
  static constexpr int FIRMWARE_FRAME = 512;
  static constexpr int FIRMWARE_FIRST_DATA = 496;
  static constexpr int FIRMWARE_FURTHER_DATA = 504;
  static constexpr int FIRMWARE_TRIES = 10;

  // With no device name the link stays closed: every operation does nothing.
  cUSBManager(const char* deviceName, const char* expectedVersion, QRecursiveMutex& lock);
  virtual ~cUSBManager();
  cUSBManager(const cUSBManager&) = delete;
  cUSBManager& operator=(const cUSBManager&) = delete;

  bool USBGetPortPin(UBYTE pin);
  void USBSetPortPin(UBYTE pin, bool state);
  // Sends a controller firmware image in command-12 frames; false when a frame was
  // refused FIRMWARE_TRIES times or the image could not be read.
  bool UpdateFirmware(FILE* image);

  char mDeviceName[DEVICE_NAME_LENGTH];
  std::unique_ptr<cUSBLinkStream> mFile;  // null when not open
  bool mFailed;
  QRecursiveMutex& mLock;
  char mVersion[VERSION_LENGTH + 1];

private:
  bool SendFirmwareFrame(const UBYTE* frame, size_t length);
};
