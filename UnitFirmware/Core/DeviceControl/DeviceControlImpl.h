#pragma once
// Driver of one device-control slot. The base is the driver of an unconfigured slot: it
// has no variables and talks to nothing. A driver is made on the slot's thread and runs
// on the slot's driver thread (the slot's own thread when it has none) from Start on.
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QRegularExpression>
#include <QString>
#include <vector>

#include "DeviceControl/DeviceControl.h"
#include "DeviceControl/DeviceControlVar.h"
#include "VIDurTypes.h"

class cDeviceControl;
class QTimer;

// What each variable of a polling driver has, whatever it speaks: its value, whether it
// may be set, its read patterns, its timings and the state of its set requests.
struct sDeviceControlPolledVar {
  sDeviceControlVar mValue;
  bool mReadOnly = true;
  QRegularExpression mMatchTrue;
  QRegularExpression mMatchFalse;
  QRegularExpression mMatchString;
  QRegularExpression mMatchNum;
  double mPollSeconds = 0;
  double mTimeoutSeconds = 0;
  QTimer* mPollTimer = nullptr;
  QTimer* mTimeoutTimer = nullptr;
  bool mSetQueued = false;
  sDeviceControlVar mQueuedValue;
};

class cDeviceControlImpl : public QObject {
  Q_OBJECT
public:
  // Most variables a slot carries: one parameter each.
  static constexpr int MAX_VARIABLES = 128;

  cDeviceControlImpl(cDeviceControl* control, bool isDeviceEnabled);
  ~cDeviceControlImpl() override;

  // Starts setting variable index on the device; true when taken, so the value becomes the target.
  virtual bool SetVar(UWORD index, const sDeviceControlVar& value);
  // One entry per configured variable: name, type and initial value.
  virtual void InitVars(std::vector<sDeviceControlVar>& vars);
  // True for an index past the variables, an undefined variable or a read-only one.
  virtual bool IsVarReadOnly(UWORD index) const;
  // Activates or deactivates when enabled differs from the stored flag.
  virtual void SetIsDeviceEnabled(bool enabled);
  // First call on the driver's thread: activates a device enabled at construction.
  void Start();
  virtual void Activate();
  virtual void Deactivate();

  bool IsValid() const { return mIsValid; }

  // Timer milliseconds of a configured number of seconds: truncated, within [0, INT_MAX].
  static int Milliseconds(double seconds);
  bool IsDeviceEnabled() const { return mIsDeviceEnabled; }
  // Which installation of its slot the driver is (set by the slot before Start).
  void SetGeneration(quint64 generation) { mGeneration = generation; }
  quint64 Generation() const { return mGeneration; }

  // A valid driver for document, or null with the reason in error (an unknown mode word
  // leaves error as it was). An accepted driver names the device.
  static tDeviceControlDriver CreateDeviceControlImpl(cDeviceControl* control, const QJsonDocument& document,
                                                      QString& error, bool isDeviceEnabled);

protected:
  // The variables of a polling driver (the base has none).
  virtual size_t PolledVarCount() const { return 0; }
  virtual const sDeviceControlPolledVar& PolledVar(size_t index) const;
  // Reads a key every variable has ("name", "typeAndValue", "readOnly", "pollSeconds",
  // "timeoutSeconds"); false when key is another. A "type" word other than "bool", "num"
  // and "string" leaves the variable undefined and, given unknownTypeError, is named there.
  static bool ReadCommonVariableKey(const QString& key, const QJsonValue& value, sDeviceControlPolledVar& var,
                                    QString* unknownTypeError);

  // A result of variable index for the slot (null: the read or set failed).
  void Report(UWORD index, const sDeviceControlVar* current, const sDeviceControlVar* target);

  cDeviceControl* mControl;
  bool mIsValid;
  bool mIsDeviceEnabled;
  quint64 mGeneration = 0;
};

// Base of the drivers that read their variables by polling and set them by request: each
// variable has a poll timer and a request timeout timer, and a sanity pass every
// SANITY_PERIOD_MS starts a timer that a lost event left stopped.
class cDeviceControlPollingImpl : public cDeviceControlImpl {
  Q_OBJECT
public:
  static constexpr int SANITY_PERIOD_MS = 5000;

  // Variable index is due to be read.
  virtual void PollTimeout(UWORD index) = 0;
  // A request of variable index took too long.
  virtual void RequestTimeout(UWORD index) = 0;
  // While enabled: a pending request without a running timeout gets one, a defined polled
  // variable without a request or a running poll timer is polled again; a set waits in the
  // queue only behind a pending set.
  void SanityCheck();

protected:
  using cDeviceControlImpl::cDeviceControlImpl;

  // Makes the sanity timer and the timers of the variables read; the derived constructor
  // calls it once its variables are read.
  void CreateTimers();
  // Starts the sanity pass and the first poll of every defined polled variable.
  void StartPolling();
  // Milliseconds after StartPolling of the first poll of variable index.
  virtual int FirstPollMilliseconds(size_t index) const = 0;
  static void StartTimer(QTimer* timer, double seconds);

  virtual sDeviceControlPolledVar& MutablePolledVar(size_t index) = 0;
  virtual bool HasSetRequest(size_t index) const = 0;
  virtual bool HasPollRequest(size_t index) const = 0;

  QTimer* mSanityTimer = nullptr;
};
