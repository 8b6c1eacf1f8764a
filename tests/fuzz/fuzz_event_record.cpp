// Event records of arbitrary bytes in both stored forms: the packed form of the event
// messages (read, written again and read back to the same fields) and the text lines of
// the log files. The first byte picks the offset of the packed event.
#include <QString>
#include <QTextStream>
#include <cstdlib>
#include <cstring>

#include "EventRecord.h"
#include "FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  cFuzzInput input(data, size);
  const VX_NET_DATA_SCALE offset = input.Byte() % 8;
  const std::vector<UBYTE> bytes = input.Rest();

  cVIDurMessage message(VX_NET_DATA_SCALE(bytes.size()));
  SetPayload(message, bytes);
  if (sTraceEvent::PackedEventFits(message, offset)) {
    sTraceEvent event;
    const VX_NET_DATA_SCALE end = event.UnpackVIDurMessage(message, offset);
    if (end > message.GetLength()) abort();
    if (strnlen(event.mText, sTraceEvent::EVENT_TEXT_SIZE) >= size_t(sTraceEvent::EVENT_TEXT_SIZE)) abort();

    cVIDurMessage again;
    const VX_NET_DATA_SCALE packedEnd = event.PackVIDurMessage(again, 0);
    if (packedEnd != event.PackVIDurMessageLength() || !sTraceEvent::PackedEventFits(again, 0)) abort();
    sTraceEvent back;
    back.UnpackVIDurMessage(again, 0);
    if (back.mLevel != event.mLevel || back.mValue != event.mValue || back.mId != event.mId ||
        strcmp(back.mText, event.mText) != 0)
      abort();
  }

  // The same bytes as the lines of a log file.
  QString text = QString::fromUtf8(reinterpret_cast<const char*>(bytes.data()), int(bytes.size()));
  QTextStream stream(&text, QIODevice::ReadOnly);
  for (int i = 0; i < 64 && !stream.atEnd(); ++i) {
    sTraceEvent event;
    stream >> event;
    if (strnlen(event.mText, sTraceEvent::EVENT_TEXT_SIZE) >= size_t(sTraceEvent::EVENT_TEXT_SIZE)) abort();
  }
  return 0;
}
