/*
 * Puts a side-chain key filter on the network and passes its coefficients to the FPGA. The row
 * table describes the methods; SetParameter hands received values to the cSideChainPEQUnit, whose
 * single-value setters report whether anything changed, and such a change is informed as a whole
 * band or settings message. Full settings and a stored status are applied band by band and then
 * sent to the driver in one go. The driver creates the net object and hands itself over as the
 * driver interface, so coefficients arrive in UpdateCoefficients and are written as one biquad per
 * band.
 */
#include "SideChainPEQ.h"

#include "Conversions.h"
#include "DSP/FPGAAudioProc.h"
#include "StatusCodec.h"
#include "Trace.h"

using namespace nSideChainPEQ;

namespace {

// Both the row table and the parameter count go through this clamp, so they agree for a request
// out of range, 0 giving 1 band.
UBYTE UsableBands(UBYTE bands) {
  if (bands < 1) return 1;
  return bands > MAX_BANDS ? MAX_BANDS : bands;
}

const UBYTE SETTABLE_RECALLABLE = PARAMETER_SETTABLE | PARAMETER_RECALLABLE;

// One row covers a kind for all bands, starting at the method of band 0; the band comes back as
// mFirst in SetParameter.
sParameterRow BandRow(UBYTE bands, int kind, VX_NET_DATA_SCALE payload, eParameterDomain domain) {
  return sParameterRow{sSideChainPEQRows::BandMethod(kind, bands, 0), bands, kind, 0, 0, 0, payload, domain,
                       SETTABLE_RECALLABLE};
}

}  // namespace

// The constructor of cProcessingBlock is given the table, so this base has to be built before that
// one.
sSideChainPEQRows::sSideChainPEQRows(UBYTE requested) {
  const UBYTE bands = UsableBands(requested);
  mRows[0] = ParameterRow(METHOD_BYPASSED, 1, PARAMETER_UBYTE, SETTABLE_RECALLABLE);
  mRows[1] = ParameterRow(METHOD_BAND_PASS, 1, PARAMETER_UBYTE, SETTABLE_RECALLABLE);
  mRows[2] = ParameterRow(METHOD_BAND_PASS_FREQUENCY, 2, PARAMETER_UWORD, SETTABLE_RECALLABLE);
  mRows[3] = ParameterRow(METHOD_SETTINGS, SettingsLength(bands), PARAMETER_BYTES, SETTABLE_RECALLABLE);
  mRows[4] = BandRow(bands, KIND_BAND, BAND_MESSAGE_LENGTH, PARAMETER_BYTES);
  mRows[5] = BandRow(bands, KIND_GAIN, 2, PARAMETER_UWORD);
  mRows[6] = BandRow(bands, KIND_FREQUENCY, 2, PARAMETER_UWORD);
  mRows[7] = BandRow(bands, KIND_WIDTH, 2, PARAMETER_UWORD);
  mRows[8] = BandRow(bands, KIND_TYPE, 1, PARAMETER_UBYTE);
  mRows[9] = BandRow(bands, KIND_Q_TYPE, 1, PARAMETER_UBYTE);
  mRows[10] = BandRow(bands, KIND_BYPASS, 1, PARAMETER_UBYTE);
}

// --- DSP object

cSideChainPEQNetObject::cSideChainPEQNetObject(const char* name, UBYTE bands, cSideChainDriverInterface* driver,
                                               cNonVolatileStorageManager& storage, double S, double T, double fs,
                                               ULONG multiplier, bool reset)
    : sSideChainPEQRows(bands),
      cProcessingBlock(name, NumberOfParameters(UsableBands(bands)), RowTable(), false, true),
      mUnit(new cSideChainPEQUnit(bands, driver, storage, S, T, fs, multiplier, reset)) {}

void cSideChainPEQNetObject::ActionTick() { mUnit->TypeChangeTransition(); }

void cSideChainPEQNetObject::InformObjectsOfNewSettings() { InformParameter(METHOD_SETTINGS); }

void cSideChainPEQNetObject::BandFullDataInformObjects(UBYTE b) {
  // Read back from the unit, so subscribers get what it holds, not the value that was received.
  sBand band = mUnit->GetBand(b);
  cVIDurMessage message;
  cStatusCodec::Write(message, BandMessageLayout, band, BAND_MESSAGE_LENGTH);
  InformOwnValue(message, BandMethod(KIND_BAND, GetNumberOfBands(), b));
}

void cSideChainPEQNetObject::SetParametric(const sSettings& settings) {
  mUnit->PartialSetParametricData(settings.mBypassed, settings.mBandPass, settings.mBandPassFrequency);
  // The bands are set with false and SendAllCoefsToDriver follows once for the whole set; a single
  // band message passes true instead, as no such send follows it.
  for (UBYTE b = 0; b < GetNumberOfBands(); ++b) mUnit->SetBandFullData(b, settings.mBand[b], false);
  mUnit->SendAllCoefsToDriver();
}

cParameterObject::eSetResult cSideChainPEQNetObject::SetParameter(const sParameter& parameter,
                                                                  const sParameterValue& value,
                                                                  cVIDurMessage& message, eParameterOrigin) {
  const UBYTE b = UBYTE(parameter.mFirst);
  bool changed = false;
  switch (parameter.Kind()) {
    case METHOD_BYPASSED:
      if (mUnit->SetBypassed(UBYTEToBool(value.Byte()))) InformObjectsOfNewSettings();
      return PARAMETER_HANDLED;
    case METHOD_BAND_PASS:
      if (mUnit->SetBandPass(UBYTEToBool(value.Byte()))) InformObjectsOfNewSettings();
      return PARAMETER_HANDLED;
    case METHOD_BAND_PASS_FREQUENCY:
      if (mUnit->SetBandPassFreq(value.Word())) InformObjectsOfNewSettings();
      return PARAMETER_HANDLED;
    case METHOD_SETTINGS: {
      sSettings settings(GetNumberOfBands());
      if (!cStatusCodec::Read(message, GetName(), SettingsLayout, settings)) return PARAMETER_HANDLED;
      SetParametric(settings);
      return PARAMETER_INFORM;
    }
    case KIND_BAND: {
      sBand band;
      if (!cStatusCodec::Read(message, GetName(), BandMessageLayout, band)) return PARAMETER_HANDLED;
      // The received message goes out here, before the unit takes the band, so the result is
      // PARAMETER_HANDLED and not PARAMETER_INFORM as for the settings.
      InformOtherObjects(message);
      mUnit->SetBandFullData(b, band, true);
      return PARAMETER_HANDLED;
    }
    case KIND_GAIN:
      changed = mUnit->SetBandGain(b, UWORDToGain(value.Word()));
      break;
    case KIND_FREQUENCY:
      changed = mUnit->SetBandFrequency(b, value.Word());
      break;
    case KIND_WIDTH:
      changed = mUnit->SetBandWidthIndex(b, value.Word());
      break;
    case KIND_TYPE:
      changed = mUnit->SetBandType(b, value.Byte());
      break;
    case KIND_Q_TYPE:
      changed = mUnit->SetBandQType(b, value.Byte());
      break;
    default:
      changed = mUnit->SetBandBypass(b, UBYTEToBool(value.Byte()));
      break;
  }
  if (changed) BandFullDataInformObjects(b);
  return PARAMETER_HANDLED;
}

bool cSideChainPEQNetObject::GetParameter(const sParameter& parameter, cVIDurMessage& value) const {
  // Only the settings message can be read here; single fields and band messages give false.
  if (parameter.Kind() != METHOD_SETTINGS) return false;
  sSettings settings(GetNumberOfBands());
  mUnit->GetSettings(settings);
  cStatusCodec codec = cStatusCodec::Writer(value, SettingsLength(GetNumberOfBands()));
  SettingsLayout(codec, settings);
  return codec.Finish();
}

void cSideChainPEQNetObject::SetStatus(const cVIDurMessage& message) {
  sSettings status(GetNumberOfBands());
  if (!cStatusCodec::Read(message, GetName(), StatusLayout, status)) return;
  bool changed = false;
  // The |= calls the unit for each band even after one has changed; a || would skip the rest.
  for (UBYTE b = 0; b < GetNumberOfBands(); ++b) changed |= mUnit->UpdateBandFullData(b, status.mBand[b]);
  changed |= mUnit->PartialSetParametricData(status.mBypassed, status.mBandPass, status.mBandPassFrequency);
  // A status that changes nothing skips both the full coefficient send and the inform.
  if (!changed) return;
  mUnit->SendAllCoefsToDriver();
  InformObjectsOfNewSettings();
}

void cSideChainPEQNetObject::WriteStatus(cVIDurMessage& message) {
  sSettings status(GetNumberOfBands());
  mUnit->GetSettings(status);
  cStatusCodec::Write(message, StatusLayout, status, StatusLength(GetNumberOfBands()));
}

void cSideChainPEQNetObject::LoadDefaults() {
  mUnit->LoadDefaults();
  InformObjectsOfNewSettings();
}

// --- Driver

cSideChainPEQDriver::cSideChainPEQDriver(const char* name, UBYTE bands, cNonVolatileStorageManager& storage,
                                         double S, double T, double fs, ULONG multiplier, ULONG base,
                                         cFPGAAudioProc* processor, bool reset)
    : mProcessor(processor), mBase(base) {
  // mProcessor and mBase are set by now, so an UpdateCoefficients call made while the net object
  // is being built already finds them.
  Own(tOwned<cSideChainPEQNetObject>(
      new cSideChainPEQNetObject(name, bands, this, storage, S, T, fs, multiplier, reset)));
}

void cSideChainPEQDriver::UpdateCoefficients(UBYTE band, ULONG c0, ULONG c1, ULONG c2, ULONG c3, ULONG c4) {
  // Without a processor the coefficients are dropped, while the net object still keeps its
  // settings.
  if (!mProcessor) return;
  // Bands lie five addresses apart: band 3 starts at mBase + 15. The coefficients are handed over
  // in the order c2, c1, c0, c4, c3, not in that of the parameters.
  mProcessor->WriteOneBiquad(UWORD(mBase + 5 * band), c2, c1, c0, c4, c3);
}
