/*
 * Builds one manager for each controller slot of the unit and presents the slots to clients as
 * numbered parameters: a target and a two-byte state for each, and one shared inhibit flag.
 * Setting a target, or loading a stored status, ends in SetTargetHostName on the slot's manager.
 * In the other direction the managers call back with a type and index, which Slot turns into the
 * number of the parameter to report. The MODELS table fixes the slot ranges that construction and
 * Slot rely on. The scene header getter is shared by the wall controller managers and has to
 * outlive them.
 */
#include "IPCtlrManagerHolder.h"

#include <cstdio>
#include <cstring>

#include "GPIOUnitManager.h"
#include "IPCtlrManager.h"
#include "IPCtlrVeltroSceneHeaderGetter.h"
#include "ObjectNames.h"
#include "Trace.h"

const char* const cIPCtlrManagerHolderBase::OBJECT_NAME = nObjectNames::IP_CONTROLLER_HOLDER;
const char* const cIPCtlrManagerHolderBase::SCENE_HEADER_GETTER_NAME = "IP Controller Scene Header Getter";

namespace {
typedef cIPCtlrManagerHolderBase H;

enum eKind { KIND_TARGET, KIND_STATUS, KIND_INHIBIT };
const sParameterRow HOLDER_ROWS[] = {
    {H::PARAMETER_TARGETS, H::MANAGERS, KIND_TARGET, 0, 0, 0, 1, PARAMETER_TEXT, PARAMETER_SETTABLE},
    {H::PARAMETER_STATUSES, H::MANAGERS, KIND_STATUS, 0, 0, 0, 2, PARAMETER_BYTES, 0},
    {H::PARAMETER_INHIBIT, 1, KIND_INHIBIT, 0, 0, 0, 1, PARAMETER_UBYTE, PARAMETER_SETTABLE},
};
const cParameterTable HOLDER_TABLE(HOLDER_ROWS);

// The models in slot order, with their names, parameter counts and countdown steps.
struct sModel {
  eIPControllerManagerType mType;
  int mFirstSlot;
  int mCount;
  const char* mNameFormat;
  VX_NET_DATA_SCALE mParameters;
  int mCountdownStep;
};
// The ranges must not overlap, because a slot number is mFirstSlot plus the index: KP1 starts at
// 32 and KP4 at 96, which leaves room for 64 KP1 slots.
const sModel MODELS[] = {
    {IPCTLR_KP6, 0, H::KP6_MANAGERS, nObjectNames::KP6_MANAGER, 510, 31},
    {IPCTLR_KP8, 16, H::KP8_MANAGERS, nObjectNames::KP8_MANAGER, 542, 31},
    {IPCTLR_KP1, 32, H::KP1_MANAGERS, nObjectNames::KP1_MANAGER, 20, 7},
    {IPCTLR_KP4, 96, H::KP4_MANAGERS, nObjectNames::KP4_MANAGER, 30, 7},
    {IPCTLR_KPGPIO, 160, H::GPIO_CONTROLLERS, nObjectNames::KPGPIO_MANAGER, 50, 62},
};

// Null for a type outside the table. Slot checks for that; NewMixerConfiguration asks just for
// types listed in it.
const sModel* ModelOf(int type) {
  for (const sModel& model : MODELS)
    if (model.mType == type) return &model;
  return nullptr;
}

// How many slots of each model a unit type may assign from a status.
struct sLimits {
  int mKP1;
  int mKP4;
  int mKP6;
  int mKP8;
};
// By eZMXUnitType.
const sLimits LIMITS[NUMBER_OF_ZMX_UNIT_TYPES] = {
    {64, 64, 16, 16}, {64, 64, 16, 16}, {32, 32, 8, 8}, {8, 8, 2, 2},
};
// A unit type beyond the table takes the ZMX_REAL_HW row instead of reading past the end.
sLimits LimitsOf(eZMXUnitType unitType) { return LIMITS[unitType < NUMBER_OF_ZMX_UNIT_TYPES ? unitType : ZMX_REAL_HW]; }

// Any version other than 1 and 2 counts as the full set, so callers check the version first.
int KP4NamesOf(UBYTE version) { return version == 1 ? 0 : version == 2 ? 16 : H::KP4_MANAGERS; }
}  // namespace

// The fifth index of KP4, counted from 0, gives 96 + 5 = 101. GetManager turns the -1 of a bad
// type or index into null.
int cIPCtlrManagerHolderBase::Slot(int type, int index) {
  const sModel* model = ModelOf(type);
  if (!model || index < 0 || index >= model->mCount) return -1;
  return model->mFirstSlot + index;
}

// Version 3 holds 168 names, so 1 + 17 × 168 = 2857 bytes; version 2 has 48 KP4 names fewer, which
// makes 2041.
int cIPCtlrManagerHolderBase::StatusSize(UBYTE version) {
  if (version < 1 || version > 3) return 0;
  return 1 + NAME_FIELD * (KP1_MANAGERS + KP4NamesOf(version) + KP6_MANAGERS + KP8_MANAGERS + GPIO_CONTROLLERS);
}

// One description serves both Read and Reply, so the two cannot drift apart. The version comes
// first because the number of KP4 names depends on it. The order of the names differs from the
// slot order, and changing it would break stored statuses.
void cIPCtlrManagerHolderBase::Layout(cStatusCodec& codec, sStatus& status) {
  if (!codec.Version(status.mVersion, {1, 2, 3}, "Mismatch version numbers")) return;
  for (auto& name : status.mKP1) codec.Name(name, NAME_FIELD);
  for (int k = 0; k < KP4NamesOf(status.mVersion); ++k) codec.Name(status.mKP4[k], NAME_FIELD);
  for (auto& name : status.mKP6) codec.Name(name, NAME_FIELD);
  for (auto& name : status.mKP8) codec.Name(name, NAME_FIELD);
  for (auto& name : status.mGPIO) codec.Name(name, NAME_FIELD);
}

cIPCtlrManagerHolderBase::cIPCtlrManagerHolderBase(const char* name, cNonVolatileStorageManager& storage,
                                                   cMixerConfigurationBase& configuration, eZMXUnitType unitType)
    : cParameterObject(name, NUMBER_OF_PARAMETERS, HOLDER_TABLE),
      mSceneHeaderGetter(MakeOwned<cIPCtlrVeltroSceneHeaderGetter>(SCENE_HEADER_GETTER_NAME, this)),
      mInhibit(false),
      mUnitType(unitType) {
  for (const sModel& model : MODELS) {
    // Names count from 1, while the index given to the manager and the slot count from 0.
    for (int i = 1; i <= model.mCount; ++i) {
      char managerName[MAX_OBJECT_NAME_LENGTH + 1];
      std::snprintf(managerName, sizeof(managerName), model.mNameFormat, i);
      // Spreads the countdowns within a model: the fifth KP6 gets 500 + 31 × 4 = 624.
      const UWORD countdown = UWORD(500 + model.mCountdownStep * (i - 1));
      tOwned<cIPCtlrManagerBase>& manager = mManagers[model.mFirstSlot + i - 1];
      // The class chosen here is what the casts in both SetRecallFilters depend on:
      // cGPIOUnitManager for KPGPIO, cIPCtlrManager for the rest.
      if (model.mType == IPCTLR_KPGPIO)
        manager = MakeOwned<cGPIOUnitManager>(this, managerName, model.mType, UBYTE(i - 1), storage,
                                              model.mParameters, configuration, countdown);
      else
        manager = MakeOwned<cIPCtlrManager>(this, managerName, model.mType, UBYTE(i - 1), storage,
                                            model.mParameters, configuration, countdown, mSceneHeaderGetter.get());
      manager->SetInhibitConnection(mInhibit);
    }
  }
}

// The managers go first because the wall controller ones hold a plain pointer to the getter.
cIPCtlrManagerHolderBase::~cIPCtlrManagerHolderBase() {
  for (auto& manager : mManagers) manager.reset();
  mSceneHeaderGetter.reset();
}

// Defined here because the conversion to the base class needs the full getter type, which the
// header merely declares.
const cVeltroSceneHeaderGetter* cIPCtlrManagerHolderBase::GetSceneHeaderGetter() const {
  return mSceneHeaderGetter.get();
}

// --- Messages

cParameterObject::eSetResult cIPCtlrManagerHolderBase::SetParameter(const sParameter& parameter,
                                                                    const sParameterValue& value, cVIDurMessage&,
                                                                    eParameterOrigin) {
  switch (parameter.Kind()) {
    // The target row is MANAGERS long, as is mManagers, so mFirst serves directly as the slot
    // number.
    case KIND_TARGET:
      mManagers[parameter.mFirst]->SetTargetHostName(reinterpret_cast<const char*>(value.Bytes()));
      return PARAMETER_INFORM;
    case KIND_INHIBIT:
      // The flag is stored before SetInhibit, which passes on the stored value.
      mInhibit = value.Byte() != 0;
      SetInhibit();
      return PARAMETER_HANDLED;
    default:
      return PARAMETER_HANDLED;
  }
}

bool cIPCtlrManagerHolderBase::GetParameter(const sParameter& parameter, cVIDurMessage& value) const {
  switch (parameter.Kind()) {
    case KIND_TARGET: {
      const char* target = mManagers[parameter.mFirst]->GetTargetHostName();
      // The length includes the closing NUL, so an empty target is sent as one byte.
      nParameterValue::SetBytes(value, reinterpret_cast<const UBYTE*>(target),
                                VX_NET_DATA_SCALE(std::strlen(target) + 1));
      return true;
    }
    case KIND_STATUS: {
      const cIPCtlrManagerBase& manager = *mManagers[parameter.mFirst];
      // Connection state first, then the error state reduced to 0 or 1.
      const UBYTE bytes[2] = {UBYTE(manager.GetIPConnectionState()), UBYTE(manager.GetErrorState() ? 1 : 0)};
      nParameterValue::SetBytes(value, bytes, 2);
      return true;
    }
    case KIND_INHIBIT:
      nParameterValue::SetUBYTE(value, mInhibit ? 1 : 0);
      return true;
    default:
      return false;
  }
}

void cIPCtlrManagerHolderBase::GetStoredStatus(const cVIDurMessage& message) {
  sStatus status;
  status.mVersion = STATUS_VERSION;
  auto copy = [this](char* to, int type, int index) {
    // strncpy fills the rest of the field with zeros and cuts a longer name at NAME_FIELD bytes;
    // the extra byte of the array then takes the NUL.
    std::strncpy(to, GetManager(type, index)->GetTargetHostName(), NAME_FIELD);
    to[NAME_FIELD] = '\0';
  };
  for (int k = 0; k < KP1_MANAGERS; ++k) copy(status.mKP1[k], IPCTLR_KP1, k);
  for (int k = 0; k < KP4_MANAGERS; ++k) copy(status.mKP4[k], IPCTLR_KP4, k);
  for (int k = 0; k < KP6_MANAGERS; ++k) copy(status.mKP6[k], IPCTLR_KP6, k);
  for (int k = 0; k < KP8_MANAGERS; ++k) copy(status.mKP8[k], IPCTLR_KP8, k);
  for (int k = 0; k < GPIO_CONTROLLERS; ++k) copy(status.mGPIO[k], IPCTLR_KPGPIO, k);
  cStatusCodec::Reply(*this, message, &Layout, status, VX_NET_DATA_SCALE(StatusSize(STATUS_VERSION)));
}

void cIPCtlrManagerHolderBase::SetStoredStatus(const cVIDurMessage& message, bool) {
  sStatus status;
  // A status that cannot be read changes no slot, since assignment starts after the whole message
  // is decoded.
  if (!cStatusCodec::Read(message, GetName(), &Layout, status)) return;
  const sLimits limits = LimitsOf(mUnitType);
  AssignFromStatus(IPCTLR_KP1, KP1_MANAGERS, limits.mKP1, status.mKP1);
  // A version 1 status gives a count of 0 here, which leaves the KP4 slots with the targets they
  // had.
  AssignFromStatus(IPCTLR_KP4, KP4NamesOf(status.mVersion), limits.mKP4, status.mKP4);
  AssignFromStatus(IPCTLR_KP6, KP6_MANAGERS, limits.mKP6, status.mKP6);
  AssignFromStatus(IPCTLR_KP8, KP8_MANAGERS, limits.mKP8, status.mKP8);
  AssignFromStatus(IPCTLR_KPGPIO, GPIO_CONTROLLERS, GPIO_CONTROLLERS, status.mGPIO);
}

// The smaller of count and limit decides: 16 KP4 names from version 2 on a unit limited to 8
// assign slots 96 to 103. Names beyond that are ignored and their slots stay as they are.
void cIPCtlrManagerHolderBase::AssignFromStatus(int type, int count, int limit,
                                                const char (*names)[NAME_FIELD + 1]) {
  for (int k = 0; k < count && k < limit; ++k) {
    const int slot = Slot(type, k);
    mManagers[slot]->SetTargetHostName(names[k]);
    InformParameter(PARAMETER_TARGETS + VX_NET_DATA_SCALE(slot));
  }
}

// --- Slot callbacks

void cIPCtlrManagerHolderBase::SendStatusUpdateForManager(int type, UBYTE index) {
  // Connection and error state share one parameter, so both callbacks end here. Slot 101 is
  // reported as 4264 + 101 = 4365.
  const int slot = Slot(type, index);
  if (slot < 0) {
    ERR_TRACE("Invalid manager type");
    return;
  }
  InformParameter(PARAMETER_STATUSES + VX_NET_DATA_SCALE(slot));
}

void cIPCtlrManagerHolderBase::ConnectionStateChanged(int type, UBYTE index) { SendStatusUpdateForManager(type, index); }

void cIPCtlrManagerHolderBase::ErrorStateChanged(int type, UBYTE index) { SendStatusUpdateForManager(type, index); }

// Reports the target parameter, not the status one, as it is the name that changed.
void cIPCtlrManagerHolderBase::UnitNameChanged(int type, UBYTE index) {
  const int slot = Slot(type, index);
  if (slot < 0) {
    ERR_TRACE("Invalid manager type");
    return;
  }
  InformParameter(PARAMETER_TARGETS + VX_NET_DATA_SCALE(slot));
}

// --- Handed on to the slots

void cIPCtlrManagerHolderBase::SetInhibit() {
  for (auto& manager : mManagers)
    if (manager) manager->SetInhibitConnection(mInhibit);
}

// Just the KP6 and KP8 managers are told, although KP1 and KP4 managers hold the getter too.
void cIPCtlrManagerHolderBase::NewSceneHeader(UWORD scene) {
  for (int k = 0; k < KP6_MANAGERS; ++k) GetManager(IPCTLR_KP6, k)->NewSceneHeader(scene);
  for (int k = 0; k < KP8_MANAGERS; ++k) GetManager(IPCTLR_KP8, k)->NewSceneHeader(scene);
}

void cIPCtlrManagerHolderBase::NewMixerConfiguration() {
  for (int type : {IPCTLR_KP1, IPCTLR_KP4, IPCTLR_KP6, IPCTLR_KP8, IPCTLR_KPGPIO}) {
    const sModel* model = ModelOf(type);
    for (int k = 0; k < model->mCount; ++k) mManagers[model->mFirstSlot + k]->NewMixerConfiguration();
  }
}

void cIPCtlrManagerHolderBase::SetRecallFilters(const sIPControllersSceneSafeRecallFilter& filter) {
  // The copy is kept for GetRecallFilter; the slots receive the inverted flags below.
  mFilter = filter;
  // A slot is safe when its flag is clear.
  auto set = [this](int type, const bool* flags, int count) {
    for (int k = 0; k < count; ++k) static_cast<cIPCtlrManager*>(GetManager(type, k))->SetRecallFilter(!flags[k]);
  };
  set(IPCTLR_KP6, filter.mKP6, KP6_MANAGERS);
  set(IPCTLR_KP8, filter.mKP8, KP8_MANAGERS);
  set(IPCTLR_KP1, filter.mKP1, KP1_MANAGERS);
  set(IPCTLR_KP4, filter.mKP4, KP4_MANAGERS);
}

void cIPCtlrManagerHolderBase::SetRecallFilters(UBYTE gpio, const sGPIOControllerSceneSafeRecallFilter& filter) {
  // An index out of range is dropped before it can reach the array or the cast.
  if (gpio >= GPIO_CONTROLLERS) return;
  mGPIOFilters[gpio] = filter;
  static_cast<cGPIOUnitManager*>(GetManager(IPCTLR_KPGPIO, gpio))->SetRecallFilters(filter);
}
