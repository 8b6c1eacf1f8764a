#pragma once
// The raw meter store that a hardware metering driver fills on the action tick thread,
// and "Metering Sources", which turns it into levels (1/256 dB) once per router tick and
// publishes them as five blocks:
//
//   4096 UBYTE: 0 stops publishing, anything else starts it
//   4097 10n bytes: per input I1..I5 >> 6          4098 8n bytes: I6, I7 >> 6, I8, I9 >> 8
//   4099 20m bytes: per mix M0..M7 >> 6, M8, M9 >> 8
//   4103 140 bytes: 8 utility >> 8, 31 + 31 analyser >> 6
//   4104 96 bytes: 48 echo-canceller meters >> 8 (only with the echo-canceller controller)
//
// Values are big-endian SWORDs. The store is read without a lock while the tick thread
// writes it: at worst two successive readings mix.
#include <atomic>

#include "Conversions.h"
#include "MeteringSourcesRows.h"
#include "ParameterObject.h"
#include "VIDurTypes.h"

class cAECController;
class cMeteringDriverBase;

// Meter types clients name when they ask which repeater parameter carries a meter.
enum eMeterType : UBYTE {
  METERING_POINT_1 = 1,
  METERING_POINT_2,
  METERING_POINT_3,
  METERING_POINT_4,
  METERING_POINT_5,
  METERING_POINT_6,
  METERING_POINT_7,
  METERING_POINT_8,
  METERING_POINT_9,
  METERING_POINT_10,
  METERING_POINT_11,
  METERING_POINT_12,
  METERING_POINT_13,
  METERING_POINT_14,
  METERING_POINT_15,
  METERING_POINT_16,
  METERING_POINT_17,
  METERING_POINT_18,
  METERING_POINT_19,
  METERING_POINT_20,
};

// "Metering Repeater" parameter of one meter; 0 (traced) for a type it does not know.
UWORD GetMeteringParameter(eMeterType type, UBYTE channel);

class cMeteringSources : public cParameterObject {
public:
  typedef sMeteringSourcesRows tRows;
  static const VX_NET_DATA_SCALE NUMBER_OF_PARAMETERS = tRows::NUMBER_OF_PARAMETERS;
  enum eParameter : VX_NET_DATA_SCALE {
    ENABLE = tRows::ENABLE,
    INPUT_BLOCK_1 = tRows::INPUT_BLOCK_1,
    INPUT_BLOCK_2 = tRows::INPUT_BLOCK_2,
    MIX_BLOCK = tRows::MIX_BLOCK,
    MONITOR_BLOCK = tRows::MONITOR_BLOCK,
    AEC_BLOCK = tRows::AEC_BLOCK,
  };
  static const VX_NET_DATA_SCALE MONITOR_BLOCK_LENGTH = tRows::MONITOR_BLOCK_LENGTH;
  static const VX_NET_DATA_SCALE AEC_BLOCK_LENGTH = tRows::AEC_BLOCK_LENGTH;

  cMeteringSources(const char* name, cMeteringDriverBase* driver, UBYTE inputs, UBYTE mixes);

  void ActionTick() override;

  bool IsEnabled() const { return mEnabled; }
  // Converts the store and sends every block (the router's tick while enabled).
  void GetMeters();

protected:
  eSetResult SetParameter(const sParameter& parameter, const sParameterValue& value, cVIDurMessage& message,
                          eParameterOrigin origin) override;

private:
  cMeteringDriverBase* mDriver;
  UBYTE mInputs;
  UBYTE mMixes;
  bool mEnabled;
  cVIDurMessage mMeterMessage;
};

class cMeteringDriverBase {
public:
  static const int MAX_CHANNELS = 64;
  static const int INPUT_ARRAYS = 12;
  static const int MIX_ARRAYS = 10;
  static const int UTILITY_WORDS = 8;
  static const int ANALYSER_WORDS = 31;
  static const int AEC_METER_WORDS = 48;

  // Creates "Metering Sources" under name.
  cMeteringDriverBase(const char* name, UBYTE inputs, UBYTE mixes);
  virtual ~cMeteringDriverBase();
  cMeteringDriverBase(const cMeteringDriverBase&) = delete;
  cMeteringDriverBase& operator=(const cMeteringDriverBase&) = delete;

  // The family fills the store here (action tick thread).
  virtual void TickEvent() = 0;

  UBYTE GetNumberOfInputs() const { return mInputs; }
  UBYTE GetNumberOfMixes() const { return mMixes; }
  cMeteringSources* GetMeteringSources() const { return mMeteringSources.get(); }

  // The echo-canceller controller whose meters go out as 4104 (null: none).
  void SetAECController(cAECController* controller) { mAECController = controller; }
  cAECController* GetAECController() const { return mAECController; }
  // Its meter word (0-47); 0 without a controller.
  ULONG GetMeterAECWord(int word) const;

  // Raw store; out-of-range indices read 0 and write nothing.
  ULONG GetInputMeter(int array, int channel) const {
    return InRange(array, INPUT_ARRAYS, channel, MAX_CHANNELS) ? mInputMeters[array][channel].load(std::memory_order_relaxed)
                                                                 : 0;
  }
  ULONG GetMixMeter(int array, int mix) const {
    return InRange(array, MIX_ARRAYS, mix, MAX_CHANNELS) ? mMixMeters[array][mix].load(std::memory_order_relaxed) : 0;
  }
  ULONG GetUtilityMeter(int index) const {
    return InRange(0, 1, index, UTILITY_WORDS) ? mUtilityMeters[index].load(std::memory_order_relaxed) : 0;
  }
  ULONG GetAnalyserMeter(int channel, int band) const {
    return InRange(channel, 2, band, ANALYSER_WORDS) ? mAnalyserMeters[channel][band].load(std::memory_order_relaxed)
                                                     : 0;
  }
  // The automatic mic mixer's detectors: gate detector (I10) and level (I11) of an input.
  static const int AMM_GATE_DETECTOR_ARRAY = 10;
  static const int AMM_LEVEL_ARRAY = 11;
  ULONG GetAMMGateDetectorMeter(int input) const { return GetInputMeter(AMM_GATE_DETECTOR_ARRAY, input); }
  ULONG GetAMMLevelMeter(int input) const { return GetInputMeter(AMM_LEVEL_ARRAY, input); }
  void SetInputMeter(int array, int channel, ULONG value) {
    if (InRange(array, INPUT_ARRAYS, channel, MAX_CHANNELS))
      mInputMeters[array][channel].store(value, std::memory_order_relaxed);
  }
  void SetMixMeter(int array, int mix, ULONG value) {
    if (InRange(array, MIX_ARRAYS, mix, MAX_CHANNELS)) mMixMeters[array][mix].store(value, std::memory_order_relaxed);
  }
  void SetUtilityMeter(int index, ULONG value) {
    if (InRange(0, 1, index, UTILITY_WORDS)) mUtilityMeters[index].store(value, std::memory_order_relaxed);
  }
  void SetAnalyserMeter(int channel, int band, ULONG value) {
    if (InRange(channel, 2, band, ANALYSER_WORDS)) mAnalyserMeters[channel][band].store(value, std::memory_order_relaxed);
  }

protected:
  static bool InRange(int a, int aCount, int b, int bCount) { return a >= 0 && a < aCount && b >= 0 && b < bCount; }

  UBYTE mInputs;
  UBYTE mMixes;
  tOwned<cMeteringSources> mMeteringSources;
  cAECController* mAECController;
  // Written on the tick thread, read on the syscall thread: word-sized, no lock.
  std::atomic<ULONG> mInputMeters[INPUT_ARRAYS][MAX_CHANNELS];
  std::atomic<ULONG> mMixMeters[MIX_ARRAYS][MAX_CHANNELS];
  std::atomic<ULONG> mUtilityMeters[UTILITY_WORDS];
  std::atomic<ULONG> mAnalyserMeters[2][ANALYSER_WORDS];
};
