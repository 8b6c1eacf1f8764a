// The rows of a unit mirror: what is made after a login, in order, and what each row
// needs before it. Later pages add their rows here.
#include "AssignsHub.h"
#include "ChannelMapperManager.h"
#include "ChannelStatusBackend.h"
#include "DirectOutFormBackend.h"
#include "DuckerRows.h"
#include "IOGridBackend.h"
#include "InputChannelBackend.h"
#include "InputsPage.h"
#include "MeteringRepeaterBase.h"
#include "ObjectNames.h"
#include "PortBBackend.h"
#include "SocketHubs.h"
#include "SystemBuilder.h"
#include "TerrixStatusBackend.h"
#include "UnitMirror.h"
#include "UnitPage.h"
#include "UnitTypeEnum.h"
#include "ZoneChannelBackend.h"
#include "ZoneExpanderCrossBackend.h"
#include "ZonesPage.h"

const cUnitMirror::sRow cUnitMirror::ROWS[] = {
    {"meter repeater", &cUnitMirror::MakeMeterRepeater, {}},
    {"mixer hubs", &cUnitMirror::MakeMixerHubs, {}},
    {"assigns hub", &cUnitMirror::MakeAssignsHub, {"mixer hubs"}},
    {"name hubs", &cUnitMirror::MakeNameHubs, {}},
    {"option card", &cUnitMirror::MakeOptionCard, {}},
    {"priority ducker hub", &cUnitMirror::MakePriorityDuckerHub, {}},
    {"inputs", &cUnitMirror::MakeInputs, {"name hubs", "mixer hubs", "priority ducker hub"}},
    {"zones", &cUnitMirror::MakeZones, {"name hubs", "mixer hubs", "inputs"}},
    {"hub links", &cUnitMirror::LinkHubs, {"inputs", "zones"}},
    {"sockets", &cUnitMirror::MakeSockets, {}},
    {"direct out form", &cUnitMirror::MakeDirectOutForm, {}},
    {"channel mapper", &cUnitMirror::MakeChannelMapper, {"inputs", "zones"}},
    {"I/O grid", &cUnitMirror::MakeIOGrid, {"channel mapper", "sockets", "zones"}},
    {"PSU status", &cUnitMirror::MakePSUStatus, {"inputs", "zones"}},
};
const int cUnitMirror::ROW_COUNT = int(sizeof(ROWS) / sizeof(ROWS[0]));

void cUnitMirror::MakeMeterRepeater(cMirrorParts& parts) {
  const QByteArray prefix = mNaming.UnitPath("").toLatin1();
  mMeterRepeater = parts.Own(new cMeteringRepeaterBase(mNaming.LocalName(METER_REPEATER_NAME).constData(), true,
                                                       prefix.constData(), UBYTE(mShape.mInputs),
                                                       UBYTE(mShape.mMixes)));
  parts.OnRelease([this] {
    mMeterRepeater = nullptr;
    mMeteringLinked = false;
  });
  mMeteringLinked = false;
  const QByteArray unitRepeater = mNaming.UnitPath("Metering Repeater").toLatin1();
  // Attack, decay and hold come from the unit; the peak reset has no value to push.
  for (VX_NET_DATA_SCALE p : {cMeteringRepeaterBase::ATTACK, cMeteringRepeaterBase::DECAY,
                              cMeteringRepeaterBase::HOLD, cMeteringRepeaterBase::PEAK_RESET})
    QueueParameterLink(unitRepeater.constData(), p, mMeterRepeater->GetName(), p,
                       p != cMeteringRepeaterBase::PEAK_RESET, true);
}

void cUnitMirror::MakeMixerHubs(cMirrorParts& parts) {
  NewHub(parts, MIXER_HUB, "SV Mixer Hub", nullptr, 33505);
  NewHub(parts, MIX_MIXER_HUB, "SV Mix Mixer Hub", nullptr, 20544);
  NewHub(parts, EXPRET_MIXER_HUB, "SV ExpRet Mixer Hub", nullptr, 10240);
}

void cUnitMirror::MakeAssignsHub(cMirrorParts& parts) {
  mAssignsHub = parts.OwnLater(new cAssignsHub(this));
  parts.OnRelease([this] { mAssignsHub = nullptr; });
}

void cUnitMirror::MakeNameHubs(cMirrorParts& parts) {
  NewHub(parts, INPUT_NAMES_HUB, "SV Input Names and Colours", nullptr, 128);
  NewHub(parts, ZONE_NAMES_HUB, "SV Zone Names and Colours", nullptr, 128);
  NewHub(parts, GROUP_NAMES_HUB, "SV Group Names and Colours", nullptr, 64);
}

void cUnitMirror::MakeOptionCard(cMirrorParts& parts) {
  cParamHub* socketTypes = NewHub(parts, PORT_B_SOCKET_TYPE_HUB, PORT_B_SOCKET_TYPE_HUB_NAME, nullptr,
                                  PORT_B_SOCKET_TYPES);
  for (int n = 0; n < PORT_B_SOCKET_TYPES; ++n) socketTypes->UBYTEDriverForParam(PARAMETER_BASE + n);
  socketTypes->LinkToObject(mNaming.UnitPath("Port B Socket Type").toLatin1().constData());

  cPortBBackend::sNaming naming;
  naming.mLocalName = [this](const char* name) { return mNaming.LocalName(name); };
  naming.mUnitPath = [this](const char* object) { return mNaming.UnitPath(object).toLatin1(); };
  naming.mStatusParent = this;
  cPortBBackend* portB = parts.OwnLater(new cPortBBackend(naming));
  portB->LinkOptionCardDiscovery();
  cTerrixStatusBackend* terrix = nullptr;
  if (mShape.mUnitType == nZMXUnitType::ZMX_64_VOSKER) {
    const QByteArray localName = mNaming.LocalName(cTerrixStatusBackend::UNIT_LOCAL_NAME);
    const QByteArray path = mNaming.UnitPath(cTerrixStatusBackend::UNIT_OBJECT).toLatin1();
    terrix = parts.OwnLater(new cTerrixStatusBackend(this, cTerrixStatusManager::TERRIX_LOCATION_UNIT,
                                                     localName.constData(), path.constData()));
  }
  mUnitPage->SetOptionCard(portB, terrix);
  parts.OnRelease([this] { mUnitPage->SetOptionCard(nullptr, nullptr); });
  mChannelStatusBackend = parts.Own(new cChannelStatusBackend(this));
  parts.OnRelease([this] { mChannelStatusBackend = nullptr; });
}

void cUnitMirror::MakePriorityDuckerHub(cMirrorParts& parts) {
  typedef sDuckerRows D;
  cParamHub* hub = NewHub(parts, PRIORITY_DUCKER_HUB, "SV Priority Ducker Hub", nullptr, D::NUMBER_OF_PARAMETERS);
  // The ducker's rows in order: threshold, depth, release, the priorities, the reductions.
  const sParameterRow* rows = nDuckerRows::ROWS;
  auto word = [hub](const sParameterRow& row, int k) {
    hub->CCDriverForParam(int(row.Method(k)), UWORD(row.mMinimum), UWORD(row.mMaximum), false);
  };
  for (int i = 0; i < mShape.mInputs; ++i) {
    word(rows[1], i);
    word(rows[2], i);
    word(rows[0], i);
  }
  for (int z = 0; z < mShape.mMixes; ++z) {
    hub->UBYTEDriverForParam(int(rows[3].Method(z)));
    hub->UBYTEDriverForParam(int(rows[4].Method(z)));
    hub->SWORDDriverForParam(int(rows[5].Method(z)), SWORD(rows[5].mMinimum), SWORD(rows[5].mMaximum));
    hub->SWORDDriverForParam(int(rows[6].Method(z)), SWORD(rows[6].mMinimum), SWORD(rows[6].mMaximum));
  }
  hub->LinkToObject(mNaming.UnitPath(D::OBJECT_NAME).toLatin1().constData());
}

void cUnitMirror::MakeInputs(cMirrorParts& parts) {
  QList<cInputChannelBackend*> inputs;
  for (int i = 0; i < mShape.mInputs; ++i)
    inputs.append(parts.Own(new cInputChannelBackend(this, i, i % 2 == 1 ? inputs.at(i - 1) : nullptr,
                                                     mHubs[INPUT_NAMES_HUB], mHubs[MIXER_HUB])));
  // The page lets go of its channels before they go.
  parts.OnRelease([this] { mInputs->Clear(); });
  mInputs->SetChannels(inputs);
  auto fold = [this] {
    if (!mNameFold.isActive()) mNameFold.start();
  };
  for (cInputChannelBackend* backend : inputs) {
    connect(backend, &cInputChannelBackend::nameChanged, this, fold);
    connect(backend, &cInputChannelBackend::isStereoLHSChanged, this, fold);
    connect(backend, &cInputChannelBackend::isStereoRHSChanged, this, fold);
  }
}

void cUnitMirror::MakeZones(cMirrorParts& parts) {
  QList<cZoneChannelBackend*> zones;
  for (int z = 0; z < mShape.mMixes; ++z)
    zones.append(parts.Own(new cZoneChannelBackend(this, z, z % 2 == 1 ? zones.at(z - 1) : nullptr)));
  QList<cZoneExpanderCrossBackend*> crosspoints;
  for (int z = 0; z < mShape.mMixes; ++z)
    for (int r = 0; r < mShape.mExpanderReturns; ++r) {
      auto* crosspoint = parts.Own(new cZoneExpanderCrossBackend(this, z, r));
      crosspoints.append(crosspoint);
      connect(crosspoint, &cZoneExpanderCrossBackend::isStereoRHSChanged, zones.at(z),
              &cZoneChannelBackend::expanderCrossBackendsChanged);
    }
  parts.OnRelease([this] { mZones->Clear(); });
  mZones->SetZones(zones, crosspoints);
  for (cZoneChannelBackend* backend : zones)
    connect(backend, &cZoneChannelBackend::nameChanged, this, [this] {
      if (!mNameFold.isActive()) mNameFold.start();
    });
}

// The hubs link once the channels have asked for their parameters: one link per driver.
void cUnitMirror::LinkHubs(cMirrorParts&) {
  mHubs[INPUT_NAMES_HUB]->LinkToObject(mNaming.UnitPath("Input Channel Name Colour Manager").toLatin1().constData());
  mHubs[ZONE_NAMES_HUB]->LinkToObject(mNaming.UnitPath("Zone Channel Name Colour Manager").toLatin1().constData());
  mHubs[GROUP_NAMES_HUB]->LinkToObject(mNaming.UnitPath("Group Channel Name Colour Manager").toLatin1().constData());
  mHubs[MIXER_HUB]->LinkToObject(mNaming.UnitPath(nObjectNames::MIXER).toLatin1().constData());
  mHubs[MIX_MIXER_HUB]->LinkToObject(mNaming.UnitPath(nObjectNames::MIX_MIXER).toLatin1().constData());
  mHubs[EXPRET_MIXER_HUB]->LinkToObject(mNaming.UnitPath(nObjectNames::EXPANDER_RETURN_MIXER).toLatin1().constData());
}

void cUnitMirror::MakeSockets(cMirrorParts& parts) {
  mSockets = parts.Own(new cSocketHubs(*this));
  parts.OnRelease([this] { mSockets = nullptr; });
}

void cUnitMirror::MakeDirectOutForm(cMirrorParts& parts) {
  mUnitPage->SetDirectOuts(parts.Own(new cDirectOutFormBackend(this, mNaming.UnitPath(""))));
  parts.OnRelease([this] { mUnitPage->SetDirectOuts(nullptr); });
}

void cUnitMirror::MakeChannelMapper(cMirrorParts& parts) {
  mChannelMapperManager = parts.OwnLater(new cChannelMapperManager(this));
  parts.OnRelease([this] { mChannelMapperManager = nullptr; });
  connect(mChannelMapperManager, &cChannelMapperManager::zoneOutputsChanged, this, [this](int zone) {
    if (cZoneChannelBackend* backend = mZones->At(zone)) backend->OutputsChanged();
  });
  for (cInputChannelBackend* backend : mInputs->inputChannelBackends()->toList())
    backend->SetSourceFromChannelMapper();
}

void cUnitMirror::MakeIOGrid(cMirrorParts& parts) {
  mIOGrid = parts.Own(new cIOGridBackend(this));
  parts.OnRelease([this] {
    mIOGrid = nullptr;
    emit ioGridChanged();
  });
  emit ioGridChanged();
}

void cUnitMirror::MakePSUStatus(cMirrorParts& parts) {
  cParamHub* hub = NewHub(parts, PSU_STATUS_HUB, "SV PSUStatus Hub", "Unit PSU Status Monitor", 2);
  hub->RequestFirstMessageNotification(0);
  parts.OnRelease([this] { mUnitPage->SetPSU(nullptr, nullptr); });
  mUnitPage->SetPSU(hub->BoolDriverForParam(PARAMETER_BASE + 0), hub->BoolDriverForParam(PARAMETER_BASE + 1));
  connect(hub, &cParamHub::firstMessageReceivedSignal, this, &cUnitMirror::InitialValuesIn,
          Qt::SingleShotConnection);
}
