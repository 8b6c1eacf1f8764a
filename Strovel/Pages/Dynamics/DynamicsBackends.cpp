#include "DynamicsBackends.h"

#include <cmath>

#include "InputChannelBackend.h"
#include "ParamHub.h"
#include "StrovelMixerConfigurationDiscovery.h"
#include "Syscall.h"
#include "Trace.h"
#include "InputsPage.h"
#include "UnitMirror.h"
#include "ZonesPage.h"
#include "ZoneChannelBackend.h"
#include "ObjectNames.h"

const sCompressorRatio COMPRESSOR_RATIOS[COMPRESSOR_RATIO_COUNT] = {
    {1.0, "1  : 1"},     {1.025, "1.03 : 1"}, {1.05, "1.05 : 1"}, {1.075, "1.07 : 1"}, {1.1, "1.1 : 1"},
    {1.15, "1.15 : 1"},  {1.2, "1.2 : 1"},    {1.25, "1.25 : 1"}, {1.3, "1.3 : 1"},    {1.35, "1.35 : 1"},
    {1.4, "1.4 : 1"},    {1.5, "1.5 : 1"},    {1.6, "1.6 : 1"},   {1.7, "1.7 : 1"},    {1.8, "1.8 : 1"},
    {1.9, "1.9 : 1"},    {2.0, "2 : 1"},      {2.25, "2.3 : 1"},  {2.5, "2.5 : 1"},    {2.75, "2.7 : 1"},
    {3.0, "3 : 1"},      {3.25, "3.3 : 1"},   {3.5, "3.5 : 1"},   {3.75, "3.7 : 1"},   {4.0, "4 : 1"},
    {4.25, "4.3 : 1"},   {4.5, "4.5 : 1"},    {4.75, "4.7 : 1"},  {5.0, "5 : 1"},      {5.25, "5.3 : 1"},
    {5.5, "5.5 : 1"},    {5.75, "5.7 : 1"},   {6.0, "6 : 1"},     {7.0, "7 : 1"},      {8.0, "8 : 1"},
    {10.0, "10 : 1"},    {12.0, "12 : 1"},    {16.0, "16 : 1"},   {20.0, "20 : 1"},    {40.0, "40 : 1"},
    {60.0, "Infinity"}};

namespace {

int Method(int index) { return PARAMETER_BASE + index; }

const GAIN METER_ATTACK = 0x7FFF;
const GAIN METER_DECAY = GAIN(0xFD00);
const GAIN SC_METER_BOTTOM = GAIN(0xD000);
const GAIN GR_METER_BOTTOM = GAIN(0xE700);
const UBYTE SC_SELECTOR = 1;
const UBYTE GR_SELECTOR = 0;

cParamHub* NewHub(const cUnitMirror* unit, const char* format, const char* kind, int channel, int parameters) {
  return new cParamHub(cUnitNaming::LocalNameOf(unit, QString::asprintf(format, kind, channel + 1)).constData(),
                       nullptr, parameters);
}

cHistoryMeterDriver* NewMeter(const cUnitMirror* unit, const char* format, const char* kind, int channel,
                              GAIN bottom, UBYTE selector, int repeaterParameter, QObject* parent) {
  const QByteArray name = cUnitNaming::LocalNameOf(unit, QString::asprintf(format, kind, channel + 1));
  auto* meter = new cHistoryMeterDriver(name.constData(), bottom, 0, METER_ATTACK, METER_DECAY, false, selector, parent);
  const QByteArray repeater = cUnitNaming::LocalNameOf(unit, cUnitMirror::METER_REPEATER_NAME);
  meter->Link(repeater.constData(), UWORD(repeaterParameter + channel), 0);
  return meter;
}

void ConnectSideChain(cSideChainPEQDriverInterface* face, const cSideChainPEQDriverInterface::sDrivers& drivers) {
  face->SetDrivers(drivers);
  using I = cSideChainPEQDriverInterface;
  if (drivers.mHighPassFreq)
    QObject::connect(drivers.mHighPassFreq, &cParamHubCCDriver::valueChanged, face, &I::hpfFreqChanged);
  if (drivers.mLowPassFreq)
    QObject::connect(drivers.mLowPassFreq, &cParamHubCCDriver::valueChanged, face, &I::lpfFreqChanged);
  if (drivers.mBandPassFreq)
    QObject::connect(drivers.mBandPassFreq, &cParamHubCCDriver::valueChanged, face, &I::bandPassFreqChanged);
  if (drivers.mHighPassType)
    QObject::connect(drivers.mHighPassType, &cParamHubUBYTEDriver::valueChanged, face, &I::hpfTypeChanged);
  if (drivers.mLowPassType)
    QObject::connect(drivers.mLowPassType, &cParamHubUBYTEDriver::valueChanged, face, &I::lpfTypeChanged);
  if (drivers.mBandPassEnable)
    QObject::connect(drivers.mBandPassEnable, &cParamHubBoolDriver::valueChanged, face, &I::bandPassEnableChanged);
  if (drivers.mBypass) QObject::connect(drivers.mBypass, &cParamHubBoolDriver::valueChanged, face, &I::bypassChanged);
}

// Side-chain filter drivers of a hub whose filter block starts at parameter first.
cSideChainPEQDriverInterface::sDrivers SideChainDrivers(cParamHub* hub, int first) {
  cSideChainPEQDriverInterface::sDrivers d;
  d.mHighPassFreq = hub->CCDriverForParam(Method(first + 8), 10699, 47406, false, false);
  d.mLowPassFreq = hub->CCDriverForParam(Method(first + 9), 22611, 56622, false, false);
  d.mBandPassFreq = hub->CCDriverForParam(Method(first + 2), 16791, 53226, false, false);
  d.mHighPassType = hub->UBYTEDriverForParam(Method(first + 12));
  d.mLowPassType = hub->UBYTEDriverForParam(Method(first + 13));
  d.mBandPassEnable = hub->BoolDriverForParam(Method(first + 1));
  d.mBypass = hub->BoolDriverForParam(Method(first + 0));
  return d;
}

QString InputName(const cUnitMirror* unit, int input) {
  const auto* backend = unit ? qobject_cast<const cInputChannelBackend*>(unit->inputs()->inputChannelBackend(input)) : nullptr;
  return backend ? backend->numberedName() : QString();
}

QString ZoneName(const cUnitMirror* unit, int zone) {
  const auto* backend = unit ? qobject_cast<const cZoneChannelBackend*>(unit->zones()->zoneChannelBackend(zone)) : nullptr;
  return backend ? backend->numberedName() : QString();
}

int ZoneNumber(const cZoneChannelBackend* zone) { return zone ? zone->channelNumber() : -1; }

// The checked side-chain source text shared by compressor and gate; what is empty
// after the trace.
QString SideChainText(const cUnitMirror* unit, const QList<int>& list, int ownInput, int ownZone,
                      const char* side, const char* block, int ownChannel) {
  if (list.size() < 2) return QString();
  const int type = list.at(0);
  const int number = list.at(1);
  const int inputs = unit ? unit->unitNumberOfInputs() : 0;
  const int zones = unit ? unit->zones()->numberOfZones() : 0;
  if (type == 0) {
    if (ownInput >= 0 && number == ownInput) return QStringLiteral("Self Keyed");
    if (number >= 0 && number < inputs) return InputName(unit, number);
  } else if (type == 1) {
    if (ownZone >= 0 && number == ownZone) return QStringLiteral("Self Keyed");
    if (number >= 0 && number < zones) return ZoneName(unit, number);
  }
  ERR_TRACE("%s %d: %s for SideChainSelectDriver received bad data: Channel Type %d, Channel Number %d", side,
            ownChannel, block, type, number);
  return QString();
}

bool IsRightHalf(const cUnitMirror* unit, bool zone, int channel) {
  const cStrovelMixerConfigurationDiscovery* mirror = unit ? unit->MixerConfiguration() : nullptr;
  if (mirror == nullptr) return false;
  return zone ? mirror->ZoneIsStereoRight(channel) : mirror->InputIsStereoRight(channel);
}

const int SIDE_CHAIN_GRID_TYPE = 2;
const int SIDE_CHAIN_COLUMNS = 8;
const int SIDE_CHAIN_ITEM_WIDTH = 100;
const int SIDE_CHAIN_ITEM_HEIGHT = 30;
const int SIDE_CHAIN_MIN_WIDTH = 200;
const int SIDE_CHAIN_MIN_HEIGHT = 100;
const int CHANNEL_LABEL_MIN_PIXELS = 10;

cGridSelectionBackend* SideChainTab(const QString& title, int kind, int currentKind, int currentChannel,
                                    const QList<sSideChainChannel>& channels) {
  auto* grid = new cGridSelectionBackend(nullptr, title, SIDE_CHAIN_COLUMNS, SIDE_CHAIN_ITEM_WIDTH,
                                         SIDE_CHAIN_ITEM_HEIGHT, QString(), true);
  QList<cGridSelectionBackendItem*> items;
  items.reserve(channels.size());
  for (int i = 0; i < channels.size(); ++i) {
    const sSideChainChannel& channel = channels.at(i);
    // A right half keeps its grid position as an invisible placeholder.
    if (channel.mRightHalf)
      items.append(new cGridSelectionBackendItem(nullptr, QString(), false, true, false, false, i, kind,
                                                 CHANNEL_LABEL_MIN_PIXELS));
    else
      items.append(new cGridSelectionBackendItem(nullptr, channel.mName, false, true,
                                                 currentKind == kind && currentChannel == i, true, i, kind,
                                                 CHANNEL_LABEL_MIN_PIXELS));
  }
  grid->AddItems(items);
  return grid;
}

QList<sSideChainChannel> InputChannels(const cUnitMirror* unit) {
  QList<sSideChainChannel> list;
  const int inputs = unit ? unit->unitNumberOfInputs() : 0;
  for (int i = 0; i < inputs; ++i) {
    const auto* input = qobject_cast<const cInputChannelBackend*>(unit->inputs()->inputChannelBackend(i));
    sSideChainChannel channel;
    channel.mName = input ? input->numberedName() : QString();
    channel.mRightHalf = input ? input->isStereoRHS() : IsRightHalf(unit, false, i);
    list.append(channel);
  }
  return list;
}

QList<sSideChainChannel> ZoneChannels(const cUnitMirror* unit) {
  QList<sSideChainChannel> list;
  const int zones = unit ? unit->zones()->numberOfZones() : 0;
  for (int j = 0; j < zones; ++j) {
    const QObject* zone = unit->zones()->zoneChannelBackend(j);
    sSideChainChannel channel;
    channel.mName = ZoneName(unit, j);
    channel.mRightHalf = zone ? zone->property("isStereoRHS").toBool() : IsRightHalf(unit, true, j);
    list.append(channel);
  }
  return list;
}

// The side-chain source of a compressor or gate: its select hub with the [kind, channel]
// driver; the backend's text follows the driver and the unit's channel names.
template <class Backend>
cParamHubMultiValDriver* NewSideChainSelect(Backend* backend, cUnitMirror* unit, const char* format,
                                            const char* kind, int channel, tOwnedLater<cParamHub>* hub) {
  hub->reset(NewHub(unit, format, kind, channel, 1));
  cParamHubMultiValDriver* select = (*hub)->FixedUBYTEListDriverForParam(Method(0), 2);
  if (select)
    QObject::connect(select, &cParamHubMultiValDriver::valueChanged, backend, &Backend::sideChainSourceStringChanged);
  if (unit)
    QObject::connect(unit, &cUnitMirror::anyChannelChangedNameOrStereoStatus, backend,
                     &Backend::sideChainSourceStringChanged);
  return select;
}

QList<int> SelectValue(const cParamHubMultiValDriver* select) { return select ? select->value() : QList<int>(); }

// A popup choice arrives as (param1 channel, param2 kind).
void ChooseSideChain(cParamHubMultiValDriver* select, int param1, int param2) {
  if (select) select->setValue({param2, param1});
}

}  // namespace

cGridSelectionTabsBackend* BuildSideChainSelectGrid(QObject* resultObject, const QString& title, int ownKind,
                                                    int ownChannel, const QList<int>& current,
                                                    const QList<sSideChainChannel>& inputs,
                                                    const QList<sSideChainChannel>& zones) {
  const bool known = current.size() >= 2;
  const int kind = known ? current.at(0) : -1;
  const int channel = known ? current.at(1) : -1;
  auto* popup = new cGridSelectionTabsBackend(nullptr, SIDE_CHAIN_GRID_TYPE, 0, title, resultObject,
                                              known && kind != 0 ? 1 : 0, QStringLiteral("Self Keyed"),
                                              kind == ownKind && channel == ownChannel, ownChannel, ownKind,
                                              SIDE_CHAIN_MIN_WIDTH, SIDE_CHAIN_MIN_HEIGHT);
  popup->SetGrids({SideChainTab(QStringLiteral("Inputs"), 0, kind, channel, inputs),
                   SideChainTab(QStringLiteral("Zones"), 1, kind, channel, zones)});
  return popup;
}

namespace {

// The popup of a backend on its unit; the title fills %1 with the channel from 1.
cGridSelectionTabsBackend* SideChainPopupOf(QObject* backend, const cUnitMirror* unit, const QString& title,
                                            bool zone, int channel, const cParamHubMultiValDriver* select) {
  return BuildSideChainSelectGrid(backend, title.arg(channel + 1), zone ? 1 : 0, channel, SelectValue(select),
                                  InputChannels(unit), ZoneChannels(unit));
}

}  // namespace

// ---------------------------------------------------------------------------

cCompressorBackend::cCompressorBackend(cUnitMirror* unitManager, cInputChannelBackend* inputChannel,
                                       cZoneChannelBackend* zoneChannel)
    : cQObjectCppOwned(nullptr), mUnitManager(unitManager), mInputChannel(inputChannel), mZoneChannel(zoneChannel) {
  const bool zone = mInputChannel == nullptr;
  const int channel = Channel();
  mHub.reset(NewHub(unitManager, "SV Comp Intermediate %s %d", zone ? "Z" : "I", channel, HUB_PARAMETERS));
  mThreshold = mHub->CCDriverForParam(Method(0), 20992, 37376, false, false);
  mSoftKnee = mHub->BoolDriverForParam(Method(1));
  mRatio = mHub->CCDriverForParam(Method(2), 0, 40, false, false);
  mAttack = mHub->CCDriverForParam(Method(3), 8801, 32633, false, false);
  mRelease = mHub->CCDriverForParam(Method(4), 27996, 37541, false, false);
  mGain = mHub->CCDriverForParam(Method(6), 32768, 37376, false, false);
  mBypass = mHub->BoolDriverForParam(Method(7), true);
  mType = mHub->UBYTEDriverForParam(Method(8));

  const char* meterFormat = zone ? "SV Zone Meter %s %02d" : "SV Input Meter %s %02d";
  mSCMeter = NewMeter(unitManager, meterFormat, "CompSC", channel, SC_METER_BOTTOM, SC_SELECTOR,
                      zone ? ZONE_SC_METER : INPUT_SC_METER, this);
  mGRMeter = NewMeter(unitManager, meterFormat, "CompGR", channel, GR_METER_BOTTOM, GR_SELECTOR,
                      zone ? ZONE_GR_METER : INPUT_GR_METER, this);

  mSideChainSelect = NewSideChainSelect(this, unitManager, "SV CompSCSelect Inter Hub %s %d", zone ? "Zone" : "Input",
                                        channel, &mSideChainSelectHub);
  mSideChainSelectHub->RequestFirstMessageNotification(0);
  connect(mSideChainSelectHub.get(), &cParamHub::firstMessageReceivedSignal, this,
          &cCompressorBackend::initialLinksCompleted);

  mSideChain = new cSideChainPEQDriverInterface(this);
  ConnectSideChain(mSideChain, SideChainDrivers(mHub.get(), 35));
}

cCompressorBackend::~cCompressorBackend() = default;

int cCompressorBackend::Channel() const {
  return mInputChannel ? mInputChannel->channelNumber() : ZoneNumber(mZoneChannel);
}

void cCompressorBackend::LinkHubs() {
  const int channel = Channel();
  cSyscallLocker lock;
  if (mInputChannel) {
    if (IsRightHalf(mUnitManager, false, channel)) return;
    mHub->LinkToObject(
        cUnitNaming::PathOf(mUnitManager, nObjectNames::INPUT_COMPRESSOR_INTERMEDIATE, channel).constData());
    mSideChainSelectHub->LinkToObject(
        cUnitNaming::PathOf(mUnitManager, nObjectNames::INPUT_COMPRESSOR_SIDE_CHAIN_SELECT_INTERMEDIATE, channel)
            .constData());
    return;
  }
  if (channel < 0 || !mUnitManager || channel >= mUnitManager->zones()->numberOfZones()) return;
  if (IsRightHalf(mUnitManager, true, channel)) return;
  mHub->LinkToObject(
      cUnitNaming::PathOf(mUnitManager, nObjectNames::ZONE_COMPRESSOR_INTERMEDIATE, channel).constData());
  mSideChainSelectHub->LinkToObject(
      cUnitNaming::PathOf(mUnitManager, nObjectNames::ZONE_COMPRESSOR_SIDE_CHAIN_SELECT_INTERMEDIATE, channel)
          .constData());
}

int cCompressorBackend::RatioIndexForSlope(float DeltaY, float DeltaX) {
  int best = 0;
  float bestError = 0;
  for (int i = 0; i < COMPRESSOR_RATIO_COUNT; ++i) {
    const float error = float(std::fabs(double(DeltaY) - double(DeltaX) / COMPRESSOR_RATIOS[i].mRatio));
    if (i == 0 || error < bestError) {
      best = i;
      bestError = error;
    }
  }
  return best;
}

void cCompressorBackend::setRatio(float DeltaY, float DeltaX) {
  if (mRatio) mRatio->setValueUWORD(RatioIndexForSlope(DeltaY, DeltaX));
}

float cCompressorBackend::actualRatio() const {
  const int index = mRatio ? mRatio->valueUWORD() : 0;
  if (index < 0 || index >= COMPRESSOR_RATIO_COUNT) return 1.0f;
  return float(COMPRESSOR_RATIOS[index].mRatio);
}

QString cCompressorBackend::sideChainSourceString() const {
  const bool zone = mInputChannel == nullptr;
  return SideChainText(mUnitManager, SelectValue(mSideChainSelect), zone ? -1 : Channel(), zone ? Channel() : -1,
                       zone ? "ZONE" : "INPUT", "Compressor", Channel());
}

cGridSelectionTabsBackend* cCompressorBackend::createSideChainSelectGrid() {
  const bool zone = mInputChannel == nullptr;
  const QString title = zone ? QStringLiteral("Side Chain Source for Zone %1 Compressor")
                             : QStringLiteral("Side Chain Source for Input %1 Compressor");
  return SideChainPopupOf(this, mUnitManager, title, zone, Channel(), mSideChainSelect);
}

void cCompressorBackend::gridItemChosen(int, int param1, int param2) {
  ChooseSideChain(mSideChainSelect, param1, param2);
}

// ---------------------------------------------------------------------------

cGateBackend::cGateBackend(cUnitMirror* unitManager, cInputChannelBackend* inputChannel,
                           cZoneChannelBackend* zoneChannel)
    : cQObjectCppOwned(nullptr), mUnitManager(unitManager), mInputChannel(inputChannel), mZoneChannel(zoneChannel) {
  const int channel = Channel();
  mHub.reset(NewHub(unitManager, "SV Gate Intermediate %s %d", "I", channel, HUB_PARAMETERS));
  mType = mHub->UBYTEDriverForParam(Method(0));
  mThreshold = mHub->CCDriverForParam(Method(1), 14336, 35840, false, false);
  mAttack = mHub->CCDriverForParam(Method(2), 10123, 32633, false, false);
  mHold = mHub->CCDriverForParam(Method(3), 23832, 39912, false, false);
  mDepth = mHub->CCDriverForParam(Method(4), 32768, 48128, false, false);
  mRelease = mHub->CCDriverForParam(Method(5), 23832, 35747, false, false);
  mBypass = mHub->BoolDriverForParam(Method(6), true);

  mSCMeter = NewMeter(unitManager, "SV Input Meter %s %02d", "GateSC", channel, SC_METER_BOTTOM, SC_SELECTOR,
                      SC_METER, this);
  mGRMeter = NewMeter(unitManager, "SV Input Meter %s %02d", "GateGR", channel, GR_METER_BOTTOM, GR_SELECTOR,
                      GR_METER, this);

  mSideChainSelect =
      NewSideChainSelect(this, unitManager, "SV GateSCSelect Inter Hub %s %d", "Input", channel, &mSideChainSelectHub);
  mFilterHub.reset(NewHub(unitManager, "SV GateSCFilter Inter Hub %s %d", "Input", channel, FILTER_HUB_PARAMETERS));
  mSideChain = new cSideChainPEQDriverInterface(this);
  ConnectSideChain(mSideChain, SideChainDrivers(mFilterHub.get(), 0));
}

cGateBackend::~cGateBackend() = default;

int cGateBackend::Channel() const { return mInputChannel ? mInputChannel->channelNumber() : ZoneNumber(mZoneChannel); }

void cGateBackend::LinkHubs() {
  if (mInputChannel == nullptr) return;
  const int channel = Channel();
  if (IsRightHalf(mUnitManager, false, channel)) return;
  cSyscallLocker lock;
  mHub->LinkToObject(cUnitNaming::PathOf(mUnitManager, nObjectNames::INPUT_GATE_INTERMEDIATE, channel).constData());
  mSideChainSelectHub->LinkToObject(
      cUnitNaming::PathOf(mUnitManager, nObjectNames::INPUT_GATE_SIDE_CHAIN_SELECT_INTERMEDIATE, channel).constData());
  mFilterHub->LinkToObject(
      cUnitNaming::PathOf(mUnitManager, nObjectNames::INPUT_GATE_SIDE_CHAIN_FILTER_INTERMEDIATE, channel).constData());
}

QString cGateBackend::sideChainSourceString() const {
  return SideChainText(mUnitManager, SelectValue(mSideChainSelect), mInputChannel ? Channel() : -1,
                       ZoneNumber(mZoneChannel), "INPUT", "Gate", Channel());
}

cGridSelectionTabsBackend* cGateBackend::createSideChainSelectGrid() {
  const bool zone = mInputChannel == nullptr;
  const QString title = zone ? QStringLiteral("Side Chain Source for Zone %1 Gate")
                             : QStringLiteral("Side Chain Source for Input %1 Gate");
  return SideChainPopupOf(this, mUnitManager, title, zone, Channel(), mSideChainSelect);
}

void cGateBackend::gridItemChosen(int, int param1, int param2) { ChooseSideChain(mSideChainSelect, param1, param2); }
