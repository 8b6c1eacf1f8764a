/*
 * Translates numeric codes for locations, devices, products and cards into display text. Each
 * lookup has an answer for an unknown code, so callers can show the result without checking it.
 * The functions keep no state, and GetLocationDeviceString joins the results of two others.
 */
#include "TerrixUtils.h"

#include "Trace.h"

namespace TerrixUtils {

QString GetTerrixLocationString(cTerrixStatusManager::eTerrixLocation location) {
  switch (ULONG(location)) {
    case 0:
      return QStringLiteral("Orvix Port");
    case 1:
      return QStringLiteral("I/O Port 1");
    case 2:
      return QStringLiteral("I/O Port 2");
    default:
      DebugErrTrace("Strovel/TerrixUtils", __LINE__, "GetTerrixLocationString", "Invalid Terrix Location");
      return QStringLiteral("Unknown");
  }
}

// Gives a zero-based port number: location 1, shown as I/O Port 1, gives 0 and location 2 gives 1.
// The fallback is also 0, so the result alone can't tell a wrong location from the first port.
UBYTE GetIOPortNumberForTerrixLocation(cTerrixStatusManager::eTerrixLocation location) {
  switch (ULONG(location)) {
    case 1:
      return 0;
    case 2:
      return 1;
    default:
      DebugErrTrace("Strovel/TerrixUtils", __LINE__, "GetIOPortNumberForTerrixLocation",
                    "QV Port is not on an I/O Port");
      return 0;
  }
}

QString GetTerrixDeviceString(cTerrixStatusManager::eTerrixDevice device) {
  static const char* const NAMES[] = {"QV 1 Primary", "QV 1 Secondary", "QV 2 Primary", "QV 2 Secondary",
                                      "QV 3 Primary", "QV 3 Secondary", "QV 4 Primary", "QV 4 Secondary",
                                      "Primary Hub",  "Secondary Hub"};
  // The unsigned cast makes a negative value huge, so one comparison rejects both ends. With ten
  // names, 9 gives Secondary Hub and 10 falls through to the trace.
  if (ULONG(device) < sizeof(NAMES) / sizeof(NAMES[0])) return QString::fromLatin1(NAMES[ULONG(device)]);
  DebugErrTrace("Strovel/TerrixUtils", __LINE__, "GetTerrixDeviceString", "Invalid Terrix Port");
  return QStringLiteral("Unknown");
}

QString GetProductTypeString(int productType) {
  static const char* const NAMES[] = {"DI32",   "ZE168", "DU164", "QV Hub", "TR2412",           "TR84",
                                      "TB168",  "ZA4816", "DU012", "DA88",  "Orvix Dual Master"};
  // The parameter is a signed int, so the lower bound needs its own test. Names are found by
  // position, so a new product belongs at the index equal to its number.
  if (productType >= 0 && productType < int(sizeof(NAMES) / sizeof(NAMES[0])))
    return QString::fromLatin1(NAMES[productType]);
  return QStringLiteral("Unknown");
}

QString GetIOCardString(UBYTE cardType) {
  switch (cardType) {
    case 0:
      return QStringLiteral("Not Fitted");
    case 1:
      return QStringLiteral("K-AIN");
    case 2:
      return QStringLiteral("K-AOUT");
    case 3:
      return QStringLiteral("K-DIN");
    case 4:
      return QStringLiteral("K-DOUT");
    case 6:
      return QStringLiteral("Ferro Line Out");
    case 7:
      return QStringLiteral("Ferro Mic Pre");
    case 9:
    case 13:
      return QStringLiteral("ZE168 IO");
    case 10:
    case 17:
      return QStringLiteral("DU164 IO");
    case 11:
    case 16:
      return QStringLiteral("ZA4816 IO");
    case 12:
    case 15:
      return QStringLiteral("DU012 Out");
    case 18:
      return QStringLiteral("DA88 Input");
    case 19:
      return QStringLiteral("DA88 Output");
    case 20:
      return QStringLiteral("DA88 Input + Output");
    case 26:
      return QStringLiteral("ZI84 IO");
    case 27:
      return QStringLiteral("DI2412/VU1608R IO");
    case 28:
      return QStringLiteral("RO1608RA2 IO");
    case 29:
      return QStringLiteral("RAROR IO");
    case 254:
      return QStringLiteral("Rellix IO");
    default:
      return QStringLiteral("Card not recognised");
  }
}

QString GetLocationDeviceString(cTerrixStatusManager::eTerrixLocation location,
                                cTerrixStatusManager::eTerrixDevice device) {
  return QStringLiteral("%1 %2").arg(GetTerrixLocationString(location), GetTerrixDeviceString(device));
}

cTerrixStatusManager::eTerrixDevice GetDisplayDevice(cTerrixStatusManager::eTerrixDevice device) {
  // Device 5, for example, becomes 1 and is named QV 1 Secondary; devices 0 to 3 and the hubs at 8
  // and 9 come back unchanged.
  if (ULONG(device) >= 4 && ULONG(device) <= 7) return cTerrixStatusManager::eTerrixDevice(ULONG(device) - 4);
  return device;
}

}  // namespace TerrixUtils
