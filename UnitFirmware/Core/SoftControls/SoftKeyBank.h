#pragma once
// The keys and LEDs of an owner of IO inputs and IO outputs (the unit's GPIO, a GPIO box):
// a press and a release setting for each input and a setting for each output, kept as
// records between two sentinels in battery-backed storage, turned into soft controls and
// carried in the owner's status. The static-on parameters turn an output into a lit or
// dark static LED.
//
// The owner declares its parameter rows with the kinds below and passes the decoded
// changes of those rows on; the bank informs the owner's parameters (sMethods) itself.
//
// Threads: the syscall thread.
#include "NetObject.h"
#include "ParameterObject.h"
#include "SoftControls/UnitSoftControlSetting.h"

class cMixerConfigurationBase;
class cNonVolatileStorageManager;
class cSoftLEDControl;
class cSoftSwitchControl;
class cStatusCodec;

template <int IO>
class tSoftKeyBank {
public:
  static constexpr int SETTINGS = 3 * IO;
  static constexpr UBYTE STATUS_VERSION = 1;

  // Kinds of the owner's parameter rows, each with one index: the input or output.
  enum eKind { KIND_INPUT_STATE = 1, KIND_OUTPUT_STATE, KIND_PRESS, KIND_RELEASE, KIND_OUTPUT_SETTING, KIND_STATIC_ON };
  static bool IsBankKind(int kind) { return kind >= KIND_INPUT_STATE && kind <= KIND_STATIC_ON; }
  // The owner's methods of the first input or output of each kind.
  struct sMethods {
    VX_NET_DATA_SCALE mOutputStates;
    VX_NET_DATA_SCALE mPressSettings;
    VX_NET_DATA_SCALE mReleaseSettings;
    VX_NET_DATA_SCALE mOutputSettings;
    VX_NET_DATA_SCALE mStaticOn;
  };

  // Version 1, then press and release of each input, then the outputs.
  struct sStatus {
    UBYTE mVersion = STATUS_VERSION;
    bool mSixtyFourInputs = false;
    cSoftControlSetting mSettings[SETTINGS];
  };
  static void Layout(cStatusCodec& codec, sStatus& status);

  // label starts the names of the soft controls ("<label> Soft Switch Press 01 - Type = 05").
  tSoftKeyBank(cParameterObject& owner, const char* label, const sMethods& methods,
               cMixerConfigurationBase& configuration);
  ~tSoftKeyBank();
  tSoftKeyBank(const tSoftKeyBank&) = delete;
  tSoftKeyBank& operator=(const tSoftKeyBank&) = delete;

  // Takes the records between the sentinels (unused ones where they are wrong or a record
  // is unknown); false when the sentinels were wrong.
  bool Load(cNonVolatileStorageManager& storage, UWORD startSentinel, UWORD endSentinel);
  // Re-creates every soft control: the switches, then the LEDs.
  void CreateSoftControls();

  // A decoded change of one of the bank's rows.
  cParameterObject::eSetResult SetParameter(int kind, UBYTE n, const sParameterValue& value,
                                            const cVIDurMessage& message);
  // The value of one of the bank's rows; false for the input states.
  bool GetParameter(int kind, UBYTE n, cVIDurMessage& value) const;

  void GetStatus(const cVIDurMessage& request) const;
  // A status set; unless force, inputs and outputs whose safe is set are left.
  void SetStatus(const cVIDurMessage& message, bool force, const bool* inputSafes, const bool* outputSafes);

  // A setting stored and its control re-created when it differs.
  void NewPressSetting(UBYTE input, const cSoftControlSetting& setting);
  void NewReleaseSetting(UBYTE input, const cSoftControlSetting& setting);
  void NewLEDSetting(UBYTE output, const cSoftControlSetting& setting);
  bool IsStaticOnLED(UBYTE output) const;

  const char* Label() const { return mLabel; }
  const cUnitSoftControlSetting& PressSetting(UBYTE input) const { return mSettings[PRESS + input % IO]; }
  const cUnitSoftControlSetting& ReleaseSetting(UBYTE input) const { return mSettings[RELEASE + input % IO]; }
  const cUnitSoftControlSetting& OutputSetting(UBYTE output) const { return mSettings[OUTPUT + output % IO]; }
  cSoftSwitchControl* PressObject(UBYTE input) const { return mPress[input % IO].get(); }
  cSoftSwitchControl* ReleaseObject(UBYTE input) const { return mRelease[input % IO].get(); }
  cSoftLEDControl* LEDObject(UBYTE output) const { return mLEDs[output % IO].get(); }

private:
  enum eRecord { PRESS = 0, RELEASE = IO, OUTPUT = 2 * IO };

  void CreateSoftSwitch(UBYTE input, bool press);
  void CreateSoftLED(UBYTE output);
  // Stores a record that differs; false when it was equal.
  bool StoreSetting(int record, const cSoftControlSetting& setting);
  bool SixtyFourInputs() const;
  void LEDSettingFromMessage(UBYTE output, const cSoftControlSetting& setting);
  void StaticOnFromMessage(UBYTE output, bool on);

  cParameterObject& mOwner;
  const sMethods mMethods;
  cMixerConfigurationBase& mConfiguration;
  char mLabel[MAX_OBJECT_NAME_LENGTH + 1];
  UBYTE* mRecords;  // press, release, output
  cUnitSoftControlSetting mSettings[SETTINGS];
  tOwned<cSoftSwitchControl> mPress[IO];
  tOwned<cSoftSwitchControl> mRelease[IO];
  tOwned<cSoftLEDControl> mLEDs[IO];
};
