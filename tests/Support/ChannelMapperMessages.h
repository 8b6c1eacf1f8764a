#pragma once
// Source tables of "Channel Mapper" in wire form (3 bytes a source: type, number
// big-endian) and a setter of one entry through the mapper's own parameter path.
#include <vector>

#include "ChannelMapper/ChannelMap.h"
#include "Syscall.h"

namespace nChannelMapperWire {

using tWire = std::vector<UBYTE>;

inline void Put(tWire& wire, eAudioSourceType type, UWORD number) {
  wire.push_back(UBYTE(type));
  wire.push_back(UBYTE(number >> 8));
  wire.push_back(UBYTE(number));
}
// count copies of one source.
inline tWire Repeat(UWORD count, eAudioSourceType type, UWORD number = 0) {
  tWire wire;
  for (UWORD i = 0; i < count; ++i) Put(wire, type, number);
  return wire;
}
inline sAudioSource SourceAt(const tWire& wire, size_t index) {
  return AudioSource(eAudioSourceType(wire[3 * index]), UWORD(wire[3 * index + 1] << 8 | wire[3 * index + 2]));
}
inline void Set(tWire& wire, size_t index, const sAudioSource& source) {
  wire[3 * index] = UBYTE(source.mSourceType);
  wire[3 * index + 1] = UBYTE(source.mSourceNumber >> 8);
  wire[3 * index + 2] = UBYTE(source.mSourceNumber);
}

// Sets entry index of a table as a client would: the whole table with that entry changed.
inline bool SetEntry(cChannelMapper& mapper, VX_NET_DATA_SCALE method, size_t index, const sAudioSource& source) {
  cSyscallLocker lock;
  tWire wire = mapper.GetWireTable(method);
  Set(wire, index, source);
  return mapper.SetParameterValue(method, wire.data(), VX_NET_DATA_SCALE(wire.size()));
}

}  // namespace nChannelMapperWire
