#pragma once
// Names of the unit's custom-controller objects that the PC addresses, and the parameters
// of its config manager a client links to.
#include "VIDurTypes.h"

namespace nObjectNames {

constexpr const char* CUSTOM_CONTROLLER_CONFIG_MANAGER = "Custom Controller Config Manager";
// Sought by the PC's layout transfer; no unit program registers it.
constexpr const char* CUSTOM_CONTROLLER_CONFIG_TRANSFER_MANAGER = "Custom Controller Config Transfer Manager";

}  // namespace nObjectNames

// "Custom Controller Config Manager": the last scene recalled, a changed scene header and
// whether the unit holds a layout file.
struct sCustomControllerConfigManagerRows {
  enum eParameter : VX_NET_DATA_SCALE {
    M_LAST_SCENE_RECALLED = PARAMETER_BASE,
    M_SCENE_HEADER_CHANGED = PARAMETER_BASE + 1,
    M_HAS_CONFIG_FILE = PARAMETER_BASE + 2,
  };
};
