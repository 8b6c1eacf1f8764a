#pragma once
// The test-signal generators of the monitor processor: "Signal Generator %02d" (01 to 08),
// each a sine tone or white, pink or band-pass noise at a set level, and its driver, which
// writes the generator's words on the monitor processor (1.0 = 2^30 there).
//
// A change of signal type is silent: both gains go to 0 and the noise filters are cleared
// at once, the new signal words go out on the 10th action tick and the level comes back
// on the 19th. Start-up and a status do the same.
//
// Methods:
//   4096 signal type (UBYTE: 0 sine, 1 white, 2 pink, 3 band-pass noise)
//   4097 frequency code (UWORD)   4098 client gain code (UWORD)   4099 mute (UBYTE)
//   10 and 14 status (version 1, 7 bytes: version, type, frequency, stored gain SWORD,
//   mute); 11 status to the requester. There is no scene safe and no load-defaults method.
// The stored gain is the hardware-side gain, 7690 (1/256 dB) below the gain clients see;
// GAIN_OFF is off.
#include "Conversions.h"
#include "ParameterObject.h"

struct sSigGenParameterList;
class cFPGAMonitorProc;
class cNonVolatileStorageManager;
class cSignalGeneratorDriver;
class cStatusCodec;

class cSignalGeneratorManager : public cParameterObject {
public:
  enum eMethod : VX_NET_DATA_SCALE {
    METHOD_TYPE = 4096,
    METHOD_FREQUENCY = 4097,
    METHOD_GAIN = 4098,
    METHOD_MUTE = 4099,
  };
  enum eSignalType : ULONG { SIGNAL_SINE = 0, SIGNAL_WHITE_NOISE = 1, SIGNAL_PINK_NOISE = 2, SIGNAL_BAND_PASS = 3 };
  static constexpr VX_NET_DATA_SCALE NUMBER_OF_PARAMETERS = 4;
  static constexpr UWORD START_SENTINEL = 0xEFEF;
  static constexpr UWORD END_SENTINEL = 0xAAAA;
  static constexpr UBYTE STATUS_VERSION = 1;
  static constexpr VX_NET_DATA_SCALE STATUS_LENGTH = 7;
  static constexpr UWORD DEFAULT_FREQUENCY = 31249;  // 440 Hz
  // -30 dB in the hardware; kept as units in the field have it stored.
  static constexpr SWORD DEFAULT_GAIN = -7680;
  static constexpr int CLIENT_GAIN_OFFSET = 7690;
  // Ticks of the silent update: the signal words on the tick after SIGNAL_COUNT, the level
  // on the tick after LEVEL_COUNT.
  static constexpr UWORD SIGNAL_COUNT = 9;
  static constexpr UWORD LEVEL_COUNT = 18;
  static constexpr int FILTER_WORDS = 10;

  struct sStatus {
    UBYTE mVersion = STATUS_VERSION;
    UBYTE mType = 0;
    UWORD mFrequency = 0;
    SWORD mGain = 0;
    UBYTE mMute = 0;
  };
  static void StatusLayout(cStatusCodec& codec, sStatus& status);

  // The stored gain of a client gain code, and the client gain code of a stored gain.
  static SWORD StoredGain(UWORD code);
  static UWORD ClientGainCode(SWORD stored);
  // The oscillator words of a sine at f Hz.
  static void SineWords(double f, ULONG& coefficient, ULONG& startTap);
  // The noise-shaping words of band-pass noise around f Hz.
  static void BandPassWords(double f, ULONG (&words)[FILTER_WORDS]);
  static const ULONG PINK_NOISE_WORDS[FILTER_WORDS];

  cSignalGeneratorManager(const char* name, cSignalGeneratorDriver* driver, cNonVolatileStorageManager& storage);

  ULONG GetType() const;
  UWORD GetFrequency() const;
  SWORD GetStoredGain() const;
  bool IsMuted() const;
  bool IsUpdating() const { return mUpdating; }

  void ActionTick() override;

protected:
  UBYTE StatusMethods() const override { return STATUS_SET_GET_RECALL; }
  void SetStoredStatus(const cVIDurMessage& message, bool recall) override;
  void GetStoredStatus(const cVIDurMessage& request) override;
  eSetResult SetParameter(const sParameter& parameter, const sParameterValue& value, cVIDurMessage& message,
                          eParameterOrigin origin) override;
  bool GetParameter(const sParameter& parameter, cVIDurMessage& value) const override;

private:
  // Mutes both outputs and clears the noise filters; the tick brings the rest.
  void UpdateWhileMuted();
  // The gains of the type in use, unless updating.
  void OnGainChange();
  // The words of the type in use at the stored frequency.
  void OnSignalChange();

  cSignalGeneratorDriver* mDriver;
  // Stored state, in this order between the sentinels.
  UBYTE* mType;       // ULONG
  UBYTE* mFrequency;  // UWORD
  UBYTE* mGain;       // SWORD
  UBYTE* mMute;       // 1 byte
  // Plain memory.
  bool mUpdating = false;
  UWORD mCounter = 0;
};

// Creates and owns generator index's object (index 0 to 7) and writes its words.
class cSignalGeneratorDriver : public cAudioDriver {
public:
  // monitorProcessor: null writes nothing.
  cSignalGeneratorDriver(cFPGAMonitorProc* monitorProcessor, cNonVolatileStorageManager& storage, UBYTE index);
  ~cSignalGeneratorDriver() override;

  // Oscillator gain at B + 0, then noise gain at B + 1.
  void NewGainCoeffs(ULONG oscillatorGain, ULONG noiseGain);
  // Start tap at B + 55, then the coefficient at B + 54.
  void NewOscCoeffs(ULONG coefficient, ULONG startTap);
  // Words 0 to 4 as the biquad at B + 2, words 5 to 9 as the biquad at B + 7.
  void NewFilterCoeffs(const ULONG (&words)[cSignalGeneratorManager::FILTER_WORDS]);

  cSignalGeneratorManager* GetGenerator() const { return static_cast<cSignalGeneratorManager*>(mAudioObject.get()); }
  UBYTE GetIndex() const { return mIndex; }

private:
  cFPGAMonitorProc* mMonitor;
  const sSigGenParameterList* mAddresses;
  UBYTE mIndex;
};
