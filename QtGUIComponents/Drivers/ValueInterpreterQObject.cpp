/*
 * Turns a wire word into value and units texts and typed text back into a word. A new word,
 * exponent or format arrives through a signal that this object connects to its own slot with a
 * queued connection; the slot drops an unchanged input, stores a new one and calls UpdateTexts.
 * Typed text is only announced through NewUserValueEntered and leaves the stored word alone.
 * Separately, the object connects and disconnects a widget through an external controller manager.
 */
#include "ValueInterpreterQObject.h"

#include <QMetaType>
#include <QVariant>

#include "ExternalControllerManagerBase.h"

cVXCCValueInterpreterQObject::cVXCCValueInterpreterQObject(UWORD value, const cVXCCFormat* format, QObject* parent)
    : cValueInterpreterQObject(parent),
      mValue(value),
      mRequestedValue(value),
      mFormat(format),
      mExponent(1.0),
      mControl(nullptr),
      mNetObjectName(nullptr),
      mManager(nullptr),
      mValueParameter(0),
      mRangeParameter(0),
      mControlType(0) {
  // A queued connection copies its arguments into an event, so Qt must know these types by name
  // before the connections below are used.
  qRegisterMetaType<UWORD>("UWORD");
  qRegisterMetaType<const cVXCCFormat*>("const cVXCCFormat*");
  connect(this, &cVXCCValueInterpreterQObject::RequestInterpretedValue, this,
          &cVXCCValueInterpreterQObject::InterpretedValueRequested, Qt::QueuedConnection);
  connect(this, &cVXCCValueInterpreterQObject::RequestExponentChange, this,
          &cVXCCValueInterpreterQObject::ExponentChangeRequested, Qt::QueuedConnection);
  connect(this, &cVXCCValueInterpreterQObject::RequestFormatChange, this,
          &cVXCCValueInterpreterQObject::FormatChangeRequested, Qt::QueuedConnection);
}

cVXCCValueInterpreterQObject::~cVXCCValueInterpreterQObject() {
  if (mManager) mManager->ForgetWidget(mControl);
}

void cVXCCValueInterpreterQObject::SetExternalControl(cExternalControllerManagerBase* manager, QObject* control,
                                                      const char* netObjectName, UWORD valueParameter,
                                                      UWORD rangeParameter, UWORD controlType) {
  mManager = manager;
  mControl = control;
  mNetObjectName = netObjectName;
  mValueParameter = valueParameter;
  mRangeParameter = rangeParameter;
  mControlType = controlType;
}

void cVXCCValueInterpreterQObject::UpdateTexts() {
  // With DONT_INTERPRET no texts are sent, but ValueChanged still is, so a listener can read the
  // raw word through GetValue.
  if (mFormat->vxCCType() != cVXCCFormat::DONT_INTERPRET) {
    std::unique_ptr<cValueUnitStrings> texts = mFormat->Interpret(mValue, mExponent);
    emit ValueTextChanged(texts->value());
    emit UnitsTextChanged(texts->units());
  }
  emit ValueChanged();
}

void cVXCCValueInterpreterQObject::TextInputReceived(QString TextInput) {
  if (!mFormat) return;
  UWORD word = 0;
  // The exponent is passed as the parser's padding. A refused text emits nothing.
  if (mFormat->ParseValue(TextInput, word, mExponent)) emit NewUserValueEntered(word);
}

bool cVXCCValueInterpreterQObject::ControlShownConnected() const {
  return mControl && mControl->property("ControlConnected").toBool();
}

void cVXCCValueInterpreterQObject::Connect() {
  mManager->ConnectWidget(mControl, mNetObjectName, mValueParameter, mRangeParameter,
                          cExternalControllerManagerBase::eControlType(mControlType));
}

void cVXCCValueInterpreterQObject::Disconnect() { mManager->DisconnectWidget(mControl); }

// External control needs a manager and a widget; without them these do nothing.
void cVXCCValueInterpreterQObject::ToggleConnection() {
  if (!mManager || !mControl) return;
  if (ControlShownConnected())
    Disconnect();
  else
    Connect();
}

void cVXCCValueInterpreterQObject::ConnectionRequested() {
  if (mManager && mControl && !ControlShownConnected()) Connect();
}

void cVXCCValueInterpreterQObject::DisconnectionRequested() {
  if (mManager && mControl && ControlShownConnected()) Disconnect();
}

void cVXCCValueInterpreterQObject::SetRequestedValue(UWORD value) {
  // Compares with the last request, not with mValue, which lags until the queued slot runs. With 5
  // shown, reports of 7 and then 5 must both be queued; compared with mValue, the second would be
  // dropped and 7 would stay.
  if (value == mRequestedValue) return;
  mRequestedValue = value;
  emit RequestInterpretedValue(value);
}

void cVXCCValueInterpreterQObject::InterpretedValueRequested(UWORD NewValue) {
  if (NewValue == mValue) return;
  mValue = NewValue;
  UpdateTexts();
}

void cVXCCValueInterpreterQObject::ExponentChangeRequested(double NewExponent) {
  if (NewExponent == mExponent) return;
  mExponent = NewExponent;
  UpdateTexts();
}

void cVXCCValueInterpreterQObject::FormatChangeRequested(const cVXCCFormat* Format) {
  // A null format is ignored and the current one stays. The pointer is not owned, so the format
  // must outlive its use here.
  if (Format == mFormat || !Format) return;
  mFormat = Format;
  UpdateTexts();
}
