/*
 * Sets up the input processor when constructed and afterwards changes its flags and direct output
 * source. The constructor works out the compressor addresses of each channel, has the driver load
 * microcode and program, then writes the constants, two fixed filters and the logarithm table.
 * Flag words are kept as shadows here, so one bit can change without reading the hardware. The
 * compressor address lists are handed out by pointer and stay owned by this object.
 */
#include "FPGAInputProc.h"

#include <cmath>

#include "DSP/BiquadFunctions.h"
#include "Conversions.h"
#include "PlaceholderData.h"
#include "Trace.h"

// Placeholder: the input processor's program is FPGA design data, not carried here; the
// build generates one of the right size.
static_assert(PLACEHOLDER_INPUT_PROGRAM_WORDS == FDSP_AUDIO_PROC_PROGRAM_WORDS, "one word per program word");
const ULONGLONG cFPGAInputProc::INPUT_FDSP_CODE[FDSP_AUDIO_PROC_PROGRAM_WORDS] = {
#include "PlaceholderInputProgram.inc"
};

namespace {
// Offsets from the channel base in eIndex order, which is not address order: THRESHOLD is 79,
// KNEE_1 is 81, KNEE_2 is 82 and KNEE_3 is 80. Reordering the enum means reordering this table.
const UWORD COMPRESSOR_OFFSETS[sCompressorParamAddressList::COUNT] = {74, 75, 76, 77, 79, 81, 82, 80, 83,
                                                                      84, 87, 86, 85, 89, 90, 91, 88};
const double SAMPLING_FREQ_96k = 96000.0;
// Must stay the reciprocal of SAMPLING_FREQ_96k, because the filter formulas take both and do not
// check them against each other.
const double SAMPLING_PERIOD_96k = 1.0 / 96000.0;
// 1 / sqrt(2), the Q at which a second-order section is maximally flat and 3 dB down at its
// corner.
const double BUTTERWORTH_12_Q = 0.707106781187;
const double HPF_COEFF_SCALE = 1.0;
const double LPF_COEFF_SCALE = 1.0;
const UWORD HPF_FREQUENCY_CODE = 24099;  // about 150 Hz
const UWORD LPF_FREQUENCY_CODE = 56622;  // about 20 kHz
}  // namespace

cFPGAInputProc::cFPGAInputProc(cFDSPDriver* driver)
    : cFPGAAudioProc(driver, FDSP_INPUT_PROCESSOR), mCompressorLists(new sCompressorParamAddressList[NUMBER_OF_CHANNELS]) {
  // The shadows start at zero, but no flag word is sent here; a word first goes out when
  // SetFlagMemory is called for it.
  for (int c = 0; c < NUMBER_OF_FLAG_WORDS; ++c) mFlagShadows[c] = 0;
  for (int c = 0; c < NUMBER_OF_CHANNELS; ++c)
    for (int i = 0; i < sCompressorParamAddressList::COUNT; ++i)
      mCompressorLists[c].mAddress[i] = UWORD(GetChannelBaseAddress(UBYTE(c)) + COMPRESSOR_OFFSETS[i]);

  // These two calls use the driver directly and need the check; the write helpers below make their
  // own.
  if (mDriver) {
    mDriver->WriteAudioProcessorMicroCode(FDSP_INPUT_PROCESSOR);
    mDriver->LoadDSPProgramCode(FDSP_INPUT_PROCESSOR, INPUT_FDSP_CODE);
  }

  WriteConstantsMemoryAsULONG(0, 0x10000000);
  WriteConstantsMemoryAsULONG(1, 0xF0000000);
  WriteConstantsMemoryAsULONG(2, 0);
  WriteConstantsMemoryAsULONG(8, 16);
  WriteConstantsMemoryAsULONG(4, 0x04000000);
  WriteConstantsMemoryAsULONG(5, 0x40000000);
  WriteConstantsMemoryAsDouble(28, 0.01036260108500342);
  WriteConstantsMemoryAsDouble(29, 7.038040606588414e-05);
  WriteConstantsMemoryAsDouble(39, 0.0002603827611897813);
  WriteConstantsMemoryAsDouble(40, 0.00010416124150780526);
  WriteConstantsMemoryAsDouble(41, 0.0010411243202754772);
  WriteConstantsMemoryAsDouble(42, 0.00010416124150780526);
  WriteConstantsMemoryAsDouble(43, 0.04332169878499658);

  // Fills constants 10 to 14 and 19 to 23, which the plain writes before and after leave out. A
  // plain write added to those indexes would replace a filter coefficient.
  WriteFixedFilters();
  WriteMathsLookupTable();

  WriteConstantsMemoryAsULONG(3, 0x08000000);
  WriteConstantsMemoryAsULONG(6, 0x02000000);
  WriteConstantsMemoryAsULONG(9, 2122);
  WriteConstantsMemoryAsULONG(15, 0xFFE4BDA8);
  WriteConstantsMemoryAsULONG(16, 0x0439AB40);
  WriteConstantsMemoryAsULONG(17, 0xFD156540);
  WriteConstantsMemoryAsULONG(18, 0x00E0A540);
  WriteConstantsMemoryAsULONG(24, 0x0FFFEF40);
  WriteConstantsMemoryAsULONG(25, 0x0FFBB960);
  WriteConstantsMemoryAsULONG(26, 0x07D3ED00);
  WriteConstantsMemoryAsULONG(27, 0x02162860);
  WriteConstantsMemoryAsULONG(7, 0x08802392);
}

cFPGAInputProc::~cFPGAInputProc() = default;

// Uses the default multiplier 2^28, so 1.0 becomes 0x10000008 and -1.0 becomes 0xF0000008.
ULONG cFPGAInputProc::FilterConstantWord(double r) { return cBiquadFunctions::CoefficientToWord(r); }

void cFPGAInputProc::WriteFixedFilters() {
  const double q = BUTTERWORTH_12_Q;
  const double period = SAMPLING_PERIOD_96k;
  const double rate = SAMPLING_FREQ_96k;
  double r[5];

  // Results r1..r5 go to five constants in the order r3, r2, r1, r5, r4.
  const double hpf = UWORDToFreq(HPF_FREQUENCY_CODE);
  // With a corner of about 150 Hz, b0 comes out near 0.993, b1 near -1.986 and c3 near 1.986.
  // These exceed 1 in size but fit a signed word at 2^28, which reaches just below 8.
  cBiquadFunctions::HPF(q, hpf, HPF_COEFF_SCALE, period, rate, r[0], r[1], r[2], r[3], r[4]);
  // The array holds b0, b1, b2, c3, c4, so this order sends b2 to constant 10, b1 to 11, b0 to 12,
  // c4 to 13 and c3 to 14.
  const int order[5] = {2, 1, 0, 4, 3};
  for (int i = 0; i < 5; ++i) WriteConstantsMemoryAsULONG(UWORD(10 + i), FilterConstantWord(r[order[i]]));

  const double lpf = UWORDToFreq(LPF_FREQUENCY_CODE);
  // At about 20 kHz, b0 and b2 are near 0.22 and b1 near 0.44. The same order array applies,
  // starting at constant 19.
  cBiquadFunctions::LPF(q, lpf, LPF_COEFF_SCALE, period, rate, r[0], r[1], r[2], r[3], r[4]);
  for (int i = 0; i < 5; ++i) WriteConstantsMemoryAsULONG(UWORD(19 + i), FilterConstantWord(r[order[i]]));
}

// Occupies constants 256 to 287, clear of the indexes the constructor writes one by one.
void cFPGAInputProc::WriteMathsLookupTable() { WriteLogarithmTable(); }

void cFPGAInputProc::SetFlagMemory(UBYTE word, UBYTE bit, bool on) {
  if (word >= NUMBER_OF_FLAG_WORDS) {
    ERR_TRACE("Input processor flag word %d out of range", int(word));
    return;
  }
  // Shifting a 32-bit value by 32 or more is undefined, so such a bit leaves the shadow alone and
  // the word is simply sent again. From zero, setting bit 3 gives 8, then setting bit 0 gives 9,
  // and clearing bit 3 leaves 1.
  if (bit < 32) {
    if (on)
      mFlagShadows[word] |= (1u << bit);
    else
      mFlagShadows[word] &= ~(1u << bit);
  }
  WriteFlagMemory(word, mFlagShadows[word]);
}

void cFPGAInputProc::ForceUpdate() {
  if (mDriver) mDriver->ForceUpdate();
}

void cFPGAInputProc::SetDirectOutSourcePoint(eInputChannelSourcePoint point) {
  ULONG value = 0;
  switch (point) {
    case INPUT_POINT_POST_TRIM:
      value = 96;
      break;
    case INPUT_POINT_POST_GATE:
      value = 352;
      break;
    case INPUT_POINT_INSERT_1_RETURN:
      value = 368;
      break;
    case INPUT_POINT_POST_PEQ:
      value = 912;
      break;
    case INPUT_POINT_POST_COMPRESSOR:
      value = 1376;
      break;
    case INPUT_POINT_INSERT_2_RETURN:
      value = 1392;
      break;
    case INPUT_POINT_POST_DELAY:
      value = 0;
      break;
    default:
      // An unknown point is traced and still written as 0, the same value as
      // INPUT_POINT_POST_DELAY, so the previous source does not stay in effect.
      ERR_TRACE("Unknown Direct Output Source");
      value = 0;
      break;
  }
  WriteConstantsMemoryAsULONG(DIRECT_OUT_SOURCE_CONSTANT, value);
}

sCompressorParamAddressList* cFPGAInputProc::GetCompParameterBase(UBYTE channel) {
  if (channel >= NUMBER_OF_CHANNELS) {
    ERR_TRACE("Input processor compressor list %d out of range", int(channel));
    return nullptr;
  }
  // Points into the table built by the constructor, so it must not be freed or used after this
  // object is gone. Callers have to expect null for a channel out of range.
  return &mCompressorLists[channel];
}
