#pragma once
// The compressor clients edit: "Compressor Input Channel %02d - Intermediate" or
// "Compressor, Zone Channel %02d - Intermediate", with the compressor's 53 parameters kept
// in plain memory and linked to the first compressor and, for a stereo pair, the second.
//
// 4096-4100, 4102-4130 are stored as received and passed on without comparison; 4101 is
// passed on only and served from the copy's type. The key filter (4131 on) is handled as
// every key-filter client handles it (cSideChainCopy): single values go on when they
// differ; the first compressor's settings (4134) and band messages (4135 + b) carry its
// words through this object to the second compressor, and their differing fields are
// informed to the clients one by one. Nothing is stored in non-volatile storage.
#include "Compressor.h"
#include "ProcessingBlock.h"
#include "SideChainCopy.h"

class cCompressorIntermediate : public cBlockIntermediate {
public:
  // second: null for a mono channel.
  cCompressorIntermediate(const char* name, const char* first, const char* second);

  // The copy of 4096-4130 (bytes as the byte, bools as 0 or 1, words as the raw word).
  UWORD GetValue(VX_NET_DATA_SCALE method) const;
  const nSideChainPEQ::sSettings& GetSideChain() const { return mSideChain.Get(); }

  // The makeup range this object reports for a type (type 5 reaches +18 dB).
  static GAIN GetMinMakeupGain(ULONG type);
  static GAIN GetMaxMakeupGain(ULONG type);

protected:
  eSetResult SetParameter(const sParameter& parameter, const sParameterValue& value, cVIDurMessage& message,
                          eParameterOrigin origin) override;
  bool GetParameter(const sParameter& parameter, cVIDurMessage& value) const override;

private:
  void CreateAssignments();

  static constexpr int VALUES = nCompressor::METHOD_PARALLEL - nCompressor::METHOD_THRESHOLD + 1;
  UWORD mValue[VALUES];
  cSideChainCopy mSideChain;
};
