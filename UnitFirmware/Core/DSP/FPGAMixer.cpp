/*
 * Turns the numbers of inputs and mixes into a mixer program and a matching coefficient layout.
 * The constructor fixes the row and source bases first, and both the program builder and the
 * coefficient setters address memory through them, so the two must change together. Without a
 * driver the tables and program are still built, but nothing is written.
 */
#include "FPGAMixer.h"

#include "Trace.h"

cFPGAMixer::cFPGAMixer(cFDSPDriver* driver, UBYTE inputs, UBYTE mixes)
    : mDriver(driver),
      mInputs(inputs),
      mMixes(mixes),
      mGroups(UBYTE((mixes + MIXES_PER_GROUP - 1) / MIXES_PER_GROUP)),
      mMixGroup(new UBYTE[mixes > 0 ? mixes : 1]()),
      mMixSlot(new UBYTE[mixes > 0 ? mixes : 1]()),
      mInputRowBase(0),
      mMixRowBase(UWORD(inputs * mGroups)),
      mExpanderRowBase(UWORD((inputs + mixes) * mGroups)),
      mInputSourceBase(0),
      mMixSourceBase(inputs),
      mExpanderSourceBase(UWORD(inputs + mixes)),
      mProgram(new ULONGLONG[FDSP_MIXER_PROGRAM_WORDS]()),
      mProgramLength(0) {
  if (mDriver) mDriver->WriteMixerMicroCode();
  for (int k = 0; k < mMixes; ++k) {
    mMixGroup[k] = UBYTE(k / MIXES_PER_GROUP);
    mMixSlot[k] = UBYTE(k % MIXES_PER_GROUP);
  }
  // Coefficients are zeroed before the program is loaded, so it starts with every send at zero.
  ClearCoefficientMemory();
  BuildFPGAProgramCode();
  if (mDriver) mDriver->LoadDSPProgramCode(FDSP_MIXER, mProgram.get());
}

cFPGAMixer::~cFPGAMixer() = default;

ULONGLONG cFPGAMixer::BuildProgramWord(UBYTE a, UWORD b, UBYTE c, UWORD d, UBYTE e, eBraskWordOpCode op) {
  // Fields start at bits 3, 10, 18, 22 and 34 and are added without masking, so a value too wide
  // for its field carries into the next. Field a has 7 bits and holds the run length less one,
  // hence runs of at most 128.
  return ULONGLONG(op) + (ULONGLONG(a) << 3) + (ULONGLONG(b) << 10) + (ULONGLONG(c) << 18) + (ULONGLONG(d) << 22) +
         (ULONGLONG(e) << 34);
}

void cFPGAMixer::ClearCoefficientMemory() {
  // Input rows, mix rows and the 32 expander-return rows of every group: slots 0..5.
  static const ULONG ZEROS[MIXES_PER_GROUP] = {0, 0, 0, 0, 0, 0};
  const int rows = (int(mInputs) + int(mMixes) + EXPANDER_RETURNS) * int(mGroups);
  for (int row = 0; row < rows; ++row) {
    if (mDriver) mDriver->SetDSPCommand(FDSP_MIXER, UWORD(row << ROW_SHIFT), ZEROS, MIXES_PER_GROUP);
  }
}

void cFPGAMixer::AddProgramWord(ULONGLONG word) {
  // Words beyond the program memory are traced and dropped.
  if (mProgramLength >= FDSP_MIXER_PROGRAM_WORDS) {
    ERR_TRACE("FPGA mixer program longer than %d words", FDSP_MIXER_PROGRAM_WORDS);
    return;
  }
  mProgram[mProgramLength++] = word;
}

void cFPGAMixer::BuildMixToMixProgramCode(UBYTE group) {
  const UWORD rowBase = UWORD(mMixRowBase + group * mMixes);
  // Both branches cover the same sources and rows: one run for more than four mixes, otherwise one
  // word per mix.
  if (mMixes > 4) {
    AddProgramWord(BuildProgramWord(UBYTE(mMixes - 1), mMixSourceBase, 0, rowBase, 0, BRASK_OP_SOURCE_RUN));
  } else {
    for (int k = 0; k < mMixes; ++k)
      AddProgramWord(
          BuildProgramWord(0, UWORD(mMixSourceBase + k), 0, UWORD(rowBase + k), 0, BRASK_OP_SOURCE_RUN));
  }
}

void cFPGAMixer::BuildFPGAProgramCode() {
  const int n = mInputs;
  int mix = 0;
  for (int g = 0; g < mGroups; ++g) {
    const UWORD inputRow = UWORD(mInputRowBase + g * n);
    AddProgramWord(BuildProgramWord(0, mInputSourceBase, 0, inputRow, 0, BRASK_OP_FIRST_SOURCE));
    if (n >= 2) {
      if (n > MAX_RUN_SOURCES + 1) {
        // A run holds at most 128 sources.
        AddProgramWord(BuildProgramWord(MAX_RUN_SOURCES - 1, 1, 0, UWORD(inputRow + 1), 0, BRASK_OP_SOURCE_RUN));
        // Source 0 and the run of 128 cover sources 0 to 128, leaving n - 129, encoded less one.
        // With 144 inputs the field is 14, for the 15 sources 129 to 143.
        AddProgramWord(BuildProgramWord(UBYTE(n - 130), 129, 0, UWORD(inputRow + 129), 0, BRASK_OP_SOURCE_RUN));
      } else {
        AddProgramWord(BuildProgramWord(UBYTE(n - 2), 1, 0, UWORD(inputRow + 1), 0, BRASK_OP_SOURCE_RUN));
      }
    }
    BuildMixToMixProgramCode(UBYTE(g));
    AddProgramWord(BuildProgramWord(EXPANDER_RETURNS - 1, mExpanderSourceBase, 0,
                                    UWORD(mExpanderRowBase + g * EXPANDER_RETURNS), 0, BRASK_OP_SOURCE_RUN));
    AddProgramWord(BuildProgramWord(0, 0, 0, 0, 0, BRASK_OP_END_OF_SOURCES));
    // The mix counter runs on across groups, so the last group may be partial. With 16 mixes the
    // third group writes mixes 12 to 15 from slots 0 to 3.
    for (int s = 0; s < MIXES_PER_GROUP && mix < mMixes; ++s, ++mix)
      AddProgramWord(BuildProgramWord(0, UWORD(mix), 0, 0, UBYTE(s), BRASK_OP_WRITE_MIX));
  }
}

void cFPGAMixer::WriteWord(UWORD address, ULONG word) {
  if (mDriver) mDriver->SetDSPCommand(FDSP_MIXER, address, &word, 1);
}

void cFPGAMixer::SetInputMixCoefficient(UBYTE input, UBYTE mix, ULONG value, eInputMixSendSourceIndex source) {
  if (mix >= mMixes) return;
  // Each group has its own row per input. With 64 inputs, input 5 to mix 8 is group 1, slot 2: row
  // 69, address 69 * 8 + 2 = 554. The input is not range-checked; only the mix is.
  const UWORD row = UWORD(mInputRowBase + input + mMixGroup[mix] * mInputs);
  // Multiplying by 16 frees the low four bits for the source index, so the value must fit in 28
  // bits or its top bits are lost.
  WriteWord(UWORD((row << ROW_SHIFT) + mMixSlot[mix]), value * 16u + ULONG(source));
}

void cFPGAMixer::SetMixMixCoefficient(UBYTE fromMix, UBYTE toMix, ULONG value, eMixMixSendSourceIndex source) {
  if (fromMix >= mMixes || toMix >= mMixes) return;
  const UWORD row = UWORD(mMixRowBase + fromMix + mMixGroup[toMix] * mMixes);
  WriteWord(UWORD((row << ROW_SHIFT) + mMixSlot[toMix]), value * 16u + ULONG(source));
}

void cFPGAMixer::SetExpanderReturnMixCoefficient(UBYTE ret, UBYTE mix, ULONG value) {
  if (mix >= mMixes) return;
  const UWORD row = UWORD(mExpanderRowBase + ret + mMixGroup[mix] * EXPANDER_RETURNS);
  // Expander returns carry no source index, so the low four bits stay zero.
  WriteWord(UWORD((row << ROW_SHIFT) + mMixSlot[mix]), value * 16u);
}
