#pragma once
// "Delay Settings": the units clients show input, zone and crossover delays in, and a
// temperature word for them. The values are the clients'; the unit only keeps them.
//
// Methods:
//   4096 input units, 4097 zone units, 4098 crossover units (UBYTE, stored as 32-bit)
//   4099 temperature (UWORD)
//   10 status (version 1, 6 bytes: version, the three units, temperature); 11 status to
//   the requester; 12 the defaults. It is outside scene recall filters: no method 14.
#include "ParameterObject.h"

class cNonVolatileStorageManager;
class cStatusCodec;

class cDelaySettings : public cParameterObject {
public:
  enum eMethod : VX_NET_DATA_SCALE {
    METHOD_INPUT_UNITS = 4096,
    METHOD_ZONE_UNITS = 4097,
    METHOD_XOVER_UNITS = 4098,
    METHOD_TEMPERATURE = 4099,
  };
  enum eDelayUnits : ULONG { DELAY_UNITS_DEFAULT = 0 };
  static const char* const OBJECT_NAME;
  static constexpr VX_NET_DATA_SCALE NUMBER_OF_PARAMETERS = 4;
  static constexpr UWORD START_SENTINEL = 0xD66A;
  static constexpr UWORD END_SENTINEL = 0x76FE;
  static constexpr UBYTE STATUS_VERSION = 1;
  static constexpr VX_NET_DATA_SCALE STATUS_LENGTH = 6;
  static constexpr UWORD DEFAULT_TEMPERATURE = 0x9400;

  struct sStatus {
    UBYTE mVersion = STATUS_VERSION;
    UBYTE mInputUnits = 0;
    UBYTE mZoneUnits = 0;
    UBYTE mXOverUnits = 0;
    UWORD mTemperature = 0;
  };
  static void StatusLayout(cStatusCodec& codec, sStatus& status);

  explicit cDelaySettings(cNonVolatileStorageManager& storage);

  sStatus GetState() const;

protected:
  // Not subject to recall filters: no 14.
  UBYTE StatusMethods() const override { return STATUS_SET | STATUS_GET | STATUS_DEFAULTS; }
  void SetStoredStatus(const cVIDurMessage& message, bool recall) override;
  void GetStoredStatus(const cVIDurMessage& request) override;
  void LoadStatusDefaults() override;
  eSetResult SetParameter(const sParameter& parameter, const sParameterValue& value, cVIDurMessage& message,
                          eParameterOrigin origin) override;
  bool GetParameter(const sParameter& parameter, cVIDurMessage& value) const override;

private:
  void Apply(const sStatus& status);
  UBYTE* Units(VX_NET_DATA_SCALE method) const;

  // Stored state, in this order between the sentinels.
  UBYTE* mInputUnits;   // ULONG
  UBYTE* mZoneUnits;    // ULONG
  UBYTE* mXOverUnits;   // ULONG
  UBYTE* mTemperature;  // UWORD
};
