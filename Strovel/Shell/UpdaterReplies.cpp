/*
 * Turns a reply's raw bytes into texts and flags. The decoders read into locals, walking the texts
 * with ReadTexts, and fill the caller's variable only once everything is found, so a refused
 * payload leaves it unchanged.
 */
#include "UpdaterReplies.h"

#include <cstring>

namespace nUpdaterReplies {
namespace {

// Reads count consecutive NUL-terminated texts from offset; false when one runs past the end.
bool ReadTexts(const UBYTE* data, size_t length, size_t offset, QString* texts[], int count) {
  for (int i = 0; i < count; ++i) {
    if (offset >= length) return false;
    // The search is bounded by the bytes left, so a text without its NUL is refused instead of
    // being read past the payload.
    const void* end = std::memchr(data + offset, 0, length - offset);
    if (!end) return false;
    const size_t size = size_t(static_cast<const UBYTE*>(end) - (data + offset));
    *texts[i] = QString::fromUtf8(reinterpret_cast<const char*>(data + offset), int(size));
    // Steps over the NUL: a 3-byte text at offset 0 puts the next at 4. Bytes after the last text
    // are ignored.
    offset += size + 1;
  }
  return true;
}

}  // namespace

bool DecodeReadyToBegin(const UBYTE* data, size_t length, sReadyToBegin& out, const char*& why) {
  sReadyToBegin read;
  QString* texts[] = {&read.currentUnit, &read.currentM4, &read.newUnit, &read.newM4};
  if (!data || !ReadTexts(data, length, 0, texts, 4)) {
    why = "four terminated version texts expected";
    return false;
  }
  out = read;
  return true;
}

bool DecodeCannotBegin(const UBYTE* data, size_t length, QString& reason, const char*& why) {
  QString read;
  QString* texts[] = {&read};
  if (!data || !ReadTexts(data, length, 0, texts, 1)) {
    why = "a terminated reason expected";
    return false;
  }
  reason = read;
  return true;
}

bool DecodeStateAfterUpdate(const UBYTE* data, size_t length, sStateAfterUpdate& out, const char*& why) {
  sStateAfterUpdate read;
  QString* texts[] = {&read.currentUnit, &read.currentM4, &read.status};
  // The two leading bytes must exist before they are read below; the texts start at offset 2.
  if (!data || length < 2 || !ReadTexts(data, length, 2, texts, 3)) {
    why = "a result code, a reboot flag and three terminated texts expected";
    return false;
  }
  read.resultCode = data[0];
  read.notRebooted = data[1] != 0;
  out = read;
  return true;
}

}  // namespace nUpdaterReplies
