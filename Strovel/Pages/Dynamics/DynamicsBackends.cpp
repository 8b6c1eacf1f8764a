/*
 * Builds the drivers, meters and side-chain selection behind one channel's compressor or gate.
 * Each constructor looks up contract rows by channel number through the unit mirror and falls back
 * to inert drivers where no such object exists, so callers work with the same driver types in
 * either case. LinkHubs is a separate step that links the channel's objects and skips the right
 * half of a stereo pair. The side-chain source is a [kind, channel] pair, with kind 0 for inputs
 * and 1 for zones; the text, the popup grid and the chosen item all rely on that encoding.
 */
#include "DynamicsBackends.h"

#include <cmath>

#include "DynamicsRows.h"
#include "InputChannelBackend.h"
#include "InputsPage.h"
#include "KeyedHandles.h"
#include "ParamHub.h"
#include "StrovelMixerConfigurationDiscovery.h"
#include "Syscall.h"
#include "Trace.h"
#include "UnitMirror.h"
#include "ZoneChannelBackend.h"
#include "ZonesPage.h"

// The position in this table is the raw value of the ratio driver, so the order must not change:
// index 16 means 2.0. The strings are labels, some of them rounded (2.25 shows as 2.3), and the
// last entry is calculated as 60 but shown as Infinity.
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

const GAIN METER_ATTACK = 0x7FFF;
const GAIN METER_DECAY = GAIN(0xFD00);
const GAIN SC_METER_BOTTOM = GAIN(0xD000);
const GAIN GR_METER_BOTTOM = GAIN(0xE700);
// Passed to NewMeter together with the matching bottom: the SC meters use SC_METER_BOTTOM with 1,
// the GR meters GR_METER_BOTTOM with 0.
const UBYTE SC_SELECTOR = 1;
const UBYTE GR_SELECTOR = 0;

// Returns null without a mirror or for a negative channel, so callers have to check the result
// before using the hub.
cParamHub* KeyedHub(cUnitMirror* mirror, const sObjectContract& object, int channel) {
  return mirror && channel >= 0 ? mirror->KeyedHub(object, channel) : nullptr;
}

// A driver of no hub with a row's range and wire form.
template <class T>
T* Inert(QObject* owner, const sHandleRow& row);
// The general template is only declared, so a driver type without a specialisation here fails at
// link time. Each specialisation passes on just the row fields its driver type needs.
template <>
cParamHubBoolDriver* Inert(QObject* owner, const sHandleRow& row) {
  return InertDriver<cParamHubBoolDriver>(owner, row.mInverted);
}
template <>
cParamHubCCDriver* Inert(QObject* owner, const sHandleRow& row) {
  return InertDriver<cParamHubCCDriver>(owner, UWORD(row.mMin), UWORD(row.mMax), row.mZeroAtMin, row.mZeroInfAtMax);
}
// A byte driver takes nothing from the row, so the parameter stays unnamed.
template <>
cParamHubUBYTEDriver* Inert(QObject* owner, const sHandleRow&) {
  return InertDriver<cParamHubUBYTEDriver>(owner);
}
template <>
cParamHubMultiValDriver* Inert(QObject* owner, const sHandleRow& row) {
  return InertDriver<cParamHubMultiValDriver>(owner, row.mSigned, row.mElementBytes, row.mCount, row.mFixedSize);
}

// A row of a channel's object by key, or an inert stand-in with the row's range while the
// mirror is not built or for a channel below 0 (the unit has no such object).
template <class T>
T* Keyed(cUnitMirror* mirror, QObject* owner, const sObjectContract& object, const char* row, int channel) {
  // The template argument must fit the row's kind. A null result from the mirror leads to the same
  // inert fallback as a missing mirror or a negative channel.
  T* driver = mirror && channel >= 0 ? mirror->KeyedDriver<T>(object, row, channel) : nullptr;
  if (driver) return driver;
  // RowOf translates the contract entry into the range and wire form the inert driver copies. A
  // misspelt row name is traced, and an inert driver is still made from the row as it stands, so
  // the caller gets a driver and not null.
  sHandleRow handleRow;
  const sContractRow* entry = object.Row(row);
  if (entry == nullptr || !nKeyedHandles::RowOf(*entry, 0, 0, handleRow))
    ERR_TRACE("%s has no row %s", object.mObjectName, row);
  return Inert<T>(owner, handleRow);
}

cHistoryMeterDriver* NewMeter(const cUnitMirror* unit, const char* format, const char* kind, int channel,
                              GAIN bottom, UBYTE selector, VX_NET_DATA_SCALE repeaterBase, QObject* parent) {
  // Names count channels from 1: kind CompSC on channel 0 with the input format gives "SV Input
  // Meter CompSC 01". The byte array is kept in a local so that the pointer passed to the meter
  // stays valid during the call.
  const QByteArray name = cUnitNaming::LocalNameOf(unit, QString::asprintf(format, kind, channel + 1));
  auto* meter = new cHistoryMeterDriver(name.constData(), bottom, 0, METER_ATTACK, METER_DECAY, false, selector, parent);
  const QByteArray repeater = cUnitNaming::LocalNameOf(unit, cUnitMirror::METER_REPEATER_NAME);
  // Meters of one kind occupy consecutive repeater rows, one per channel from 0: channel 3 links
  // to repeaterBase + 3.
  meter->Link(repeater.constData(), UWORD(repeaterBase + VX_NET_DATA_SCALE(channel)), 0);
  return meter;
}

void ConnectSideChain(cSideChainPEQDriverInterface* face, const cSideChainPEQDriverInterface::sDrivers& drivers) {
  // The face receives its drivers before any signal is connected, so a change arriving later finds
  // them in place. Each driver's valueChanged is then forwarded to the face's own signal; null
  // entries are skipped.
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

// The key filter's drivers of an object's rows.
cSideChainPEQDriverInterface::sDrivers SideChainDrivers(cUnitMirror* mirror, QObject* owner,
                                                        const sObjectContract& object, int channel) {
  // The row names are the same for compressors and the gate's key filter, so the caller only
  // chooses the object that holds them.
  cSideChainPEQDriverInterface::sDrivers d;
  d.mHighPassFreq = Keyed<cParamHubCCDriver>(mirror, owner, object, "keyHighPassFrequency", channel);
  d.mLowPassFreq = Keyed<cParamHubCCDriver>(mirror, owner, object, "keyLowPassFrequency", channel);
  d.mBandPassFreq = Keyed<cParamHubCCDriver>(mirror, owner, object, "keyBandPassFrequency", channel);
  d.mHighPassType = Keyed<cParamHubUBYTEDriver>(mirror, owner, object, "keyHighPassType", channel);
  d.mLowPassType = Keyed<cParamHubUBYTEDriver>(mirror, owner, object, "keyLowPassType", channel);
  d.mBandPassEnable = Keyed<cParamHubBoolDriver>(mirror, owner, object, "keyBandPass", channel);
  d.mBypass = Keyed<cParamHubBoolDriver>(mirror, owner, object, "keyBypass", channel);
  return d;
}

QString InputName(const cUnitMirror* unit, int input) {
  // A missing unit, a missing backend or one of another type all end in an empty name, because
  // qobject_cast passes null through.
  const auto* backend = unit ? qobject_cast<const cInputChannelBackend*>(unit->inputs()->inputChannelBackend(input)) : nullptr;
  return backend ? backend->numberedName() : QString();
}

QString ZoneName(const cUnitMirror* unit, int zone) {
  const auto* backend = unit ? qobject_cast<const cZoneChannelBackend*>(unit->zones()->zoneChannelBackend(zone)) : nullptr;
  return backend ? backend->numberedName() : QString();
}

// Gives -1 for no zone, which the callers treat as no channel.
int ZoneNumber(const cZoneChannelBackend* zone) { return zone ? zone->channelNumber() : -1; }

// The checked side-chain source text shared by compressor and gate; what is empty
// after the trace.
QString SideChainText(const cUnitMirror* unit, const QList<int>& list, int ownInput, int ownZone,
                      const char* side, const char* block, int ownChannel) {
  // Fewer than two entries means no source is known yet, which yields an empty text without a
  // trace.
  if (list.size() < 2) return QString();
  const int type = list.at(0);
  const int number = list.at(1);
  const int inputs = unit ? unit->unitNumberOfInputs() : 0;
  const int zones = unit ? unit->zones()->numberOfZones() : 0;
  if (type == 0) {
    // The channel's own number is tested before the range, so self keying is recognised even
    // without a unit. The value {0, 3} reads "Self Keyed" on input 3, but on input 5 it gives the
    // name of input 3. A zone passes -1 as ownInput, so it cannot match here.
    if (ownInput >= 0 && number == ownInput) return QStringLiteral("Self Keyed");
    if (number >= 0 && number < inputs) return InputName(unit, number);
  } else if (type == 1) {
    if (ownZone >= 0 && number == ownZone) return QStringLiteral("Self Keyed");
    if (number >= 0 && number < zones) return ZoneName(unit, number);
  }
  // Reached for an unknown type or a number outside the unit's channels, for example {1, 8} on a
  // unit with 8 zones.
  ERR_TRACE("%s %d: %s for SideChainSelectDriver received bad data: Channel Type %d, Channel Number %d", side,
            ownChannel, block, type, number);
  return QString();
}

bool IsRightHalf(const cUnitMirror* unit, bool zone, int channel) {
  // Without a mixer configuration no channel counts as a right half.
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

// Builds one tab of the popup. Each item carries its channel index and the tab's kind, which come
// back as param1 and param2 when it is chosen, so the list must be ordered by channel number from
// 0.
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
  // Right halves are listed too, since the list index doubles as the channel number in the grid.
  QList<sSideChainChannel> list;
  const int inputs = unit ? unit->unitNumberOfInputs() : 0;
  for (int i = 0; i < inputs; ++i) {
    const auto* input = qobject_cast<const cInputChannelBackend*>(unit->inputs()->inputChannelBackend(i));
    sSideChainChannel channel;
    channel.mName = input ? input->numberedName() : QString();
    // The channel's own backend decides if it exists; the mixer configuration is asked only when
    // it does not.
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
    // The stereo state is read through the property system because the zone is held as a plain
    // QObject here; an absent property would read as false.
    channel.mRightHalf = zone ? zone->property("isStereoRHS").toBool() : IsRightHalf(unit, true, j);
    list.append(channel);
  }
  return list;
}

// The side-chain source of a compressor or gate: the [kind, channel] row of its select
// object; the backend's text follows the row and the unit's channel names.
template <class Backend>
cParamHubMultiValDriver* NewSideChainSelect(Backend* backend, cUnitMirror* unit, const sObjectContract& object,
                                            int channel) {
  // A negative channel or a missing mirror gives an inert driver, so the connection below still
  // has a sender.
  cParamHubMultiValDriver* select = Keyed<cParamHubMultiValDriver>(unit, backend, object, "source", channel);
  QObject::connect(select, &cParamHubMultiValDriver::valueChanged, backend, &Backend::sideChainSourceStringChanged);
  // The text contains another channel's name, so it can become outdated while the select value
  // stays the same. The unit's signal covers renaming and stereo changes.
  if (unit)
    QObject::connect(unit, &cUnitMirror::anyChannelChangedNameOrStereoStatus, backend,
                     &Backend::sideChainSourceStringChanged);
  return select;
}

QList<int> SelectValue(const cParamHubMultiValDriver* select) { return select ? select->value() : QList<int>(); }

// A popup choice arrives as (param1 channel, param2 kind).
void ChooseSideChain(cParamHubMultiValDriver* select, int param1, int param2) {
  // The row stores the kind first, so the order is swapped: choosing channel 4 on the Inputs tab
  // arrives as (4, 0) and is written as {0, 4}.
  if (select) select->setValue({param2, param1});
}

}  // namespace

cGridSelectionTabsBackend* BuildSideChainSelectGrid(QObject* resultObject, const QString& title, int ownKind,
                                                    int ownChannel, const QList<int>& current,
                                                    const QList<sSideChainChannel>& inputs,
                                                    const QList<sSideChainChannel>& zones) {
  // An incomplete value becomes kind -1 and channel -1, which match no item: the popup opens on
  // the Inputs tab with nothing marked.
  const bool known = current.size() >= 2;
  const int kind = known ? current.at(0) : -1;
  const int channel = known ? current.at(1) : -1;
  // The tab follows the current source: {1, 2} opens the Zones tab with its third item marked. The
  // self-keyed choice is marked when kind and channel both equal the owner's. The popup is created
  // without a parent and handed to the caller.
  auto* popup = new cGridSelectionTabsBackend(nullptr, SIDE_CHAIN_GRID_TYPE, 0, title, resultObject,
                                              known && kind != 0 ? 1 : 0, QStringLiteral("Self Keyed"),
                                              kind == ownKind && channel == ownChannel, ownChannel, ownKind,
                                              SIDE_CHAIN_MIN_WIDTH, SIDE_CHAIN_MIN_HEIGHT);
  // The order must match the kind numbers, as the starting tab above is chosen by index.
  popup->SetGrids({SideChainTab(QStringLiteral("Inputs"), 0, kind, channel, inputs),
                   SideChainTab(QStringLiteral("Zones"), 1, kind, channel, zones)});
  return popup;
}

namespace {

// The popup of a backend on its unit; the title fills %1 with the channel from 1.
cGridSelectionTabsBackend* SideChainPopupOf(QObject* backend, const cUnitMirror* unit, const QString& title,
                                            bool zone, int channel, const cParamHubMultiValDriver* select) {
  // The title shows the channel from 1, while the grid compares and returns numbers from 0.
  return BuildSideChainSelectGrid(backend, title.arg(channel + 1), zone ? 1 : 0, channel, SelectValue(select),
                                  InputChannels(unit), ZoneChannels(unit));
}

}  // namespace

// ---------------------------------------------------------------------------

cCompressorBackend::cCompressorBackend(cUnitMirror* unitManager, cInputChannelBackend* inputChannel,
                                       cZoneChannelBackend* zoneChannel)
    : cQObjectCppOwned(nullptr),
      mUnitManager(unitManager),
      mInputChannel(inputChannel),
      mZoneChannel(zoneChannel),
      mObject(inputChannel ? nDynamicsRows::INPUT_COMPRESSOR : nDynamicsRows::ZONE_COMPRESSOR),
      mSourceObject(inputChannel ? nDynamicsRows::INPUT_COMPRESSOR_SOURCE : nDynamicsRows::ZONE_COMPRESSOR_SOURCE) {
  // An input channel takes precedence; the backend works as a zone's only when there is none. The
  // initialiser list picks the contract objects by the same test, and the two must agree.
  const bool zone = mInputChannel == nullptr;
  const int channel = Channel();
  mThreshold = Keyed<cParamHubCCDriver>(unitManager, this, mObject, "threshold", channel);
  mSoftKnee = Keyed<cParamHubBoolDriver>(unitManager, this, mObject, "softKnee", channel);
  mRatio = Keyed<cParamHubCCDriver>(unitManager, this, mObject, "ratio", channel);
  mAttack = Keyed<cParamHubCCDriver>(unitManager, this, mObject, "attack", channel);
  mRelease = Keyed<cParamHubCCDriver>(unitManager, this, mObject, "release", channel);
  mGain = Keyed<cParamHubCCDriver>(unitManager, this, mObject, "gain", channel);
  mBypass = Keyed<cParamHubBoolDriver>(unitManager, this, mObject, "bypass", channel);
  mType = Keyed<cParamHubUBYTEDriver>(unitManager, this, mObject, "type", channel);

  // Unlike the drivers, meters are addressed by a formatted name and a repeater row, so both have
  // to be chosen for the input or zone side.
  const char* meterFormat = zone ? "SV Zone Meter %s %02d" : "SV Input Meter %s %02d";
  typedef sDynamicsMeterRows M;
  mSCMeter = NewMeter(unitManager, meterFormat, "CompSC", channel, SC_METER_BOTTOM, SC_SELECTOR,
                      zone ? M::ZONE_COMPRESSOR_KEY : M::INPUT_COMPRESSOR_KEY, this);
  mGRMeter = NewMeter(unitManager, meterFormat, "CompGR", channel, GR_METER_BOTTOM, GR_SELECTOR,
                      zone ? M::ZONE_COMPRESSOR_REDUCTION : M::INPUT_COMPRESSOR_REDUCTION, this);

  mSideChainSelect = NewSideChainSelect(this, unitManager, mSourceObject, channel);
  // The source's first answer completes the channel's links.
  if (cParamHub* source = SideChainSelectHub()) {
    // Without a hub, that is with no mirror or a negative channel, this connection is not made and
    // initialLinksCompleted is not triggered from here.
    source->RequestFirstMessageNotification(0);
    connect(source, &cParamHub::firstMessageReceivedSignal, this, &cCompressorBackend::initialLinksCompleted);
  }

  mSideChain = new cSideChainPEQDriverInterface(this);
  // The compressor's key filter rows belong to the compressor object itself, so the filter is
  // linked together with it.
  ConnectSideChain(mSideChain, SideChainDrivers(unitManager, this, mObject, channel));
}

cCompressorBackend::~cCompressorBackend() = default;

int cCompressorBackend::Channel() const {
  // Gives -1 when there is neither an input nor a zone, which leads to inert drivers and null
  // hubs.
  return mInputChannel ? mInputChannel->channelNumber() : ZoneNumber(mZoneChannel);
}

cParamHub* cCompressorBackend::Hub() const { return KeyedHub(mUnitManager, mObject, Channel()); }

cParamHub* cCompressorBackend::SideChainSelectHub() const { return KeyedHub(mUnitManager, mSourceObject, Channel()); }

// Links the compressor and its source object. Without a unit or a usable channel it returns
// quietly, leaving the drivers as they are.
void cCompressorBackend::LinkHubs() {
  const int channel = Channel();
  if (mUnitManager == nullptr || channel < 0) return;
  // Zone backends can carry a number the unit does not have, so it is checked against the unit's
  // zone count before linking.
  if (mInputChannel == nullptr && channel >= mUnitManager->zones()->numberOfZones()) return;
  // The right half of a stereo pair is not linked.
  if (IsRightHalf(mUnitManager, mInputChannel == nullptr, channel)) return;
  // The locker lives until the end of the function, so both links are made under the same lock.
  cSyscallLocker lock;
  mUnitManager->LinkKeyed(mObject, channel);
  mUnitManager->LinkKeyed(mSourceObject, channel);
}

// Finds the ratio whose output rise for DeltaX comes closest to DeltaY, by trying each table
// entry. A drag of DeltaY 1 and DeltaX 2 gives an error of 0 at ratio 2.0 and so returns index 16.
// The result is a valid table index for any input.
int cCompressorBackend::RatioIndexForSlope(float DeltaY, float DeltaX) {
  int best = 0;
  float bestError = 0;
  for (int i = 0; i < COMPRESSOR_RATIO_COUNT; ++i) {
    const float error = float(std::fabs(double(DeltaY) - double(DeltaX) / COMPRESSOR_RATIOS[i].mRatio));
    // The first entry sets the starting error. The strict comparison keeps the lower index on a
    // tie, so DeltaX 0 gives index 0, and a NaN also stays at index 0 because no later comparison
    // succeeds.
    if (i == 0 || error < bestError) {
      best = i;
      bestError = error;
    }
  }
  return best;
}

void cCompressorBackend::setRatio(float DeltaY, float DeltaX) {
  // The same index search as the multi-channel editor uses, applied to this channel's own driver.
  if (mRatio) mRatio->setValueUWORD(RatioIndexForSlope(DeltaY, DeltaX));
}

// The reverse of the index lookup: raw value 16 returns 2.0.
float cCompressorBackend::actualRatio() const {
  const int index = mRatio ? mRatio->valueUWORD() : 0;
  // A raw value outside the table reads as 1:1 instead of indexing past its end.
  if (index < 0 || index >= COMPRESSOR_RATIO_COUNT) return 1.0f;
  return float(COMPRESSOR_RATIOS[index].mRatio);
}

QString cCompressorBackend::sideChainSourceString() const {
  const bool zone = mInputChannel == nullptr;
  // Only the side the compressor belongs to gets a real number; the other is -1, so input 2 is not
  // mistaken for zone 2 when self keying is tested.
  return SideChainText(mUnitManager, SelectValue(mSideChainSelect), zone ? -1 : Channel(), zone ? Channel() : -1,
                       zone ? "ZONE" : "INPUT", "Compressor", Channel());
}

cGridSelectionTabsBackend* cCompressorBackend::createSideChainSelectGrid() {
  // The kind is derived here as in the constructor, so the popup marks self keying against the
  // same channel the drivers belong to.
  const bool zone = mInputChannel == nullptr;
  const QString title = zone ? QStringLiteral("Side Chain Source for Zone %1 Compressor")
                             : QStringLiteral("Side Chain Source for Input %1 Compressor");
  return SideChainPopupOf(this, mUnitManager, title, zone, Channel(), mSideChainSelect);
}

// The first argument is ignored, as a compressor has a single popup. The new text follows from the
// select driver's valueChanged signal, not from this call.
void cCompressorBackend::gridItemChosen(int, int param1, int param2) {
  ChooseSideChain(mSideChainSelect, param1, param2);
}

// ---------------------------------------------------------------------------

cGateBackend::cGateBackend(cUnitMirror* unitManager, cInputChannelBackend* inputChannel,
                           cZoneChannelBackend* zoneChannel)
    : cQObjectCppOwned(nullptr), mUnitManager(unitManager), mInputChannel(inputChannel), mZoneChannel(zoneChannel) {
  const int channel = Channel();
  // Only inputs have a gate on the unit.
  const int keyed = mInputChannel ? channel : -1;
  const sObjectContract& gate = nDynamicsRows::INPUT_GATE;
  mType = Keyed<cParamHubUBYTEDriver>(unitManager, this, gate, "type", keyed);
  mThreshold = Keyed<cParamHubCCDriver>(unitManager, this, gate, "threshold", keyed);
  mAttack = Keyed<cParamHubCCDriver>(unitManager, this, gate, "attack", keyed);
  mHold = Keyed<cParamHubCCDriver>(unitManager, this, gate, "hold", keyed);
  mDepth = Keyed<cParamHubCCDriver>(unitManager, this, gate, "depth", keyed);
  mRelease = Keyed<cParamHubCCDriver>(unitManager, this, gate, "release", keyed);
  mBypass = Keyed<cParamHubBoolDriver>(unitManager, this, gate, "bypass", keyed);

  typedef sDynamicsMeterRows M;
  mSCMeter = NewMeter(unitManager, "SV Input Meter %s %02d", "GateSC", channel, SC_METER_BOTTOM, SC_SELECTOR,
                      M::INPUT_GATE_KEY, this);
  mGRMeter = NewMeter(unitManager, "SV Input Meter %s %02d", "GateGR", channel, GR_METER_BOTTOM, GR_SELECTOR,
                      M::INPUT_GATE_REDUCTION, this);

  // Takes keyed instead of channel, so a zone's selection is inert as well and cannot address the
  // gate source of the input with the same number.
  mSideChainSelect = NewSideChainSelect(this, unitManager, nDynamicsRows::INPUT_GATE_SOURCE, keyed);
  mSideChain = new cSideChainPEQDriverInterface(this);
  // The gate's key filter is an object of its own, unlike the compressor's, which is why it has
  // its own hub and its own link.
  ConnectSideChain(mSideChain, SideChainDrivers(unitManager, this, nDynamicsRows::INPUT_GATE_KEY_FILTER, keyed));
}

cGateBackend::~cGateBackend() = default;

int cGateBackend::Channel() const { return mInputChannel ? mInputChannel->channelNumber() : ZoneNumber(mZoneChannel); }

// Tests the input channel explicitly, because Channel() returns the zone's number for a zone and
// would otherwise find an input's gate.
cParamHub* cGateBackend::Hub() const {
  return mInputChannel ? KeyedHub(mUnitManager, nDynamicsRows::INPUT_GATE, Channel()) : nullptr;
}

cParamHub* cGateBackend::FilterHub() const {
  return mInputChannel ? KeyedHub(mUnitManager, nDynamicsRows::INPUT_GATE_KEY_FILTER, Channel()) : nullptr;
}

void cGateBackend::LinkHubs() {
  // A zone returns at once, as there is no gate object to link for it.
  if (mInputChannel == nullptr || mUnitManager == nullptr) return;
  const int channel = Channel();
  // A negative number and the right half of a stereo pair are both left unlinked.
  if (channel < 0 || IsRightHalf(mUnitManager, false, channel)) return;
  // All three objects of the gate are linked under one lock, held until the function returns.
  cSyscallLocker lock;
  mUnitManager->LinkKeyed(nDynamicsRows::INPUT_GATE, channel);
  mUnitManager->LinkKeyed(nDynamicsRows::INPUT_GATE_SOURCE, channel);
  mUnitManager->LinkKeyed(nDynamicsRows::INPUT_GATE_KEY_FILTER, channel);
}

QString cGateBackend::sideChainSourceString() const {
  // For an input without a zone the own zone is -1, so only a source of kind 0 can read as self
  // keyed.
  return SideChainText(mUnitManager, SelectValue(mSideChainSelect), mInputChannel ? Channel() : -1,
                       ZoneNumber(mZoneChannel), "INPUT", "Gate", Channel());
}

cGridSelectionTabsBackend* cGateBackend::createSideChainSelectGrid() {
  // The title and the self-keyed kind both follow this test, so they describe the same channel.
  const bool zone = mInputChannel == nullptr;
  const QString title = zone ? QStringLiteral("Side Chain Source for Zone %1 Gate")
                             : QStringLiteral("Side Chain Source for Input %1 Gate");
  return SideChainPopupOf(this, mUnitManager, title, zone, Channel(), mSideChainSelect);
}

// Goes through the same helper as the compressor, so both write the pair in the same order.
void cGateBackend::gridItemChosen(int, int param1, int param2) { ChooseSideChain(mSideChainSelect, param1, param2); }
