#include "BasicSwitchImageFactory.h"

cBasicSwitchImageFactory* gBasicSwitchImageFactory = nullptr;

cBasicSwitchImageFactory::cBasicSwitchImageFactory() = default;
cBasicSwitchImageFactory::~cBasicSwitchImageFactory() = default;
