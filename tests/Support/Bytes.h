#pragma once
// Payloads as the tests write and read them: big-endian fields, texts with their
// terminating zero, and gain codes.
#include <QByteArray>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "Conversions.h"
#include "VIDurTypes.h"

typedef std::vector<UBYTE> tBytes;

inline tBytes Byte(int value) { return {UBYTE(value)}; }
inline tBytes Bytes(std::initializer_list<int> values) {
  tBytes out;
  for (int v : values) out.push_back(UBYTE(v));
  return out;
}
inline tBytes Bytes(const std::string& text) { return tBytes(text.begin(), text.end()); }
inline tBytes Bytes(const QByteArray& data) { return tBytes(data.begin(), data.end()); }
// value in `width` bytes, most significant first.
inline tBytes BigEndian(ULONG value, int width) {
  tBytes out;
  for (int i = width - 1; i >= 0; --i) out.push_back(UBYTE(value >> (8 * i)));
  return out;
}
inline tBytes Word(UWORD value) { return BigEndian(value, 2); }
// A gain as its UWORD code.
inline tBytes Code(GAIN gain) { return Word(GainToUWORD(gain)); }
inline tBytes Terminated(const std::string& text) {
  tBytes out(text.begin(), text.end());
  out.push_back(0);
  return out;
}
inline tBytes Concat(tBytes first, const tBytes& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}
inline tBytes Concat(std::initializer_list<tBytes> parts) {
  tBytes out;
  for (const tBytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

inline UWORD WordAt(const tBytes& bytes, size_t offset) {
  return UWORD((bytes.at(offset) << 8) | bytes.at(offset + 1));
}
inline SWORD SWordAt(const tBytes& bytes, size_t offset) { return SWORD(WordAt(bytes, offset)); }

// printf into a std::string, for object names such as "Insert, Zone %02d".
template <class... tArgs>
std::string Format(const char* format, tArgs... args) {
  char text[256];
  std::snprintf(text, sizeof(text), format, args...);
  return text;
}
