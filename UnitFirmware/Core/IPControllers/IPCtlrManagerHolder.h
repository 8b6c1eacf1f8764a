#pragma once
// "IP Controller Holder": every controller slot of the unit. Clients assign a controller
// to a slot by its target (parameters 4096-4263), read each slot's connection and error
// state (4264-4431), save and restore all assignments as the status and inhibit every
// connection at once (4432). Configuration changes, scene headers and recall filters
// are handed on to the slots.
//
// Threads: the syscall thread.
#include "ControllerHolderRows.h"
#include "IPCtlrHolderEvents.h"
#include "IPCtlrManagerBase.h"
#include "NetObject.h"
#include "ParameterObject.h"
#include "StatusCodec.h"
#include "UnitSceneSafesOrRecallFilter.h"
#include "UnitType.h"

class cIPCtlrVeltroSceneHeaderGetter;
class cMixerConfigurationBase;
class cNonVolatileStorageManager;
class cVeltroSceneHeaderGetter;

class cIPCtlrManagerHolderBase : public cParameterObject, public cIPCtlrHolderEvents {
public:
  static const char* const OBJECT_NAME;                // "IP Controller Holder"
  static const char* const SCENE_HEADER_GETTER_NAME;  // "IP Controller Scene Header Getter"
  enum {
    KP6_MANAGERS = sControllerHolderRows::KP6_SLOTS,
    KP8_MANAGERS = sControllerHolderRows::KP8_SLOTS,
    KP1_MANAGERS = sControllerHolderRows::KP1_SLOTS,
    KP4_MANAGERS = sControllerHolderRows::KP4_SLOTS,
    GPIO_CONTROLLERS = sControllerHolderRows::GPIO_SLOTS,
    MANAGERS = sControllerHolderRows::SLOTS,
    NAME_FIELD = nIPCtlr::NAME_LENGTH + 1,
    STATUS_VERSION = 3,
  };
  enum eParameter : VX_NET_DATA_SCALE {
    PARAMETER_TARGETS = sControllerHolderRows::PARAMETER_TARGETS,
    PARAMETER_STATUSES = sControllerHolderRows::PARAMETER_STATUSES,  // 4264
    PARAMETER_INHIBIT = sControllerHolderRows::PARAMETER_INHIBIT,    // 4432
    NUMBER_OF_PARAMETERS = sControllerHolderRows::NUMBER_OF_PARAMETERS,
  };

  // The status: names of 17 bytes; version 1 has no KP4 names, version 2 sixteen.
  struct sStatus {
    UBYTE mVersion = STATUS_VERSION;
    char mKP1[KP1_MANAGERS][NAME_FIELD + 1] = {};
    char mKP4[KP4_MANAGERS][NAME_FIELD + 1] = {};
    char mKP6[KP6_MANAGERS][NAME_FIELD + 1] = {};
    char mKP8[KP8_MANAGERS][NAME_FIELD + 1] = {};
    char mGPIO[GPIO_CONTROLLERS][NAME_FIELD + 1] = {};
  };
  static void Layout(cStatusCodec& codec, sStatus& status);
  // Bytes of a status of a version, the version byte included; 0 for another version.
  static int StatusSize(UBYTE version);

  cIPCtlrManagerHolderBase(const char* name, cNonVolatileStorageManager& storage,
                           cMixerConfigurationBase& configuration, eZMXUnitType unitType);
  ~cIPCtlrManagerHolderBase() override;

  // Callbacks of the slots.
  void ConnectionStateChanged(int type, UBYTE index) override;
  void ErrorStateChanged(int type, UBYTE index) override;
  void UnitNameChanged(int type, UBYTE index) override;

  void SetInhibit();
  void NewSceneHeader(UWORD scene) override;
  void NewMixerConfiguration();
  void SetRecallFilters(const sIPControllersSceneSafeRecallFilter& filter);
  void SetRecallFilters(UBYTE gpio, const sGPIOControllerSceneSafeRecallFilter& filter);

  eZMXUnitType GetUnitType() const { return mUnitType; }
  bool IsInhibited() const { return mInhibit; }
  // Slots in parameter order: KP6, KP8, KP1, KP4, KPGPIO; null beyond.
  cIPCtlrManagerBase* GetManager(int slot) const { return slot >= 0 && slot < MANAGERS ? mManagers[slot].get() : nullptr; }
  cIPCtlrManagerBase* GetManager(int type, int index) const { return GetManager(Slot(type, index)); }
  // The slot of a manager type and index; -1 when there is none.
  static int Slot(int type, int index);
  const sIPControllersSceneSafeRecallFilter& GetRecallFilter() const { return mFilter; }
  const cVeltroSceneHeaderGetter* GetSceneHeaderGetter() const;
  const sGPIOControllerSceneSafeRecallFilter& GetGPIORecallFilter(UBYTE gpio) const {
    return mGPIOFilters[gpio < GPIO_CONTROLLERS ? gpio : 0];
  }

protected:
  UBYTE StatusMethods() const override { return STATUS_SET | STATUS_GET; }
  void SetStoredStatus(const cVIDurMessage& message, bool recall) override;
  void GetStoredStatus(const cVIDurMessage& request) override;
  eSetResult SetParameter(const sParameter& parameter, const sParameterValue& value, cVIDurMessage& message,
                          eParameterOrigin origin) override;
  bool GetParameter(const sParameter& parameter, cVIDurMessage& value) const override;

private:
  void AssignFromStatus(int type, int count, int limit, const char (*names)[NAME_FIELD + 1]);
  void SendStatusUpdateForManager(int type, UBYTE index);

  tOwned<cIPCtlrVeltroSceneHeaderGetter> mSceneHeaderGetter;
  tOwned<cIPCtlrManagerBase> mManagers[MANAGERS];
  bool mInhibit;
  eZMXUnitType mUnitType;
  sIPControllersSceneSafeRecallFilter mFilter;
  sGPIOControllerSceneSafeRecallFilter mGPIOFilters[GPIO_CONTROLLERS];
};
