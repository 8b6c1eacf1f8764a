/*
 * Binds switch values of the unit to widgets in both directions. For a switch control the value
 * lives in the control: reads and writes go through the driver to it, and a wrapper deletes the
 * driver when the control announces its end. For a combo box the value, position and entry count
 * are atomics, so a writer on another thread touches only these and queues SelectValue, which
 * moves the combo box on its own thread. A choice by the user comes back through
 * ComboIndexChanged.
 */
#include "SwitchWidgetDrivers.h"

#include <QAbstractItemModel>
#include <QComboBox>
#include <QVariant>
#include <algorithm>

#include "ExternalControllerManagerBase.h"
#include "SwitchControl.h"
#include "Syscall.h"

// ---------------------------------------------------------------- switch controls

cSwitchWidgetDriver::cSwitchWidgetDriver(const char* netObjectName, cSwitchControl* control, QObject* parent)
    : QObject(parent), cSwitchBaseDriver(nullptr, true), mControl(control) {
  if (netObjectName) CreateSwitchObject(netObjectName, true);
  if (mControl && netObjectName) mControl->SetControlName(netObjectName);
}

cSwitchWidgetDriver::~cSwitchWidgetDriver() { DestroyAudioObject(); }

UBYTE cSwitchWidgetDriver::ReadSwitch() { return mControl ? mControl->GetCurrentState() : mValue.load(); }

void cSwitchWidgetDriver::WriteSwitch(UBYTE value) {
  // Compared before SetState overwrites the old value. Pressed goes out on each write,
  // StateChanged only for a different value: without a control, writing 1 twice over 0 gives two
  // Pressed and one StateChanged.
  const bool differed = ReadSwitch() != value;
  SetState(value);
  emit Pressed(value);
  if (differed) emit StateChanged(value);
}

void cSwitchWidgetDriver::SetState(UBYTE value) {
  if (mControl)
    mControl->SetState(value);
  else
    mValue = value;
}

cSwitchControlDriverWrapper::cSwitchControlDriverWrapper(cSwitchControlWidget* control, const char* netObjectName) {
  Create(control, netObjectName);
  // Direct, so Release has finished before the control goes on with its destruction; a queued call
  // would come when the driver's mControl already dangles.
  if (control)
    connect(control, &cSwitchControlWidget::AboutToBeDeleted, this,
            &cSwitchControlDriverWrapper::SwitchControlAboutToBeDeleted, Qt::DirectConnection);
}

cSwitchControlDriverWrapper::cSwitchControlDriverWrapper(cSwitchControlObject* control, const char* netObjectName) {
  Create(control, netObjectName);
  if (control)
    connect(control, &cSwitchControlObject::AboutToBeDeleted, this,
            &cSwitchControlDriverWrapper::SwitchControlAboutToBeDeleted, Qt::DirectConnection);
}

cSwitchControlDriverWrapper::~cSwitchControlDriverWrapper() { Release(); }

void cSwitchControlDriverWrapper::Create(cSwitchControl* control, const char* netObjectName) {
  cSyscallLocker lock;
  mDriver = new cSwitchWidgetDriver(netObjectName, control, nullptr);
  connect(mDriver, &cSwitchWidgetDriver::Pressed, this, &cSwitchControlDriverWrapper::Pressed);
}

void cSwitchControlDriverWrapper::Release() {
  cSyscallLocker lock;
  delete mDriver;
  mDriver = nullptr;
}

// A switch widget says this twice as it goes; the second finds nothing left.
void cSwitchControlDriverWrapper::SwitchControlAboutToBeDeleted() {
  Release();
  if (QObject* control = sender()) disconnect(control, nullptr, this, nullptr);
}

// ---------------------------------------------------------------- combo box

namespace {
const UWORD COMBO_DELTA = 4097;
const int ENTRY = 256;  // one entry in the 8.8 position
}  // namespace

cComboBoxSwitchDriverQObject::cComboBoxSwitchDriverQObject(QComboBox* comboBox, const char* netObjectName,
                                                           cExternalControllerManagerBase* manager)
    : QObject(comboBox), cSwitchBaseDriver(nullptr, true), mComboBox(comboBox), mManager(manager) {
  if (netObjectName) CreateSwitchObject(netObjectName, true);
  if (!mComboBox) return;
  if (mAudioObject) mComboBox->setObjectName(QString::fromUtf8(mAudioObject->GetName()));
  // Until this first count mCount is 0, and WriteSwitch and WriteSwitchDelta drop what they get.
  CountEntries();
  if (QAbstractItemModel* model = mComboBox->model()) {
    connect(model, &QAbstractItemModel::rowsInserted, this, &cComboBoxSwitchDriverQObject::CountEntries);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &cComboBoxSwitchDriverQObject::CountEntries);
    connect(model, &QAbstractItemModel::modelReset, this, &cComboBoxSwitchDriverQObject::CountEntries);
  }
  connect(mComboBox, SIGNAL(currentIndexChanged(int)), this, SLOT(ComboIndexChanged(int)));
  if (mManager) connect(mComboBox, SIGNAL(UserControl(bool)), this, SLOT(UserControl(bool)));
}

cComboBoxSwitchDriverQObject::~cComboBoxSwitchDriverQObject() {
  if (mManager) mManager->ForgetWidget(mComboBox);
  DestroyAudioObject();
}

void cComboBoxSwitchDriverQObject::CountEntries() { mCount = mComboBox->count(); }

// Queued by name: nothing the calling thread writes travels with the call.
void cComboBoxSwitchDriverQObject::SelectLater() {
  QMetaObject::invokeMethod(this, "SelectValue", Qt::QueuedConnection);
}

// The latest value wins. The combo box's own signal for it is not a user's choice: the
// writer may have moved on meanwhile, and its newer value (selected next) must stand.
void cComboBoxSwitchDriverQObject::SelectValue() {
  // setCurrentIndex emits currentIndexChanged before it returns, so the flag covers exactly that
  // call.
  mSelecting = true;
  mComboBox->setCurrentIndex(mValue.load());
  mSelecting = false;
}

void cComboBoxSwitchDriverQObject::ComboIndexChanged(int index) {
  // A cleared combo box (-1) changes nothing.
  if (mSelecting || index < 0 || index > 255 || UBYTE(index) == mValue) return;
  mValue = UBYTE(index);
  mPosition = UWORD(index * ENTRY);
}

UBYTE cComboBoxSwitchDriverQObject::ReadSwitch() { return mValue; }

void cComboBoxSwitchDriverQObject::WriteSwitch(UBYTE value) {
  // One copy of the count serves both the test and the clamp, as the model may change it on the
  // other thread meanwhile. With 4 entries a value of 9 becomes 3.
  const int count = mCount;
  if (count <= 0) return;
  value = UBYTE(std::min<int>(value, count - 1));
  if (value != mValue) {
    mValue = value;
    SelectLater();
  }
  // Set even for an unchanged value, which drops part steps collected by deltas: position 300
  // returns to 256 when 1 is written.
  mPosition = UWORD(value * ENTRY);
}

void cComboBoxSwitchDriverQObject::WriteSwitchDelta(SWORD delta) {
  const int count = mCount;
  if (count <= 0) return;
  // For 2 to 86 entries the step grows with the list, so that about 86 units of delta cross all of
  // it; from 87 on, one unit is a whole entry. With 5 entries the step is 12: from position 0 a
  // delta of 21 gives 252, still entry 0, and 22 gives 264, entry 1.
  const int step = count == 1 ? 1 : (count - 1 < 86 ? 3 * (count - 1) : ENTRY);
  const int highest = (count - 1) * ENTRY;
  const int moved = int(mPosition) + int(SWORD(step * delta));
  int index;
  // Overshoot is not stored at either end, so a turn back acts at once: with 5 entries, a delta of
  // -1 from 1024 gives 1012, entry 3.
  if (moved > highest) {
    mPosition = UWORD(highest);
    index = count - 1;
  } else if (moved < 0) {
    mPosition = 0;
    index = 0;
  } else {
    mPosition = UWORD(moved);
    index = moved / ENTRY;
  }
  index = std::min(index, count - 1);
  if (UBYTE(index) != mValue) {
    mValue = UBYTE(index);
    SelectLater();
  }
}

void cComboBoxSwitchDriverQObject::UserControl(bool Value) {
  if (!mManager || !mComboBox) return;
  // The manager is called only when the request differs from this property; one that was never set
  // reads as false.
  const bool connected = mComboBox->property("ControlConnected").toBool();
  if (connected && !Value) {
    mManager->DisconnectWidget(mComboBox);
  } else if (!connected && Value) {
    mManager->ConnectWidget(mComboBox, mAudioObject ? mAudioObject->GetName() : nullptr, COMBO_DELTA, 0,
                            cExternalControllerManagerBase::CONTROL_DELTA);
  }
}
