/*
 * Keeps the page's pointers to the unit's drivers and backends, and runs the output polarity
 * popup. The Set methods store what they are given, null included, and all but those for the
 * option card and the direct outputs announce the change by signal. createOutputPolaritySelection
 * reads polarities through the mirror's socket hubs, and gridItemsChanged writes the choices back
 * through the same drivers.
 */
#include "UnitPage.h"

#include "DirectOutFormBackend.h"
#include "GridSelectionBackend.h"
#include "ParamHub.h"
#include "PortBBackend.h"
#include "Projects.h"
#include "SelectionGrids.h"
#include "SocketHubs.h"
#include "Strovel.h"
#include "TerrixStatusBackend.h"
#include "Trace.h"
#include "UnitManager.h"
#include "UnitMirror.h"

namespace {
// These are patch type numbers, not output counts: createOutputPolaritySelection passes them with
// each tab and gridItemsChanged compares them with the values that come back.
const int LOCAL_OUTPUTS = 4;
const int ORVIX_OUTPUTS = 6;
const int IO_PORT_OUTPUTS = 7;
}  // namespace

// The slots receive this while the page is still being built; they are declared last in the class,
// so the backend pointers are already null by then.
cUnitPage::cUnitPage(cUnitMirror* mirror)
    : cQObjectCppOwned(mirror),
      mMirror(mirror),
      mPortBSlot(new cPortBPageSlot(this, QStringLiteral("portB"))),
      mOrvixSlot(new cTerrixPageSlot(this, QStringLiteral("orvix"))),
      mDirectOutsSlot(new cDirectOutsPageSlot(this, QStringLiteral("directOuts"))) {}

cGridSelectionTabsBackend* cUnitPage::createOutputPolaritySelection() {
  const QString question = QStringLiteral("Select Which Outputs Should Have Polarities Inverted");
  QString title = question;
  const cUnitManager* session = mMirror->Session();
  if (session && session->Owner() && session->Owner()->projects()->inProjectMode())
    title = QStringLiteral("'%1':\n%2").arg(session->unitName(), question);
  QList<sPolarityGridTab> tabs;
  tabs.append({QStringLiteral("Local Outputs"), LOCAL_OUTPUTS, cSocketHubs::NumberOfOutputSockets(LOCAL_OUTPUTS)});
  if (connectedUnitSupportsOrvix())
    tabs.append({QStringLiteral("Orvix Outputs"), ORVIX_OUTPUTS, cSocketHubs::NumberOfOutputSockets(ORVIX_OUTPUTS)});
  tabs.append(
      {QStringLiteral("I/O Port Outputs"), IO_PORT_OUTPUTS, cSocketHubs::NumberOfOutputSockets(IO_PORT_OUTPUTS)});
  const cSocketHubs* sockets = mMirror->Sockets();
  // The lambda copies the bare sockets pointer, so it must not be called after the mirror's
  // sockets have gone. An output without a driver shows as not inverted.
  return CreateOutputPolarityGridSelection(this, title, tabs, [sockets](int patchType, int index) {
    const cParamHubBoolDriver* driver = sockets ? sockets->OutputPolarityDriver(patchType, index) : nullptr;
    return driver && driver->value();
  });
}

void cUnitPage::gridItemsChanged(int GridType, QList<int> Values, QList<bool> States) {
  Q_UNUSED(GridType);
  const int items = int(Values.size() / 2);
  if (Values.size() % 2 != 0 || items != States.size())
    ERR_TRACE("Output polarity: %d values for %d states, only whole items with a state are set",
                int(Values.size()), int(States.size()));
  const cSocketHubs* sockets = mMirror->Sockets();
  // Values {4, 0, 7, 3} with states {true, false} invert local output 0 and set I/O port output 3
  // to normal. With five values and two states the mismatch is traced, both whole pairs are still
  // handled and the fifth value is ignored.
  for (int n = 0; n < items && n < States.size(); ++n) {
    const int patchType = Values.at(2 * n);
    const int index = Values.at(2 * n + 1);
    if (patchType != LOCAL_OUTPUTS && patchType != ORVIX_OUTPUTS && patchType != IO_PORT_OUTPUTS) continue;
    cParamHubBoolDriver* driver = sockets ? sockets->OutputPolarityDriver(patchType, index) : nullptr;
    if (driver == nullptr) {
      ERR_TRACE("Output polarity: no output %d of patch type %d", index, patchType);
      continue;
    }
    driver->setValue(States.at(n));
  }
}

cUnitPage::~cUnitPage() = default;

bool cUnitPage::psu1Good() const { return mPSU1 && mPSU1->value(); }
bool cUnitPage::psu2Good() const { return mPSU2 && mPSU2->value(); }

// The old handles are disconnected before they are replaced, or psuChanged would still follow
// them. The signal goes out even for two nulls, since psu1Good and psu2Good then turn false.
void cUnitPage::SetPSU(cParamHubBoolDriver* psu1, cParamHubBoolDriver* psu2) {
  if (mPSU1) disconnect(mPSU1, nullptr, this, nullptr);
  if (mPSU2) disconnect(mPSU2, nullptr, this, nullptr);
  mPSU1 = psu1;
  mPSU2 = psu2;
  if (mPSU1) connect(mPSU1, &cParamHandle::valueChanged, this, &cUnitPage::psuChanged);
  if (mPSU2) connect(mPSU2, &cParamHandle::valueChanged, this, &cUnitPage::psuChanged);
  emit psuChanged();
}

// No signal is emitted here. The terrix pointer also decides whether the polarity popup gets its
// Orvix tab.
void cUnitPage::SetOptionCard(cPortBBackend* portB, cTerrixStatusBackend* terrix) {
  mPortB = portB;
  mTerrix = terrix;
}

void cUnitPage::SetDirectOuts(cDirectOutFormBackend* directOuts) { mDirectOuts = directOuts; }

// Each handle is announced as soon as it is stored, before the next one is replaced, so a handler
// should read just the handle its signal names.
void cUnitPage::SetClockSource(cParamHubUBYTEDriver* source, cParamHubBoolDriver* highJitter,
                               cParamHubBoolDriver* syncLock) {
  mClockSource = source;
  emit clockSourceSelectorDriverChanged();
  mHighJitter = highJitter;
  emit highJitterDriverChanged();
  mSyncLock = syncLock;
  emit audioSyncLockDriverChanged();
}

void cUnitPage::SetDelaySettings(cParamHubUBYTEDriver* input, cParamHubUBYTEDriver* zone,
                                 cParamHubUBYTEDriver* xover, cParamHubCCDriver* temperature) {
  mDelayUnits[0] = input;
  emit delaySettingsUnitInputDriverChanged();
  mDelayUnits[1] = zone;
  emit delaySettingsUnitZoneDriverChanged();
  mDelayUnits[2] = xover;
  emit delaySettingsUnitXOverDriverChanged();
  mDelayTemperature = temperature;
  emit delaySettingsTemperatureDriverChanged();
}

void cUnitPage::SetExpanderMode(cParamHubBoolDriver* mode) {
  mExpanderMode = mode;
  emit expanderModeHubChanged();
}
