/*
 * Holds a graphic EQ's fader words, band coefficient words, bypass and type, and relays changes
 * between clients and one or two DSP objects. Messages enter through SetParameter: single values
 * are stored there, a settings block is compared item by item in GraphicSet, and band words
 * computed by the DSP object go through NewBandCoeffData. These paths share mBand, which
 * SendGraphData and FlushAllGraphData read back, so it must be updated before either is called.
 * The links that carry the traffic are queued once, in the constructor.
 */
#include "GraphicEqIntermediate.h"

#include "Channels/ObjectMessages.h"
#include "StatusCodec.h"
#include "Trace.h"

using namespace nGraphicEQ;

namespace {
typedef cGraphicEqIntermediate I;
typedef cGraphicEQUnit U;
const UBYTE SET = PARAMETER_SETTABLE;
// Five single parameters and two runs of 28 make the 61 of NUMBER_OF_PARAMETERS: bands take 4101
// to 4128, faders 4129 to 4156. A change of the band count moves the fader numbers and that total.
const sParameterRow GRAPHIC_EQ_INTERMEDIATE_PARAMETERS[] = {
    ParameterRow(I::METHOD_BYPASS, 1, PARAMETER_UBYTE, SET),
    ParameterRow(I::METHOD_SETTINGS, U::SETTINGS_LENGTH, PARAMETER_BYTES, SET),
    ParameterRow(I::METHOD_TYPE, 1, PARAMETER_UBYTE, SET),
    ParameterRow(I::METHOD_GRAPH_DATA, U::GRAPH_DATA_LENGTH, PARAMETER_BYTES, SET),
    // Sent only.
    ParameterRow(I::METHOD_GRAPH_INVALIDATE, 1, PARAMETER_UBYTE, 0),
    sParameterRow{I::METHOD_BAND, NUMBER_OF_BANDS, I::METHOD_BAND, 0, 0, 0, U::BAND_RECORD_LENGTH, PARAMETER_BYTES,
                  SET},
    sParameterRow{I::METHOD_FADER, NUMBER_OF_BANDS, I::METHOD_FADER, 0, 0, 0, 2, PARAMETER_UWORD, SET},
};
const cParameterTable GRAPHIC_EQ_INTERMEDIATE_TABLE(GRAPHIC_EQ_INTERMEDIATE_PARAMETERS);

// Exact comparison of the integer words, so a difference in the last bit already counts as a new
// curve.
bool SameWords(const ULONG a[WORDS], const ULONG b[WORDS]) {
  for (int k = 0; k < WORDS; ++k)
    if (a[k] != b[k]) return false;
  return true;
}
}  // namespace

cGraphicEqIntermediate::cGraphicEqIntermediate(const char* name, const char* firstDSPObject,
                                               const char* secondDSPObject)
    : cBlockIntermediate(name, NUMBER_OF_PARAMETERS, GRAPHIC_EQ_INTERMEDIATE_TABLE, firstDSPObject, secondDSPObject),
      mBypass(0),
      mType(0) {
  // Starting from the flat bells keeps the graph valid before the first answer. Graph data equal
  // to these words is then taken as no change.
  for (int b = 0; b < NUMBER_OF_BANDS; ++b)
    for (int k = 0; k < WORDS; ++k) mBand[b].mWords[k] = DEFAULT_FLAT_GEQ_COEFS[b][k];
  CreateAssignments();
}

// Faders and graph data are linked with the first DSP object only. The second object of a pair
// gets its band words by way of this object, not by computing them from faders.
void cGraphicEqIntermediate::CreateAssignments() {
  using nChannelObjects::QueueLink;
  const char* self = GetName();
  const char* unit = GetFirstDSPObject().c_str();
  for (VX_NET_DATA_SCALE b = 0; b < NUMBER_OF_BANDS; ++b)
    QueueLink(unit, U::METHOD_FADER + b, self, METHOD_FADER + b, false, true, false);
  QueueLink(unit, U::METHOD_BYPASS, self, METHOD_BYPASS, false, true, false);
  QueueLink(unit, U::METHOD_TYPE, self, METHOD_TYPE, false, true, false);
  QueueLink(unit, U::METHOD_GRAPH_DATA, self, METHOD_GRAPH_DATA, false, false, false);
  if (IsPair()) {
    const char* second = GetSecondDSPObject().c_str();
    for (VX_NET_DATA_SCALE b = 0; b < NUMBER_OF_BANDS; ++b) {
      // Two hops per band: first DSP object to this object, then on to the second. SetParameter
      // stores nothing for METHOD_BAND, it only lets the message be passed on.
      QueueLink(unit, U::METHOD_BAND + b, self, METHOD_BAND + b, false, false, false);
      QueueLink(self, METHOD_BAND + b, second, U::METHOD_BAND + b, false, false, false);
    }
    QueueLink(self, METHOD_BYPASS, second, U::METHOD_BYPASS, false, false, false);
    QueueLink(self, METHOD_TYPE, second, U::METHOD_TYPE, false, false, false);
    QueueLink(self, METHOD_SETTINGS, second, U::METHOD_SETTINGS, false, false, false);
  }
  QueueLink(unit, U::METHOD_SETTINGS, self, METHOD_SETTINGS, true, false, false);
}

cParameterObject::eSetResult cGraphicEqIntermediate::SetParameter(const sParameter& parameter,
                                                                  const sParameterValue& value,
                                                                  cVIDurMessage& message, eParameterOrigin) {
  switch (parameter.Kind()) {
    case METHOD_BYPASS:
      mBypass = value.Byte();
      return PARAMETER_INFORM;
    case METHOD_TYPE:
      mType = value.Byte();
      return PARAMETER_INFORM;
    case METHOD_SETTINGS: {
      cGraphicEQUnit::sSettings settings;
      // A block that cannot be read ends here, before any member has changed, and is not passed
      // on.
      if (!cStatusCodec::Read(message, GetName(), cGraphicEQUnit::SettingsLayout, settings)) return PARAMETER_HANDLED;
      GraphicSet(settings);
      return PARAMETER_INFORM;
    }
    case METHOD_GRAPH_DATA:
      NewBandCoeffData(message);
      return PARAMETER_HANDLED;
    case METHOD_BAND:
      return PARAMETER_INFORM;
    case METHOD_FADER:
      // Kind() is the same for the whole run of faders; mFirst is the band within it. Message 4131
      // gives band 2.
      mBand[parameter.mFirst].mFader = value.Word();
      return PARAMETER_INFORM;
    default:
      return PARAMETER_HANDLED;
  }
}

// Takes over only what differs and reports each difference by itself. Bands send their graph data
// one by one but share a single invalidate at the end: 28 changed bands give 28 graph messages and
// one invalidate. A type change alone causes none, since the curve follows from the words.
void cGraphicEqIntermediate::GraphicSet(const cGraphicEQUnit::sSettings& settings) {
  bool invalidate = false;
  for (UBYTE b = 0; b < NUMBER_OF_BANDS; ++b) {
    cGraphicEQUnit::sBand& band = mBand[b];
    const cGraphicEQUnit::sBand& in = settings.mBand[b];
    if (in.mFader != band.mFader) {
      band.mFader = in.mFader;
      InformOwnUWORD(VX_NET_DATA_SCALE(METHOD_FADER + b), band.mFader);
    }
    if (!SameWords(in.mWords, band.mWords)) {
      // Copied before the call below, because SendGraphData takes the words from mBand and not
      // from the settings.
      for (int k = 0; k < WORDS; ++k) band.mWords[k] = in.mWords[k];
      SendGraphData(b);
      invalidate = true;
    }
  }
  if (settings.mBypass != mBypass) {
    mBypass = settings.mBypass;
    InformOwnUBYTE(METHOD_BYPASS, mBypass);
    invalidate = true;
  }
  if (settings.mType != mType) {
    mType = settings.mType;
    InformOwnUBYTE(METHOD_TYPE, mType);
  }
  if (invalidate) SendGraphInvalidate();
}

// Takes one band's words from the DSP object. Unchanged words end the work early with true, so
// neither graph data nor an invalidate goes out for them.
bool cGraphicEqIntermediate::NewBandCoeffData(cVIDurMessage& message) {
  UBYTE band = 0;
  ULONG words[WORDS];
  cStatusCodec codec = cStatusCodec::Reader(message, GetName());
  codec.Byte(band);
  for (ULONG& word : words) codec.Long(word);
  // The words have no initial value, so nothing may use them until Finish has confirmed the read.
  if (!codec.Finish()) return false;
  // Must come before the first use of band as an index; the byte can hold up to 255 while mBand
  // has 28 entries.
  if (band >= NUMBER_OF_BANDS) {
    ERR_TRACE("%s: graph data of band %d refused (%d bands)", GetName(), int(band), NUMBER_OF_BANDS);
    return false;
  }
  if (SameWords(words, mBand[band].mWords)) return true;
  for (int k = 0; k < WORDS; ++k) mBand[band].mWords[k] = words[k];
  // The received message is passed on as it is, without being packed again. The invalidate follows
  // it, so a client redraws with the new words already in hand.
  InformOtherObjects(message);
  SendGraphInvalidate();
  return true;
}

void cGraphicEqIntermediate::SendGraphData(UBYTE b) {
  UBYTE data[cGraphicEQUnit::GRAPH_DATA_LENGTH];
  cGraphicEQUnit::GraphData(b, mBand[b].mWords, data);
  InformOwnBytes(METHOD_GRAPH_DATA, data, cGraphicEQUnit::GRAPH_DATA_LENGTH);
}

void cGraphicEqIntermediate::SendGraphInvalidate() { InformOwnUBYTE(METHOD_GRAPH_INVALIDATE, 0); }

void cGraphicEqIntermediate::FlushAllGraphData(UWORD connectionId, VX_NET_DATA_SCALE handle,
                                               VX_NET_DATA_SCALE method) const {
  UBYTE data[cGraphicEQUnit::GRAPH_DATA_LENGTH];
  // One message per band, since a graph data message has room for a single band: 1 byte of number
  // and 5 words of 4 bytes make 21.
  for (UBYTE b = 0; b < NUMBER_OF_BANDS; ++b) {
    cGraphicEQUnit::GraphData(b, mBand[b].mWords, data);
    SendBytes(connectionId, handle, method, data, cGraphicEQUnit::GRAPH_DATA_LENGTH);
  }
}

bool cGraphicEqIntermediate::GetParameter(const sParameter& parameter, cVIDurMessage& value) const {
  switch (parameter.Kind()) {
    case METHOD_BYPASS:
      nParameterValue::SetUBYTE(value, mBypass);
      return true;
    case METHOD_TYPE:
      nParameterValue::SetUBYTE(value, mType);
      return true;
    case METHOD_GRAPH_INVALIDATE:
      nParameterValue::SetUBYTE(value, 0);
      return true;
    case METHOD_FADER:
      nParameterValue::SetUWORD(value, mBand[parameter.mFirst].mFader);
      return true;
    // Settings, graph data and band messages have no single stored value to give back here.
    default:
      return false;
  }
}

void cGraphicEqIntermediate::UpdateNewObject(UWORD connectionId, VX_NET_DATA_SCALE handle, VX_NET_DATA_SCALE method,
                                             VX_NET_DATA_SCALE sourceMethod) {
  // A new graph subscriber needs all 28 bands, which GetParameter cannot supply as one value, so
  // they are sent directly. Other parameters take the usual way of the base class.
  if (sourceMethod == METHOD_GRAPH_DATA) {
    FlushAllGraphData(connectionId, handle, method);
    return;
  }
  cBlockIntermediate::UpdateNewObject(connectionId, handle, method, sourceMethod);
}
