#pragma once
// The gate's key filter of an input channel: the DSP object "SCF Gate, Input Channel %02d"
// owns a cSideChainPEQUnit of two bands, and its driver writes each band as one biquad at
// base + 5 * band of the input processor.
//
// Methods (n bands; 7 n + 4 parameters):
//   4096 bypassed (UBYTE)   4097 band pass (UBYTE)   4098 band-pass frequency (UWORD)
//     a change is computed, written and informed as the settings message under 4099
//   4099 settings message: stored and written as received, then passed on
//   4100 + b band message: passed on, then stored and written as received
//   4100 + n + b gain word, + 2n frequency, + 3n width, + 4n type, + 5n Q type,
//     + 6n band bypass: computed and written, then informed as the band message of b
//   10, 14 status (version 1); 11 status to the requester; 12 the defaults
// A sync serves 4099 only.
#include <memory>

#include "DynamicsRows.h"
#include "ProcessingBlock.h"
#include "SideChainPEQUnit.h"

class cFPGAAudioProc;

// The table of a filter of n bands (shared with the intermediate).
struct sSideChainPEQRows : tBuiltParameterRows<11>, sKeyFilterRows {
  explicit sSideChainPEQRows(UBYTE bands);
};

class cSideChainPEQNetObject : private sSideChainPEQRows, public cProcessingBlock {
public:
  using sSideChainPEQRows::BandMethod;
  using sSideChainPEQRows::eBandKind;
  using sSideChainPEQRows::eMethod;

  cSideChainPEQNetObject(const char* name, UBYTE bands, cSideChainDriverInterface* driver,
                         cNonVolatileStorageManager& storage, double S, double T, double fs, ULONG multiplier,
                         bool reset);

  cSideChainPEQUnit& GetUnit() { return *mUnit; }
  const cSideChainPEQUnit& GetUnit() const { return *mUnit; }
  UBYTE GetNumberOfBands() const { return mUnit->GetNumberOfBands(); }

  void ActionTick() override;

protected:
  void SetStatus(const cVIDurMessage& status) override;
  void WriteStatus(cVIDurMessage& status) override;
  void LoadDefaults() override;
  void ApplyStoredState() override {}
  eSetResult SetParameter(const sParameter& parameter, const sParameterValue& value, cVIDurMessage& message,
                          eParameterOrigin origin) override;
  bool GetParameter(const sParameter& parameter, cVIDurMessage& value) const override;

private:
  void SetParametric(const nSideChainPEQ::sSettings& settings);
  // The settings message under 4099 to every subscriber.
  void InformObjectsOfNewSettings();
  // The band message of band under 4100 + band to every subscriber.
  void BandFullDataInformObjects(UBYTE band);

  std::unique_ptr<cSideChainPEQUnit> mUnit;
};

class cSideChainPEQDriver : public tProcessingBlockDriver<cSideChainPEQNetObject>, public cSideChainDriverInterface {
public:
  // base: the coefficient address of band 0; processor: null writes nothing.
  cSideChainPEQDriver(const char* name, UBYTE bands, cNonVolatileStorageManager& storage, double S, double T,
                      double fs, ULONG multiplier, ULONG base, cFPGAAudioProc* processor, bool reset);

  // One five-word command at base + 5 * band, in the order c2, c1, c0, c4, c3.
  void UpdateCoefficients(UBYTE band, ULONG c0, ULONG c1, ULONG c2, ULONG c3, ULONG c4) override;

  cSideChainPEQNetObject* GetSideChainPEQ() const { return GetObject(); }
  cFPGAAudioProc* GetProcessor() const { return mProcessor; }
  ULONG GetCoefficientBase() const { return mBase; }

private:
  cFPGAAudioProc* mProcessor;
  ULONG mBase;
};
