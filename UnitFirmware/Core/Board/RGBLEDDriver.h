#pragma once
// "Front Panel RGB LED": the unit's status LED colour. The network object is the same for
// every unit; the driver of each hardware family applies the colour.
//
// Parameters: 4096 red, 4097 green, 4098 blue (UWORD, the low byte is the component);
//   4099 the whole colour (three bytes: red, green, blue)
#include <mutex>

#include "ParameterObject.h"

class cRGBLEDDriver;

class cRGBLEDNetObject : public cParameterObject {
public:
  static const char* const OBJECT_NAME;
  enum : VX_NET_DATA_SCALE { M_RED = 4096, M_GREEN = 4097, M_BLUE = 4098, M_COLOUR = 4099, NUMBER_OF_PARAMETERS = 4 };

  explicit cRGBLEDNetObject(cRGBLEDDriver* driver);
  const cRGBLEDDriver* GetDriver() const { return mDriver; }

protected:
  eSetResult SetParameter(const sParameter& parameter, const sParameterValue& value, cVIDurMessage& message,
                          eParameterOrigin origin) override;
  bool GetParameter(const sParameter& parameter, cVIDurMessage& value) const override;

private:
  cRGBLEDDriver* mDriver;
  UBYTE mRed;
  UBYTE mGreen;
  UBYTE mBlue;
};

// Creates and owns the network object; keeps the last colour.
class cRGBLEDDriver {
public:
  cRGBLEDDriver();
  virtual ~cRGBLEDDriver();
  cRGBLEDDriver(const cRGBLEDDriver&) = delete;
  cRGBLEDDriver& operator=(const cRGBLEDDriver&) = delete;

  virtual void TickEvent() {}
  virtual void SetRGBLED(UBYTE red, UBYTE green, UBYTE blue);

  // Red in bits 16-23, green 8-15, blue 0-7.
  ULONG GetColour() const;
  cRGBLEDNetObject* GetNetObject() const { return mNetObject.get(); }

protected:
  // The colour set since the hardware last took it, taken whole (colours are set on the
  // syscall thread, a family sends them on the action tick); false when none was set.
  bool TakeChangedColour(UBYTE& red, UBYTE& green, UBYTE& blue);
  bool IsColourChanged() const;

private:
  mutable std::mutex mLock;
  bool mChanged;
  UBYTE mRed;
  UBYTE mGreen;
  UBYTE mBlue;

  tOwned<cRGBLEDNetObject> mNetObject;
};
