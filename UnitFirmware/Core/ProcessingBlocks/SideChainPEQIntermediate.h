#pragma once
// The gate key filter clients edit: "SCF Gate, Input Channel %02d - Intermediate", with the
// parameters of the DSP object (4096 to 4099 + 7 n) kept in plain memory (no words).
//
// A client's 4096 to 4098 or single-band value goes on to the first DSP object only when it
// differs from the copy; the first object computes and reports the band message (or the
// settings) back, which goes on to the second object of a pair, so both write the same
// words. A band or settings message is passed on first; then every field that differs from
// the copy is stored and informed under its own method, skipping the message's sender.
#include "ProcessingBlock.h"
#include "SideChainCopy.h"
#include "SideChainPEQ.h"
#include "SideChainPEQUnit.h"

class cSideChainPEQIntermediate : private sSideChainPEQRows, public cBlockIntermediate {
public:
  using sSideChainPEQRows::BandMethod;
  using sSideChainPEQRows::eBandKind;
  using sSideChainPEQRows::eMethod;

  // second: null for a mono channel.
  cSideChainPEQIntermediate(const char* name, UBYTE bands, const char* first, const char* second);

  UBYTE GetNumberOfBands() const { return mCopy.GetNumberOfBands(); }
  // The copy (no words).
  const nSideChainPEQ::sSettings& GetCopy() const { return mCopy.Get(); }

protected:
  eSetResult SetParameter(const sParameter& parameter, const sParameterValue& value, cVIDurMessage& message,
                          eParameterOrigin origin) override;
  bool GetParameter(const sParameter& parameter, cVIDurMessage& value) const override;

private:
  cSideChainCopy mCopy;
};
