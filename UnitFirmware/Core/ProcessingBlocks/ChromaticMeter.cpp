/*
 * Turns meter levels into one LED colour using five steps held in battery-backed storage. A level
 * message is answered at once: the level selects a step for the colour, and a table with one entry
 * per decibel supplies the brightness. The table is derived from the steps, so whatever changes a
 * step must rebuild it with CreateIntensityLookup before the next level arrives. Parameter writes,
 * defaults and a received status all end in that rebuild and then report the new values.
 */
#include "ChromaticMeter.h"

#include <cstring>

#include "Channels/ObjectMessages.h"
#include "Conversions.h"
#include "NonVolatileStorage.h"
#include "StatusCodec.h"
#include "ToolsRows.h"
#include "Trace.h"

using namespace nChannelObjects;

namespace {

// A record holds the threshold in bytes 0 and 1, the colour in bytes 2 to 4 and the mode in bytes
// 8 to 11. The offsets are written out so that the stored form does not depend on how sStep is
// padded.
const size_t STEP_RECORD = 12;
const size_t THRESHOLD_OFFSET = 0;
const size_t COLOUR_OFFSET = 2;
const size_t MODE_OFFSET = 8;

const cParameterTable CHROMATIC_TABLE(nToolsRows::CHROMATIC_METER_ROWS);

const cChromaticMeter::sStep DEFAULT_STEPS[cChromaticMeter::NUMBER_OF_STEPS] = {
    {-1536, {255, 102, 0}, cChromaticMeter::MODE_METER_RANGE},
    {-3840, {210, 159, 0}, cChromaticMeter::MODE_METER_RANGE},
    {-9728, {0, 210, 0}, cChromaticMeter::MODE_METER_RANGE},
    {-14848, {0, 153, 99}, cChromaticMeter::MODE_METER_RANGE},
    {-17408, {0, 153, 99}, cChromaticMeter::MODE_METER_RANGE},
};

bool SameColour(const cChromaticMeter::sStep& a, const cChromaticMeter::sStep& b) {
  return std::memcmp(a.mColour, b.mColour, sizeof(a.mColour)) == 0;
}

}  // namespace

const char* const cChromaticMeter::OBJECT_NAME = nObjectNames::CHROMATIC_METER;

struct cChromaticMeter::sStatus {
  UBYTE mVersion = STATUS_VERSION;
  SWORD mThreshold[NUMBER_OF_STEPS] = {};
  UBYTE mColour[NUMBER_OF_STEPS][3] = {};
  UBYTE mMode[NUMBER_OF_STEPS] = {};
};

// One layout serves reading and writing, so both directions keep the same field order. One version
// byte plus five times 2 + 3 + 1 bytes gives the 31 of STATUS_LENGTH.
void cChromaticMeter::Layout(cStatusCodec& codec, sStatus& status) {
  codec.Version(status.mVersion, {STATUS_VERSION}, "Mismatch version numbers");
  for (int s = 0; s < NUMBER_OF_STEPS; ++s) {
    codec.SWord(status.mThreshold[s]);
    codec.Raw(status.mColour[s], 3);
    codec.Byte(status.mMode[s]);
  }
}

cChromaticMeter::cChromaticMeter(const char* name, cNonVolatileStorageManager& storage)
    : cParameterObject(name, NUMBER_OF_PARAMETERS, CHROMATIC_TABLE) {
  UBYTE* startSentinel = storage.AllocateBBSRAM(sizeof(UWORD));
  mSteps = storage.AllocateBBSRAM(qint64(STEP_RECORD * NUMBER_OF_STEPS));
  UBYTE* endSentinel = storage.AllocateBBSRAM(sizeof(UWORD));
  // The defaults callback writes through mSteps, so the records must be allocated before this
  // call.
  storage.LoadSentinelBlock(startSentinel, START_SENTINEL, endSentinel, END_SENTINEL, name, [&] {
    for (int s = 0; s < NUMBER_OF_STEPS; ++s) SetStep(s, DEFAULT_STEPS[s]);
  });
  // Comes last because it reads the steps, whether they were kept or just set to defaults.
  CreateIntensityLookup();
}

cChromaticMeter::sStep cChromaticMeter::GetStep(int step) const {
  const UBYTE* record = mSteps + STEP_RECORD * size_t(step);
  sStep value;
  value.mThreshold = ReadStored<SWORD>(record + THRESHOLD_OFFSET);
  std::memcpy(value.mColour, record + COLOUR_OFFSET, 3);
  value.mMode = ReadStored<ULONG>(record + MODE_OFFSET);
  return value;
}

void cChromaticMeter::SetStep(int step, const sStep& value) {
  UBYTE* record = mSteps + STEP_RECORD * size_t(step);
  // Clears the unused bytes too, so equal steps have equal stored records.
  std::memset(record, 0, STEP_RECORD);
  WriteStored<SWORD>(record + THRESHOLD_OFFSET, value.mThreshold);
  std::memcpy(record + COLOUR_OFFSET, value.mColour, 3);
  WriteStored<ULONG>(record + MODE_OFFSET, value.mMode);
}

// Expects thresholds to fall from step 0 onwards, since the search stops at the first match. With
// the defaults, -4000 is below -1536 and -3840 but not below -9728, so it gives step 2.
int cChromaticMeter::MeterValueToStep(SWORD level) const {
  for (int s = 0; s < NUMBER_OF_STEPS; ++s)
    if (GetStep(s).mThreshold <= level) return s;
  return NUMBER_OF_STEPS;
}

// Widens the step in both directions while neighbours have the same colour, so a run of equal
// colours fades as one. With the defaults, steps 3 and 4 match: asking for either gives a top of
// -9729, just under the threshold of step 2, and a bottom of -17408.
void cChromaticMeter::GetMaxMinLevelRange(int step, SLONG& top, SLONG& bottom) const {
  const sStep own = GetStep(step);
  int highest = step;
  while (highest > 0 && SameColour(GetStep(highest - 1), own)) --highest;
  int lowest = step;
  while (lowest < NUMBER_OF_STEPS - 1 && SameColour(GetStep(lowest + 1), own)) ++lowest;
  top = highest == 0 ? 0 : SLONG(GetStep(highest - 1).mThreshold) - 1;
  bottom = lowest == NUMBER_OF_STEPS - 1 ? SLONG(GetStep(lowest).mThreshold) : SLONG(GetStep(lowest + 1).mThreshold) + 1;
}

float cChromaticMeter::GetColourIntensityFactor(int step, SWORD level) const {
  float factor = 0.0f;
  switch (GetStep(step).mMode) {
    case MODE_CONSTANT:
      factor = 1.0f;
      break;
    // Brightness runs from 0.01 at the bottom of the range to 0.90 at the top. Full brightness is
    // left to the constant mode and to an empty range, which would otherwise divide by zero.
    case MODE_STEP_RANGE: {
      SLONG top = 0;
      SLONG bottom = 0;
      GetMaxMinLevelRange(step, top, bottom);
      // An empty range (thresholds two steps apart) shows full colour.
      if (top == bottom)
        factor = 1.0f;
      else
        factor = 0.01f + 0.89f * float(SLONG(level) - bottom) / float(top - bottom);
      break;
    }
    // Falls in a straight line from 1 at level 0 to 0 at -17408; -1536 gives 15872 / 17408, about
    // 0.91.
    case MODE_METER_RANGE:
      factor = float(SLONG(level) + METER_RANGE) / float(METER_RANGE);
      break;
    // An unknown mode leaves the factor at 0, so the step stays dark.
    default:
      break;
  }
  // Thresholds out of order give factors outside the colour's range.
  if (!(factor >= 0.0f)) factor = 0.0f;
  // The upper limit keeps a colour byte times the factor within 255 when ColourForLevel converts
  // it back to a byte.
  if (factor > 1.0f) factor = 1.0f;
  return factor;
}

// Entry i is worked out for exactly -i dB, using the step that level falls in. This spares each
// meter message the range search and the division.
void cChromaticMeter::CreateIntensityLookup() {
  for (int i = 0; i < LOOKUP_ENTRIES; ++i) {
    const SWORD level = SWORD(-256 * i);
    const int step = MeterValueToStep(level);
    mLookup[i] = step < NUMBER_OF_STEPS ? GetColourIntensityFactor(step, level) : 0.0f;
  }
}

void cChromaticMeter::ColourForLevel(SWORD level, UBYTE colour[3]) const {
  if (level >= RED_LEVEL) {
    colour[0] = 255;
    colour[1] = colour[2] = 0;
    return;
  }
  const int step = MeterValueToStep(level);
  if (step == NUMBER_OF_STEPS) {
    colour[0] = colour[1] = colour[2] = 0;
    return;
  }
  // Division rounds towards zero, so a level between two entries uses the louder one: -1600 gives
  // -6 and entry 6. Levels this far down are at most -768, so the index cannot be negative. With
  // the defaults, -1600 takes the colour of step 1 at about 0.91, which is 191, 144, 0.
  const int decibels = level / 256;
  const float factor = decibels >= -(LOOKUP_ENTRIES - 1) ? mLookup[-decibels] : 0.0f;
  const sStep value = GetStep(step);
  for (int i = 0; i < 3; ++i) colour[i] = UBYTE(float(value.mColour[i]) * factor);
}

void cChromaticMeter::MeterValue(const cVIDurMessage& message) {
  if (!HasPayload(message, 2)) return;
  UBYTE colour[3];
  ColourForLevel(message.GetDataBufferSWORD(0), colour);
  InformOwnBytes(COLOUR, colour, 3);
}

bool cChromaticMeter::HandleMethod(cVIDurMessage& message) {
  switch (message.mMethod) {
    case M_METER_LEVEL:
      MeterValue(message);
      return true;
    default:
      return false;
  }
}

cParameterObject::eSetResult cChromaticMeter::SetParameter(const sParameter& parameter, const sParameterValue& value,
                                                           cVIDurMessage&, eParameterOrigin) {
  // The whole step is read, one field is replaced and the step is written back, so the other two
  // fields survive.
  sStep step = GetStep(parameter.mFirst);
  switch (parameter.Kind()) {
    case METHOD_THRESHOLD:
      step.mThreshold = UWORDToGain(value.Word());
      break;
    case METHOD_COLOUR:
      std::memcpy(step.mColour, value.Bytes(), 3);
      break;
    case METHOD_MODE:
      step.mMode = value.Byte();
      break;
  }
  SetStep(parameter.mFirst, step);
  CreateIntensityLookup();
  return PARAMETER_INFORM;
}

bool cChromaticMeter::GetParameter(const sParameter& parameter, cVIDurMessage& value) const {
  const sStep step = GetStep(parameter.mFirst);
  switch (parameter.Kind()) {
    case METHOD_THRESHOLD:
      nParameterValue::SetUWORD(value, GainToUWORD(step.mThreshold));
      return true;
    case METHOD_COLOUR:
      nParameterValue::SetBytes(value, step.mColour, 3);
      return true;
    case METHOD_MODE:
      nParameterValue::SetUBYTE(value, UBYTE(step.mMode));
      return true;
  }
  return false;
}

void cChromaticMeter::InformAllParameters() {
  for (int s = 0; s < NUMBER_OF_STEPS; ++s) {
    InformParameter(VX_NET_DATA_SCALE(METHOD_THRESHOLD + s));
    InformParameter(VX_NET_DATA_SCALE(METHOD_COLOUR + s));
    InformParameter(VX_NET_DATA_SCALE(METHOD_MODE + s));
  }
}

void cChromaticMeter::LoadDefaults() {
  for (int s = 0; s < NUMBER_OF_STEPS; ++s) SetStep(s, DEFAULT_STEPS[s]);
  CreateIntensityLookup();
  InformAllParameters();
}

// Decodes into a local first, so a message that cannot be read leaves the stored steps and the
// table as they were.
void cChromaticMeter::SetStoredStatus(const cVIDurMessage& message, bool) {
  sStatus status;
  if (!cStatusCodec::Read(message, GetName(), Layout, status)) return;
  for (int s = 0; s < NUMBER_OF_STEPS; ++s) {
    sStep step;
    step.mThreshold = status.mThreshold[s];
    std::memcpy(step.mColour, status.mColour[s], 3);
    step.mMode = status.mMode[s];
    SetStep(s, step);
  }
  CreateIntensityLookup();
  InformAllParameters();
}

void cChromaticMeter::GetStoredStatus(const cVIDurMessage& request) {
  sStatus status;
  for (int s = 0; s < NUMBER_OF_STEPS; ++s) {
    const sStep step = GetStep(s);
    status.mThreshold[s] = step.mThreshold;
    std::memcpy(status.mColour[s], step.mColour, 3);
    // The mode fits a byte, as each path that stores one takes it from a byte or from the
    // defaults.
    status.mMode[s] = UBYTE(step.mMode);
  }
  cStatusCodec::Reply(*this, request, Layout, status, STATUS_LENGTH);
}
