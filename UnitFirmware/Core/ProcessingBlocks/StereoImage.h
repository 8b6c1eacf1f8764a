#pragma once
// Stereo image of an input channel: two coefficients of the input processor, the gain of
// the channel's own signal (input coefficient, channel base + 0) and the gain of the other
// channel of its pair added in (stereo contribution coefficient, channel base + 1).
//
// DSP object "Stereo Image Input Channel %02d", one per input channel:
//   4096 width (UWORD, 0 mono .. 100 full stereo)   4097 mode (UBYTE, 0 .. 7)
//   status: version 1, 4 bytes: version, width UWORD, mode UBYTE.
// A stereo channel runs its stored width and mode, a mono channel width 100, mode 0
// (the channel alone) whatever is stored. Linking or unlinking a pair loads the defaults.
//
// Intermediate "Stereo Image Input Channel %02d - Intermediate", one per stereo pair,
// keeps both channels on the same width and mode:
//   4097 width, 4098 mode (clients)      4099 / 4100 first channel's width / mode
//   4101 / 4102 second channel's width / mode (put back in step when they differ)
#include <array>
#include <vector>

#include "Conversions.h"
#include "DSP/HardwareDriverBases.h"
#include "ProcessingBlock.h"

class cFPGAInputProc;
class cStatusCodec;
class cStereoImageDriver;

namespace nStereoImage {

static constexpr UWORD MAX_WIDTH = 100;
static constexpr UBYTE MAX_MODE = 7;
static constexpr int TABLE_SIZE = MAX_WIDTH + 1;
// The two channels summed at half gain each (-6.02 dB).
static constexpr GAIN HALF_GAIN = -1541;

enum eStereoImageMode : UBYTE {
  MODE_WIDTH = 0,
  MODE_SWAPPED_WIDTH = 1,
  MODE_INVERTED_WIDTH = 2,
  MODE_INVERTED_SWAPPED_WIDTH = 3,
  MODE_MONO_SUM = 4,
  MODE_LEFT_ONLY = 5,
  MODE_RIGHT_ONLY = 6,
  MODE_MID_SIDE = 7,
};

// Gains in 1/256 dB by width, truncated toward zero.
typedef std::array<GAIN, TABLE_SIZE> tGainTable;
extern const tGainTable INVERSE_WIDTH_GAIN_LOOKUP;
extern const tGainTable WIDTH_GAIN_LOOKUP;
extern const tGainTable MS_WIDTH_GAIN_LOOKUP;

// One coefficient's gain and sign.
struct sGain {
  GAIN mGain;
  bool mNegate;
};
// The input and stereo contribution gains of one side; false for a mode above 7.
bool Gains(UWORD width, UBYTE mode, bool left, sGain& input, sGain& contribution);

}  // namespace nStereoImage

class cStereoImage : public cProcessingBlock {
public:
  enum eMethod : VX_NET_DATA_SCALE { METHOD_WIDTH = 4096, METHOD_MODE = 4097 };
  static constexpr VX_NET_DATA_SCALE NUMBER_OF_PARAMETERS = 2;
  static constexpr UWORD START_SENTINEL = 0x2B55;
  static constexpr UWORD END_SENTINEL = 0x9771;
  static constexpr UBYTE STATUS_VERSION = 1;
  static constexpr VX_NET_DATA_SCALE STATUS_LENGTH = 4;
  static constexpr UWORD DEFAULT_WIDTH = nStereoImage::MAX_WIDTH;
  static constexpr UBYTE DEFAULT_MODE = nStereoImage::MODE_WIDTH;

  struct sStatus {
    UBYTE mVersion = STATUS_VERSION;
    UWORD mWidth = DEFAULT_WIDTH;
    UBYTE mMode = DEFAULT_MODE;
  };
  static void StatusLayout(cStatusCodec& codec, sStatus& status);

  cStereoImage(const char* name, cStereoImageDriver* driver, UBYTE channel, cNonVolatileStorageManager& storage,
               bool stereo);

  // Unchanged: nothing; else stored and the defaults loaded.
  void SetStereo(bool stereo);
  bool IsStereo() const { return mStereo; }
  UWORD GetWidth() const;
  UBYTE GetMode() const;
  UBYTE GetChannel() const { return mChannel; }

protected:
  void SetStatus(const cVIDurMessage& status) override;
  void WriteStatus(cVIDurMessage& status) override;
  void LoadDefaults() override;
  void ApplyStoredState() override { UpdateDriver(); }
  eSetResult SetParameter(const sParameter& parameter, const sParameterValue& value, cVIDurMessage& message,
                          eParameterOrigin origin) override;
  bool GetParameter(const sParameter& parameter, cVIDurMessage& value) const override;

private:
  // The stored width and mode on a stereo channel, width 100 and mode 0 on a mono one.
  void UpdateDriver();
  void Store(UWORD width, UBYTE mode);

  cStereoImageDriver* mDriver;
  UBYTE mChannel;
  bool mStereo;
  // Stored state, in this order between the sentinels.
  UBYTE* mWidth;  // UWORD
  UBYTE* mMode;   // 1 byte
};

class cStereoImageDriver : public tProcessingBlockDriver<cStereoImage> {
public:
  // left: the first channel of a pair (an even channel index).
  cStereoImageDriver(const char* name, bool left, cNonVolatileStorageManager& storage, UBYTE channel,
                     cFPGAInputProc* processor, UWORD inputCoefficient, UWORD stereoContributionCoefficient,
                     bool stereo);

  // Computes and writes the input coefficient, then the stereo contribution coefficient.
  // A width above 100 runs as 100; a mode above 7 as width 100, mode 0 (traced).
  void SetStereoImage(UWORD width, UBYTE mode);
  void SetStereo(bool stereo);

  cStereoImage* GetStereoImage() const { return GetObject(); }
  bool IsLeft() const { return mLeft; }
  cFPGAInputProc* GetProcessor() const { return mProcessor; }
  std::vector<ULONG> GetAddresses() const { return {mInputCoefficient, mStereoContributionCoefficient}; }

private:
  bool mLeft;
  cFPGAInputProc* mProcessor;
  UWORD mInputCoefficient;
  UWORD mStereoContributionCoefficient;
};

class cStereoImageIntermediate : public cParameterObject {
public:
  enum eMethod : VX_NET_DATA_SCALE {
    METHOD_WIDTH = 4097,
    METHOD_MODE = 4098,
    METHOD_LEFT_WIDTH = 4099,
    METHOD_LEFT_MODE = 4100,
    METHOD_RIGHT_WIDTH = 4101,
    METHOD_RIGHT_MODE = 4102,
  };
  static constexpr VX_NET_DATA_SCALE NUMBER_OF_PARAMETERS = 7;

  // input: the first channel of the pair (0-based).
  cStereoImageIntermediate(const char* name, UBYTE input);

  UBYTE GetInput() const { return mInput; }
  UWORD GetWidth() const { return mWidth; }
  UBYTE GetMode() const { return mMode; }

protected:
  eSetResult SetParameter(const sParameter& parameter, const sParameterValue& value, cVIDurMessage& message,
                          eParameterOrigin origin) override;
  bool GetParameter(const sParameter& parameter, cVIDurMessage& value) const override;
  void UpdateNewObject(UWORD connectionId, VX_NET_DATA_SCALE handle, VX_NET_DATA_SCALE method,
                       VX_NET_DATA_SCALE sourceMethod) override;

private:
  UBYTE mInput;
  UWORD mWidth;
  UBYTE mMode;
};
