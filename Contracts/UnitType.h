#pragma once
// Unit types, as the unit object and the PC application know them.
enum eZMXUnitType {
  ZMX_REAL_HW = 0,  // also before the type is set
  ZMX_64_VOSKER = 1,
  ZMX_32_BRINDEL = 2,
  ZMX_16_QUENDLE = 3,
  NUMBER_OF_ZMX_UNIT_TYPES = 4,  // also the type a 64-channel audio core keeps
};
