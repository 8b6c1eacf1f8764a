#pragma once
// User-parameter ("intermediate") objects of the processing blocks, as far as the audio
// core builds them: each registers its name and keeps the names of the DSP objects it
// belongs to. Their parameters and links come with the blocks' processing.
#include <string>

#include "NetObject.h"
#include "VIDurTypes.h"

class cBlockIntermediateStandIn : public cNetObject {
public:
  cBlockIntermediateStandIn(const char* name, VX_NET_DATA_SCALE parameters, const char* firstDSPObject,
                            const char* secondDSPObject);

  void EntrypointMessage(cVIDurMessage& message) override;

  const std::string& GetFirstDSPObject() const { return mFirstDSPObject; }
  // Empty when the block has one DSP object.
  const std::string& GetSecondDSPObject() const { return mSecondDSPObject; }

private:
  std::string mFirstDSPObject;
  std::string mSecondDSPObject;
};
