// Feeds arbitrary bytes to a TCP connection's receive path, split into chunks whose size
// comes from the first input byte: framing, the goodbye, hello, hello acknowledgement and
// the V2 hello exchange. The socket is never connected; nothing leaves the process.
#include <QCoreApplication>
#include <QTcpSocket>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "FuzzInput.h"
#include "TCPConnection.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static QCoreApplication application(*argc, *argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  cFuzzInput input(data, size);
  const size_t chunk = input.Byte() | 1;
  const std::vector<UBYTE> stream = input.Rest();

  QTcpSocket socket;
  cTCPConnection connection(socket, 9);
  std::vector<UBYTE> piece(chunk);
  for (size_t pos = 0; pos < stream.size(); pos += chunk) {
    const size_t n = stream.size() - pos < chunk ? stream.size() - pos : chunk;
    UBYTE* at = piece.data() + (chunk - n);
    memcpy(at, stream.data() + pos, n);
    // The connection's reader stops parsing after a goodbye; so does this one.
    if (connection.IsByeReceived()) break;
    connection.MessageReceived(at, ULONG(n));
    // A goodbye is answered by our own.
    if (connection.IsByeReceived() && !connection.IsByeSent()) abort();
  }
  // A V2 agreement only ever comes with a completed hello.
  if (connection.IsVIDurV2() && !connection.IsHelloComplete()) abort();
  return 0;
}
