/*
 * Turns the edge frequencies and filter types of a zone's crossover into biquad words and sends
 * them as band messages to the EQs of its ways. A value enters through SetParameter and goes to
 * one of the New methods, which stores it and recomputes the bands it touches; a new frequency or
 * a link switched on may then move neighbouring edges too. An all-bands message runs the other
 * way: the edges are read out of it and announced, with no band recomputed. Zone and way count
 * must be set before CreateAssignments runs, because they decide which links are queued.
 */
#include "XOverIntermediate.h"

#include <cstdio>

#include "Channels/ObjectMessages.h"
#include "Conversions.h"
#include "DSP/BiquadFunctions.h"
#include "ParametricEQ.h"
#include "ParametricEQBand.h"
#include "StatusCodec.h"
#include "XOverLevelControl.h"
#include "Trace.h"
#include "ObjectNames.h"

using namespace nChannelObjects;
using namespace nPEQ;

namespace {

typedef cXOverIntermediate X;
const UBYTE SET = PARAMETER_SETTABLE;
const sParameterRow XOVER_PARAMETERS[] = {
    ParameterRow(X::METHOD_EQ_BYPASS, 1, PARAMETER_UBYTE, SET),
    {X::METHOD_BAND, X::WAYS, X::METHOD_BAND, 0, 0, 0, nParametricEQ::BAND_MESSAGE_LENGTH, PARAMETER_BYTES, SET},
    {X::METHOD_ALL_BANDS, X::WAYS, X::METHOD_ALL_BANDS, 0, 0, 0, X::ALL_BANDS_LENGTH, PARAMETER_BYTES, SET},
    {X::METHOD_TYPE, X::EDGES, X::METHOD_TYPE, 0, 0, 0, 1, PARAMETER_UBYTE, SET},
    {X::METHOD_FREQUENCY, X::EDGES, X::METHOD_FREQUENCY, 0, 0, 0, 2, PARAMETER_UWORD, SET},
    ParameterRow(X::METHOD_BYPASS, 1, PARAMETER_UBYTE, SET),
    {X::METHOD_LINK, X::POINTS, X::METHOD_LINK, 0, 0, 0, 1, PARAMETER_UBYTE, SET},
};
const cParameterTable XOVER_TABLE(XOVER_PARAMETERS);

// Centre of the flat section. A bell with 0 dB gain passes the signal unchanged, so this value
// does not shape the sound.
const double FLAT_HZ = 1000.0;

// A name longer than MAX_OBJECT_NAME_LENGTH is cut by snprintf, never written past the buffer.
std::string Name(const char* format, int a) {
  char text[MAX_OBJECT_NAME_LENGTH + 1];
  std::snprintf(text, sizeof(text), format, a);
  return text;
}

// High byte first: 0x77 0x97 gives 30615. The caller must make sure that offset + 1 is inside the
// message.
UWORD WordAt(const UBYTE* bytes, VX_NET_DATA_SCALE offset) { return UWORD((bytes[offset] << 8) | bytes[offset + 1]); }

}  // namespace

cXOverIntermediate::cXOverIntermediate(const char* name, UBYTE zone, UBYTE ways, bool stereo)
    : cParameterObject(name, NUMBER_OF_PARAMETERS, XOVER_TABLE),
      mZone(zone),
      mWays(ways > WAYS ? UBYTE(WAYS) : ways),
      mStereo(stereo),
      mBypass(false),
      mBypassArrived(false) {
  // The kept count bounds the loops over ways, and every per-way array has WAYS entries, so a
  // larger number would run past them.
  if (mWays != ways) ERR_TRACE("%s: %d ways, %d kept", name, int(ways), int(mWays));
  // Entries beyond the zone's own ways are filled too, since they can be read and announced like
  // the others. Equal codes also satisfy the links, which start switched on.
  for (int e = 0; e < EDGES; ++e) {
    mCodes[e] = DEFAULT_CODE;
    mTypes[e] = DEFAULT_TYPE;
  }
  for (bool& link : mLinks) link = true;
  CreateAssignments(stereo);
}

std::string cXOverIntermediate::WayEQName(int zone, int way, int ways) {
  char text[MAX_OBJECT_NAME_LENGTH + 1];
  std::snprintf(text, sizeof(text), "Parametric EQ, XOver Zone %02d Way %02d - %02d", zone + 1, way + 1, ways);
  return text;
}

// Zone numbers in object names start at 1, so mZone + 1 names this zone and mZone + 2 the second
// zone of the pair.
void cXOverIntermediate::CreateAssignments(bool stereo) {
  const std::string levels = Name(nObjectNames::ZONE_XOVER_LEVELS, mZone + 1);
  const std::string nextLevels = Name(nObjectNames::ZONE_XOVER_LEVELS, mZone + 2);
  const char* self = GetName();
  for (int w = 0; w < mWays; ++w) {
    const VX_NET_DATA_SCALE way = VX_NET_DATA_SCALE(w);
    const std::string eq = WayEQName(mZone, w, mWays);
    const std::string eq2 = WayEQName(mZone + 1, w, mWays);
    // Four ways meet at three points, so the fourth way has no link flag here. The test is against
    // POINTS and not the way count: a two-way zone also gets the link for point 1, which is then
    // just stored and passed on.
    if (w < POINTS) QueueLink(levels.c_str(), cXOverLevelControl::METHOD_LINKED + way, self, METHOD_LINK + way, true, true, false);
    QueueLink(eq.c_str(), cParametricEQ::METHOD_BAND, self, METHOD_BAND + way, false, true, false);
    QueueLink(eq.c_str(), cParametricEQ::METHOD_ALL_BANDS, self, METHOD_ALL_BANDS + way, true, true, false);
    if (w == 0) QueueLink(eq.c_str(), cParametricEQ::METHOD_BYPASS, self, METHOD_EQ_BYPASS, true, true, false);
    // From here on this object is the source: the second zone's EQs and link flags follow what the
    // first zone sends or passes on, and nothing is linked back from them.
    if (!stereo) continue;
    QueueLink(self, METHOD_BAND + way, eq2.c_str(), cParametricEQ::METHOD_BAND, false, false, false);
    QueueLink(self, METHOD_ALL_BANDS + way, eq2.c_str(), cParametricEQ::METHOD_ALL_BANDS, true, false, false);
    if (w == 0) QueueLink(self, METHOD_EQ_BYPASS, eq2.c_str(), cParametricEQ::METHOD_BYPASS, true, false, false);
    if (w < POINTS)
      QueueLink(self, METHOD_LINK + way, nextLevels.c_str(), cXOverLevelControl::METHOD_LINKED + way, false, false, false);
  }
}

// --- Sections

bool cXOverIntermediate::IsValidEdgeType(UBYTE type) {
  // The range test depends on the order of the filter type enumerators. The two 48 dB types are
  // tested by themselves, and a bell is accepted as an edge that filters nothing.
  return type == PEQ_BELL || (type >= PEQ_LPASS_BUTT_12 && type <= PEQ_HPASS_1ST_ORDER) ||
         type == PEQ_LPASS_BUTT_48 || type == PEQ_HPASS_BUTT_48;
}

// An edge owns four consecutive bands, and a slope is built by running sections in series. The
// parity of the band number picks the section: the even band takes the first half of the filter
// and the odd band the second, a flat section if there is no second half.
void cXOverIntermediate::EdgeBandWords(const char* objectName, int band, UBYTE type, UWORD code, bool bypassed,
                                       ULONG words[5]) {
  const double S = COEFF_SCALE_1, T = SAMPLING_PERIOD_96k, fs = SAMPLING_FREQ_96k;
  // The references below name the elements in the order in which the words are sent: b0, b1, b2,
  // c3, c4.
  double c[5];
  double& b0 = c[0];
  double& b1 = c[1];
  double& b2 = c[2];
  double& c3 = c[3];
  double& c4 = c[4];
  auto flat = [&] { cBiquadFunctions::Bell(0.0, FLAT_HZ, FLAT_BELL_Q, S, T, b0, b1, b2, c3, c4); };
  const bool fourSections = type == PEQ_LPASS_BUTT_48 || type == PEQ_HPASS_BUTT_48;
  const bool even = band % 2 == 0;
  const double f = UWORDToFreq(code);
  auto lpf = [&](double q) { cBiquadFunctions::LPF(q, f, S, T, fs, b0, b1, b2, c3, c4); };
  auto hpf = [&](double q) { cBiquadFunctions::HPF(q, f, S, T, fs, b0, b1, b2, c3, c4); };
  auto lprc = [&] { cBiquadFunctions::LPRC(f, S, T, fs, b0, b1, b2, c3, c4); };
  auto hprc = [&] { cBiquadFunctions::HPRC(f, S, T, fs, b0, b1, b2, c3, c4); };
  // Slopes up to 24 dB need two sections, which sit in the outer bands: 0 and 1 for a low edge, 6
  // and 7 for a high edge. The inner bands must be written flat, or sections of an earlier 48 dB
  // slope would keep running there.
  if (bypassed || (!fourSections && band >= 2 && band <= 5)) {
    flat();
  } else {
    switch (type) {
      case PEQ_BELL:
        cBiquadFunctions::Bell(0.0, f, FLAT_BELL_Q, S, T, b0, b1, b2, c3, c4);
        break;
      case PEQ_LPASS_BUTT_12:
        even ? lpf(BUTTERWORTH_12_Q) : flat();
        break;
      case PEQ_LPASS_BUTT_18:
        // Third order: one second-order section followed by one first-order section.
        even ? lpf(BUTTERWORTH_18_Q) : lprc();
        break;
      case PEQ_LPASS_BUTT_24:
      case PEQ_LPASS_BUTT_48:
        // A fourth-order Butterworth needs two different Qs. For 24 dB on a high edge band 6 gets
        // Q_A and band 7 Q_B; for 48 dB bands 4 to 7 get A, B, A, B, the same filter twice.
        lpf(even ? BUTTERWORTH_24_Q_A : BUTTERWORTH_24_Q_B);
        break;
      case PEQ_LPASS_LWR_12:
        // Both bands get the same first-order section, which makes the 12 dB Linkwitz-Riley slope;
        // the 24 dB one below likewise repeats a 12 dB Butterworth.
        lprc();
        break;
      case PEQ_LPASS_LWR_24:
        lpf(BUTTERWORTH_12_Q);
        break;
      case PEQ_LPASS_1ST_ORDER:
        even ? lprc() : flat();
        break;
      case PEQ_HPASS_BUTT_12:
        even ? hpf(BUTTERWORTH_12_Q) : flat();
        break;
      case PEQ_HPASS_BUTT_18:
        even ? hpf(BUTTERWORTH_18_Q) : hprc();
        break;
      case PEQ_HPASS_BUTT_24:
      case PEQ_HPASS_BUTT_48:
        hpf(even ? BUTTERWORTH_24_Q_A : BUTTERWORTH_24_Q_B);
        break;
      case PEQ_HPASS_LWR_12:
        hprc();
        break;
      case PEQ_HPASS_LWR_24:
        hpf(BUTTERWORTH_12_Q);
        break;
      case PEQ_HPASS_1ST_ORDER:
        even ? hprc() : flat();
        break;
      default:
        // Never silence on a way: a pass-through section.
        ERR_TRACE("%s - Invalid filter type!! BandNumber = %d, SelectSwitch = %d", objectName, band, int(type));
        flat();
        break;
    }
  }
  for (int k = 0; k < 5; ++k) words[k] = cBiquadFunctions::CoefficientToWord(c[k]);
}

void cXOverIntermediate::RefreshBand(int way, int edge, int band) {
  nParametricEQ::sBandMessage bandMessage;
  bandMessage.mNumber = UBYTE(band);
  // Bypass goes into the words and not into the band's own bypass flag, which stays 0. The message
  // still carries the edge's real code and type, so the setting is not lost while the filter is
  // flat.
  EdgeBandWords(GetName(), band, mTypes[edge], mCodes[edge], mBypass, bandMessage.mBand.mWords);
  bandMessage.mBand.mGain = 0;
  bandMessage.mBand.mFrequency = mCodes[edge];
  bandMessage.mBand.mQ = BAND_Q_WORD;
  bandMessage.mBand.mType = mTypes[edge];
  bandMessage.mBand.mBypass = 0;
  cVIDurMessage message;
  cStatusCodec::Write(message, nParametricEQ::BandMessageLayout, bandMessage, nParametricEQ::BAND_MESSAGE_LENGTH);
  InformOwnValue(message, METHOD_BAND + VX_NET_DATA_SCALE(way));
}

void cXOverIntermediate::RefreshBands(int edge) {
  if (!EdgeExists(edge)) return;
  // The low edge starts at band 0 and the high edge at band 4: edge 5 is the high edge of way 2
  // and fills bands 4 to 7 of that way's EQ.
  const int first = (edge % 2) * 4;
  for (int band = first; band < first + 4; ++band) RefreshBand(edge / 2, edge, band);
}

void cXOverIntermediate::RefreshAll() {
  for (int e = 0; e < 2 * mWays; ++e) RefreshBands(e);
}

// --- Edges

void cXOverIntermediate::NewEQParametricSet(int way, const sParameterValue& value) {
  const UBYTE* bytes = value.Bytes();
  // The message is kept whole, even for a way the zone lacks, because GetParameter hands it out
  // again and UpdateNewObject takes an empty store to mean that nothing has arrived.
  mStored[way].assign(bytes, bytes + value.Length());
  if (way >= mWays) return;
  // The EQ already runs these bands, so the edges are taken over without RefreshBands and without
  // aligning their neighbours.
  mCodes[2 * way] = WordAt(bytes, LOW_EDGE_CODE_OFFSET);
  mTypes[2 * way] = bytes[LOW_EDGE_TYPE_OFFSET];
  mCodes[2 * way + 1] = WordAt(bytes, HIGH_EDGE_CODE_OFFSET);
  mTypes[2 * way + 1] = bytes[HIGH_EDGE_TYPE_OFFSET];
  UpdateFrontEnd();
}

void cXOverIntermediate::UpdateFrontEnd() {
  for (int e = 0; e < EDGES; ++e) InformParameter(METHOD_TYPE + VX_NET_DATA_SCALE(e));
  for (int k = 0; k < POINTS; ++k) InformParameter(METHOD_LINK + VX_NET_DATA_SCALE(k));
  for (int e = 0; e < EDGES; ++e) InformParameter(METHOD_FREQUENCY + VX_NET_DATA_SCALE(e));
}

void cXOverIntermediate::NewFreq(int edge, UWORD code) {
  if (code == mCodes[edge]) return;
  mCodes[edge] = code;
  if (!EdgeExists(edge)) return;
  // The bands of the changed edge go out first, then SanitiseSetup moves the neighbours that no
  // longer fit. With two linked ways at 30615, setting edge 1 to 30000 pulls edge 0 down to 30000
  // and edge 2 to the same value, while edge 3 may stay at 30615.
  RefreshBands(edge);
  SanitiseSetup(edge);
}

void cXOverIntermediate::SanitiseSetup(int edge) {
  SanitiseSetupDown(edge);
  SanitiseSetupUp(edge);
}

void cXOverIntermediate::SanitiseSetupDown(int edge) {
  if (!EdgeExists(edge)) return;
  // Walks towards edge 0, which ends the loop. Odd steps stay inside a way, even steps cross a
  // point. An unlinked point does not stop the walk, but edges below it then move only if their
  // own way or link demands it.
  for (int c = edge;; --c) {
    if (c % 2 == 1) {
      // A way's low edge never above its high edge.
      if (mCodes[c - 1] > mCodes[c]) SetFreqAndInform(c - 1, mCodes[c]);
    } else {
      if (c <= 0) break;
      if (mLinks[c / 2 - 1] && mCodes[c - 1] != mCodes[c]) SetFreqAndInform(c - 1, mCodes[c]);
    }
  }
}

void cXOverIntermediate::SanitiseSetupUp(int edge) {
  if (!EdgeExists(edge)) return;
  for (int a = edge;; ++a) {
    if (a % 2 == 0) {
      // A way's high edge never below its low edge.
      if (mCodes[a + 1] < mCodes[a]) SetFreqAndInform(a + 1, mCodes[a]);
    } else {
      // The high edge of the last way has no point above it. Stopping here also keeps a + 1 inside
      // the array.
      if (!PointExists(a / 2)) break;
      if (mLinks[a / 2] && mCodes[a + 1] != mCodes[a]) SetFreqAndInform(a + 1, mCodes[a]);
    }
  }
}

void cXOverIntermediate::SetFreqAndInform(int edge, UWORD code) {
  // An unchanged edge is neither announced nor sent again.
  if (code == mCodes[edge]) return;
  mCodes[edge] = code;
  InformOwnUWORD(METHOD_FREQUENCY + VX_NET_DATA_SCALE(edge), code);
  RefreshBands(edge);
}

void cXOverIntermediate::NewSlope(int edge, UBYTE type) {
  if (type == mTypes[edge]) return;
  mTypes[edge] = type;
  // A slope leaves the frequencies alone, so no neighbour needs aligning.
  RefreshBands(edge);
}

void cXOverIntermediate::NewWayLinkedFreqsActive(int point, bool linked) {
  if (linked == mLinks[point]) return;
  mLinks[point] = linked;
  // The high edge of way k leads.
  if (linked && PointExists(point)) SanitiseSetup(2 * point + 1);
}

void cXOverIntermediate::NewBypass(bool bypass) {
  // Must be set before RefreshAll, since RefreshBand reads it to choose between flat and filtered
  // words.
  mBypass = bypass;
  mBypassArrived = true;
  InformOwnUBYTE(METHOD_EQ_BYPASS, BoolToUBYTE(mBypass));
  RefreshAll();
}

// --- Messages

cParameterObject::eSetResult cXOverIntermediate::SetParameter(const sParameter& parameter,
                                                              const sParameterValue& value, cVIDurMessage& message,
                                                              eParameterOrigin) {
  // Kind is the first method of a row and mFirst the offset from it: 4110 arrives as METHOD_TYPE
  // with index 3, the high edge of way 1.
  const int index = parameter.mFirst;
  switch (parameter.Kind()) {
    case METHOD_EQ_BYPASS:
      // Way 0's EQ: shown as the crossover bypass, nothing recomputed.
      mBypass = UBYTEToBool(value.Byte());
      mBypassArrived = true;
      InformOwnUBYTE(METHOD_BYPASS, BoolToUBYTE(mBypass));
      return PARAMETER_INFORM;
    case METHOD_BAND:
      ERR_TRACE("NYI!");
      return PARAMETER_INFORM;
    case METHOD_ALL_BANDS:
      // The bands are passed on before the values read from them are announced. PARAMETER_HANDLED
      // is returned because the passing on is already done.
      InformOtherObjects(message);
      NewEQParametricSet(index, value);
      return PARAMETER_HANDLED;
    case METHOD_TYPE:
      if (!IsValidEdgeType(value.Byte())) {
        // Refused: passed on, then every subscriber, the sender too, hears the type in use.
        ERR_TRACE("%s - Invalid filter type %d for edge %d", GetName(), int(value.Byte()), index);
        return PassOnThenHeldValue(parameter, message);
      }
      NewSlope(index, value.Byte());
      return PARAMETER_INFORM;
    case METHOD_FREQUENCY:
      NewFreq(index, value.Word());
      return PARAMETER_INFORM;
    case METHOD_BYPASS:
      NewBypass(value.Byte() != 0);
      return PARAMETER_INFORM;
    default:
      NewWayLinkedFreqsActive(index, value.Byte() != 0);
      return PARAMETER_INFORM;
  }
}

bool cXOverIntermediate::GetParameter(const sParameter& parameter, cVIDurMessage& value) const {
  const int index = parameter.mFirst;
  switch (parameter.Kind()) {
    case METHOD_EQ_BYPASS:
    case METHOD_BYPASS:
      nParameterValue::SetUBYTE(value, BoolToUBYTE(mBypass));
      return true;
    case METHOD_ALL_BANDS:
      if (mStored[index].empty()) return false;
      nParameterValue::SetBytes(value, mStored[index].data(), VX_NET_DATA_SCALE(mStored[index].size()));
      return true;
    case METHOD_TYPE:
      nParameterValue::SetUBYTE(value, mTypes[index]);
      return true;
    case METHOD_FREQUENCY:
      nParameterValue::SetUWORD(value, mCodes[index]);
      return true;
    case METHOD_LINK:
      nParameterValue::SetFlag(value, mLinks[index]);
      return true;
    // Band messages are built when needed and not kept, so there is no value to return.
    default:
      return false;
  }
}

void cXOverIntermediate::UpdateNewObject(UWORD connectionId, VX_NET_DATA_SCALE handle, VX_NET_DATA_SCALE method,
                                         VX_NET_DATA_SCALE sourceMethod) {
  // Band messages are sent only; the EQ bypass and the bands wait for the real values.
  if (sourceMethod >= METHOD_BAND && sourceMethod < METHOD_BAND + WAYS) return;
  if (sourceMethod == METHOD_EQ_BYPASS && !mBypassArrived) return;
  if (sourceMethod >= METHOD_ALL_BANDS && sourceMethod < METHOD_ALL_BANDS + WAYS &&
      mStored[sourceMethod - METHOD_ALL_BANDS].empty())
    return;
  cParameterObject::UpdateNewObject(connectionId, handle, method, sourceMethod);
}
