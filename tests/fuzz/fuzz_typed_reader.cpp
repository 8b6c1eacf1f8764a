// Reads arbitrary payloads with the typed reader. The first byte gives the length of a
// script of read calls (one byte each, taken in turn and repeated); the rest is the
// payload. Every read must stay inside the payload and the cursor must never pass its end.
#include <cstdlib>
#include <cstring>

#include "FuzzInput.h"
#include "MessageReaderWriter.h"

namespace {

void CheckInside(const cVIDurMessage& message, const sMessageReader& reader) {
  if (reader.Cursor() > message.GetLength()) abort();
}

void ReadOne(sMessageReader& reader, const cVIDurMessage& message, UBYTE op) {
  switch (op % 14) {
    case 0: reader.ReadUBYTE(); break;
    case 1: reader.ReadSBYTE(); break;
    case 2: reader.ReadUWORD(); break;
    case 3: reader.ReadSWORD(); break;
    case 4: reader.ReadULONG(); break;
    case 5: reader.ReadSLONG(); break;
    case 6: reader.ReadFloat(); break;
    case 7: {
      const char* text = reader.ReadString();
      const UBYTE* start = message.GetDataBuffer();
      const char* begin = reinterpret_cast<const char*>(start);
      // Either an empty text of its own or a NUL-terminated text inside the payload.
      if (text >= begin && text < begin + message.GetLength()) {
        if (memchr(text, 0, size_t(begin + message.GetLength() - text)) == nullptr) abort();
      } else if (text[0] != 0) {
        abort();
      }
      break;
    }
    case 8: reader.ReadQString(); break;
    case 9: {
      QByteArray bytes;
      reader.ReadUBYTEQByteArray(bytes);
      if (ULONG(bytes.size()) > message.GetLength()) abort();
      break;
    }
    case 10:
      if (ULONG(reader.ReadUBYTEQList().size()) > message.GetLength()) abort();
      break;
    case 11:
      if (ULONG(reader.ReadUWORDQList().size()) * 2 > message.GetLength()) abort();
      break;
    case 12: reader.ReadBool(); break;
    case 13: {
      ULONG count = 0;
      UBYTE prefix[MESSAGE_MAX_VECTOR_PREFIX] = {};
      const ULONG left = message.GetLength() - reader.Cursor();
      memcpy(prefix, message.GetDataBuffer() + reader.Cursor(), left < sizeof(prefix) ? left : sizeof(prefix));
      const int used = DecodeVectorLength(count, prefix);
      if (used < 1 || used > MESSAGE_MAX_VECTOR_PREFIX) abort();
      break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  cFuzzInput input(data, size);
  const std::vector<UBYTE> script = input.Take(input.Byte() % 64);
  const std::vector<UBYTE> payload = input.Rest();
  if (script.empty()) return 0;

  cVIDurMessage message(VX_NET_DATA_SCALE(payload.size()));
  SetPayload(message, payload);
  sMessageReader reader(message);
  // Every read that finds an item moves on by at least a tag byte; the bound covers
  // reads at the end and bool groups.
  const size_t bound = 8 * payload.size() + 2 * script.size();
  for (size_t i = 0; i < bound && reader.MoreToRead(); ++i) {
    ReadOne(reader, message, script[i % script.size()]);
    CheckInside(message, reader);
  }
  return 0;
}
