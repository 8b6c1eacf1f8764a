#pragma once
// The allpass section and output polarity of a zone or crossover way: the DSP object
// "Allpass EQ, %s" and its driver, which writes one biquad and the polarity word of the
// mix processor.
//
// Methods:
//   4096 bypass (UBYTE)   4097 type (UBYTE: 21 first order, 22 second order)
//   4098 frequency code (UWORD)   4099 Q x 256 (UWORD)   4100 polarity (UBYTE, 1 inverted)
//   10, 14 status (version 1, 8 bytes: version, bypass, frequency, Q, type, polarity);
//   11 status to the requester; 12 the defaults
// A bypassed section is the identity and its polarity word +M (the bypass cancels the
// inversion). A type other than 21 or 22 is refused; one found in storage computes the
// identity. The recall-filter flag is set at construction; Reset() clears it.
#include "DSP/HardwareDriverBases.h"
#include "ProcessingBlock.h"

class cAllpassEQDriver;
class cFPGAAudioProc;
class cStatusCodec;

class cAllpassEQ : public cProcessingBlock {
public:
  enum eMethod : VX_NET_DATA_SCALE {
    METHOD_BYPASS = 4096,
    METHOD_TYPE = 4097,
    METHOD_FREQUENCY = 4098,
    METHOD_Q = 4099,
    METHOD_POLARITY = 4100,
  };
  static constexpr VX_NET_DATA_SCALE NUMBER_OF_PARAMETERS = 5;
  static constexpr UWORD START_SENTINEL = 0xBDB2;
  static constexpr UWORD END_SENTINEL = 0xAB3F;
  static constexpr UBYTE STATUS_VERSION = 1;
  static constexpr VX_NET_DATA_SCALE STATUS_LENGTH = 8;
  static constexpr UBYTE TYPE_FIRST_ORDER = 21;
  static constexpr UBYTE TYPE_SECOND_ORDER = 22;
  static constexpr UWORD DEFAULT_FREQUENCY = 36707;
  static constexpr UWORD DEFAULT_Q = 181;
  // Limits of the computation only (the clients' ranges); stored values stay as received.
  static constexpr UWORD HIGHEST_FREQUENCY = 56622;
  static constexpr UWORD LOWEST_Q = 128;

  struct sStatus {
    UBYTE mVersion = STATUS_VERSION;
    UBYTE mBypass = 0;
    UWORD mFrequency = 0;
    UWORD mQ = 0;
    UBYTE mType = 0;
    UBYTE mPolarity = 0;
  };
  static void StatusLayout(cStatusCodec& codec, sStatus& status);
  static bool IsValidType(int type) { return type == TYPE_FIRST_ORDER || type == TYPE_SECOND_ORDER; }

  // period: T; multiplier: M, the words' 1.0.
  cAllpassEQ(const char* name, cAllpassEQDriver* driver, cNonVolatileStorageManager& storage, double period,
             ULONG multiplier, bool defaults, bool enabled);

  sStatus GetState() const;
  void SetEnabled(bool enabled);
  bool IsEnabled() const { return mEnabled; }
  // The defaults and a clear recall-filter flag.
  void Reset() override;

  // The five coefficients b0, b1, b2, c3, c4 and the polarity word of a state.
  static void Coefficients(const sStatus& state, double period, double coefficients[5], bool& inverted);

protected:
  void SetStatus(const cVIDurMessage& status) override;
  void WriteStatus(cVIDurMessage& status) override;
  void LoadDefaults() override;
  void ApplyStoredState() override { CalculateAllpass(); }
  eSetResult SetParameter(const sParameter& parameter, const sParameterValue& value, cVIDurMessage& message,
                          eParameterOrigin origin) override;
  bool GetParameter(const sParameter& parameter, cVIDurMessage& value) const override;

private:
  // Writes the section and the polarity word (when enabled), then informs all five.
  void CalculateAllpass();
  void Store(const sStatus& status);

  cAllpassEQDriver* mDriver;
  double mPeriod;
  ULONG mMultiplier;
  bool mEnabled;
  // Stored state, in this order between the sentinels.
  UBYTE* mFrequency;  // UWORD
  UBYTE* mQ;          // UWORD
  UBYTE* mBypass;     // 1 byte
  UBYTE* mPolarity;   // 1 byte
  UBYTE* mType;       // 32-bit
};

class cAllpassEQDriver : public tProcessingBlockDriver<cAllpassEQ> {
public:
  // processor: null writes nothing.
  cAllpassEQDriver(const char* name, cNonVolatileStorageManager& storage, double period, ULONG multiplier,
                   UWORD biquadAddress, UWORD polarityAddress, cFPGAAudioProc* processor, bool defaults,
                   bool enabled);

  // One biquad command, words in the order b2, b1, b0, c4, c3.
  void UpdateAllpassCoefficients(ULONG b0, ULONG b1, ULONG b2, ULONG c3, ULONG c4);
  void UpdatePolarity(ULONG word);

  cAllpassEQ* GetAllpassEQ() const { return GetObject(); }
  cFPGAAudioProc* GetProcessor() const { return mProcessor; }
  UWORD GetBiquadAddress() const { return mBiquadAddress; }
  UWORD GetPolarityAddress() const { return mPolarityAddress; }

private:
  cFPGAAudioProc* mProcessor;
  UWORD mBiquadAddress;
  UWORD mPolarityAddress;
};
