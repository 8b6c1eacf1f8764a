/*
 * Runs a request-and-reply protocol over one character device without letting a dead controller
 * block the caller. cUSBLinkStream queues an entry for each request that expects a reply, and
 * Receive consumes them in the same order, so each such Send needs one matching Receive of the
 * same length. Bytes of replies given up on are counted in mOwed and thrown away before later
 * replies are read. cUSBManager opens the device, checks the controller's version, then offers
 * port pins and firmware updates, each holding the shared lock across the whole exchange.
 */
#include "USBManager.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <QMutexLocker>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "Board/HardwareDevice.h"
#include "Conversions.h"
#include "Trace.h"

namespace {
typedef std::chrono::steady_clock tClock;

// Never negative, because poll treats a negative timeout as a wait without end.
int RemainingMs(tClock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - tClock::now()).count();
  return left > 0 ? int(left) : 0;
}

void PutBE32(UBYTE* at, ULONG value) {
  at[0] = UBYTE(value >> 24);
  at[1] = UBYTE(value >> 16);
  at[2] = UBYTE(value >> 8);
  at[3] = UBYTE(value);
}

ULONG Sum(const UBYTE* bytes, size_t length) {
  ULONG sum = 0;
  for (size_t i = 0; i < length; ++i) sum += bytes[i];
  return sum;
}
}  // namespace

cUSBLinkStream::cUSBLinkStream(int descriptor, const char* name) : mDescriptor(descriptor), mName(name) {
  // Every wait goes through poll with a deadline.
  const int flags = ::fcntl(mDescriptor, F_GETFL);
  // O_NONBLOCK makes read and write return EAGAIN instead of blocking, which is what lets the
  // deadlines hold.
  if (flags >= 0) ::fcntl(mDescriptor, F_SETFL, flags | O_NONBLOCK);
}

cUSBLinkStream::~cUSBLinkStream() { Close(); }

// The descriptor is cleared even if close fails, so a second call, such as the destructor's after
// cUSBManager has closed the stream, returns 0 without touching a reused number.
int cUSBLinkStream::Close() {
  if (mDescriptor < 0) return 0;
  const int result = ::close(mDescriptor);
  mDescriptor = -1;
  return result;
}

bool cUSBLinkStream::WaitFor(short events, int timeoutMs) {
  pollfd fd{mDescriptor, events, 0};
  for (;;) {
    const int ready = ::poll(&fd, 1, timeoutMs);
    if (ready > 0) return true;
    if (ready == 0 || errno != EINTR) return false;
  }
}

void cUSBLinkStream::DropLateReplies() {
  UBYTE scratch[512];
  while (mOwed > 0 && mDescriptor >= 0) {
    // Never asks for more than is owed, as the bytes after that belong to a later reply.
    const ssize_t got = ::read(mDescriptor, scratch, std::min(mOwed, sizeof(scratch)));
    if (got <= 0) break;
    mOwed -= size_t(got);
  }
}

bool cUSBLinkStream::Send(const UBYTE* frame, size_t length, size_t replyBytes) {
  DropLateReplies();
  size_t written = 0;
  int error = 0;
  if (mDescriptor < 0) error = EBADF;
  // A silent controller gets no waiting time: the first write is still tried, but a device that
  // takes nothing ends the call at once.
  tClock::time_point deadline = tClock::now() + std::chrono::milliseconds(mSilent ? 0 : REPLY_TIMEOUT_MS);
  while (error == 0 && written < length) {
    const ssize_t sent = ::write(mDescriptor, frame + written, length - written);
    if (sent > 0) {
      // A frame once begun is finished: half a frame would put the controller out of step.
      if (written == 0 && mSilent) deadline = tClock::now() + std::chrono::milliseconds(REPLY_TIMEOUT_MS);
      written += size_t(sent);
    } else if (sent < 0 && errno == EINTR) {
      continue;
    } else if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      error = errno;
    } else if (!WaitFor(POLLOUT, RemainingMs(deadline))) {
      // The controller takes nothing: treat it as silent.
      error = EAGAIN;
      mSilent = true;
    }
  }
  ++mCounters.mFramesOut;
  mCounters.mBytesOut += written;
  // An unsent request is queued too, so its Receive fails at once instead of taking the next
  // request's reply.
  if (replyBytes > 0) mExpected.push_back({replyBytes, error == 0});
  errno = error;
  return error == 0;
}

bool cUSBLinkStream::Receive(UBYTE* buffer, size_t length) {
  std::memset(buffer, 0, length);
  if (!mExpected.empty()) {
    const sExpected expected = mExpected.front();
    mExpected.pop_front();
    if (!expected.mSent) return false;
  }
  if (length == 0) return true;
  int timeoutMs = REPLY_TIMEOUT_MS;
  if (mSilent) {
    // Using up the permission limits the 20 ms wait to one read per AllowProbe; with a timeout of
    // 0, bytes already waiting are still read.
    timeoutMs = mProbeAllowed ? PROBE_TIMEOUT_MS : 0;
    mProbeAllowed = false;
  }
  const tClock::time_point deadline = tClock::now() + std::chrono::milliseconds(timeoutMs);
  size_t got = 0;
  UBYTE scratch[512];
  while (got < length && mDescriptor >= 0) {
    // Owed bytes come first in the stream. If 5 bytes of a 12-byte reply arrived in time, mOwed is
    // 7, and the next call discards 7 bytes before it fills its buffer.
    const bool late = mOwed > 0;
    UBYTE* into = late ? scratch : buffer + got;
    const size_t want = late ? std::min(mOwed, sizeof(scratch)) : length - got;
    const ssize_t read = ::read(mDescriptor, into, want);
    if (read > 0) {
      mCounters.mBytesIn += uint64_t(read);
      if (late)
        mOwed -= size_t(read);
      else
        got += size_t(read);
      continue;
    }
    if (read < 0 && errno == EINTR) continue;
    if (read == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) break;
    if (!WaitFor(POLLIN, RemainingMs(deadline))) break;
  }
  if (got < length) {
    // The rest of this reply may still come: it is skipped then.
    mOwed += length - got;
    std::memset(buffer, 0, length);
    if (!mSilent) ERR_TRACE("%s - Rx timeout", mName.c_str());
    mSilent = true;
    return false;
  }
  // One complete reply ends the silence and brings back the full timeout.
  mSilent = false;
  return true;
}

cUSBManager::cUSBManager(const char* deviceName, const char* expectedVersion, QRecursiveMutex& lock)
    : mFailed(false), mLock(lock) {
  std::memset(mDeviceName, 0, sizeof(mDeviceName));
  std::memset(mVersion, 0, sizeof(mVersion));
  std::strncpy(mVersion, "Unknown", VERSION_LENGTH);
  // A missing name is not a failure: mFailed stays false and mFile null.
  if (deviceName == nullptr || deviceName[0] == '\0') {
    std::strncpy(mDeviceName, "Dummy", sizeof(mDeviceName) - 1);
    return;
  }
  std::strncpy(mDeviceName, deviceName, sizeof(mDeviceName) - 1);
  // Never created or truncated: a missing device is an open failure.
  const int descriptor = OpenHardwareDevice(mDeviceName, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (descriptor < 0) {
    const int error = errno;
    ERR_TRACE("Unable to open %s", mDeviceName);
    ERR_TRACE("Error %d - %s", error, std::strerror(error));
    mFailed = true;
    return;
  }
  mFile.reset(new cUSBLinkStream(descriptor, mDeviceName));
  static const UBYTE REQUEST[] = {0x00, 0x03, 0x01};
  if (!mFile->Send(REQUEST, sizeof(REQUEST), VERSION_LENGTH))
    ERR_TRACE("Error Tx File - %s - %s", mDeviceName, std::strerror(errno));
  UBYTE reply[VERSION_LENGTH];
  const bool answered = mFile->Receive(reply, sizeof(reply));
  std::memcpy(mVersion, reply, VERSION_LENGTH);
  mVersion[VERSION_LENGTH] = '\0';
  // The link stays open after a failed check, so pin requests are still attempted; only mFailed
  // and the version text record it.
  if (!answered || std::strncmp(mVersion, "Version", 7) != 0) {
    ERR_TRACE("Failed to get Version = %s - %s", mDeviceName, mVersion);
    mFailed = true;
    std::memset(mVersion, 0, sizeof(mVersion));
    std::strncpy(mVersion, "USB Failed", VERSION_LENGTH);
    return;
  }
  DEBUG_TRACE("%s", mVersion);
  if (std::strcmp(mVersion, expectedVersion ? expectedVersion : "") != 0)
    ERR_TRACE("Device version is %s, when it should be %s. System update required.", mVersion, expectedVersion);
}

cUSBManager::~cUSBManager() {
  if (mFile && mFile->Close() != 0) ERR_TRACE("Error Closing File - %s - %s", mDeviceName, std::strerror(errno));
}

bool cUSBManager::USBGetPortPin(UBYTE pin) {
  if (!mFile) return false;
  QMutexLocker locker(&mLock);
  const UBYTE request[] = {0x00, 0x04, 0x0A, pin};
  if (!mFile->Send(request, sizeof(request), 1))
    ERR_TRACE("%s - Error Tx File - %s", mDeviceName, std::strerror(errno));
  UBYTE reply = 0;
  // Called even after a failed Send, to remove its queue entry. A missed reply is zero-filled, so
  // the pin then reads as false.
  mFile->Receive(&reply, 1);
  return UBYTEToBool(reply);
}

void cUSBManager::USBSetPortPin(UBYTE pin, bool state) {
  QMutexLocker locker(&mLock);
  if (!mFile) return;
  const UBYTE request[] = {0x00, 0x05, 0x0B, pin, UBYTE(state ? 1 : 0)};
  if (!mFile->Send(request, sizeof(request), 0))
    ERR_TRACE("%s - Error Tx File - %s", mDeviceName, std::strerror(errno));
}

bool cUSBManager::SendFirmwareFrame(const UBYTE* frame, size_t length) {
  for (int attempt = 0; attempt < FIRMWARE_TRIES; ++attempt) {
    if (!mFile->Send(frame, length, 1)) ERR_TRACE("%s - Error Tx File - %s", mDeviceName, std::strerror(errno));
    UBYTE acknowledgement = 0xFF;
    const bool answered = mFile->Receive(&acknowledgement, 1);
    // The answered flag has to be tested too, because a missed reply leaves a zero that would look
    // like acceptance.
    if (answered && acknowledgement == 0) return true;
  }
  ERR_TRACE("Controller firmware frame rejected");
  return false;
}

bool cUSBManager::UpdateFirmware(FILE* image) {
  if (!mFile || !image) return false;
  QMutexLocker locker(&mLock);
  if (std::fseek(image, 0, SEEK_END) != 0) return false;
  const long end = std::ftell(image);
  // An empty image counts as success with nothing sent.
  if (end <= 0 || end > 0x7FFFFFFF) return end == 0;
  const ULONG size = ULONG(end);
  std::rewind(image);
  ULONG imageSum = 0;
  UBYTE chunk[4096];
  // The first frame carries the sum of the whole image, so the file is read through once before
  // sending.
  for (size_t got; (got = std::fread(chunk, 1, sizeof(chunk), image)) > 0;) imageSum += Sum(chunk, got);
  std::rewind(image);

  UBYTE frame[FIRMWARE_FRAME];
  ULONG sent = 0;
  // Both frame kinds hold at most 512 bytes: 16 + 496 or 8 + 504. An image of 1200 bytes goes out
  // as 496, 504 and 200 data bytes, the last frame being 208 long.
  while (sent < size) {
    const bool first = sent == 0;
    const ULONG header = first ? 16 : 8;
    const ULONG limit = first ? FIRMWARE_FIRST_DATA : FIRMWARE_FURTHER_DATA;
    const ULONG data = std::min(size - sent, limit);
    if (std::fread(frame + header, 1, data, image) != data) {
      ERR_TRACE("%s - firmware image read failed", mDeviceName);
      return false;
    }
    const ULONG length = header + data;
    frame[0] = UBYTE(length >> 8);
    frame[1] = UBYTE(length);
    frame[2] = 12;
    frame[3] = first ? 0 : 1;
    if (first) {
      PutBE32(frame + 8, size);
      PutBE32(frame + 12, imageSum);
      // Computed last, because in the first frame this sum also covers the size and image sum at
      // bytes 8 to 15.
      PutBE32(frame + 4, Sum(frame + 8, 8 + data));
    } else {
      PutBE32(frame + 4, Sum(frame + 8, data));
    }
    if (!SendFirmwareFrame(frame, length)) return false;
    sent += data;
  }
  return true;
}
