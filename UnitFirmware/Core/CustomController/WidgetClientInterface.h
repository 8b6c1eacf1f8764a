#pragma once
// What asks the configuration client for a request key's objects and parameters.
#include "ConfigManager.h"

namespace CustomController {

class cVIDurWidgetClientInterface {
public:
  virtual ~cVIDurWidgetClientInterface() = default;
  // GUI thread: the kind and the pairs of a reply or an update.
  virtual void NameAndParamReceived(UWORD kind, const tNameParameterList& pairs) = 0;
};

}  // namespace CustomController
