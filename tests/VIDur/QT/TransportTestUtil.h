/*
 * Lets one test drive both ends of a connection: Qt objects run on a worker thread while the
 * test's own thread plays the peer with blocking sockets. The functions that create sockets return
 * a cFd that owns the descriptor, and those that read or write take the bare number, so the cFd
 * has to outlive the call. Failure shows as an empty cFd, false or a short byte vector, which the
 * caller has to check. The accepting and receiving helpers poll with a time limit first, so a
 * silent peer does not hang the test.
 */
#pragma once
// Helpers of the transport tests: a worker thread with an event loop, and raw POSIX
// peers on 127.0.0.1 that read and write exact bytes.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <algorithm>
#include <initializer_list>
#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Support/WaitFor.h"

typedef std::vector<uint8_t> tBytes;

// Thread with an event loop; Run executes a function on it and waits for it.
class cWorkerThread {
public:
  // A queued call runs in the thread its receiver belongs to, so moving mContext is what sends the
  // functions of Run() and Post() to the worker.
  cWorkerThread() {
    mContext.moveToThread(&mThread);
    mThread.start();
  }
  // quit() ends the event loop and wait() blocks until the thread has finished, because a QThread
  // must not be destroyed while running. A function still queued by Post() may never run.
  ~cWorkerThread() {
    mThread.quit();
    mThread.wait();
  }
  // The function may use the caller's locals by reference, since the caller is blocked until it
  // returns. Calling this from the worker thread itself would deadlock.
  void Run(const std::function<void()>& function) {
    QMetaObject::invokeMethod(&mContext, function, Qt::BlockingQueuedConnection);
  }
  // Returns at once, so whatever the function captures by reference must live until the worker has
  // run it.
  void Post(const std::function<void()>& function) {
    QMetaObject::invokeMethod(&mContext, function, Qt::QueuedConnection);
  }
  QThread* Thread() { return &mThread; }

private:
  QThread mThread;
  QObject mContext;
};

// Polls `condition` until it holds or timeoutMs passed; events of this thread keep flowing.
inline bool WaitFor(const std::function<bool()>& condition, int timeoutMs = 10000) {
  return nTestWait::WaitFor(condition, timeoutMs);
}

// Sole owner of a descriptor: it can be moved but not copied, so the descriptor is closed once.
// The value -1 means it holds none.
class cFd {
public:
  explicit cFd(int fd = -1) : mFd(fd) {}
  ~cFd() { Close(); }
  cFd(const cFd&) = delete;
  cFd& operator=(const cFd&) = delete;
  cFd(cFd&& other) noexcept : mFd(other.mFd) { other.mFd = -1; }
  cFd& operator=(cFd&& other) noexcept {
    // The descriptor held so far is closed before it is overwritten, or it would leak.
    Close();
    mFd = other.mFd;
    other.mFd = -1;
    return *this;
  }
  int Get() const { return mFd; }
  void Close() {
    if (mFd >= 0) ::close(mFd);
    mFd = -1;
  }

private:
  int mFd;
};

inline sockaddr_in LoopbackAddress(uint16_t port, const char* ip = "127.0.0.1") {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  inet_pton(AF_INET, ip, &address.sin_addr);
  return address;
}

// Tells which port the system picked when a socket was bound to port 0.
inline uint16_t LocalPort(int fd) {
  sockaddr_in address{};
  socklen_t size = sizeof(address);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  return ntohs(address.sin_port);
}

// Socket of `type` bound to ip:port (0: any free port); -1 on failure.
inline cFd BoundSocket(int type, uint16_t port = 0, const char* ip = "127.0.0.1") {
  cFd fd(::socket(AF_INET, type, 0));
  sockaddr_in address = LoopbackAddress(port, ip);
  // On this return the destructor of fd closes the socket that could not be bound.
  if (::bind(fd.Get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) return cFd();
  return fd;
}

inline cFd TcpListener(int backlog = 8) {
  cFd fd = BoundSocket(SOCK_STREAM);
  ::listen(fd.Get(), backlog);
  return fd;
}

// Accepts one connection within timeoutMs; -1 when none came.
inline cFd Accept(int listener, int timeoutMs = 10000) {
  pollfd p{listener, POLLIN, 0};
  // A result of 0 is a timeout and -1 an error; both give an empty cFd. Without the poll, accept
  // would wait without limit.
  if (::poll(&p, 1, timeoutMs) <= 0) return cFd();
  return cFd(::accept(listener, nullptr, nullptr));
}

inline cFd TcpConnect(uint16_t port) {
  cFd fd(::socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in address = LoopbackAddress(port);
  if (::connect(fd.Get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) return cFd();
  return fd;
}

// send may take only part of the data, so the loop continues from the first byte not yet sent.
// MSG_NOSIGNAL turns a closed peer into an error return, where SIGPIPE would end the whole test
// program.
inline bool SendAll(int fd, const tBytes& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

// Reads exactly n bytes or what came before the timeout or end of stream.
inline tBytes ReadExactly(int fd, size_t n, int timeoutMs = 10000) {
  tBytes result;
  // The deadline is fixed once for the whole read, so a peer that sends byte by byte cannot extend
  // it.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (result.size() < n) {
    const int left =
        int(std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
    if (left <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, left) <= 0) break;
    uint8_t buffer[4096];
    // Never asks for more than is missing, so later bytes stay in the socket for the next read.
    // With n = 5000 the first request is for 4096 bytes and, if all of them come, the second for
    // 904.
    const size_t want = std::min(sizeof(buffer), n - result.size());
    const ssize_t got = ::recv(fd, buffer, want, 0);
    if (got <= 0) break;
    result.insert(result.end(), buffer, buffer + got);
  }
  return result;
}

// Everything until the peer closes (or resets) the stream.
inline tBytes ReadUntilEof(int fd, int timeoutMs = 10000) {
  tBytes result;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const int left =
        int(std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
    // Running out of time fails the test but still returns the bytes collected so far.
    if (left <= 0) {
      ADD_FAILURE() << "stream not closed within " << timeoutMs << " ms";
      break;
    }
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, left) <= 0) continue;
    uint8_t buffer[4096];
    const ssize_t got = ::recv(fd, buffer, sizeof(buffer), 0);
    // 0 is an orderly close and a negative value an error such as a reset; either ends the stream.
    if (got <= 0) break;
    result.insert(result.end(), buffer, buffer + got);
  }
  return result;
}

// An empty result can mean a timeout, an error or a datagram without content. fromPort is written
// only when a datagram arrived.
inline tBytes ReceiveDatagram(int fd, int timeoutMs = 10000, uint16_t* fromPort = nullptr) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, timeoutMs) <= 0) return tBytes();
  uint8_t buffer[65536];
  sockaddr_in from{};
  socklen_t size = sizeof(from);
  const ssize_t got = ::recvfrom(fd, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&from), &size);
  if (got < 0) return tBytes();
  if (fromPort) *fromPort = ntohs(from.sin_port);
  return tBytes(buffer, buffer + got);
}

inline bool SendDatagram(int fd, uint16_t port, const tBytes& bytes) {
  sockaddr_in to = LoopbackAddress(port);
  return ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to)) ==
         ssize_t(bytes.size());
}

inline tBytes Concat(std::initializer_list<tBytes> parts) {
  tBytes result;
  for (const tBytes& part : parts) result.insert(result.end(), part.begin(), part.end());
  return result;
}

// Two digits for each byte with single spaces between: {0x0A, 0xFF} becomes "0A FF".
inline std::string Hex(const tBytes& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text;
  for (uint8_t b : bytes) {
    if (!text.empty()) text += ' ';
    text += digits[b >> 4];
    text += digits[b & 15];
  }
  return text;
}

// Frames the raw peer sends.
inline tBytes V1Frame(uint16_t connection, uint16_t destination, uint16_t source, uint16_t method,
                      const tBytes& payload) {
  // The 16-bit fields go high byte first, and the length counts the payload alone. A payload of 3
  // bytes has length 00 03 and makes a frame of 11 + 3 + 1 = 15 bytes. More than 65535 bytes do
  // not fit the length field.
  tBytes f{0xF0,
           uint8_t(connection >> 8), uint8_t(connection),
           uint8_t(destination >> 8), uint8_t(destination),
           uint8_t(source >> 8), uint8_t(source),
           uint8_t(method >> 8), uint8_t(method),
           uint8_t(payload.size() >> 8), uint8_t(payload.size())};
  f.reserve(f.size() + payload.size() + 1);
  f.insert(f.end(), payload.begin(), payload.end());
  f.push_back(0xF7);
  return f;
}

inline tBytes UtilFrame(const tBytes& payload) {
  tBytes f{0xE0, uint8_t(payload.size() >> 8), uint8_t(payload.size())};
  f.reserve(f.size() + payload.size() + 1);
  f.insert(f.end(), payload.begin(), payload.end());
  f.push_back(0xE7);
  return f;
}

// Both constants have the layout of UtilFrame, written out byte by byte: this one has length 3,
// the next one length 1.
static const tBytes kByeFrame{0xE0, 0x00, 0x03, 0x42, 0x59, 0x45, 0xE7};
static const tBytes kKeepAliveFrame{0xE0, 0x00, 0x01, 0x03, 0xE7};
