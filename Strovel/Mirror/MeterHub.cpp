/*
 * Receives a unit's level arrays into four lookups and hands out drivers that each read one
 * element of them. QueueLinks requests the links, EntrypointMessage passes an arriving array to
 * the lookup of its parameter, and CreateMeterDriver finds the element for a meter type and
 * channel through SelectElement. The lookup sizes set in the constructor and the multipliers in
 * SelectElement describe the same layout and must change together.
 */
#include "MeterHub.h"

#include <algorithm>

#include "SystemBuilder.h"
#include "UnitManager.h"
#include "UnitMirror.h"

// ---------------------------------------------------------------- hub

namespace {

QByteArray HubName(cUnitManager* unit) {
  return unit && unit->mirror() ? unit->mirror()->Naming().LocalName(cMeterHub::NAME) : QByteArray(cMeterHub::NAME);
}

// Without a unit or mirror the count is 0, so the lookup is empty and CreateMeterDriver refuses
// its elements.
int Inputs(cUnitManager* unit) { return unit && unit->mirror() ? unit->mirror()->unitNumberOfInputs() : 0; }
int Mixes(cUnitManager* unit) { return unit && unit->mirror() ? unit->mirror()->unitNumberOfMixes() : 0; }

const VX_NET_DATA_SCALE ARRAYS[] = {cMeterHub::INPUT_LEVELS, cMeterHub::INPUT_LEVELS_B, cMeterHub::MIX_LEVELS,
                                    cMeterHub::OTHER_LEVELS};

}  // namespace

cMeterHub::cMeterHub(cUnitManager* unit)
    : cNetObject(HubName(unit).constData(), 9, false, false),
      mUnit(unit),
      mSourcePath(unit && unit->mirror() ? unit->mirror()->Naming().UnitPath(METERING_SOURCES).toLatin1()
                                         : QByteArray(METERING_SOURCES)),
      mInputs(new cMeterHubLookup(Inputs(unit) * 5)),
      mInputsB(new cMeterHubLookup(Inputs(unit) * 4)),
      mMixes(new cMeterHubLookup(Mixes(unit) * 10)),
      mOthers(new cMeterHubLookup(OTHER_ELEMENTS)) {}

// Unregistered first, so no array reaches a lookup that is going; the lookups (and their
// drivers) go on their own thread's turn.
cMeterHub::~cMeterHub() {
  {
    cSyscallLocker lock;
    Unregister();
  }
  for (cMeterHubLookup* lookup : {mInputs, mInputsB, mMixes, mOthers}) lookup->deleteLater();
}

// Both ends of a link use the same parameter number, which is why message.mMethod can pick the
// lookup on arrival.
void cMeterHub::QueueLinks(bool remove) {
  for (VX_NET_DATA_SCALE parameter : ARRAYS)
    QueueParameterLink(mSourcePath.constData(), parameter, GetName(), parameter, false, false, true, remove);
}

cMeterHubLookup* cMeterHub::Lookup(VX_NET_DATA_SCALE parameter) const {
  switch (parameter) {
    case INPUT_LEVELS:
      return mInputs;
    case INPUT_LEVELS_B:
      return mInputsB;
    case MIX_LEVELS:
      return mMixes;
    case OTHER_LEVELS:
      return mOthers;
    default:
      return nullptr;
  }
}

void cMeterHub::EntrypointMessage(cVIDurMessage& message) {
  if (cMeterHubLookup* lookup = Lookup(message.mMethod)) {
    lookup->ProcessLevels(message, lookup->Size());
    return;
  }
  cNetObject::EntrypointMessage(message);
}

// Elements lie channel by channel: type 3 of channel 2 is input element 2 * 5 + 2 = 12, and type
// 16 of channel 1 is mix element 1 * 10 + 8 = 18. Types 17 and 21 share an element. A type outside
// the branches, such as 15 or 19, returns false with both outputs unwritten.
bool cMeterHub::SelectElement(int t, int c, VX_NET_DATA_SCALE* parameter, int* element) {
  if (t >= 1 && t <= 4) {
    *parameter = INPUT_LEVELS;
    *element = c * 5 + t - 1;
  } else if (t >= 5 && t <= 8) {
    *parameter = INPUT_LEVELS_B;
    *element = c * 4 + t - 5;
  } else if (t >= 9 && t <= 14) {
    *parameter = MIX_LEVELS;
    *element = c * 10 + t - 9;
  } else if (t == 16 || t == 17 || t == 18 || t == 21) {
    *parameter = MIX_LEVELS;
    *element = c * 10 + (t == 16 ? 8 : t == 18 ? 6 : 9);
  } else if (t == 22) {
    *parameter = OTHER_LEVELS;
    *element = c;
  } else if (t == 23 || t == 24) {
    *parameter = OTHER_LEVELS;
    *element = c + 39;
  } else {
    return false;
  }
  return true;
}

cMeterHubDriver* cMeterHub::CreateMeterDriver(int meterType, int channel, GAIN bottom, GAIN top, bool live) {
  VX_NET_DATA_SCALE parameter = 0;
  int element = 0;
  // The channel needs its own test: type 23 with channel -1 would give element 38, which lies
  // inside the array and would pass the range check below.
  if (channel < 0 || !SelectElement(meterType, channel, &parameter, &element)) return nullptr;
  cMeterHubLookup* lookup = Lookup(parameter);
  if (element < 0 || element >= lookup->Size()) return nullptr;
  return new cMeterHubDriver(lookup, element, bottom, top, live, false);
}
