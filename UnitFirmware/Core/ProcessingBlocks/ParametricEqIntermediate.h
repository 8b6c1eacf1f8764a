#pragma once
// The parametric EQ object clients edit: per band gain, frequency, Q, type and bypass, and
// the EQ bypass, kept in plain memory. A change becomes one band message (computed words
// and the settings) to the DSP object, or to both DSP objects of a stereo pair, so the pair
// gets identical words. In the other direction it follows the first DSP object: what that
// reports (a recall, the defaults, a change made on it directly) reaches the clients as
// per-band values. For n bands (8 in every use: methods 4096 to 4157):
//
//   4096 band message (29 bytes)       4097 all bands (28 n + 1)   4098 EQ bypass, DSP side
//   4099 EQ bypass, client side        4100 unused                 4101 allow full range (n = 4 only)
//   4102 + b        gain (UWORD gain code, +-15 dB used)
//   4102 + n + b    frequency (UWORD code)        4102 + 2n + b  Q (UWORD, Q * 256)
//   4102 + 3n + b   type (UBYTE)                  4102 + 4n + b  frequency range (informed)
//   4102 + 5n + b   Q range (informed)            4102 + 6n + b  band bypass (UBYTE)
// A range is 5 bytes: lower UWORD, upper UWORD, UBYTE 0.
//
// Until the first EQ bypass arrives from the DSP object (the sync of the link) client
// edits of bands and of the EQ bypass are ignored. Values are kept as sent, the gain
// limited to +-15 dB: every client, the sender of a gain beyond that too, hears the gain
// the band took once it is applied.
#include <vector>

#include "Conversions.h"
#include "ParametricEQBand.h"
#include "ProcessingBlock.h"

struct sParametricEqIntermediateRows : tBuiltParameterRows<12> {
  explicit sParametricEqIntermediateRows(UBYTE bands);
};

class cParametricEqIntermediate : private sParametricEqIntermediateRows, public cBlockIntermediate {
public:
  enum eMethod : VX_NET_DATA_SCALE {
    METHOD_BAND = 4096,
    METHOD_ALL_BANDS = 4097,
    METHOD_DSP_BYPASS = 4098,
    METHOD_BYPASS = 4099,
    METHOD_UNUSED = 4100,
    METHOD_FULL_RANGE = 4101,
    METHOD_GAIN = 4102,  // first band's; then frequency, Q, type, ranges, bypass, n each
  };
  // Row kinds of the per-band parameters, in method order.
  enum eBandKind {
    KIND_GAIN = 0,
    KIND_FREQUENCY,
    KIND_Q,
    KIND_TYPE,
    KIND_FREQUENCY_RANGE,
    KIND_Q_RANGE,
    KIND_BAND_BYPASS,
    BAND_KINDS
  };
  static constexpr GAIN MAX_GAIN = 3840;  // +-15 dB
  static constexpr UWORD Q_RANGE_LOW = 128;
  static constexpr UWORD Q_RANGE_HIGH = 3072;
  static constexpr UWORD NOTCH_Q_RANGE_HIGH = 896;
  static constexpr UWORD WIDTH_Q_RANGE_HIGH = 3968;

  // bands: 8 in every use; secondDSPObject: null for a mono channel; scale, rate, period and
  // multiplier: S, fs, T and M of the words.
  cParametricEqIntermediate(const char* name, UBYTE bands, const char* firstDSPObject, const char* secondDSPObject,
                            double scale, bool fullRange, bool widthMode, double rate, double period,
                            ULONG multiplier);

  // The method of a per-band parameter.
  VX_NET_DATA_SCALE BandMethod(eBandKind kind, UBYTE band) const {
    return METHOD_GAIN + VX_NET_DATA_SCALE(kind) * mBands + band;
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
