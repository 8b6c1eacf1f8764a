#pragma once
// The FPGA mixer: builds and loads its program and writes its send coefficients.
// Mixes are handled in groups of six; each input, mix and expander-return row holds
// eight words per group, of which six (the slots) are used.
#include <memory>
#include "FDSPDriver.h"

enum eBraskWordOpCode : UBYTE {
  BRASK_OP_SOURCE_RUN = 1,     // accumulate a run of sources
  BRASK_OP_FIRST_SOURCE = 2,   // start a group with its first source
  BRASK_OP_END_OF_SOURCES = 3,
  BRASK_OP_WRITE_MIX = 4,      // store slot e into mix b
};

// Send source indices, carried in the low 4 bits of a send word.
enum eInputMixSendSourceIndex : UBYTE {};
enum eMixMixSendSourceIndex : UBYTE {};

class cFPGAMixer {
public:
  static const int MIXES_PER_GROUP = 6;
  static const int EXPANDER_RETURNS = 32;
  static const int ROW_SHIFT = 3;
  static const int MAX_RUN_SOURCES = 128;

  // Writes the microcode, clears the coefficient rows, builds and loads the program.
  cFPGAMixer(cFDSPDriver* driver, UBYTE inputs, UBYTE mixes);
  ~cFPGAMixer();
  cFPGAMixer(const cFPGAMixer&) = delete;
  cFPGAMixer& operator=(const cFPGAMixer&) = delete;

  void SetInputMixCoefficient(UBYTE input, UBYTE mix, ULONG value, eInputMixSendSourceIndex source);
  void SetMixMixCoefficient(UBYTE fromMix, UBYTE toMix, ULONG value, eMixMixSendSourceIndex source);
  void SetExpanderReturnMixCoefficient(UBYTE ret, UBYTE mix, ULONG value);
  UWORD GetInputDelayCompensation() const { return 0; }
  UWORD GetMixDelayCompensation() const { return 0; }

  static ULONGLONG BuildProgramWord(UBYTE a, UWORD b, UBYTE c, UWORD d, UBYTE e, eBraskWordOpCode op);

  UBYTE GetNumberOfInputs() const { return mInputs; }
  UBYTE GetNumberOfMixes() const { return mMixes; }
  UBYTE GetNumberOfGroups() const { return mGroups; }
  UBYTE GetGroup(UBYTE mix) const { return mix < mMixes ? mMixGroup[mix] : 0; }
  UBYTE GetSlot(UBYTE mix) const { return mix < mMixes ? mMixSlot[mix] : 0; }
  const ULONGLONG* GetProgram() const { return mProgram.get(); }

private:
  void ClearCoefficientMemory();
  void BuildFPGAProgramCode();
  void BuildMixToMixProgramCode(UBYTE group);
  void AddProgramWord(ULONGLONG word);
  void WriteWord(UWORD address, ULONG word);

  cFDSPDriver* mDriver;
  UBYTE mInputs;
  UBYTE mMixes;
  UBYTE mGroups;
  std::unique_ptr<UBYTE[]> mMixGroup;
  std::unique_ptr<UBYTE[]> mMixSlot;
  UWORD mInputRowBase;
  UWORD mMixRowBase;
  UWORD mExpanderRowBase;
  UWORD mInputSourceBase;
  UWORD mMixSourceBase;
  UWORD mExpanderSourceBase;
  std::unique_ptr<ULONGLONG[]> mProgram;
  int mProgramLength;
};
