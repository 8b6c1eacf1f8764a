#pragma once
// Names of the unit's custom-controller objects that the PC addresses.
namespace nObjectNames {

constexpr const char* CUSTOM_CONTROLLER_CONFIG_MANAGER = "Custom Controller Config Manager";
// Sought by the PC's layout transfer; no unit program registers it.
constexpr const char* CUSTOM_CONTROLLER_CONFIG_TRANSFER_MANAGER = "Custom Controller Config Transfer Manager";

}  // namespace nObjectNames
