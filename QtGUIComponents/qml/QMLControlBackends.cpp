/*
 * Puts drivers for net objects behind QML controls and tracks whether each control is tied to an
 * external controller. QML writes go to the driver, and the driver's signals come back as property
 * notifications. Requests for external control go to the manager in the control data and leave the
 * connection flag alone; that flag changes only in the ConnectedToExternalControl and
 * DisconnectedFromExternalControl slots. The shown state is kept apart from the real one, so a
 * control can look connected without being so.
 */
#include "QMLControlBackends.h"

#include "ContinuousController.h"
#include "QQmlVariantListModel.h"
#include "QtContinuousControllerDriver.h"
#include "QtSwitchDrivers.h"
#include "SwitchObject.h"
#include "Trace.h"

// ---------------------------------------------------------------- user control

cQMLUserControl::cQMLUserControl(const cControlData& data, QObject* parent) : QObject(parent), cControlData(data) {}

// Derived parts are already destroyed when this is emitted, so a receiver may use only what
// belongs to cQMLUserControl and its bases.
cQMLUserControl::~cQMLUserControl() { emit AboutToBeDeleted(); }

void cQMLUserControl::SetDisplayed(bool displayed) {
  if (displayed == mDisplayedAsConnected) return;
  mDisplayedAsConnected = displayed;
  emit displayAsConnectedChanged(displayed);
}

void cQMLUserControl::ConnectedToExternalControl() {
  if (mConnected) return;
  mConnected = true;
  // The shown state changes first, so receivers of ConnectionChanged already read the new
  // displayAsConnected.
  SetDisplayed(true);
  emit ConnectionChanged(true);
}

void cQMLUserControl::DisconnectedFromExternalControl() {
  if (!mConnected) return;
  mConnected = false;
  SetDisplayed(false);
  emit ConnectionChanged(false);
}

// Changes the look only: mConnected stays as it is and ConnectionChanged is not emitted.
void cQMLUserControl::DisplayAsConnectedToExternalControl() { SetDisplayed(true); }

void cQMLUserControl::DisplayAsDisconnectedFromExternalControl() { SetDisplayed(false); }

void cQMLUserControl::PublicToggleConnection() {
  // The latch blocks only the toggle that would release a connected control; an unconnected one
  // can still be toggled on.
  if (Connectable() && !mConnectionInhibited && !(mLatchConnection && mConnected)) emit ToggleConnection();
}

void cQMLUserControl::PublicRequestConnection() {
  if (Connectable() && !mConnectionInhibited) emit ConnectionRequested();
}

void cQMLUserControl::PublicRequestDisconnection() {
  // Inhibition is not tested here: it holds back new connections, while a request to disconnect
  // still goes out.
  if (Connectable()) emit DisconnectionRequested();
}

void cQMLUserControl::RequestToggleExternalControl(const char* ObjectName, UWORD ValueParameter,
                                                   UWORD RangeParameter,
                                                   cExternalControllerManagerBase::eControlType ControlType) {
  cExternalControllerManagerBase* manager = Manager();
  if (!manager) return;
  // Without a connection the manager is asked for one. A connected control is released only if the
  // manager's current widget is this control, so a toggle here leaves another control's connection
  // alone.
  if (!mConnected) {
    manager->ConnectWidget(this, ObjectName, ValueParameter, RangeParameter, ControlType);
  } else if (manager->Widget() == this) {
    manager->DisconnectWidget(this);
  }
}

void cQMLUserControl::RequestDisconnect() {
  cExternalControllerManagerBase* manager = Manager();
  if (manager && mConnected && manager->Widget() == this) manager->DisconnectWidget(this);
}

// ---------------------------------------------------------------- list box

cQMLListBoxBackend::cQMLListBoxBackend(const char* netObjectName, const QStringList& descriptions,
                                       const QByteArray& values, const cControlData& data, QObject* parent)
    : cQMLUserControl(data, parent),
      mDriver(new cQtSignalSlotListBoxDriver(parent, netObjectName, values, 50)),
      mDescriptions(new QQmlVariantListModel(this)) {
  // The order is kept, so that row i describes byte i of the driver's values.
  for (const QString& text : descriptions) mDescriptions->append(QVariant(text));
  // Both signals lead to one slot that announces index, text and value together; a change that
  // raises both is therefore announced twice.
  connect(mDriver, &cQtSignalSlotListBoxDriver::ValueChanged, this, &cQMLListBoxBackend::driverValueChanged);
  connect(mDriver, &cQtSignalSlotListBoxDriver::CurrentIndexChanged, this, &cQMLListBoxBackend::driverValueChanged);
}

// The driver's Qt parent may have deleted it already: deleted here only while it exists.
cQMLListBoxBackend::~cQMLListBoxBackend() { delete mDriver.data(); }

// The driver can vanish before the backend, because its Qt parent is another object; -1 then
// stands for no selection.
int cQMLListBoxBackend::currentIndex() const { return mDriver ? mDriver->currentIndex() : -1; }

int cQMLListBoxBackend::value() const { return mDriver ? mDriver->Value() : 0; }

QString cQMLListBoxBackend::currentDescription() const {
  const int index = currentIndex();
  // Descriptions and values are separate lists whose lengths are not compared, so the driver's
  // index can lie past the last text. That case is traced and gives an empty string.
  if (index < mDescriptions->count()) return mDescriptions->get(index).toString();
  ERR_TRACE("List box index out of range");
  return QString();
}

void cQMLListBoxBackend::setCurrentIndex(int arg) {
  if (mDriver) mDriver->SetCurrentIndex(arg);
}

void cQMLListBoxBackend::setValue(UBYTE arg) {
  if (mDriver) mDriver->SetValue(arg);
}

void cQMLListBoxBackend::driverValueChanged() {
  emit currentIndexChanged(currentIndex());
  emit currentDescriptionChanged(currentDescription());
  emit valueChanged(UBYTE(value()));
}

// Empties both lists so that rows and values still match; the descriptions are cleared even when
// the driver is gone.
void cQMLListBoxBackend::ClearChoices() {
  if (mDriver) mDriver->ClearValues();
  mDescriptions->clear();
}

void cQMLListBoxBackend::requestToggleExternalControl() {
  // The manager is given the net object's name, so without a driver or object there is nothing to
  // connect and the request ends with a trace.
  const cSwitchObject* object = mDriver ? mDriver->GetSwitchObject() : nullptr;
  if (!object) {
    ERR_TRACE("List box without a net object: no external control");
    return;
  }
  // A list box is controlled in steps: it passes the delta parameter and control type, with 0 as
  // the range parameter.
  RequestToggleExternalControl(object->GetName(), cSwitchObject::SWITCH_DELTA, 0,
                               cExternalControllerManagerBase::CONTROL_DELTA);
}

void cQMLListBoxBackend::requestDisconnectExternalControl() { RequestDisconnect(); }

// ---------------------------------------------------------------- continuous controller

cQMLContinuousControllerBackend::cQMLContinuousControllerBackend(const char* netObjectName, const cControlData& data,
                                                                 UWORD minimum, UWORD maximum, bool levelType)
    : cQMLUserControl(data, nullptr),
      mDriver(new cQtSignalSlotContinuousControllerDriver(netObjectName, minimum, maximum, levelType, 50, this)) {
  // QOverload selects the ValueChanged signal that takes a float. The three connections pass the
  // driver's signals on as this object's own.
  connect(mDriver, QOverload<float>::of(&cQtSignalSlotContinuousControllerDriver::ValueChanged), this,
          &cQMLContinuousControllerBackend::ValueChanged);
  connect(mDriver, &cQtSignalSlotContinuousControllerDriver::ValuePropertyChanged, this,
          &cQMLContinuousControllerBackend::ValuePropertyChanged);
  connect(mDriver, &cQtSignalSlotContinuousControllerDriver::rangeChanged, this,
          &cQMLContinuousControllerBackend::rangeChanged);
}

cQMLContinuousControllerBackend::~cQMLContinuousControllerBackend() {
  // Deleted before the base destructor runs, so the driver no longer exists when AboutToBeDeleted
  // is emitted.
  delete mDriver;
  mDriver = nullptr;
}

// Unlike the list box, this class uses mDriver without a null test: the constructor creates it and
// only the destructor resets the pointer.
double cQMLContinuousControllerBackend::value() const { return double(mDriver->value()); }

int cQMLContinuousControllerBackend::networkValue() const { return mDriver->networkValue(); }

UWORD cQMLContinuousControllerBackend::range() const { return UWORD(mDriver->range()); }

// Where 0 dB (0x8000) sits in the range.
double cQMLContinuousControllerBackend::zeroValue() const {
  const int minimum = mDriver->min();
  const int maximum = mDriver->max();
  if (maximum >= 0x8000 && minimum <= 0x8000) {
    const int span = mDriver->range();
    // For a minimum of 0x7000 and a range() of 0x2000 this gives 0x1000 / 0x2000 = 0.5. An empty
    // range gives 0 and avoids the division.
    return span == 0 ? 0.0 : double(0x8000 - minimum) / double(span);
  }
  // Here 0 dB lies above the whole range, so the maximum stands in for it; when it lies below, the
  // next line uses the minimum.
  if (maximum < 0x8000) return double(mDriver->valueFromNetworkValue(maximum));
  return double(mDriver->valueFromNetworkValue(minimum));
}

void cQMLContinuousControllerBackend::setValue(double arg) { mDriver->SetValue(float(arg)); }

void cQMLContinuousControllerBackend::SetValue(double arg) { mDriver->SetValue(float(arg)); }

void cQMLContinuousControllerBackend::SetNetworkValue(int arg) { mDriver->SetNetworkValue(arg); }

void cQMLContinuousControllerBackend::setRange(UWORD Min, UWORD Max, bool LevelType) {
  mDriver->setRange(Min, Max, LevelType);
}

void cQMLContinuousControllerBackend::requestToggleExternalControl() {
  const cContinuousController* object = mDriver->GetControllerObject();
  if (!object) {
    ERR_TRACE("Controller without a net object: no external control");
    return;
  }
  // In contrast to the list box, this passes a value parameter and a range parameter, with the
  // absolute control type.
  RequestToggleExternalControl(object->GetName(), PARAMETER_BASE, PARAMETER_BASE + 2,
                               cExternalControllerManagerBase::CONTROL_VALUE);
}

void cQMLContinuousControllerBackend::requstDisplayAsConnectedToExternalControl() {
  // Ignored for a connectable control, whose shown state should follow its real connection; the
  // base class slot DisplayAsConnectedToExternalControl has no such test.
  if (!Connectable()) SetDisplayed(true);
}

void cQMLContinuousControllerBackend::requstDisplayAsDisconnectedFromExternalControl() {
  if (!Connectable()) SetDisplayed(false);
}

void cQMLContinuousControllerBackend::Link(const char* path, VX_NET_DATA_SCALE parameter, bool remove, bool bidirect) {
  mDriver->Link(path, parameter, remove, bidirect);
}

void cQMLContinuousControllerBackend::ReverseLink(const char* path, VX_NET_DATA_SCALE parameter, bool remove,
                                                  bool bidirect) {
  mDriver->ReverseLink(path, parameter, remove, bidirect);
}

void cQMLContinuousControllerBackend::LinkRange(const char* path, VX_NET_DATA_SCALE parameter, bool remove) {
  mDriver->LinkRange(path, parameter, remove);
}
