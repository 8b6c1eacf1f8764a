#pragma once
// "IP Controller Holder" as clients address it: every controller slot of the unit, the
// slots of one kind of controller in a run (KP6, KP8, KP1, KP4, GPIO):
//   4096 + slot  the target assigned to the slot (text)
//   4264 + slot  the slot's connection and error state
//   4432         every connection inhibited
#include "ObjectNames.h"
#include "VIDurTypes.h"

struct sControllerHolderRows {
  static constexpr const char* OBJECT_NAME = nObjectNames::IP_CONTROLLER_HOLDER;
  enum eKind { KIND_KP6, KIND_KP8, KIND_KP1, KIND_KP4, KIND_GPIO, KINDS };
  enum : int {
    KP6_SLOTS = 16,
    KP8_SLOTS = 16,
    KP1_SLOTS = 64,
    KP4_SLOTS = 64,
    GPIO_SLOTS = 8,
    SLOTS = KP6_SLOTS + KP8_SLOTS + KP1_SLOTS + KP4_SLOTS + GPIO_SLOTS,
  };
  enum eParameter : VX_NET_DATA_SCALE {
    PARAMETER_TARGETS = PARAMETER_BASE,
    PARAMETER_STATUSES = PARAMETER_TARGETS + SLOTS,  // 4264
    PARAMETER_INHIBIT = PARAMETER_STATUSES + SLOTS,  // 4432
    NUMBER_OF_PARAMETERS = PARAMETER_INHIBIT - PARAMETER_BASE + 1,
  };
  // The slots of each kind, and the first of them, in kind order.
  static constexpr int SLOTS_OF[KINDS] = {KP6_SLOTS, KP8_SLOTS, KP1_SLOTS, KP4_SLOTS, GPIO_SLOTS};
  static constexpr int FIRST_SLOT[KINDS] = {0, KP6_SLOTS, KP6_SLOTS + KP8_SLOTS, KP6_SLOTS + KP8_SLOTS + KP1_SLOTS,
                                            KP6_SLOTS + KP8_SLOTS + KP1_SLOTS + KP4_SLOTS};
};
