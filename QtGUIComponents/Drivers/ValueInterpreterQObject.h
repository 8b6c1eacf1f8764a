#pragma once
// Value interpreters: a value shown as a value text and a units text, and typed text
// turned into a new value.
#include <QObject>
#include <QString>

#include "VIDurTypes.h"
#include "VXCCFormat.h"

class cExternalControllerManagerBase;

class cValueInterpreterQObject : public QObject {
  Q_OBJECT
 public:
  explicit cValueInterpreterQObject(QObject* parent) : QObject(parent) {}

  virtual void UpdateTexts() = 0;
 public slots:
  virtual void TextInputReceived(QString Input) = 0;

 public:
  virtual UWORD GetValue() const = 0;

 signals:
  void ValueTextChanged(QString ValueText);
  void UnitsTextChanged(QString UnitsText);
  void ValueChanged();
};

class cVXCCValueInterpreterQObject : public cValueInterpreterQObject {
  Q_OBJECT
 public:
  cVXCCValueInterpreterQObject(UWORD value, const cVXCCFormat* format, QObject* parent);
  ~cVXCCValueInterpreterQObject() override;

  void UpdateTexts() override;
 public slots:
  void TextInputReceived(QString TextInput) override;
  // Hand the control to an external controller or take it back; idle without a manager.
  void ToggleConnection();
  void ConnectionRequested();
  void DisconnectionRequested();

 public:
  UWORD GetValue() const override { return mValue; }
  // A driver reports the value it shows; only a new value is passed on (queued).
  virtual void SetRequestedValue(UWORD value);

  // The widget handed to the manager on a toggle or request, with the driver's net object
  // name, the value and range parameters and the manager's control type.
  void SetExternalControl(cExternalControllerManagerBase* manager, QObject* control, const char* netObjectName,
                          UWORD valueParameter, UWORD rangeParameter, UWORD controlType);

  double Exponent() const { return mExponent; }
  const cVXCCFormat* Format() const { return mFormat; }

 signals:
  void NewUserValueEntered(UWORD Value);
  void RequestInterpretedValue(UWORD NewValue);
  void RequestExponentChange(double NewExponent);
  void RequestFormatChange(const cVXCCFormat* Format);

 private slots:
  void InterpretedValueRequested(UWORD NewValue);
  void ExponentChangeRequested(double NewExponent);
  void FormatChangeRequested(const cVXCCFormat* Format);

 private:
  UWORD mValue;
  UWORD mRequestedValue;
  const cVXCCFormat* mFormat;
  double mExponent;
  // Whether the widget shows itself connected (its "ControlConnected" property).
  bool ControlShownConnected() const;
  void Connect();
  void Disconnect();

  // External control: unset without a manager.
  QObject* mControl;
  const char* mNetObjectName;
  cExternalControllerManagerBase* mManager;
  UWORD mValueParameter;
  UWORD mRangeParameter;
  UWORD mControlType;
};
