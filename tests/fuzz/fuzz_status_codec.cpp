// Arbitrary bytes read as a status block through a layout using every field kind. A
// block the reader accepts is written again, read back and written once more: both
// writes must give the same bytes.
#include <cstdlib>
#include <cstring>
#include <string>

#include "FuzzInput.h"
#include "StatusCodec.h"

namespace {

struct sStatus {
  UBYTE mVersion = 2;
  UBYTE mMode = 0;
  SBYTE mTrim = 0;
  UWORD mGain = 0;
  SWORD mPan = 0;
  ULONG mDelay = 0;
  SLONG mOffset = 0;
  bool mMute = false;
  bool mSafes[11] = {};
  char mName[17] = {};
  UBYTE mCurve[5] = {};
  char mLabel[33] = {};
  std::string mHost;
};

void Layout(cStatusCodec& codec, sStatus& s) {
  codec.Version(s.mVersion, {1, 2});
  codec.Byte(s.mMode);
  if (s.mMode > 7) codec.Refuse("mode out of range");
  codec.SignedByte(s.mTrim);
  codec.Word(s.mGain);
  codec.SWord(s.mPan);
  codec.Long(s.mDelay);
  codec.SLong(s.mOffset);
  codec.Flag(s.mMute);
  codec.Bits(s.mSafes, 11);
  codec.Name(s.mName, 16);
  codec.Pad(3);
  codec.Text(s.mHost);
  // The older version ends here.
  if (s.mVersion < 2) return;
  codec.Raw(s.mCurve, sizeof(s.mCurve));
  codec.TailName(s.mLabel, 32);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  cFuzzInput input(data, size);
  const std::vector<UBYTE> bytes = input.Rest();
  cVIDurMessage message(VX_NET_DATA_SCALE(bytes.size()));
  SetPayload(message, bytes);

  sStatus status;
  if (!cStatusCodec::Read(message, "Fuzz Status", Layout, status)) return 0;
  if (strnlen(status.mName, sizeof(status.mName)) >= sizeof(status.mName) ||
      strnlen(status.mLabel, sizeof(status.mLabel)) >= sizeof(status.mLabel) ||
      status.mHost.find('\0') != std::string::npos)
    abort();

  cVIDurMessage first;
  cStatusCodec writer = cStatusCodec::Writer(first);
  Layout(writer, status);
  writer.Finish();

  sStatus again;
  if (!cStatusCodec::Read(first, "Fuzz Status", Layout, again)) abort();
  cVIDurMessage second;
  cStatusCodec rewriter = cStatusCodec::Writer(second);
  Layout(rewriter, again);
  rewriter.Finish();
  if (first.GetLength() != second.GetLength() ||
      memcmp(first.GetDataBuffer(), second.GetDataBuffer(), first.GetLength()) != 0)
    abort();
  return 0;
}
