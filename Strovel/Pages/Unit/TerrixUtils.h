#pragma once
// Display names of expander locations, device positions, products and I/O cards.
#include <QString>

#include "Orvix/TerrixStatusManager.h"

namespace TerrixUtils {
QString GetTerrixLocationString(cTerrixStatusManager::eTerrixLocation location);
// The I/O port of a location on the option-card slot; 0 with a trace otherwise.
UBYTE GetIOPortNumberForTerrixLocation(cTerrixStatusManager::eTerrixLocation location);
QString GetTerrixDeviceString(cTerrixStatusManager::eTerrixDevice device);
QString GetProductTypeString(int productType);
QString GetIOCardString(UBYTE cardType);
QString GetLocationDeviceString(cTerrixStatusManager::eTerrixLocation location,
                                cTerrixStatusManager::eTerrixDevice device);
// Behind a hub, expanders 4 to 7 show as 0 to 3.
cTerrixStatusManager::eTerrixDevice GetDisplayDevice(cTerrixStatusManager::eTerrixDevice device);
}  // namespace TerrixUtils
