// Feeds arbitrary bytes to the parametric EQ's readers of peer messages: the first byte
// picks the band message, all bands or the status (and the band count), the rest is the
// payload. What a reader accepts is computed into words and written back, and the written
// bytes must be the ones read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "ProcessingBlocks/ParametricEQBand.h"
#include "StatusCodec.h"
#include "Trace.h"

using namespace nParametricEQ;

namespace {

const sFilterSetup SETUP = {1.0, 1.0 / 96000.0, 96000.0, 268435456.0, false};

void Compute(const sBand& band, int number, bool bypassed) {
  ULONG words[WORDS];
  ComputeBandWords(SETUP, number, band, bypassed, words);
}

template <class tValue>
void RoundTrip(const cVIDurMessage& in, void (*layout)(cStatusCodec&, tValue&), tValue& value) {
  cVIDurMessage out;
  cStatusCodec writer = cStatusCodec::Writer(out, in.GetLength());
  layout(writer, value);
  writer.Finish();
  if (out.GetLength() > in.GetLength() || std::memcmp(out.GetDataBuffer(), in.GetDataBuffer(), out.GetLength()) != 0)
    abort();
}

void Quiet(const char*, void*) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = (SetTraceSink(&Quiet, nullptr), true);
  (void)quiet;
  if (size < 1 || size > 4096) return 0;
  const UBYTE selector = data[0];
  cVIDurMessage message(VX_NET_DATA_SCALE(size - 1));
  if (size > 1) std::memcpy(message.GetDataBuffer(), data + 1, size - 1);
  const UBYTE bands = UBYTE(1u << ((selector >> 2) & 3));  // 1, 2, 4 or 8
  switch (selector & 3) {
    case 0: {
      sBandMessage band;
      if (!cStatusCodec::Read(message, "fuzz", BandMessageLayout, band)) return 0;
      Compute(band.mBand, band.mNumber, false);
      RoundTrip(message, BandMessageLayout, band);
      break;
    }
    case 1: {
      sAllBands all(bands);
      if (!cStatusCodec::Read(message, "fuzz", AllBandsLayout, all)) return 0;
      for (int b = 0; b < bands; ++b) Compute(all.mBand[b], b, all.mBypass != 0);
      RoundTrip(message, AllBandsLayout, all);
      break;
    }
    default: {
      sAllBands status(bands);
      if (!cStatusCodec::Read(message, "fuzz", StatusLayout, status)) return 0;
      if (status.mVersion < 1 || status.mVersion > 3) abort();
      for (int b = 0; b < bands; ++b) Compute(status.mBand[b], b, status.mBypass != 0);
      RoundTrip(message, StatusLayout, status);
      break;
    }
  }
  return 0;
}
