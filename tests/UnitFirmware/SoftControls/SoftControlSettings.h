/*
 * Builds soft-control settings from raw record bytes, so that tests go through FromRecord. Setting
 * takes pairs of byte offset and value, and the mute, level and scene helpers reduce to it; Paging
 * fills its own record because its zone flags vary in number. A record that FromRecord refuses
 * fails the running test, but the setting is still returned.
 */
#pragma once
// Settings for the soft-control tests, made from their stored records.
#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>

#include "SoftControls/UnitSoftControlSetting.h"
#include "Support/Bytes.h"

// A setting from an 80-byte record: zeros but the bytes given.
inline cUnitSoftControlSetting Setting(std::initializer_list<std::pair<const int, int>> bytes) {
  tBytes record(cSoftControlSetting::RECORD_SIZE, 0);
  for (const auto& b : bytes) record[size_t(b.first)] = UBYTE(b.second);
  cUnitSoftControlSetting setting;
  EXPECT_TRUE(setting.FromRecord(record.data()));
  return setting;
}
inline cUnitSoftControlSetting Mute(int code, int first, int second, int type, bool invert = false) {
  return Setting({{0, code}, {4, first}, {5, second}, {8, type}, {12, invert ? 1 : 0}});
}
inline cUnitSoftControlSetting Level(int code, int first, int second, UWORD minimum, UWORD maximum, bool minusInf) {
  // Words are stored low byte first, the maximum before the minimum: a minimum of 300 gives byte 8
  // = 44 and byte 9 = 1.
  return Setting({{0, code},
                  {4, first},
                  {5, second},
                  {6, maximum & 0xFF},
                  {7, maximum >> 8},
                  {8, minimum & 0xFF},
                  {9, minimum >> 8},
                  {10, minusInf ? 1 : 0}});
}
inline cUnitSoftControlSetting Paging(int input, std::initializer_list<int> zones) {
  tBytes record(cSoftControlSetting::RECORD_SIZE, 0);
  record[0] = cSoftControlSetting::PAGING;
  record[4] = UBYTE(input);
  for (int zone : zones) record[size_t(5 + zone)] = 1;
  cUnitSoftControlSetting setting;
  EXPECT_TRUE(setting.FromRecord(record.data()));
  return setting;
}
inline cUnitSoftControlSetting Scene(UWORD scene) {
  return Setting({{0, cSoftControlSetting::SCENE_RECALL}, {4, scene & 0xFF}, {5, scene >> 8}});
}
