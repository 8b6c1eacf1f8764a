/*
 * Sets up the monitor processor and fills its analyser filters. The constructor works out the
 * generator address lists, loads microcode and program when there is a driver, then writes the
 * constants. The analyser filters are not part of that: InitaliseRTA must be called separately
 * with a constructed processor, and it converts the coefficient table to words and writes them
 * through that object.
 */
#include "FPGAMonitorProc.h"

#include "BiquadFunctions.h"
#include "PlaceholderData.h"
#include "Trace.h"

// Placeholder: the monitor processor's program is FPGA design data, not carried here; the
// build generates one of the right size.
static_assert(PLACEHOLDER_MONITOR_PROGRAM_WORDS == FDSP_AUDIO_PROC_PROGRAM_WORDS, "one word per program word");
// A shorter list would still compile and leave zero words at the end, which is why the count is
// asserted above.
const ULONGLONG cFPGAMonitorProc::MONITOR_FDSP_CODE[FDSP_AUDIO_PROC_PROGRAM_WORDS] = {
#include "PlaceholderMonitorProgram.inc"
};

cFPGAMonitorProc::cFPGAMonitorProc(cFDSPDriver* driver) : cFPGAAudioProc(driver, FDSP_MONITOR_PROCESSOR) {
  for (int b = 0; b < NUMBER_OF_BLOCKS; ++b) {
    const UWORD base = GetProcessorBaseAddress(UBYTE(b));
    // Initialised by position, so the order must follow the struct's fields. For block 1 the list
    // is 310, 311, 256, 258, 263, 257.
    mSigGenLists[b] = {UWORD(base + 54), UWORD(base + 55), base, UWORD(base + 2), UWORD(base + 7), UWORD(base + 1)};
  }
  if (mDriver) {
    mDriver->WriteAudioProcessorMicroCode(FDSP_MONITOR_PROCESSOR);
    mDriver->LoadDSPProgramCode(FDSP_MONITOR_PROCESSOR, MONITOR_FDSP_CODE);
  }
  WriteConstantsMemoryAsULONG(0, 0x40000000);
  WriteConstantsMemoryAsULONG(3, 0x20000000);
  WriteConstantsMemoryAsULONG(4, 0x08000000);
  WriteConstantsMemoryAsULONG(1, 0xC0000000);
  WriteConstantsMemoryAsULONG(2, 0);
  WriteConstantsMemoryAsULONG(6, 0x10000000);
  WriteConstantsMemoryAsULONG(5, 0x00100000);
  WriteConstantsMemoryAsULONG(8, 256);
  WriteConstantsMemoryAsULONG(7, 512);
}

cFPGAMonitorProc::~cFPGAMonitorProc() {}

const sSigGenParameterList* cFPGAMonitorProc::GetSigGenParameterList(UBYTE generator) const {
  if (generator >= NUMBER_OF_BLOCKS) {
    ERR_TRACE("Signal generator %d out of range", int(generator));
    return nullptr;
  }
  // The list belongs to this object, so the pointer is valid only as long as the processor exists.
  return &mSigGenLists[generator];
}

void cFPGAMonitorProc::SetMonitorPFLUtilityCoef(UBYTE block, UWORD offset, ULONG v) {
  // Neither argument is range-checked, and an offset of 256 or more lands in a later block.
  WriteCoefficientMemory(UWORD(block * BLOCK_WORDS + offset), v);
}

// --- Real-time analyser

const double cRTAControl::RTA_COEF[RTA_ROWS][3] = {
    {0.000225638, 1.99954701, -0.999548724},  {0.000282032, 1.99943326, -0.999435936},
    {0.000349696, 1.999296493, -0.999300608}, {0.000451175, 1.9990908, -0.999097651},
    {0.000563905, 1.998861487, -0.998872191}, {0.000710416, 1.998562179, -0.998579168},
    {0.000901943, 1.998168724, -0.998196115}, {0.001127174, 1.997702863, -0.997745652},
    {0.001408571, 1.99711602, -0.997182858},  {0.001802261, 1.996286014, -0.996395478},
    {0.002251813, 1.995325415, -0.995496374}, {0.002813185, 1.994106658, -0.99437363},
    {0.003542028, 1.992492414, -0.992915944}, {0.00449353, 1.990330664, -0.99101294},
    {0.005610631, 1.987713909, -0.988778737}, {0.007059142, 1.984193736, -0.985881717},
    {0.008947038, 1.979389443, -0.982105924}, {0.011159007, 1.973447438, -0.977681987},
    {0.013910281, 1.965582533, -0.972179439}, {0.017736817, 1.953763316, -0.964526366},
    {0.022074464, 1.939115654, -0.955851072}, {0.02744419, 1.919124519, -0.94511162},
    {0.034339856, 1.890403016, -0.931320288}, {0.043216482, 1.848319554, -0.913567037},
    {0.053462547, 1.792503111, -0.893074906}, {0.066478046, 1.710299741, -0.867043908},
    {0.083007696, 1.587610689, -0.833984609}, {0.101790491, 1.423622739, -0.796419019},
    {0.12434228, 1.193523508, -0.75131544},   {0.154362031, 0.836504874, -0.691275939},
    {0.186727862, 0.400722465, -0.626544277}, {0.186727862, 0.400722465, -0.626544277},
};

// A scale of 2^30 lets a signed 32-bit word hold values just under 2, which the a1 column needs:
// its largest entry is 1.99954701.
ULONG cRTAControl::RTAWord(double v) { return cBiquadFunctions::ScaledToWord(v, 1073741824.0, true, 127u); }

void cRTAControl::InitaliseRTA(cFPGAMonitorProc* monitor) {
  if (!monitor) return;
  for (int i = 0; i < RTA_ROWS; ++i) {
    const double k = RTA_COEF[i][0];
    const double a1 = RTA_COEF[i][1];
    const double a2 = RTA_COEF[i][2];
    // The outer feedforward words are opposite and the middle one is zero, so they cancel for a
    // constant input, as a band-pass needs. Note that a2 goes before a1 in the write order.
    const ULONG w0 = RTAWord(-k), w1 = RTAWord(0.0), w2 = RTAWord(k), w3 = RTAWord(a2), w4 = RTAWord(a1);
    // Row 19 gives band 3 of block 2, at address 2 * 256 + 14 + 15 = 541. The second write puts
    // the same filter in block 6, at 1565.
    const UBYTE band = UBYTE(i % cFPGAMonitorProc::NUMBER_OF_RTA_BANDS);
    const UBYTE block = UBYTE(i / cFPGAMonitorProc::NUMBER_OF_RTA_BANDS);
    monitor->WriteOneBiquad(cFPGAMonitorProc::GetRTABandCoefBaseAddress(block, band), w0, w1, w2, w3, w4);
    monitor->WriteOneBiquad(cFPGAMonitorProc::GetRTABandCoefBaseAddress(UBYTE(block + 4), band), w0, w1, w2, w3,
                            w4);
  }
}
