#pragma once
// The parametric EQ object clients edit: per band gain, frequency, Q, type and bypass, and
// the EQ bypass, kept in plain memory. A change becomes one band message (computed words
// and the settings) to the DSP object, or to both DSP objects of a stereo pair, so the pair
// gets identical words. In the other direction it follows the first DSP object: what that
// reports (a recall, the defaults, a change made on it directly) reaches the clients as
// per-band values. Its methods and rows: ParametricEqRows.h.
//
// Until the first EQ bypass arrives from the DSP object (the sync of the link) client
// edits of bands and of the EQ bypass are ignored. Values are kept as sent, the gain
// limited to +-15 dB: every client, the sender of a gain beyond that too, hears the gain
// the band took once it is applied.
#include <vector>

#include "Conversions.h"
#include "ParametricEQBand.h"
#include "ParametricEqRows.h"
#include "ProcessingBlock.h"

class cParametricEqIntermediate : private sParametricEqIntermediateRows,
                                  public cBlockIntermediate,
                                  public sParametricEqMethods {
public:
  // bands: 8 in every use; secondDSPObject: null for a mono channel; scale, rate, period and
  // multiplier: S, fs, T and M of the words.
  cParametricEqIntermediate(const char* name, UBYTE bands, const char* firstDSPObject, const char* secondDSPObject,
                            double scale, bool fullRange, bool widthMode, double rate, double period,
                            ULONG multiplier);

  // The method of a per-band parameter.
  VX_NET_DATA_SCALE BandMethod(eBandKind kind, UBYTE band) const {
    return sParametricEqMethods::BandMethod(kind, mBands, band);
  }

  UBYTE GetNumberOfBands() const { return mBands; }
  bool IsReady() const { return mReady; }
  bool IsFullRange() const { return mFullRange; }
  UBYTE GetBypass() const { return mBypass; }
  // The band's settings (its words are not kept).
  const nParametricEQ::sBand& GetBand(UBYTE band) const { return mBand[band < mBands ? band : 0]; }
  const nParametricEQ::sFilterSetup& GetFilterSetup() const { return mSetup; }

  // The range a band's frequency may take without the full range (codes), by band count.
  static bool NormalFrequencyRange(UBYTE bands, UBYTE band, UWORD& lower, UWORD& upper);

protected:
  eSetResult SetParameter(const sParameter& parameter, const sParameterValue& value, cVIDurMessage& message,
                          eParameterOrigin origin) override;
  bool GetParameter(const sParameter& parameter, cVIDurMessage& value) const override;
  void UpdateNewObject(UWORD connectionId, VX_NET_DATA_SCALE handle, VX_NET_DATA_SCALE method,
                       VX_NET_DATA_SCALE sourceMethod) override;

private:
  // A client's change of one band parameter: stored, then the band refreshed.
  void ApplyBandChange(int kind, UBYTE band, const sParameterValue& value);
  // The band's words computed and sent as one band message to the DSP objects.
  void RefreshBand(UBYTE band);
  void FromDSPBand(const nParametricEQ::sBandMessage& message);
  void FromDSPAllBands(const nParametricEQ::sAllBands& all);
  void SetRangeMode(bool fullRange);
  void InformRange(VX_NET_DATA_SCALE method, UWORD lower, UWORD upper);
  // The Q range informed after a type change: 0 to 896 for a notch, else 128 to 3072.
  void InformQRange(UBYTE band);
  void FrequencyRange(UBYTE band, UWORD& lower, UWORD& upper) const;

  UBYTE mBands;
  nParametricEQ::sFilterSetup mSetup;
  std::vector<nParametricEQ::sBand> mBand;
  UBYTE mBypass;
  bool mFullRange;
  bool mReady;
  cVIDurMessage mBandMessage;
};
