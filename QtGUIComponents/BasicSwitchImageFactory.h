#pragma once
// Builds the per-state pictures of switches in the basic rectangular button styles.
#include "SwitchImages.h"

class cBasicSwitchImageFactory : public cSwitchImageFactoryInterface {
 public:
  cBasicSwitchImageFactory() = default;
  ~cBasicSwitchImageFactory() override = default;

  // 2 for the basic rectangular button styles; any other style traces and also gets 2.
  UBYTE GetDefaultNumberOfSwitchStates(QString style) const override;
  // A new set, owned by the caller, of at least one state.
  cSwitchImages* GetSwitchImages(QSize size, QString style) override;
};
