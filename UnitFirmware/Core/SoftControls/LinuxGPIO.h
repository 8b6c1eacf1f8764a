#pragma once
// The unit's DIP switches, read once from sysfs when the reader is built. Switch 1 is
// the reset switch, switch 2 the network-security and administrator-profile reset.
#include <QString>

#include "FileLocations.h"

class cLinuxGPIO {
 public:
  enum { NUMBER_OF_SWITCHES = 6 };

  // Reads the switches of the unit family (cFileLocations::GetUnitFamily); the paths
  // are under the data root when one is set. The PC build reads nothing: all off.
  cLinuxGPIO();
  // Given states, switch 1 first.
  explicit cLinuxGPIO(const bool (&states)[NUMBER_OF_SWITCHES]);

  // index 0 is switch 1; false outside 0..5.
  bool GetSwitchState(int index) const;
  bool IsResetSwitchSet() const { return mStates[0]; }
  bool IsSecurityResetSwitchSet() const { return mStates[1]; }

  // The sysfs value file of a switch (index 0 is switch 1), without the data root;
  // empty for a switch the family does not have.
  static QString SwitchValuePath(eUnitFamily family, int index);

 private:
  bool mStates[NUMBER_OF_SWITCHES];
};
