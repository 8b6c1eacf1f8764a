#pragma once
// The plain copy of a key filter's settings that a client object (an intermediate) keeps,
// and the handling of the key-filter messages it shares with every such object. Methods
// from a base b, for n bands:
//   b bypassed (UBYTE)   b + 1 band pass (UBYTE)   b + 2 band-pass frequency (UWORD)
//   b + 3 settings message   b + 4 + b' band message of band b'
//   b + 4 + k n + b' single field of band b': k = 1 gain word, 2 frequency, 3 width,
//     4 type, 5 Q type, 6 bypass
// A single value is stored and goes on only when it differs from the copy. A settings or
// band message goes on first; then every field that differs from the copy is stored and
// informed under its own method with the message's connection id and source, so the
// sender hears nothing back. Words are not kept.
#include "NetObject.h"
#include "SideChainPEQUnit.h"

class cSideChainCopy {
public:
  cSideChainCopy(cNetObject& owner, UBYTE bands, VX_NET_DATA_SCALE base);

  const nSideChainPEQ::sSettings& Get() const { return mCopy; }
  UBYTE GetNumberOfBands() const { return mCopy.mBands; }
  bool Handles(VX_NET_DATA_SCALE method) const;

  // A message of the key filter whose payload length has been checked for single values;
  // true when it is to go on to the subscribers (a single value that differed).
  bool Set(const cVIDurMessage& message);
  // A single value's sync from the copy; false for the settings and band messages.
  bool Read(VX_NET_DATA_SCALE method, cVIDurMessage& value) const;

private:
  enum eKind { KIND_BAND = 0, KIND_GAIN, KIND_FREQUENCY, KIND_WIDTH, KIND_TYPE, KIND_Q_TYPE, KIND_BYPASS };
  VX_NET_DATA_SCALE FieldMethod(int kind, UBYTE band) const;
  void FromBand(UBYTE band, const nSideChainPEQ::sBand& data, const cVIDurMessage& cause);
  void FromSettings(const nSideChainPEQ::sSettings& settings, const cVIDurMessage& cause);
  void InformField(const cVIDurMessage& cause, VX_NET_DATA_SCALE method, const UBYTE* bytes,
                   VX_NET_DATA_SCALE length);
  void InformByte(const cVIDurMessage& cause, VX_NET_DATA_SCALE method, UBYTE value);
  void InformWord(const cVIDurMessage& cause, VX_NET_DATA_SCALE method, UWORD value);

  cNetObject& mOwner;
  VX_NET_DATA_SCALE mBase;
  nSideChainPEQ::sSettings mCopy;
};
