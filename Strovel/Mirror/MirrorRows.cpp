/*
 * Builds the objects behind a unit mirror from a table of rows, each naming a maker and the rows
 * that must come before it. A maker hands what it creates to the cMirrorParts, stores plain
 * pointers in the mirror or its pages, and registers actions that clear those pointers. Since
 * parts are released newest first, an action registered after an object runs while that object
 * still exists. Rows share their results through the mirror: channels pick up hubs made earlier,
 * crosspoints pick up channels, and the name and mixer hubs are linked to the unit only after the
 * channels are built.
 */
#include "MirrorRows.h"

#include "AssignsHub.h"
#include "AudioPlaybackBackend.h"
#include "DeviceControlBackends.h"
#include "ChannelMapperManager.h"
#include "ChannelStatusBackend.h"
#include "ChromaticMeterBackend.h"
#include "ClockPage.h"
#include "ClockSourceRows.h"
#include "ControllersPage.h"
#include "CustomControllerConfigTransferClient.h"
#include "CustomControllerNames.h"
#include "IPCSimulators.h"
#include "DateTimeUIManager.h"
#include "DirectOutFormBackend.h"
#include "DuckerRows.h"
#include "EmbeddedRecallForm.h"
#include "SceneManagerBackend.h"
#include "SignalGeneratorBackend.h"
#include "IOGridBackend.h"
#include "IPCStatusHub.h"
#include "IPCUnitManager.h"
#include "InputChannelBackend.h"
#include "InputsPage.h"
#include "KeyedHandles.h"
#include "MeteringBallisticsBackend.h"
#include "MeteringRepeaterBase.h"
#include "NTPBackend.h"
#include "ObjectNames.h"
#include "PortBBackend.h"
#include "PortBRows.h"
#include "RTABackend.h"
#include "SocketHubs.h"
#include "SystemBuilder.h"
#include "TerrixStatusBackend.h"
#include "ToolsPage.h"
#include "UnitHubRows.h"
#include "UnitManager.h"
#include "UnitMirror.h"
#include "UnitPage.h"
#include "UnitStatusRows.h"
#include "UnitTypeEnum.h"
#include "ZoneChannelBackend.h"
#include "ZoneExpanderCrossBackend.h"
#include "ZoneInputCrossBackend.h"
#include "ZoneZoneCrossBackend.h"
#include "ZonesPage.h"

// In the order the unit's objects are made, with these exceptions: the option card's row
// makes its backends with the I/O port's socket-type hub; keyed hubs (delay settings,
// priority ducker, supplies, expander mode) are made when first asked for and go after
// every row; the channel mapper comes after the input and zone channels, whose sources it
// sets; the rows of the other pages (playback, controllers, devices, scenes) come last.
const cMirrorRows::sRow cMirrorRows::ROWS[] = {
    {"clock", &cMirrorRows::MakeClock, {}},
    {"meter repeater", &cMirrorRows::MakeMeterRepeater, {}},
    {"unit event log client", &cMirrorRows::MakeUnitEventLogClient, {}},
    {"mixer hubs", &cMirrorRows::MakeMixerHubs, {}},
    {"assigns hub", &cMirrorRows::MakeAssignsHub, {"mixer hubs"}},
    {"name hubs", &cMirrorRows::MakeNameHubs, {}},
    {"option card", &cMirrorRows::MakeOptionCard, {}},
    {"sockets", &cMirrorRows::MakeSockets, {}},
    {"clock source", &cMirrorRows::MakeClockSource, {}},
    {"delay settings", &cMirrorRows::MakeDelaySettings, {}},
    {"inputs", &cMirrorRows::MakeInputs, {"name hubs", "mixer hubs"}},
    {"direct out form", &cMirrorRows::MakeDirectOutForm, {}},
    {"expander mode", &cMirrorRows::MakeExpanderMode, {}},
    {"zones", &cMirrorRows::MakeZones, {"name hubs", "mixer hubs", "inputs"}},
    {"hub links", &cMirrorRows::LinkHubs, {"inputs", "zones"}},
    {"channel mapper", &cMirrorRows::MakeChannelMapper, {"inputs", "zones"}},
    {"I/O grid", &cMirrorRows::MakeIOGrid, {"channel mapper", "sockets", "zones"}},
    {"PSU status", &cMirrorRows::MakePSUStatus, {"inputs", "zones"}},
    {"tools", &cMirrorRows::MakeTools, {"meter repeater", "inputs", "zones"}},
    {"playback", &cMirrorRows::MakePlayback, {}},
    {"controllers", &cMirrorRows::MakeControllers, {}},
    {"devices", &cMirrorRows::MakeDevices, {}},
    {"scenes", &cMirrorRows::MakeScenes, {"playback"}},
    {"config transfer", &cMirrorRows::MakeConfigTransfer, {}},
};
// Counted from the table itself, so adding a row needs no second edit.
const int cMirrorRows::ROW_COUNT = int(sizeof(ROWS) / sizeof(ROWS[0]));

// Makes a hub, stores it in the mirror's slot for that hub and gives it to the parts. With a
// unitObject the hub gets its path on the unit at construction; with null it gets no path, and the
// caller links it later through LinkToObject.
cParamHub* cMirrorRows::NewHub(cUnitMirror& mirror, cMirrorParts& parts, cUnitMirror::eHub hub, const char* name,
                               const char* unitObject, int parameters) {
  // Both byte arrays are named locals because the constructor receives raw pointers into them,
  // which must stay valid for the whole call.
  const QByteArray localName = mirror.mNaming.LocalName(name);
  const QByteArray path = unitObject ? mirror.mNaming.UnitPath(unitObject).toLatin1() : QByteArray();
  mirror.mHubs[hub] =
      parts.OwnLater(new cParamHub(localName.constData(), unitObject ? path.constData() : nullptr, parameters));
  // Registered after the hub, so on release the slot is null before the hub leaves the network.
  parts.OnRelease([&mirror, hub] { mirror.mHubs[hub] = nullptr; });
  return mirror.mHubs[hub];
}

// Makes an unlinked hub sized by the contract and registers it with the mirror's keyed handles, so
// that lookups by contract can find this hub. On release the steps run backwards: the keyed
// handles forget the hub, its slot is cleared, then the hub goes.
cParamHub* cMirrorRows::NewKeyedHub(cUnitMirror& mirror, cMirrorParts& parts, cUnitMirror::eHub hub, const char* name,
                                    const sObjectContract& object) {
  cParamHub* made = NewHub(mirror, parts, hub, name, nullptr, int(object.mParameters));
  mirror.mKeyed->Adopt(object, made);
  // The action holds a reference to the contract, not a copy, so the contract must outlive the
  // parts; a temporary passed here would dangle at release.
  parts.OnRelease([&mirror, &object] { mirror.mKeyed->Forget(object); });
  return made;
}

void cMirrorRows::MakeMeterRepeater(cUnitMirror& mirror, cMirrorParts& parts) {
  // An empty object name yields the bare prefix of the unit's paths.
  const QByteArray prefix = mirror.mNaming.UnitPath("").toLatin1();
  // The input and mix counts are narrowed to UBYTE, so a shape must stay within 255 of each.
  mirror.mMeterRepeater = parts.Own(
      new cMeteringRepeaterBase(mirror.mNaming.LocalName(cUnitMirror::METER_REPEATER_NAME).constData(), true,
                                prefix.constData(), UBYTE(mirror.mShape.mInputs), UBYTE(mirror.mShape.mMixes)));
  parts.OnRelease([&mirror] {
    mirror.mMeterRepeater = nullptr;
    mirror.mMeteringLinked = false;
  });
  // This row only queues the parameter links, so the flag starts as false, and the release action
  // sets it back to false for a later build.
  mirror.mMeteringLinked = false;
  // The same parameter number is used at both ends of a link, from the unit's repeater to the
  // local one.
  const QByteArray unitRepeater = mirror.mNaming.UnitPath(nObjectNames::METERING_REPEATER).toLatin1();
  // Attack, decay and hold come from the unit; the peak reset has no value to push.
  for (VX_NET_DATA_SCALE p : {cMeteringRepeaterBase::ATTACK, cMeteringRepeaterBase::DECAY, cMeteringRepeaterBase::HOLD,
                              cMeteringRepeaterBase::PEAK_RESET})
    QueueParameterLink(unitRepeater.constData(), p, mirror.mMeterRepeater->GetName(), p,
                       p != cMeteringRepeaterBase::PEAK_RESET, true);
}

// These hubs are made without a unit path; the "hub links" row connects them once inputs and zones
// exist. Linking them here would come before the channels have asked for their parameters.
void cMirrorRows::MakeMixerHubs(cUnitMirror& mirror, cMirrorParts& parts) {
  NewKeyedHub(mirror, parts, cUnitMirror::MIXER_HUB, "SV Mixer Hub", nUnitHubRows::MIXER);
  NewKeyedHub(mirror, parts, cUnitMirror::MIX_MIXER_HUB, "SV Mix Mixer Hub", nUnitHubRows::MIX_MIXER);
  NewKeyedHub(mirror, parts, cUnitMirror::EXPRET_MIXER_HUB, "SV ExpRet Mixer Hub", nUnitHubRows::EXPANDER_RETURN_MIXER);
}

void cMirrorRows::MakeAssignsHub(cUnitMirror& mirror, cMirrorParts& parts) {
  mirror.mAssignsHub = parts.OwnLater(new cAssignsHub(&mirror));
  parts.OnRelease([&mirror] { mirror.mAssignsHub = nullptr; });
}

// Left unlinked like the mixer hubs, for the same reason. The input and zone rows list this row as
// a prerequisite, as the input channels are given the input names hub from its slot.
void cMirrorRows::MakeNameHubs(cUnitMirror& mirror, cMirrorParts& parts) {
  NewKeyedHub(mirror, parts, cUnitMirror::INPUT_NAMES_HUB, "SV Input Names and Colours", nUnitHubRows::INPUT_NAMES);
  NewKeyedHub(mirror, parts, cUnitMirror::ZONE_NAMES_HUB, "SV Zone Names and Colours", nUnitHubRows::ZONE_NAMES);
  NewKeyedHub(mirror, parts, cUnitMirror::GROUP_NAMES_HUB, "SV Group Names and Colours", nUnitHubRows::GROUP_NAMES);
}

void cMirrorRows::MakeOptionCard(cUnitMirror& mirror, cMirrorParts& parts) {
  const sObjectContract& types = nPortBRows::SOCKET_TYPE;
  cParamHub* socketTypes =
      NewKeyedHub(mirror, parts, cUnitMirror::PORT_B_SOCKET_TYPE_HUB, cUnitMirror::PORT_B_SOCKET_TYPE_HUB_NAME, types);
  // The handles are requested before the link below, so the hub already knows its socket type
  // parameters when it connects to the unit's object.
  for (int n = 0; n < cUnitMirror::PORT_B_SOCKET_TYPES; ++n) mirror.Handle(types, "type", n);
  socketTypes->LinkToObject(mirror.mNaming.UnitPath(types.mObjectName).toLatin1().constData());

  cPortBBackend::sNaming naming;
  // The naming functions capture the mirror by reference and look names up when called, so the
  // mirror must outlive the backend that holds them.
  naming.mLocalName = [&mirror](const char* name) { return mirror.mNaming.LocalName(name); };
  naming.mUnitPath = [&mirror](const char* object) { return mirror.mNaming.UnitPath(object).toLatin1(); };
  naming.mStatusParent = &mirror;
  cPortBBackend* portB = parts.OwnLater(new cPortBBackend(naming));
  portB->LinkOptionCardDiscovery();
  // Stays null for other unit types. The page is still told, with a null second argument, but no
  // slot is shown for it.
  cTerrixStatusBackend* terrix = nullptr;
  if (mirror.mShape.mUnitType == nZMXUnitType::ZMX_64_VOSKER) {
    const QByteArray localName = mirror.mNaming.LocalName(cTerrixStatusBackend::UNIT_LOCAL_NAME);
    const QByteArray path = mirror.mNaming.UnitPath(cTerrixStatusBackend::UNIT_OBJECT).toLatin1();
    terrix = parts.OwnLater(new cTerrixStatusBackend(&mirror, cTerrixStatusManager::TERRIX_LOCATION_UNIT,
                                                     localName.constData(), path.constData()));
  }
  mirror.mUnitPage->SetOptionCard(portB, terrix);
  // Registered after both backends, so the page drops its pointers before either of them is
  // released.
  parts.OnRelease([&mirror] { mirror.mUnitPage->SetOptionCard(nullptr, nullptr); });
  // Show only records the hand-over. The slot gets the model when Publish runs, without the
  // registry lock, and gives it up in Withdraw before the release.
  parts.Show(mirror.mUnitPage->portBSlot(), portB);
  if (terrix) parts.Show(mirror.mUnitPage->orvixSlot(), terrix);
  mirror.mChannelStatusBackend = parts.Own(new cChannelStatusBackend(&mirror));
  parts.OnRelease([&mirror] { mirror.mChannelStatusBackend = nullptr; });
}

void cMirrorRows::MakeInputs(cUnitMirror& mirror, cMirrorParts& parts) {
  QList<cInputChannelBackend*> inputs;
  // Channels pair up as even and odd: input 3 is given input 2 as its partner, while input 2 gets
  // null. The order of creation matters, since the odd channel needs its even one already in the
  // list.
  for (int i = 0; i < mirror.mShape.mInputs; ++i)
    inputs.append(parts.Own(new cInputChannelBackend(&mirror, i, i % 2 == 1 ? inputs.at(i - 1) : nullptr,
                                                     mirror.mHubs[cUnitMirror::INPUT_NAMES_HUB],
                                                     mirror.mHubs[cUnitMirror::MIXER_HUB])));
  // The page lets go of its channels before they go.
  parts.OnRelease([&mirror] { mirror.mInputs->Clear(); });
  mirror.mInputs->SetChannels(inputs);
  // The list empties after the page has gone, while its channels are still there.
  parts.OnWithdraw([&mirror] { mirror.mInputs->Clear(); });
  parts.Show(mirror.mInputsSlot, mirror.mInputs);
  // One fold serves a burst of changes: while it is active, further changes neither start it again
  // nor restart its wait.
  auto fold = [&mirror] {
    if (!mirror.mNameFold.isActive()) mirror.mNameFold.start();
  };
  for (cInputChannelBackend* backend : inputs) {
    // The mirror is the context object, so Qt drops the connection when either the channel or the
    // mirror is destroyed, and the captured reference is not used after that.
    QObject::connect(backend, &cInputChannelBackend::nameChanged, &mirror, fold);
    QObject::connect(backend, &cInputChannelBackend::isStereoLHSChanged, &mirror, fold);
    QObject::connect(backend, &cInputChannelBackend::isStereoRHSChanged, &mirror, fold);
  }
}

void cMirrorRows::MakeZones(cUnitMirror& mirror, cMirrorParts& parts) {
  const int I = mirror.mShape.mInputs;
  const int M = mirror.mShape.mMixes;
  QList<cZoneChannelBackend*> zones;
  // Paired like the inputs: zone 1 is given zone 0, zone 2 gets null.
  for (int z = 0; z < M; ++z)
    zones.append(parts.Own(new cZoneChannelBackend(&mirror, z, z % 2 == 1 ? zones.at(z - 1) : nullptr)));
  // Registered before the crosspoints are made, so on release the crosspoints go first, then the
  // page's lists are cleared, then the zones themselves go.
  parts.OnRelease([&mirror] { mirror.mZones->Clear(); });
  mirror.mZones->SetZones(zones);
  // The crosspoints, each with its assign switch only: inputs into zones (zone outer),
  // zones into zones (destination outer), expander returns into zones.
  QList<cZoneInputCrossBackend*> inputCrosspoints;
  // With the zone outer, the crosspoint of zone z and input i sits at z * I + i: with 64 inputs,
  // zone 2 and input 5 are at 133. SetCrosspoints receives the flat list, so the loop order must
  // not change on its own.
  inputCrosspoints.reserve(M * I);
  for (int z = 0; z < M; ++z)
    for (int i = 0; i < I; ++i)
      inputCrosspoints.append(
          parts.Own(new cZoneInputCrossBackend(&mirror, z, i, mirror.mInputs->At(i), zones.at(z))));
  QList<cZoneZoneCrossBackend*> zoneCrosspoints;
  zoneCrosspoints.reserve(M * M);
  // Here the destination t is outer and the source f inner, giving index t * M + f. A zone's
  // crosspoint with itself is made too, so the list has M * M entries.
  for (int t = 0; t < M; ++t)
    for (int f = 0; f < M; ++f) zoneCrosspoints.append(parts.Own(new cZoneZoneCrossBackend(&mirror, t, f)));
  QList<cZoneExpanderCrossBackend*> crosspoints;
  // A shape without expander returns leaves this list empty, and the inner loop never runs.
  for (int z = 0; z < M; ++z)
    for (int r = 0; r < mirror.mShape.mExpanderReturns; ++r) {
      auto* crosspoint = parts.Own(new cZoneExpanderCrossBackend(&mirror, z, r));
      crosspoints.append(crosspoint);
      // Signal to signal: a stereo change on the crosspoint makes its own zone announce that its
      // expander crosspoints changed, with no slot in between.
      QObject::connect(crosspoint, &cZoneExpanderCrossBackend::isStereoRHSChanged, zones.at(z),
                       &cZoneChannelBackend::expanderCrossBackendsChanged);
    }
  mirror.mZones->SetCrosspoints(inputCrosspoints, zoneCrosspoints, crosspoints);
  // The channels list their crosspoints, inputs first, and let go of them before they go
  // (the inputs' row, made earlier, goes later).
  const QList<cInputChannelBackend*> inputs = mirror.mInputs->inputChannelBackends()->toList();
  for (cInputChannelBackend* input : inputs) input->CreateCrossBackends();
  for (cZoneChannelBackend* zone : zones) zone->CreateCrossBackends();
  // The lists are captured by value because the pages' own lists are already emptied by the
  // withdraw actions when this runs; asking mInputs then would find no channels to clean up. It
  // runs before the crosspoints are deleted, so no channel is left with a pointer to a deleted
  // one.
  parts.OnRelease([zones, inputs] {
    for (cZoneChannelBackend* zone : zones) zone->ForgetCrossBackends();
    for (cInputChannelBackend* input : inputs) input->ForgetCrossBackends();
  });
  // Registered ahead of Show on purpose: withdrawal runs newest first, so the slot lets go of the
  // page model and only then are its lists emptied.
  parts.OnWithdraw([&mirror] { mirror.mZones->Clear(); });
  parts.Show(mirror.mZonesSlot, mirror.mZones);
  // Zone names share the fold used by the input names, so changes on both sides within one wait
  // are handled together.
  for (cZoneChannelBackend* backend : zones)
    QObject::connect(backend, &cZoneChannelBackend::nameChanged, &mirror, [&mirror] {
      if (!mirror.mNameFold.isActive()) mirror.mNameFold.start();
    });
}

// The hubs link once the channels have asked for their parameters: one link per driver.
void cMirrorRows::LinkHubs(cUnitMirror& mirror, cMirrorParts&) {
  // The six slots are filled by the time this runs: the row needs "inputs" and "zones", which in
  // turn need the name and mixer hub rows. The temporary byte array behind constData() lives until
  // the end of the statement, so the pointer is valid during the call but must not be kept in a
  // variable.
  mirror.mHubs[cUnitMirror::INPUT_NAMES_HUB]->LinkToObject(
      mirror.mNaming.UnitPath(nObjectNames::INPUT_NAMES).toLatin1().constData());
  mirror.mHubs[cUnitMirror::ZONE_NAMES_HUB]->LinkToObject(
      mirror.mNaming.UnitPath(nObjectNames::ZONE_NAMES).toLatin1().constData());
  mirror.mHubs[cUnitMirror::GROUP_NAMES_HUB]->LinkToObject(
      mirror.mNaming.UnitPath(nObjectNames::GROUP_NAMES).toLatin1().constData());
  mirror.mHubs[cUnitMirror::MIXER_HUB]->LinkToObject(
      mirror.mNaming.UnitPath(nObjectNames::MIXER).toLatin1().constData());
  mirror.mHubs[cUnitMirror::MIX_MIXER_HUB]->LinkToObject(
      mirror.mNaming.UnitPath(nObjectNames::MIX_MIXER).toLatin1().constData());
  mirror.mHubs[cUnitMirror::EXPRET_MIXER_HUB]->LinkToObject(
      mirror.mNaming.UnitPath(nObjectNames::EXPANDER_RETURN_MIXER).toLatin1().constData());
}

void cMirrorRows::MakeSockets(cUnitMirror& mirror, cMirrorParts& parts) {
  mirror.mSockets = parts.Own(new cSocketHubs(mirror));
  // The mirror's pointer is cleared first, so nothing can reach the socket hubs through it while
  // they are being deleted.
  parts.OnRelease([&mirror] { mirror.mSockets = nullptr; });
}

void cMirrorRows::MakeDirectOutForm(cUnitMirror& mirror, cMirrorParts& parts) {
  cDirectOutFormBackend* form = parts.Own(new cDirectOutFormBackend(&mirror));
  // The page gets the form twice: this pointer at once, while the row is being made, and the
  // slot's model later, when Publish runs. Each has its own way back, through the release action
  // and Withdraw.
  mirror.mUnitPage->SetDirectOuts(form);
  parts.OnRelease([&mirror] { mirror.mUnitPage->SetDirectOuts(nullptr); });
  parts.Show(mirror.mUnitPage->directOutsSlot(), form);
}

void cMirrorRows::MakeChannelMapper(cUnitMirror& mirror, cMirrorParts& parts) {
  mirror.mChannelMapperManager = parts.OwnLater(new cChannelMapperManager(&mirror));
  parts.OnRelease([&mirror] { mirror.mChannelMapperManager = nullptr; });
  // The mapper reports a zone by number, and the lookup may find no channel for it, hence the null
  // test before the call.
  QObject::connect(mirror.mChannelMapperManager, &cChannelMapperManager::zoneOutputsChanged, &mirror,
                   [&mirror](int zone) {
                     if (cZoneChannelBackend* backend = mirror.mZones->At(zone)) backend->OutputsChanged();
                   });
  // The inputs were built before the mapper existed, so their sources are set here in one pass.
  // This is why the row must follow "inputs".
  for (cInputChannelBackend* backend : mirror.mInputs->inputChannelBackends()->toList())
    backend->SetSourceFromChannelMapper();
}

void cMirrorRows::MakeIOGrid(cUnitMirror& mirror, cMirrorParts& parts) {
  mirror.mIOGrid = parts.Own(new cIOGridBackend(&mirror));
  // The grid is plainly owned and deleted at once on release, so the mirror's pointer has to be
  // null before that happens.
  parts.OnRelease([&mirror] { mirror.mIOGrid = nullptr; });
  parts.Show(mirror.mIOGridSlot, mirror.mIOGrid);
}

void cMirrorRows::MakePSUStatus(cUnitMirror& mirror, cMirrorParts& parts) {
  const sObjectContract& psu = nUnitStatusRows::PSU_CONTRACT;
  // Asking by contract creates the hub if nobody has asked yet. It belongs to the keyed handles
  // and not to these parts, which is why the release action only takes the drivers back from the
  // page.
  cParamHub* hub = mirror.mKeyed->Hub(psu, -1);
  hub->RequestFirstMessageNotification(0);
  parts.OnRelease([&mirror] { mirror.mUnitPage->SetPSU(nullptr, nullptr); });
  mirror.mUnitPage->SetPSU(mirror.KeyedDriver<cParamHubBoolDriver>(psu, "psu1"),
                           mirror.KeyedDriver<cParamHubBoolDriver>(psu, "psu2"));
  // The first message on the power supply hub serves as the sign that the initial values have
  // arrived. The single-shot connection is dropped after one emission, so InitialValuesIn runs at
  // most once through it.
  QObject::connect(hub, &cParamHub::firstMessageReceivedSignal, &mirror, &cUnitMirror::InitialValuesIn,
                   Qt::SingleShotConnection);
}

// The session keeps the client and the unit's events beyond the mirror; the client
// goes when the connection is reset.
void cMirrorRows::MakeUnitEventLogClient(cUnitMirror& mirror, cMirrorParts& parts) {
  Q_UNUSED(parts);
  // A mirror without a session gets no event log client, and the row then does nothing.
  if (mirror.Session()) mirror.Session()->EnsureUnitEventLogClient();
}

void cMirrorRows::MakePlayback(cUnitMirror& mirror, cMirrorParts& parts) {
  // Make takes the parts itself and can put several objects into them. The release action is added
  // afterwards, so the mirror's pointer is cleared before those objects go.
  mirror.mAudioPlaybackBackend =
      cAudioPlaybackBackend::Make(parts, &mirror, mirror.mShape.mUnitType == nZMXUnitType::ZMX_64_VOSKER);
  parts.OnRelease([&mirror] { mirror.mAudioPlaybackBackend = nullptr; });
  parts.Show(mirror.mPlaybackSlot, mirror.mAudioPlaybackBackend);
}

void cMirrorRows::MakeControllers(cUnitMirror& mirror, cMirrorParts& parts) {
  const int unitType = mirror.mShape.mUnitType;
  cIPCUnitManager::sUnit unit;
  // This function is reused for the status hub and the front panel further down. It captures the
  // mirror by reference and must not be called after the mirror has gone.
  unit.mPath = [&mirror](const QByteArray& object) { return mirror.mNaming.UnitPath(object.constData()).toLatin1(); };
  unit.mFrontPanelSwitches = cUnitManager::FrontPanelSwitchesAndLEDs(unitType);
  unit.mSixtyFourInputs = unitType == nZMXUnitType::ZMX_64_VOSKER;
  // Made in this order, released the other way: the hub before its manager and brightness hub.
  cParamHub* brightness = parts.OwnLater(new cParamHub(mirror.mNaming.LocalName("Front Panel Brightness Hub").constData(),
                                                       nullptr, cIPCStatusHub::BRIGHTNESS_PARAMETERS));
  // Receives null as its parent, like the other managers here: the parts own it, and a Qt parent
  // would be a second owner.
  cIPCUnitManager* selected = parts.OwnLater(new cIPCUnitManager(
      nullptr, mirror.mNaming.LocalName("SV IPC Unit Manager"), unit, nStrovelControllers::KP_6_TYPE));
  cIPCStatusHub::sNaming naming{mirror.mNaming.LocalName("SV IPC Status Hub"), unit.mPath};
  mirror.mIPCHub = parts.OwnLater(new cIPCStatusHub(nullptr, naming, unitType, selected, brightness));
  mirror.mInternalGPIOManager = parts.OwnLater(new cIPCUnitManager(
      nullptr, mirror.mNaming.LocalName("SV Internal GPIO Manager"), unit, nStrovelControllers::INTERNAL_GPIO_TYPE));
  // Runs before the four objects above are released, so the mirror does not offer a hub or manager
  // that is already leaving the network.
  parts.OnRelease([&mirror] {
    mirror.mIPCHub = nullptr;
    mirror.mInternalGPIOManager = nullptr;
  });
  // Simulators made from the page; every open one is removed (its window told) once the
  // page has gone, before the registry lock is taken.
  cIPCPopoutManager::sUnit popoutUnit;
  // The session may be null here, and it is passed on as it is.
  popoutUnit.mUnitManager = mirror.Session();
  popoutUnit.mPrefix = mirror.mNaming.UnitPath("").toLatin1();
  popoutUnit.mFrontPanel.mUnitManager = mirror.Session();
  popoutUnit.mFrontPanel.mUnitType = unitType;
  popoutUnit.mFrontPanel.mSwitches = unit.mFrontPanelSwitches;
  popoutUnit.mFrontPanel.mLocalName = [&mirror](const QByteArray& name) {
    return mirror.mNaming.LocalName(name.constData());
  };
  popoutUnit.mFrontPanel.mPath = unit.mPath;
  cIPCPopoutManager* popouts = parts.Own(new cIPCPopoutManager(popoutUnit));
  parts.OnWithdraw([popouts] { popouts->RemoveAllSimulators(); });
  // The page is created last and so deleted first, while the status hub, the GPIO manager and the
  // popout manager it was given still exist.
  parts.Show(mirror.mControllersSlot,
             parts.Own(new cControllersPage(mirror.mIPCHub, mirror.mInternalGPIOManager, popouts)));
}

void cMirrorRows::MakeClock(cUnitMirror& mirror, cMirrorParts& parts) {
  mirror.mNTPBackend = parts.OwnLater(new cNTPBackend(&mirror, mirror.Session()));
  // The date and time manager is given the NTP backend, so it must be made second; the reverse
  // release then removes it before the backend it refers to.
  mirror.mDateTimeManager =
      parts.OwnLater(new cDateTimeUIManager(&mirror, mirror.Session(), mirror.mNTPBackend));
  parts.OnRelease([&mirror] {
    mirror.mDateTimeManager = nullptr;
    mirror.mNTPBackend = nullptr;
  });
  // Owned after the release action was registered, so the page is deleted before the mirror's two
  // pointers are cleared and before the objects behind them go.
  parts.Show(mirror.mClockSlot, parts.Own(new cClockPage(mirror.mNTPBackend, mirror.mDateTimeManager)));
}

// The four backends are held by the parts and the page alone, with no field in the mirror, so no
// release action is needed. The page is made last and therefore goes before them.
void cMirrorRows::MakeTools(cUnitMirror& mirror, cMirrorParts& parts) {
  auto* signalGenerator = parts.Own(new cSignalGeneratorBackend(&mirror));
  auto* chromaticMeter = parts.Own(new cChromaticMeterBackend(&mirror));
  // Takes the input and zone page models, which is why the row waits for both.
  auto* ballistics = parts.Own(new cMeteringBallisticsBackend(&mirror, mirror.mInputs, mirror.mZones));
  auto* rta = parts.Own(new cRTABackend(&mirror));
  parts.Show(mirror.mToolsSlot, parts.Own(new cToolsPage(signalGenerator, chromaticMeter, ballistics, rta)));
}

void cMirrorRows::MakeDevices(cUnitMirror& mirror, cMirrorParts& parts) {
  // The manager's devices leave the network with it; the mirror forgets it first.
  mirror.mDeviceControlManager = parts.Own(new cDeviceControlManagerBackend(&mirror));
  parts.OnRelease([&mirror] { mirror.mDeviceControlManager = nullptr; });
  parts.Show(mirror.mDevicesSlot, mirror.mDeviceControlManager);
}

// The page has gone before the release (its slot let go); the embedded-recall form leaves
// the network, then the backend goes with its scene list.
void cMirrorRows::MakeScenes(cUnitMirror& mirror, cMirrorParts& parts) {
  mirror.mSceneManager = parts.OwnLater(new cSceneManagerBackend(&mirror));
  parts.OnRelease([&mirror] {
    // A local copy keeps the backend reachable while the mirror's field is cleared first. Anyone
    // who asks the mirror during ReleaseInterface then already finds null.
    cSceneManagerBackend* scenes = mirror.mSceneManager;
    mirror.mSceneManager = nullptr;
    scenes->embeddedRecallBackend()->ReleaseInterface();
  });
  parts.Show(mirror.mPresetsSlot, mirror.mSceneManager);
}

void cMirrorRows::MakeConfigTransfer(cUnitMirror& mirror, cMirrorParts& parts) {
  cCustomControllerConfigTransferClient::sUnit unit;
  unit.mLocalName = mirror.mNaming.LocalName(cCustomControllerConfigTransferClient::OBJECT_NAME);
  unit.mClientName = mirror.mNaming.LocalName(cCustomControllerConfigTransferClient::CLIENT_NAME);
  unit.mManagerPath = mirror.mNaming.UnitPath(nObjectNames::CUSTOM_CONTROLLER_CONFIG_MANAGER).toLatin1();
  unit.mTransferManagerPath =
      mirror.mNaming.UnitPath(nObjectNames::CUSTOM_CONTROLLER_CONFIG_TRANSFER_MANAGER).toLatin1();
  // The pointer is captured by value and the user name and hash are read when the functions are
  // called, so a transfer uses the values current at that moment. Without a session they give an
  // empty name and 0.
  cUnitManager* session = mirror.Session();
  unit.mUserName = [session] { return session ? session->connectedUserName() : QString(); };
  unit.mHashedPassword = [session] { return session ? session->HashedPassword() : ULONG(0); };
  // A transfer under way goes with its client.
  mirror.mConfigTransfer = parts.OwnLater(new cCustomControllerConfigTransferClient(unit));
  parts.OnRelease([&mirror] { mirror.mConfigTransfer = nullptr; });
}

// The clock source, its high-jitter mode and the PLL's lock, by key: the page's controls
// and these drivers are the same handles.
void cMirrorRows::MakeClockSource(cUnitMirror& mirror, cMirrorParts& parts) {
  // The drivers come from the keyed handles and are not added to the parts. Releasing the row only
  // makes the page let go of them.
  auto* source = mirror.KeyedDriver<cParamHubUBYTEDriver>(nClockSourceRows::CONTRACT, "source");
  auto* highJitter = mirror.KeyedDriver<cParamHubBoolDriver>(nClockSourceRows::CONTRACT, "highJitter");
  auto* syncLock = mirror.KeyedDriver<cParamHubBoolDriver>(nClockSourceRows::PLL_CONTRACT, "locked");
  parts.OnRelease([&mirror] { mirror.mUnitPage->SetClockSource(nullptr, nullptr, nullptr); });
  mirror.mUnitPage->SetClockSource(source, highJitter, syncLock);
}

void cMirrorRows::MakeDelaySettings(cUnitMirror& mirror, cMirrorParts& parts) {
  const sObjectContract& delay = nUnitStatusRows::DELAY_CONTRACT;
  auto* input = mirror.KeyedDriver<cParamHubUBYTEDriver>(delay, "inputUnits");
  auto* zone = mirror.KeyedDriver<cParamHubUBYTEDriver>(delay, "zoneUnits");
  auto* xover = mirror.KeyedDriver<cParamHubUBYTEDriver>(delay, "xoverUnits");
  auto* temperature = mirror.KeyedDriver<cParamHubCCDriver>(delay, "temperature");
  // Four nulls, one for each driver: the page must not keep pointers into keyed handles that may
  // go once the rows are released.
  parts.OnRelease([&mirror] { mirror.mUnitPage->SetDelaySettings(nullptr, nullptr, nullptr, nullptr); });
  mirror.mUnitPage->SetDelaySettings(input, zone, xover, temperature);
}

// Only a unit with an expansion module has the echo-canceller controller.
void cMirrorRows::MakeExpanderMode(cUnitMirror& mirror, cMirrorParts& parts) {
  // Returning before the driver is requested also skips the release action, so on such a unit the
  // page's expander mode is never touched by this row.
  if (!mirror.hasExpansionModule()) return;
  auto* mode = mirror.KeyedDriver<cParamHubBoolDriver>(nUnitStatusRows::AEC_CONTRACT, "expanderMode");
  parts.OnRelease([&mirror] { mirror.mUnitPage->SetExpanderMode(nullptr); });
  mirror.mUnitPage->SetExpanderMode(mode);
}
