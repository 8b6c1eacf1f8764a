#pragma once
// A list of meter descriptions for custom-control runners: where in the unit's meter data
// each meter lies. Parameter 4096 is the meter count, 4097 + i description i; both are
// read-only (a write makes the describer publish the present value). Syscall thread.
#include <QString>
#include <vector>

#include "NetObject.h"

namespace CustomController {

struct sMeterDescription {
  QString mName;
  ULONG mParameter = 0;
  UBYTE mChannelCount = 0;
  UBYTE mSecondCount = 0;
  bool mFlag = false;
  UBYTE mValuesPerChannel = 0;
  UBYTE mOffset = 0;
};

class cMeteringDescriberBase : public cNetObject {
public:
  static const VX_NET_DATA_SCALE METHOD_METER_COUNT = PARAMETER_BASE;
  static const VX_NET_DATA_SCALE METHOD_FIRST_DESCRIPTION = PARAMETER_BASE + 1;

  cMeteringDescriberBase(const char* name, UWORD largestDescriptionCount, UWORD meterCount);

  void AddMeterDescription(sMeterDescription description);
  void ClearMeterDescriptions();
  // Method 4097 + index and the description as its payload; false for no such index.
  bool PackMeterDescription(size_t index, cVIDurMessage& message) const;
  // Publishes every description to its subscribers.
  void MeterDescriptionsChanged();
  size_t DescriptionCount() const { return mDescriptions.size(); }

  void EntrypointMessage(cVIDurMessage& message) override;
  void UpdateNewObject(UWORD connectionId, VX_NET_DATA_SCALE handle, VX_NET_DATA_SCALE method,
                       VX_NET_DATA_SCALE sourceMethod) override;

protected:
  std::vector<sMeterDescription> mDescriptions;
  UWORD mMeterCount;

private:
  // The present value of a parameter; false when it has none.
  bool PackParameter(VX_NET_DATA_SCALE method, cVIDurMessage& message) const;
};

}  // namespace CustomController
