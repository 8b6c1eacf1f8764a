#pragma once
// Two-state controls and indicators as network objects: a switch driver (button, GPIO
// input, status bit) owns a cSwitchObject, an LED driver owns a cLEDObject.
#include "ParameterObject.h"
#include "VIDurMessage.h"
#include "VIDurTypes.h"

class cSwitchObject;
class cLEDObject;

// Concrete drivers call DestroyAudioObject in their own destructor, so that no tick
// reaches a driver that is half gone.
class cSwitchBaseDriver : public cAudioDriver {
 public:
  // With a name, creates and owns the switch object; scanned makes it poll on ticks.
  cSwitchBaseDriver(const char* name, bool scanned);
  ~cSwitchBaseDriver() override;

  // Queues a link from sourcePath's parameter (a method, 4096 + index) to the switch.
  virtual void Link(const char* sourcePath, VX_NET_DATA_SCALE sourceParameter, bool remove, bool sync, bool bidirect);
  // Queues a link from the switch to destinationPath's parameter.
  virtual void ReverseLink(const char* destinationPath, VX_NET_DATA_SCALE destinationParameter, bool remove, bool sync,
                           bool bidirect);
  virtual UBYTE ReadSwitch() = 0;
  virtual void WriteSwitch(UBYTE value) = 0;
  virtual void WriteSwitchDelta(SWORD delta);

  cSwitchObject* GetSwitchObject() const;
  // Creates the owned switch object under the registry lock; one the driver already has
  // leaves the registry and is deleted first.
  cSwitchObject* CreateSwitchObject(const char* name, bool scanned);
};

class cSwitchObject : public cParameterObject {
 public:
  static constexpr VX_NET_DATA_SCALE SWITCH_VALUE = PARAMETER_BASE;      // UBYTE
  static constexpr VX_NET_DATA_SCALE SWITCH_DELTA = PARAMETER_BASE + 1;  // SWORD, to the driver only

  cSwitchObject(const char* name, cSwitchBaseDriver* driver, bool scanned);

  void ActionTick() override;
  void UpdateNewObject(UWORD connectionId, VX_NET_DATA_SCALE handle, VX_NET_DATA_SCALE method,
                       VX_NET_DATA_SCALE sourceMethod) override;

  void SetValue(UBYTE value);
  UBYTE GetValue() const { return mValue; }

 protected:
  bool HandleMethod(cVIDurMessage& message) override;
  eSetResult SetParameter(const sParameter& parameter, const sParameterValue& value, cVIDurMessage& message,
                          eParameterOrigin origin) override;
  bool GetParameter(const sParameter& parameter, cVIDurMessage& value) const override;

 private:
  cSwitchBaseDriver* mDriver;
  UBYTE mValue;
  bool mFirstRead;
};

class cLEDBaseDriver : public cAudioDriver {
 public:
  explicit cLEDBaseDriver(const char* name);
  ~cLEDBaseDriver() override;

  virtual void WriteLed(UBYTE value) = 0;

  cLEDObject* GetLEDObject() const;
};

class cLEDObject : public cParameterObject {
 public:
  static constexpr VX_NET_DATA_SCALE LED_VALUE = PARAMETER_BASE;  // UBYTE

  cLEDObject(const char* name, cLEDBaseDriver* driver);

  void UpdateNewObject(UWORD connectionId, VX_NET_DATA_SCALE handle, VX_NET_DATA_SCALE method,
                       VX_NET_DATA_SCALE sourceMethod) override;

  UBYTE GetValue() const { return mValue; }

 protected:
  eSetResult SetParameter(const sParameter& parameter, const sParameterValue& value, cVIDurMessage& message,
                          eParameterOrigin origin) override;
  bool GetParameter(const sParameter& parameter, cVIDurMessage& value) const override;

 private:
  cLEDBaseDriver* mDriver;
  UBYTE mValue;
};

// Queues a parameter link with the system builder; traces when there is none.
void QueueControlLink(const char* sourcePath, VX_NET_DATA_SCALE sourceParameter, const char* destinationPath,
                      VX_NET_DATA_SCALE destinationParameter, bool remove, bool sync, bool bidirect);
