// The PC updater's readers of the unit's replies (4099, 4100, 4102). The first byte
// chooses the reader, the rest is the payload. A payload that reads gives texts that
// each lie inside it; one that does not leaves the outputs as they were.
#include <QString>
#include <cstdlib>

#include "FuzzInput.h"
#include "UpdaterReplies.h"

namespace {

// A text read from the payload is no longer than the payload.
void Within(const QString& text, size_t size) {
  if (size_t(text.toUtf8().size()) > size * 3) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  cFuzzInput input(data, size);
  const UBYTE which = input.Byte();
  const std::vector<UBYTE> payload = input.Rest();
  const UBYTE* bytes = payload.empty() ? nullptr : payload.data();
  const char* why = nullptr;
  switch (which % 3) {
    case 0: {
      nUpdaterReplies::sReadyToBegin out;
      out.newUnit = QStringLiteral("kept");
      if (nUpdaterReplies::DecodeReadyToBegin(bytes, payload.size(), out, why)) {
        for (const QString* text : {&out.currentUnit, &out.currentM4, &out.newUnit, &out.newM4})
          Within(*text, payload.size());
      } else if (out.newUnit != QStringLiteral("kept") || !why) {
        abort();
      }
      break;
    }
    case 1: {
      QString reason = QStringLiteral("kept");
      if (nUpdaterReplies::DecodeCannotBegin(bytes, payload.size(), reason, why))
        Within(reason, payload.size());
      else if (reason != QStringLiteral("kept") || !why)
        abort();
      break;
    }
    default: {
      nUpdaterReplies::sStateAfterUpdate out;
      out.resultCode = -1;
      if (nUpdaterReplies::DecodeStateAfterUpdate(bytes, payload.size(), out, why)) {
        if (payload.size() < 5 || out.resultCode != payload[0] || out.notRebooted != (payload[1] != 0)) abort();
        for (const QString* text : {&out.currentUnit, &out.currentM4, &out.status}) Within(*text, payload.size());
      } else if (out.resultCode != -1 || !why) {
        abort();
      }
    }
  }
  return 0;
}
