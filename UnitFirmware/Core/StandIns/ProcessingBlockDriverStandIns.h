#pragma once
// Drivers of the processing blocks a channel strip is built from. Each driver creates
// its block's DSP network object under the name it is given and destroys it with
// itself. The DSP objects here hold no processing yet: they keep the last value of
// every parameter, forward parameter messages to the other subscribers, answer a sync
// with the value they keep and write nothing to the DSP. The drivers keep what they
// were constructed with (processor, addresses, defaults flag) for inspection.
#include <map>
#include <vector>

#include "DSP/FPGAAudioProc.h"
#include "DSP/FPGAInputProc.h"
#include "DSP/FPGAMixProc.h"
#include "DSP/HardwareDriverBases.h"
#include "NetObject.h"
#include "StandIns/NoStatusStandIn.h"
#include "ChannelMapper/ChannelMap.h"

class cNonVolatileStorageManager;
class cParametricEQ;

class cProcessingBlockObjectStandIn : public cNoStatusStandIn {
public:
  static const VX_NET_DATA_SCALE NUMBER_OF_PARAMETERS = 128;

  explicit cProcessingBlockObjectStandIn(const char* name);

  void EntrypointMessage(cVIDurMessage& message) override;
  void UpdateNewObject(UWORD connectionId, VX_NET_DATA_SCALE handle, VX_NET_DATA_SCALE method,
                       VX_NET_DATA_SCALE sourceMethod) override;

  // Forgets the kept values.
  virtual void Reset();
  void SetRecallFilter(bool safe) { mSceneSafe = safe; }
  bool GetRecallFilter() const { return mSceneSafe; }
  // The kept value of a parameter (empty when none arrived).
  std::vector<UBYTE> GetValue(VX_NET_DATA_SCALE method) const;

private:
  std::map<VX_NET_DATA_SCALE, std::vector<UBYTE>> mValues;
  bool mSceneSafe;
};

// Common part of the block drivers.
class cProcessingBlockDriverStandIn : public cAudioDriver {
public:
  ~cProcessingBlockDriverStandIn() override;

  void Reset();
  void SetRecallFilter(bool safe);
  bool GetRecallFilter() const;

  cProcessingBlockObjectStandIn* GetBlockObject() const {
    return static_cast<cProcessingBlockObjectStandIn*>(mAudioObject);
  }
  cFPGAAudioProc* GetProcessor() const { return mProcessor; }
  const std::vector<ULONG>& GetAddresses() const { return mAddresses; }
  bool GetDefaultsFlag() const { return mDefaults; }

protected:
  // The derived driver creates the DSP object.
  cProcessingBlockDriverStandIn(cFPGAAudioProc* processor, std::vector<ULONG> addresses, bool defaults);

  cFPGAAudioProc* mProcessor;
  std::vector<ULONG> mAddresses;
  bool mDefaults;
};
