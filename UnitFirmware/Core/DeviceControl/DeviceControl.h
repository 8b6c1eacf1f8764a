#pragma once
// "Device Control 01" ... "Device Control 64": one slot per device of another maker. A
// slot keeps its JSON configuration in "<n>.cfg" of the device-control folder, a driver
// chosen by the configuration's mode and the device's variables with their health.
// Messages are handled on the syscall thread; configuration, sets and driver results run
// on the object's (main) thread through queued signals. A slot given a driver thread runs
// its driver there (requests, replies, timers): calls into the driver are queued to that
// thread, and the driver's results come back in order through the object's queue, those
// of a replaced driver dropped. Lock order: registry lock, then the variable mutex; the
// driver thread takes only the variable mutex.
#include <QByteArray>
#include <QJsonDocument>
#include <QObject>
#include <QRecursiveMutex>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "DeviceControl/DeviceControlVar.h"
#include "DeviceControlRows.h"
#include "ParameterObject.h"

class cDeviceControlImpl;
class cNonVolatileStorageManager;
class cThreadController;
class QThread;
class cStatusCodec;
struct sMessageWriter;

// Deletes a driver on its own thread: at once there, through its event loop elsewhere.
struct sDeviceControlDriverDeleter {
  void operator()(cDeviceControlImpl* impl) const;
};
using tDeviceControlDriver = std::unique_ptr<cDeviceControlImpl, sDeviceControlDriverDeleter>;

class cDeviceControl : public QObject, public cParameterObject {
  Q_OBJECT
public:
  static constexpr int NUMBER_OF_PARAMETERS = sDeviceControlRows::NUMBER_OF_PARAMETERS;
  static constexpr UWORD SENTINEL_START = 0x5472;
  static constexpr UWORD SENTINEL_END = 0x7AAF;
  static constexpr UBYTE VERSION1 = 1;
  static constexpr UBYTE DEVICE_STATUS = 2;
  static constexpr VX_NET_DATA_SCALE STATUS_LENGTH = 4;

  enum eMethod : VX_NET_DATA_SCALE {
    M_DEVICE_CONTROL_STATUS = sDeviceControlRows::PARAMETER_STATUS,
    M_DEVICE_CONTROL_ALL_VARS = sDeviceControlRows::PARAMETER_ALL_VARS,
    M_DEVICE_CONTROL_CONFIG = sDeviceControlRows::PARAMETER_CONFIG,
    M_DEVICE_CONTROL_CONFIG_ERROR = sDeviceControlRows::PARAMETER_CONFIG_ERROR,
    M_DEVICE_CONTROL_LOGGING_ACTIVE = sDeviceControlRows::PARAMETER_LOGGING_ACTIVE,
    M_DEVICE_CONTROL_LOGGING_OUTPUT = sDeviceControlRows::PARAMETER_LOGGING_OUTPUT,
    M_DEVICE_CONTROL_ACTIVE = sDeviceControlRows::PARAMETER_ACTIVE,
    M_DEVICE_CONTROL_ACTIVE_OFFLINE = sDeviceControlRows::PARAMETER_ACTIVE_OFFLINE,
    M_DEVICE_CONTROL_VAR_BASE = sDeviceControlRows::PARAMETER_VAR_BASE,
  };

  // driverThread: where the slot's drivers run (null: on the object's thread).
  cDeviceControl(const char* name, int slot, cNonVolatileStorageManager& storage, QThread* driverThread = nullptr);
  ~cDeviceControl() override;

  // For drivers. Log may be called on the driver thread.
  void SetDeviceName(const QString& name);
  void Log(const QString& text);
  // On the object's thread.
  void UpdateVarFromImpl(UWORD index, const sDeviceControlVar* current, const sDeviceControlVar* target);
  // A result of driver, on the driver's thread: applied as UpdateVarFromImpl on the
  // object's thread, in the order reported, unless driver has been replaced by then.
  void ReportFromDriver(const cDeviceControlImpl* driver, UWORD index, const sDeviceControlVar* current,
                        const sDeviceControlVar* target);
  static QString UnescapeSpecialCharacters(const QString& text);
  // Replaces the driver with one made outside the configuration (main thread); the
  // variables start afresh as after a configuration change. The slot takes impl over.
  void InstallDriver(tDeviceControlDriver impl);
  // Stops the driver and deletes it on its thread; the slot then has none.
  void ReleaseDriver();

  static VX_NET_DATA_SCALE VarMethod(int index) { return VX_NET_DATA_SCALE(M_DEVICE_CONTROL_VAR_BASE + index); }
  // The configuration file of slot (0 to 63).
  static QString ConfigPath(int slot);

  int GetSlot() const { return mSlot; }
  bool IsLoggingActive() const { return *mLoggingActive != 0; }
  bool IsActive() const { return *mActive != 0; }
  bool IsActiveOffline() const { return *mActiveOffline != 0; }
  QString GetDeviceName() const;
  QJsonDocument GetConfig() const { return mConfig; }
  cDeviceControlImpl* GetImpl() const { return mImpl.get(); }
  int GetNumberOfVars() const;

signals:
  void SetVarSignal(UWORD Which, sDeviceControlVar Value);
  void SetConfigSignal(bool IsShowRestore, QByteArray Content, UWORD SourceConId, int SourceHandle);
  void ActiveReceivedSignal();
  void ActiveOfflineReceivedSignal();

public slots:
  void SetVarSlot(UWORD Which, sDeviceControlVar Value);
  void SetConfigSlot(bool IsShowRestore, QByteArray Content, UWORD SourceConId, int SourceHandle);
  void ActiveReceivedSlot();
  void ActiveOfflineReceivedSlot();

protected:
  bool HandleMethod(cVIDurMessage& message) override;
  eSetResult SetParameter(const sParameter& parameter, const sParameterValue& value, cVIDurMessage& message,
                          eParameterOrigin origin) override;
  bool GetParameter(const sParameter& parameter, cVIDurMessage& value) const override;
  int DimensionSize(UBYTE dimension) const override;
  UBYTE StatusMethods() const override { return STATUS_SET | STATUS_GET; }
  void SetStoredStatus(const cVIDurMessage& message, bool recall) override;
  void GetStoredStatus(const cVIDurMessage& request) override;

private:
  struct sStatus;
  static void Layout(cStatusCodec& codec, sStatus& status);

  void LoadStoredConfig();
  void ConfigChanged();
  void SetVarFromMessage(UWORD index, const cVIDurMessage& message);
  // Stores a received flag; true when it changed.
  bool StoreFlag(UBYTE* flag, bool value);
  void SendConfigError(const QString& text, UWORD connectionId, int handle);
  void InstallImpl(tDeviceControlDriver impl);
  // Runs call with the driver on the driver's thread: at once when that is this one.
  void CallDriver(std::function<void(cDeviceControlImpl&)> call);
  // The driver's set was taken: the value becomes the target.
  void SetTargetFromDriver(UWORD index, const sDeviceControlVar& value);

  void WriteAllVars(sMessageWriter& writer) const;
  void WriteVar(sMessageWriter& writer, int index) const;
  void WriteConfig(sMessageWriter& writer) const;

  int mSlot;
  UBYTE* mStartSentinel;
  UBYTE* mLoggingActive;
  UBYTE* mActive;
  UBYTE* mActiveOffline;
  UBYTE* mEndSentinel;
  QJsonDocument mConfig;
  QThread* mDriverThread;
  tDeviceControlDriver mImpl;
  // Counts installed drivers; a result carries the count of its driver.
  quint64 mDriverGeneration = 0;
  std::vector<sDeviceControlVar> mDriverVars;
  int mDeviceStatus;
  QString mDeviceName;
  std::vector<sDeviceControlVar> mCurrentVars;
  std::vector<sDeviceControlVar> mTargetVars;
  std::vector<eDeviceControlStatus> mStatuses;
  mutable QRecursiveMutex mVarMutex;
};

// The 64 slots, made in slot order, with their drivers on one thread of their own.
class cDeviceControlManager : public QObject {
  Q_OBJECT
public:
  static constexpr int NUMBER_OF_DEVICES = 64;

  explicit cDeviceControlManager(cNonVolatileStorageManager& storage);
  ~cDeviceControlManager() override;

  cDeviceControl* GetDevice(int slot) const { return mDevices[size_t(slot)].get(); }
  QThread* GetDriverThread() const;

private:
  std::unique_ptr<cThreadController> mDriverThread;
  std::vector<tOwned<cDeviceControl>> mDevices;
};
