#pragma once
// Loopback addresses, names and datagram ports of this test process alone, so that two
// test runs (or two shards of one program) on a host never meet.
//
// The process claims a network 127.A.B.0/24 (A 1..254, B 0..255) on first use: it
// listens on 127.A.B.254 at CLAIM_PORT for its whole life, and takes the next network
// when another process holds that one. The first network tried follows from the
// process id. Programs a test starts get their addresses on the command line.
//
// Discovery goes by broadcast to 127.255.255.255, which every program on the host hears:
// units found by name carry UniqueName(), and finders of a test of their own listen on
// UdpPort().
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QString>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace nTestAddresses {

// The port the claims of networks and datagram ports listen on.
const uint16_t CLAIM_PORT = 51390;
// Datagram ports are claimed from this range: below the ephemeral ports, away from the
// product's own.
const uint16_t FIRST_UDP_PORT = 20000;
const int UDP_PORT_COUNT = 12000;

namespace nDetail {

// A listening socket on address:port, open until the process ends and not inherited by
// the programs it starts. 0 when claimed, else the errno of the failure.
inline int Claim(uint32_t address, uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return errno;
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(port);
  at.sin_addr.s_addr = htonl(address);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof(at)) != 0 || ::listen(fd, 1) != 0) {
    const int error = errno;
    ::close(fd);
    return error;
  }
  return 0;
}

[[noreturn]] inline void Fail(const char* what, int error) {
  std::fprintf(stderr, "nTestAddresses: %s: %s\n", what, std::strerror(error));
  std::abort();
}

// The index of this process's network: (A - 1) * 256 + B.
inline int NetworkIndex() {
  static const int index = [] {
    const int count = 254 * 256;
    const int first = int(::getpid() % count);
    for (int k = 0; k < count; ++k) {
      const int candidate = (first + k) % count;
      const uint32_t claim = (127u << 24) | (uint32_t(1 + candidate / 256) << 16) | (uint32_t(candidate % 256) << 8) | 254u;
      const int error = Claim(claim, CLAIM_PORT);
      if (error == 0) return candidate;
      if (error != EADDRINUSE) Fail("cannot claim a loopback network", error);
    }
    Fail("every loopback network is taken", EADDRINUSE);
  }();
  return index;
}

}  // namespace nDetail

// The second and third octets of this process's network.
inline int A() { return 1 + nDetail::NetworkIndex() / 256; }
inline int B() { return nDetail::NetworkIndex() % 256; }

// "127.A.B.n", n in 1..253.
inline std::string HostText(int n) {
  return "127." + std::to_string(A()) + "." + std::to_string(B()) + "." + std::to_string(n);
}
inline QString Host(int n) { return QString::fromStdString(HostText(n)); }

// Four hex digits no other test process on the host has at the same time.
inline QString Suffix() { return QStringLiteral("%1").arg(nDetail::NetworkIndex(), 4, 16, QLatin1Char('0')); }
// A unit or device name only this process gives (mind the 16 characters of a unit name).
inline QString UniqueName(const QString& prefix) { return prefix + Suffix(); }

// A datagram port no other test process holds: the next one of this process on each call.
inline uint16_t UdpPort() {
  static int next = int(::getpid() % UDP_PORT_COUNT);
  // 127.255.255.254: outside every network of the claims above.
  const uint32_t claim = (127u << 24) | 0x00FFFFFEu;
  for (int k = 0; k < UDP_PORT_COUNT; ++k) {
    const uint16_t port = uint16_t(FIRST_UDP_PORT + next);
    next = (next + 1) % UDP_PORT_COUNT;
    const int error = nDetail::Claim(claim, port);
    if (error == 0) return port;
    if (error != EADDRINUSE) nDetail::Fail("cannot claim a datagram port", error);
  }
  nDetail::Fail("every datagram port is taken", EADDRINUSE);
}

// A TCP port free on Host(n): no other process uses this network, so it stays free until
// this process takes it.
inline uint16_t FreeTcpPort(int n) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  inet_pton(AF_INET, HostText(n).c_str(), &at.sin_addr);
  socklen_t size = sizeof(at);
  uint16_t port = 0;
  if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof(at)) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &size) == 0)
    port = ntohs(at.sin_port);
  if (fd >= 0) ::close(fd);
  return port;
}

}  // namespace nTestAddresses
