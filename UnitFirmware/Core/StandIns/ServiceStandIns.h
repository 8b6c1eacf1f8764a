#pragma once
// Services the unit object builds whose own code is not in this tree yet. Each class
// carries the name the unit object uses and registers the object name the unit
// exposes, and does the least its callers rely on; replacing one with the real service
// only changes its row of the unit object's service table.
#include <QByteArray>
#include <QString>
#include <QThread>
#include <memory>
#include <vector>

#include "HardwareFailure.h"
#include "NetObject.h"
#include "StandIns/NoStatusStandIn.h"
#include "ChannelMapper/ChannelMap.h"
#include "UnitType.h"
#include "VIDurTypes.h"

class cChannelMapper;
class cMixerConfigurationBase;
class cMixFPGASensorsDriver;
class cNonVolatileStorageManager;
class cPortBSocketType;
class cSPIMasterBase;
class cUnitSceneManager;
class cUserProfileManager;

// A registered object with its parameter count; links to it work as on any object.
class cServiceStandIn : public cNoStatusStandIn {
public:
  cServiceStandIn(const char* name, VX_NET_DATA_SCALE numberOfParameters);
};

// A long-lived thread of the unit object that runs an event loop until told to quit.
class cUnitServiceThreadStandIn : public QThread {
public:
  explicit cUnitServiceThreadStandIn(const char* name);

protected:
  void run() override { exec(); }
};




