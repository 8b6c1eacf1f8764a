/*
 * Presents three different sources of EQ settings through one interface indexed by band.
 * cPEQBandDriverInterface has a hub of its own with a set of drivers per band, while the filter
 * and side-chain versions borrow drivers handed to SetDrivers and treat index 1 as the low pass
 * and any other index as the high pass. In all three, getters read the drivers, setters write to
 * them, and the drivers' valueChanged signals come back out as signals carrying the band index.
 * The band version needs LinkToChannel before its parameters follow a channel, and reset works
 * only after FoundObject has stored where the EQ is.
 */
#include "PEQDriverInterface.h"

#include "InterfaceTables.h"
#include "KeyedHandles.h"
#include "ParamHub.h"
#include "Syscall.h"
#include "Trace.h"
#include "ObjectNames.h"
#include "UnitMirror.h"

namespace {

// A row of the unit's eight-band EQ intermediate on the interface's own hub (band: the entry).
template <class T>
T* Driver(cParamHub* hub, const char* row, uint band = 0) {
  // Rows that exist once per band are told apart by the entry number; a row for the whole EQ uses
  // entry 0.
  return nKeyedHandles::DriverOn<T>(*hub, nParametricEqRows::INTERMEDIATE, row, int(band));
}

}  // namespace

cPEQDriverInterface::cPEQDriverInterface(QObject* parent) : cQObjectCppOwned(parent) {}
cPEQDriverInterface::~cPEQDriverInterface() = default;

// ---------------------------------------------------------------------------------------
cPEQBandDrivers::cPEQBandDrivers(QObject* parent, cParamHub* hub, uint band)
    : cQObjectCppOwned(parent),
      mBand(band),
      mType(Driver<cParamHubUBYTEDriver>(hub, "type", band)),
      mFrequency(Driver<cParamHubCCDriver>(hub, "frequency", band)),
      mWidth(Driver<cParamHubCCDriver>(hub, "q", band)),
      mGain(Driver<cParamHubCCDriver>(hub, "gain", band)),
      mBypass(Driver<cParamHubBoolDriver>(hub, "bandBypass", band)),
      mFrequencyRange(Driver<cParamHubRangeDriver>(hub, "frequencyRange", band)),
      mWidthRange(Driver<cParamHubRangeDriver>(hub, "qRange", band)) {
  // The limits arrive as parameters of their own. Passing them to the value driver is what makes
  // its min() and max(), and so GetBandFreqRangeMin and GetBandFreqRangeMax, follow the unit.
  connect(mFrequencyRange, &cParamHubRangeDriver::rangeChanged, mFrequency, &cParamHubCCDriver::setRange);
  connect(mWidthRange, &cParamHubRangeDriver::rangeChanged, mWidth, &cParamHubCCDriver::setRange);
  connect(mType, &cParamHubUBYTEDriver::valueChanged, this, &cPEQBandDrivers::peqTypeValueChanged);
}

int cPEQBandDrivers::peqTypeValue() const {
  // Turns the raw type into its position in the choice table, while setPeqTypeValue goes from
  // position to raw type. A type stored at position 2 of the table reads as 2, whatever its raw
  // number.
  return nInterfaceTables::ChoicePosition(nInterfaceTables::PEQ_BAND_TYPE_CHOICES, mType->value());
}

void cPEQBandDrivers::setPeqTypeValue(int value) {
  // Checked before at(), which must not be given an index outside the list. A refused value leaves
  // the type as it was.
  if (value < 0 || value >= nInterfaceTables::PEQ_BAND_TYPE_CHOICES.size()) {
    ERR_TRACE("PEQ type index out of range %d", value);
    return;
  }
  mType->setValue(UBYTE(nInterfaceTables::PEQ_BAND_TYPE_CHOICES.at(value)));
}

// ---------------------------------------------------------------------------------------
QString cPEQBandDriverInterface::InterfaceName(int kind, int channel, int way) {
  QString field;
  // A way of 0 or more wins over the kind. Way 0 of channel 2 gives "SV PEQ INTERFACE XO 01 03",
  // both numbers being shown counted from 1.
  if (way >= 0)
    field = QString::asprintf("XO %02d", way + 1);
  else if (kind == KIND_ZONE)
    field = QStringLiteral("Zone");
  else if (kind == KIND_ZONE_SECONDARY)
    field = QStringLiteral("ZN SEC");
  else
    field = QStringLiteral("Input");
  // The temporary byte array lives until the whole call has finished, so its constData() stays
  // valid while the name is formatted.
  return QString::asprintf("SV PEQ INTERFACE %s %02d", field.toLatin1().constData(), channel + 1);
}

QString cPEQBandDriverInterface::HubName(int kind, int channel, int way) {
  QString field;
  // The hub needs a name different from its interface's: channel 0 of the secondary zone kind
  // gives "SV PEQ HUB ZN SEC 01", and way 1 of channel 0 gives "SV PEQ HUB ZN SEC XO 02 01".
  if (way >= 0)
    field = QString::asprintf("ZN SEC XO %02d", way + 1);
  else if (kind == KIND_ZONE)
    field = QStringLiteral("ZN");
  else if (kind == KIND_ZONE_SECONDARY)
    field = QStringLiteral("ZN SEC");
  else
    field = QStringLiteral("IP");
  return QString::asprintf("SV PEQ HUB %s %02d", field.toLatin1().constData(), channel + 1);
}

// Names the object the hub's parameters are linked to. As in the other name functions, a way of 0
// or more decides before the kind, and a kind that is not a zone falls to the input name.
QString cPEQBandDriverInterface::IntermediateName(int kind, int channel, int way) {
  if (way >= 0)
    return QString::asprintf(nObjectNames::XOVER_WAY_SECOND_PEQ_INTERMEDIATE, channel + 1, way + 1);
  switch (kind) {
    case KIND_ZONE:
      return QString::asprintf(nObjectNames::ZONE_PEQ_INTERMEDIATE, channel + 1);
    case KIND_ZONE_SECONDARY:
      return QString::asprintf(nObjectNames::ZONE_SECOND_PEQ_INTERMEDIATE, channel + 1);
    default:
      return QString::asprintf(nObjectNames::INPUT_PEQ_INTERMEDIATE, channel + 1);
  }
}

QString cPEQBandDriverInterface::DSPObjectName(int kind, int channel, int way, int numberOfXOvers) {
  // Built in two steps: first the name of the crossover way, then that name set into the pattern
  // for its EQ. The number of crossovers is part of the name here and is not used for zones or
  // inputs.
  if (way >= 0) {
    const QString zone = QString::asprintf(nObjectNames::XOVER_WAY, channel + 1, way + 1, numberOfXOvers);
    return QString::asprintf(nObjectNames::GEQ_PEQ_OF, zone.toLatin1().constData());
  }
  // Both zone kinds share this inner name and differ in the pattern put round it; an input has a
  // complete name of its own.
  const QString zone = QString::asprintf(nObjectNames::ZONE, channel + 1);
  switch (kind) {
    case KIND_ZONE:
      return QString::asprintf(nObjectNames::PEQ_OF, zone.toLatin1().constData());
    case KIND_ZONE_SECONDARY:
      return QString::asprintf(nObjectNames::GEQ_PEQ_OF, zone.toLatin1().constData());
    default:
      return QString::asprintf(nObjectNames::INPUT_PEQ, channel + 1);
  }
}

// The connection id starts as INVALID_CONNECTION_ID, the mark by which reset knows that no EQ has
// been found yet.
cPEQBandDriverInterface::cPEQBandDriverInterface(QObject* parent, cUnitMirror* unitManager, int kind, int channel,
                                                 int way)
    : cPEQDriverInterface(parent),
      cSeekObject(cUnitNaming::LocalNameOf(unitManager, InterfaceName(kind, channel, way)).constData(), 0, false, 0),
      mUnitManager(unitManager),
      mKind(kind),
      mChannel(channel),
      mWay(way),
      mNumberOfXOvers(0),
      mEqBypass(nullptr),
      mDSPConnectionId(INVALID_CONNECTION_ID),
      mDSPHandle(VX_NET_DATA_SCALE(-1)),
      mInMultiPEQ(false) {
  // The hub has to exist before the loop below, because each band's drivers are made on it.
  mHub.reset(new cParamHub(cUnitNaming::LocalNameOf(unitManager, HubName(kind, channel, way)).constData(), nullptr,
                       PARAMETER_COUNT));
  for (uint b = 0; b < uint(BAND_COUNT); ++b) {
    auto* band = new cPEQBandDrivers(this, mHub.get(), b);
    // Bands are appended in rising order, so the position in the list equals the band number.
    // Band() relies on this.
    mBands.append(band);
    mBandObjects.append(band);
  }
  for (cPEQBandDrivers* band : mBands) {
    // Copied into each lambda by value, since the signals fire long after this loop has ended.
    const uint b = band->BandIndex();
    // A frequency change sends the range as well, read from the driver at that moment.
    connect(band->frequencyDriver(), &cParamHubCCDriver::valueChanged, this, [this, b] {
      emit FreqChanged(b, GetBandFreq(b));
      emit FreqRangeChanged(b, GetBandFreqRangeMin(b), GetBandFreqRangeMax(b));
    });
    connect(band->widthDriver(), &cParamHubCCDriver::valueChanged, this,
            [this, b] { emit QualityFactorChanged(b, GetBandQualityFactor(b)); });
    connect(band->gainDriver(), &cParamHubCCDriver::valueChanged, this,
            [this, b] { emit GainChanged(b, GetBandGain(b)); });
    connect(band->bandTypeDriver(), &cParamHubUBYTEDriver::valueChanged, this,
            [this, b] { emit TypeChanged(b, GetBandType(b)); });
    connect(band->bypassDriver(), &cParamHubBoolDriver::valueChanged, this,
            [this, b] { emit BypassChanged(b, GetBandBypassed(b)); });
  }
  // One bypass for the whole EQ, separate from the "bandBypass" row that each band has.
  mEqBypass = Driver<cParamHubBoolDriver>(mHub.get(), "bypass");
  connect(mEqBypass, &cParamHubBoolDriver::valueChanged, this,
          [this] { emit FullyBypassedChanged(GetFullyBypassed()); });
}

cPEQBandDriverInterface::~cPEQBandDriverInterface() = default;

void cPEQBandDriverInterface::SetInMultiPEQ(bool inMultiPEQ) {
  // Setting the same state again emits nothing, so bindings are not evaluated for no reason.
  if (mInMultiPEQ == inMultiPEQ) return;
  mInMultiPEQ = inMultiPEQ;
  emit inMultiPEQChanged();
}

cPEQBandDrivers* cPEQBandDriverInterface::Band(uint band) const {
  // The unsigned comparison also turns away a negative number cast to uint, which becomes very
  // large.
  return band < uint(mBands.size()) ? mBands[int(band)] : nullptr;
}

// Shared guard of the band getters and setters: a bad index is traced and gives null, upon which
// getters return 0 or false and setters do nothing. Band() makes the same test silently.
cPEQBandDrivers* cPEQBandDriverInterface::Checked(uint band) const {
  cPEQBandDrivers* drivers = Band(band);
  if (!drivers) ERR_TRACE("Band index out of range %d", int(band));
  return drivers;
}

// The pointer returned points into a member buffer and holds only until the next call, so one
// result must be used up before another is asked for. Without a mirror the bare name is returned,
// with no unit path.
const char* cPEQBandDriverInterface::UnitPath(const QString& name) {
  mNameBuffer = name.toLatin1();
  if (mUnitManager) {
    mPathBuffer = mUnitManager->Naming().UnitPath(mNameBuffer.constData()).toLatin1();
    return mPathBuffer.constData();
  }
  return mNameBuffer.constData();
}

void cPEQBandDriverInterface::LinkToChannel() {
  cSyscallLocker lock;
  // Two targets are involved: the hub's parameters link to the intermediate object, while the DSP
  // object is only sought, so that reset can send it a message directly. Each path is consumed in
  // its own statement because both calls share the buffers of UnitPath.
  mHub->LinkToObject(UnitPath(IntermediateName(mKind, mChannel, mWay)), true);
  SeekObject(UnitPath(DSPObjectName(mKind, mChannel, mWay, mNumberOfXOvers)));
}

UWORD cPEQBandDriverInterface::DSPConnectionId() const {
  cSyscallLocker lock;
  return mDSPConnectionId;
}

VX_NET_DATA_SCALE cPEQBandDriverInterface::DSPHandle() const {
  cSyscallLocker lock;
  return mDSPHandle;
}

// Overwrites both fields together, so reset addresses the EQ found last.
void cPEQBandDriverInterface::FoundObject(const char*, UWORD connectionId, VX_NET_DATA_SCALE handle) {
  mDSPConnectionId = connectionId;
  mDSPHandle = handle;
}

void cPEQBandDriverInterface::reset() {
  // Held over the test and the sending, so the connection id and the handle in the message belong
  // to the same find.
  cSyscallLocker lock;
  if (mDSPConnectionId == INVALID_CONNECTION_ID) {
    ERR_TRACE("PEQ reset before the EQ was found: %s", GetName());
    return;
  }
  // Sent straight to the EQ object and not through the hub; the drivers here are not written.
  cVIDurMessage message(0);
  message.mConnectionId = mDSPConnectionId;
  message.mDestination = mDSPHandle;
  message.mSource = GetHandle();
  message.mMethod = M_ALL_COPY_DEFAULT_TO_CURRENT_STORE;
  SyscallSendMessage(message);
}

GAIN cPEQBandDriverInterface::GetBandGain(uint BandIndex) {
  cPEQBandDrivers* band = Checked(BandIndex);
  // Gain is the one band value that is converted between the driver's word and its own type;
  // SetBandGain does the reverse with GainToUWORD. Frequency and quality factor pass as plain
  // words.
  return band ? UWORDToGain(UWORD(band->gainDriver()->valueUWORD())) : GAIN(0);
}

UWORD cPEQBandDriverInterface::GetBandFreq(uint BandIndex) {
  cPEQBandDrivers* band = Checked(BandIndex);
  return band ? UWORD(band->frequencyDriver()->valueUWORD()) : UWORD(0);
}

UWORD cPEQBandDriverInterface::GetBandQualityFactor(uint BandIndex) {
  cPEQBandDrivers* band = Checked(BandIndex);
  return band ? UWORD(band->widthDriver()->valueUWORD()) : UWORD(0);
}

UWORD cPEQBandDriverInterface::GetBandFreqRangeMin(uint BandIndex) {
  cPEQBandDrivers* band = Checked(BandIndex);
  // Reads the driver's current limit, which the band's range driver replaces whenever the unit
  // sends a new range.
  return band ? UWORD(band->frequencyDriver()->min()) : UWORD(0);
}

UWORD cPEQBandDriverInterface::GetBandFreqRangeMax(uint BandIndex) {
  cPEQBandDrivers* band = Checked(BandIndex);
  return band ? UWORD(band->frequencyDriver()->max()) : UWORD(0);
}

UBYTE cPEQBandDriverInterface::GetBandType(uint BandIndex) {
  cPEQBandDrivers* band = Checked(BandIndex);
  return band ? band->bandTypeDriver()->value() : UBYTE(0);
}

bool cPEQBandDriverInterface::GetBandBypassed(uint BandIndex) {
  cPEQBandDrivers* band = Checked(BandIndex);
  return band ? band->bypassDriver()->value() : false;
}

// Needs no index check or null test: the constructor makes this driver, and it belongs to no band.
bool cPEQBandDriverInterface::GetFullyBypassed() { return mEqBypass->value(); }

void cPEQBandDriverInterface::SetBandGain(uint BandIndex, GAIN Gain) {
  if (cPEQBandDrivers* band = Checked(BandIndex)) band->gainDriver()->setValueUWORD(GainToUWORD(Gain));
}

void cPEQBandDriverInterface::SetBandFreq(uint BandIndex, UWORD Freq) {
  if (cPEQBandDrivers* band = Checked(BandIndex)) band->frequencyDriver()->setValueUWORD(Freq);
}

void cPEQBandDriverInterface::SetBandQualityFactor(uint BandIndex, UWORD QualityFactor) {
  if (cPEQBandDrivers* band = Checked(BandIndex)) band->widthDriver()->setValueUWORD(QualityFactor);
}

void cPEQBandDriverInterface::SetBandFreqRange(uint BandIndex, UWORD, UWORD) {
  // Ranges come only from the unit.
  Checked(BandIndex);
}

void cPEQBandDriverInterface::SetBandType(uint BandIndex, UBYTE Type) {
  // Takes the raw type, unlike setPeqTypeValue, which takes a position in the choice table.
  if (cPEQBandDrivers* band = Checked(BandIndex)) band->bandTypeDriver()->setValue(Type);
}

void cPEQBandDriverInterface::SetBandBypassed(uint BandIndex, bool Bypass) {
  if (cPEQBandDrivers* band = Checked(BandIndex)) band->bypassDriver()->setValue(Bypass);
}

void cPEQBandDriverInterface::SetFullyBypassed(bool Bypass) { mEqBypass->setValue(Bypass); }

// ---------------------------------------------------------------------------------------
cFilterPEQDriverInterface::cFilterPEQDriverInterface(QObject* parent)
    : cPEQDriverInterface(parent), mHighPassFreq(nullptr), mLowPassFreq(nullptr) {}

void cFilterPEQDriverInterface::SetDrivers(cParamHubCCDriver* highPassFreq, cParamHubCCDriver* lowPassFreq) {
  // The old drivers are let go before the pointers are replaced. Otherwise they would still
  // trigger signals here, and passing the same driver twice would make every change arrive twice.
  // Null is allowed for either driver: its getters then give 0 and its setter does nothing. No
  // signal is sent for the swap itself, so a listener has to read the new values.
  if (mHighPassFreq) disconnect(mHighPassFreq, nullptr, this, nullptr);
  if (mLowPassFreq) disconnect(mLowPassFreq, nullptr, this, nullptr);
  mHighPassFreq = highPassFreq;
  mLowPassFreq = lowPassFreq;
  if (mHighPassFreq)
    connect(mHighPassFreq, &cParamHubCCDriver::valueChanged, this, &cFilterPEQDriverInterface::hpfFreqChanged);
  if (mLowPassFreq)
    connect(mLowPassFreq, &cParamHubCCDriver::valueChanged, this, &cFilterPEQDriverInterface::lpfFreqChanged);
}

cParamHubCCDriver* cFilterPEQDriverInterface::Chosen(uint band) const {
  // There is no range check: index 1 is the low pass, and 0, 2 or 7 all reach the high pass.
  return band == 1 ? mLowPassFreq : mHighPassFreq;
}

UWORD cFilterPEQDriverInterface::GetBandFreq(uint BandIndex) {
  cParamHubCCDriver* driver = Chosen(BandIndex);
  return driver ? UWORD(driver->valueUWORD()) : UWORD(0);
}

UWORD cFilterPEQDriverInterface::GetBandFreqRangeMin(uint BandIndex) {
  cParamHubCCDriver* driver = Chosen(BandIndex);
  return driver ? UWORD(driver->min()) : UWORD(0);
}

UWORD cFilterPEQDriverInterface::GetBandFreqRangeMax(uint BandIndex) {
  cParamHubCCDriver* driver = Chosen(BandIndex);
  return driver ? UWORD(driver->max()) : UWORD(0);
}

UBYTE cFilterPEQDriverInterface::GetBandType(uint BandIndex) {
  // The type follows from the index alone, with no driver behind it, so it is the same before and
  // after SetDrivers.
  return BandIndex == 1 ? UBYTE(nPEQ::PEQ_LPASS_BUTT_12) : UBYTE(nPEQ::PEQ_HPASS_BUTT_12);
}

void cFilterPEQDriverInterface::SetBandFreq(uint BandIndex, UWORD Freq) {
  if (cParamHubCCDriver* driver = Chosen(BandIndex)) driver->setValueUWORD(Freq);
}

// The index sent must match the one Chosen expects, 1 for low pass and 0 for high pass, so that a
// listener can pass it back to the getters.
void cFilterPEQDriverInterface::lpfFreqChanged() { emit FreqChanged(1, GetBandFreq(1)); }
void cFilterPEQDriverInterface::hpfFreqChanged() { emit FreqChanged(0, GetBandFreq(0)); }

// ---------------------------------------------------------------------------------------
cSideChainPEQDriverInterface::cSideChainPEQDriverInterface(QObject* parent) : cPEQDriverInterface(parent) {}

void cSideChainPEQDriverInterface::SetDrivers(const sDrivers& drivers) {
  // Runs over the old set, so it has to come before the assignment below. The casts give the
  // braced list one element type, which the loop needs.
  for (QObject* old : {static_cast<QObject*>(mDrivers.mHighPassFreq), static_cast<QObject*>(mDrivers.mLowPassFreq),
                       static_cast<QObject*>(mDrivers.mBandPassFreq), static_cast<QObject*>(mDrivers.mHighPassType),
                       static_cast<QObject*>(mDrivers.mLowPassType), static_cast<QObject*>(mDrivers.mBandPassEnable),
                       static_cast<QObject*>(mDrivers.mBypass)})
    if (old) disconnect(old, nullptr, this, nullptr);
  mDrivers = drivers;
  using cThis = cSideChainPEQDriverInterface;
  // Each driver is optional: one left null is not connected, and the getters answer for it with 0
  // or false.
  if (mDrivers.mHighPassFreq)
    connect(mDrivers.mHighPassFreq, &cParamHubCCDriver::valueChanged, this, &cThis::hpfFreqChanged);
  if (mDrivers.mLowPassFreq)
    connect(mDrivers.mLowPassFreq, &cParamHubCCDriver::valueChanged, this, &cThis::lpfFreqChanged);
  if (mDrivers.mBandPassFreq)
    connect(mDrivers.mBandPassFreq, &cParamHubCCDriver::valueChanged, this, &cThis::bandPassFreqChanged);
  if (mDrivers.mHighPassType)
    connect(mDrivers.mHighPassType, &cParamHubUBYTEDriver::valueChanged, this, &cThis::hpfTypeChanged);
  if (mDrivers.mLowPassType)
    connect(mDrivers.mLowPassType, &cParamHubUBYTEDriver::valueChanged, this, &cThis::lpfTypeChanged);
  if (mDrivers.mBandPassEnable)
    connect(mDrivers.mBandPassEnable, &cParamHubBoolDriver::valueChanged, this, &cThis::bandPassEnableChanged);
  if (mDrivers.mBypass) connect(mDrivers.mBypass, &cParamHubBoolDriver::valueChanged, this, &cThis::bypassChanged);
}

bool cSideChainPEQDriverInterface::BandPass() const {
  // Without an enable driver the band pass counts as off.
  return mDrivers.mBandPassEnable && mDrivers.mBandPassEnable->value();
}

// With the band pass on, index 0 means the band-pass frequency and index 1 still means the low
// pass. With it off, index 0 is the high pass again.
cParamHubCCDriver* cSideChainPEQDriverInterface::Chosen(uint band) const {
  if (band == 1) return mDrivers.mLowPassFreq;
  return BandPass() ? mDrivers.mBandPassFreq : mDrivers.mHighPassFreq;
}

// Pays no heed to the band pass, so GetBandType and SetBandType test for it themselves before
// calling this.
cParamHubUBYTEDriver* cSideChainPEQDriverInterface::TypeDriver(uint band) const {
  return band == 1 ? mDrivers.mLowPassType : mDrivers.mHighPassType;
}

UWORD cSideChainPEQDriverInterface::GetBandFreq(uint BandIndex) {
  cParamHubCCDriver* driver = Chosen(BandIndex);
  return driver ? UWORD(driver->valueUWORD()) : UWORD(0);
}

UWORD cSideChainPEQDriverInterface::GetBandFreqRangeMin(uint BandIndex) {
  cParamHubCCDriver* driver = Chosen(BandIndex);
  return driver ? UWORD(driver->min()) : UWORD(0);
}

UWORD cSideChainPEQDriverInterface::GetBandFreqRangeMax(uint BandIndex) {
  cParamHubCCDriver* driver = Chosen(BandIndex);
  return driver ? UWORD(driver->max()) : UWORD(0);
}

UBYTE cSideChainPEQDriverInterface::GetBandType(uint BandIndex) {
  // The band pass has no type driver, so index 0 reports 0 while it is on; index 1 still reports
  // the low-pass type.
  if (BandIndex != 1 && BandPass()) return 0;
  cParamHubUBYTEDriver* driver = TypeDriver(BandIndex);
  return driver ? driver->value() : UBYTE(0);
}

bool cSideChainPEQDriverInterface::GetFullyBypassed() { return mDrivers.mBypass && mDrivers.mBypass->value(); }

void cSideChainPEQDriverInterface::SetBandFreq(uint BandIndex, UWORD Freq) {
  // Unlike a type, a frequency can be set while the band pass is on: index 0 then moves the band
  // pass and leaves the high pass where it was.
  if (cParamHubCCDriver* driver = Chosen(BandIndex)) driver->setValueUWORD(Freq);
}

void cSideChainPEQDriverInterface::SetBandType(uint BandIndex, UBYTE Type) {
  // Drops type changes for both indexes while the band pass is on, the low pass included.
  if (BandPass()) return;
  if (cParamHubUBYTEDriver* driver = TypeDriver(BandIndex)) driver->setValue(Type);
}

void cSideChainPEQDriverInterface::lpfFreqChanged() {
  // Silent while the band pass is on, as are the other low-pass and high-pass handlers.
  // bandPassEnableChanged makes up for the skipped signals when it goes off.
  if (!BandPass()) emit FreqChanged(1, GetBandFreq(1));
}

void cSideChainPEQDriverInterface::hpfFreqChanged() {
  if (!BandPass()) emit FreqChanged(0, GetBandFreq(0));
}

void cSideChainPEQDriverInterface::lpfTypeChanged() {
  if (!BandPass()) emit TypeChanged(1, GetBandType(1));
}

void cSideChainPEQDriverInterface::hpfTypeChanged() {
  if (!BandPass()) emit TypeChanged(0, GetBandType(0));
}

void cSideChainPEQDriverInterface::bandPassFreqChanged() {
  // Sent as index 0, the place the band pass takes over from the high pass; with the band pass off
  // its changes stay unannounced.
  if (BandPass()) emit FreqChanged(0, GetBandFreq(0));
}

void cSideChainPEQDriverInterface::bandPassEnableChanged() {
  // Switching on changes what index 0 stands for without any frequency driver having changed, so
  // its new frequency and type 0 are announced here.
  if (BandPass()) {
    emit FreqChanged(0, GetBandFreq(0));
    emit TypeChanged(0, 0);
    return;
  }
  // Switching off sends all four values again, since their changes were held back. If the low-pass
  // word went from 800 to 500 meanwhile, listeners first learn of 500 through this FreqChanged(1,
  // 500).
  emit FreqChanged(1, GetBandFreq(1));
  emit FreqChanged(0, GetBandFreq(0));
  emit TypeChanged(1, GetBandType(1));
  emit TypeChanged(0, GetBandType(0));
}

void cSideChainPEQDriverInterface::bypassChanged() { emit FullyBypassedChanged(GetFullyBypassed()); }
