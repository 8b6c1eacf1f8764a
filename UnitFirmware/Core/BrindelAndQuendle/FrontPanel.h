#pragma once
// "Unit Front Panel" of the 32/16-channel units: owns the panel's key and LED drivers,
// keeps a press, release, hold, double-press and LED setting per soft key in non-volatile
// storage, builds the soft controls of each key, routes key events and LED colours, runs
// the built-in screens and publishes every screen change on parameters 4115 and 4116.
//
// Threads: the syscall thread under the registry lock; FrameChanged (main thread) takes
// the lock itself.
#include <memory>
#include <QImage>
#include <QObject>
#include <QRect>
#include <QStringList>
#include <bitset>
#include <chrono>
#include <functional>

#include "FrontPanelDrawing.h"
#include "ParameterObject.h"
#include "SoftControls/PanelSoftControls.h"
#include "SoftControls/UnitSoftControlSetting.h"
#include "StatusCodec.h"

class QMovie;
class cAXIToSPIVideoController;
class cFrontPanelBrightness;
class cFrontPanelDriver;
class cFrontPanelScreenMeters;
class cFPVeltroSceneHeaderGetter;
class cFrontPanelLEDDriver;
class cFrontPanelSwitchDriver;
class cHWGPIODriverBase;
class cJTBoxBrindel;
class cLinuxMemoryMapper;
class cMixerConfigurationBase;
class cNonVolatileStorageManager;
class cSoftLEDControl;
class cSoftSwitchControl;

class cFrontPanel : public QObject, public cParameterObject, public cFrontPanelDrawing {
  Q_OBJECT

public:
  static const char* const OBJECT_NAME;  // "Unit Front Panel"
  static const UBYTE MAX_SOFT_KEYS = sFrontPanelRows::SOFT_KEYS;
  static const UBYTE NO_OWNER = 255;
  enum : VX_NET_DATA_SCALE {
    M_UP = sFrontPanelRows::M_UP,
    M_DOWN = sFrontPanelRows::M_DOWN,
    M_SELECT = sFrontPanelRows::M_SELECT,
    M_SOFT_KEY = sFrontPanelRows::M_SOFT_KEY,  // + key index
    M_LED_COLOUR = sFrontPanelRows::M_LED_COLOUR,
    M_PRESS_SETTING = sFrontPanelRows::M_PRESS_SETTING,
    M_RELEASE_SETTING = sFrontPanelRows::M_RELEASE_SETTING,
    M_HOLD_SETTING = sFrontPanelRows::M_HOLD_SETTING,
    M_DOUBLE_PRESS_SETTING = sFrontPanelRows::M_DOUBLE_PRESS_SETTING,
    M_LED_SETTING = sFrontPanelRows::M_LED_SETTING,
    NUMBER_OF_PARAMETERS = sFrontPanelRows::NUMBER_OF_PARAMETERS
  };
  static const UWORD SENTINEL_BEGINNING = 5034;
  static const UWORD SENTINEL_END = 5211;
  static const UBYTE CURRENT_VERSION = 2;
  static constexpr std::chrono::milliseconds HOLD_PRESS_INTERVAL{1000};
  static constexpr std::chrono::milliseconds DOUBLE_PRESS_INTERVAL{250};
  static const UBYTE HEARTBEAT_TICKS = 25;
  static const UBYTE REFRESH_TICKS = 25;

  enum eScreen { SCREEN_IP_SETTINGS, SCREEN_VERSIONS, SCREEN_METERS, SCREEN_DIAGNOSTICS, SCREEN_ANIMATION, SCREEN_SOFT_CONTROL };
  enum eSetting { PRESS, RELEASE, HOLD, DOUBLE_PRESS, LED, SETTING_KINDS };

  // Version, then press and release per key, the LED settings and (version 2) hold and
  // double press per key.
  struct sStatus {
    UBYTE mVersion = CURRENT_VERSION;
    cSoftControlSetting mPressRelease[2 * MAX_SOFT_KEYS];
    cSoftControlSetting mLEDs[MAX_SOFT_KEYS];
    cSoftControlSetting mHoldDouble[2 * MAX_SOFT_KEYS];
  };
  static void Layout(cStatusCodec& codec, sStatus& status);

  typedef std::function<std::chrono::steady_clock::time_point()> tClock;

  // box may be null (no identity, temperatures or 16-channel panel); gpio may be null.
  cFrontPanel(cNonVolatileStorageManager& storage, cMixerConfigurationBase& configuration, UBYTE softKeys,
              cAXIToSPIVideoController& videoController, cJTBoxBrindel* box, cHWGPIODriverBase* gpio,
              cLinuxMemoryMapper& mapper, bool sixteenChannelPanel = false, const QStringList& gifFiles = QStringList());
  ~cFrontPanel() override;

  void ActionTick() override;
  void UpdateNewObject(UWORD connectionId, VX_NET_DATA_SCALE handle, VX_NET_DATA_SCALE method,
                       VX_NET_DATA_SCALE sourceMethod) override;

  void SetBrightness(cFrontPanelBrightness* brightness) { mBrightness = brightness; }
  void SetSceneFilters(const bool* switchSafes, const bool* ledSafes);
  void NewMixerConfiguration();
  void NewSetting(eSetting kind, UBYTE key, const cSoftControlSetting& setting);

  // The one way to the screen: LCD, screen subscribers and the screen copy.
  void UpdateScreen(const QImage& image, QRect rect);
  void SendScreen(const QImage& image, QRect rect);
  void ChangeScreens(bool down);
  void UpdateScreen(bool full);
  void RelinquishScreenControl();
  void SetRGBLED(UBYTE red, UBYTE green, UBYTE blue);
  // A scene header arrived or changed: the soft control owning the screen may redraw.
  void NewSceneHeader(UWORD scene);
  cFPVeltroSceneHeaderGetter* GetSceneHeaderGetter() const { return mSceneHeaderGetter.get(); }

  cFrontPanelDriver* GetFrontPanelDriver() const { return mFrontPanelDriver.get(); }
  const cUnitSoftControlSetting& GetSetting(eSetting kind, UBYTE key) const { return mSettings[kind][key]; }
  cSoftSwitchControl* GetControl(eSetting kind, UBYTE key) const;
  int GetScreen() const { return mScreen; }
  UBYTE GetScreenOwner() const { return mScreenOwner; }
  bool IsZoneMeters() const { return mZoneMeters; }
  UBYTE GetMeterPage() const { return mMeterPage; }
  const QImage& GetScreenCopy() const { return mScreenImage; }
  cFrontPanelScreenMeters* GetScreenMeters() const { return mScreenMeters.get(); }
  // Tests drive the key timing.
  void SetClock(const tClock& clock) { mClock = clock; }

public slots:
  void FrameChanged(int frameNumber);

  // The level, source-select and scene-select controls of the panel's screen, which the
  // soft-control factory makes while the unit registers them.
  static const cPanelSoftControls& SoftControls();

protected:
  UBYTE StatusMethods() const override { return STATUS_SET_GET_RECALL; }
  void SetStoredStatus(const cVIDurMessage& message, bool recall) override { SetStatus(message, !recall); }
  void GetStoredStatus(const cVIDurMessage& request) override;
  eSetResult SetParameter(const sParameter& parameter, const sParameterValue& value, cVIDurMessage& message,
                          eParameterOrigin origin) override;
  bool GetParameter(const sParameter& parameter, cVIDurMessage& value) const override;

private:
  void LoadFromNonVolatileStorage(cNonVolatileStorageManager& storage);
  void CreateFrontPanelSwitchesAndLEDs();
  void CreateSoftSwitch(eSetting kind, UBYTE key);
  void CreateSoftLED(UBYTE key);
  void CreateSoftSwitches();
  void CreateSoftLEDs();
  void CreateAssignments();
  // Stores a setting that differs; false when equal.
  bool StoreSetting(eSetting kind, UBYTE key, const cSoftControlSetting& setting);
  void SoftKey(UBYTE key, bool down);
  void UpDownKey(bool down, bool isDown);
  void SelectKey(bool down);
  void CancelAutoDim();
  void SetStatus(const cVIDurMessage& message, bool always);
  void ShowAnimationFrame();
  void ShowIPSettingsScreen();
  void ShowVersionsScreen();
  void ShowMetersScreen();
  void ShowDiagnosticsScreen(bool full);
  void DrawChromaticMeter(UBYTE red, UBYTE green, UBYTE blue);

  UBYTE mNumberOfSoftSwitches;
  QStringList mGIFFiles;
  cMixerConfigurationBase& mMixerConfiguration;
  cAXIToSPIVideoController& mVideoController;
  cJTBoxBrindel* mBox;
  cHWGPIODriverBase* mGPIODriver;
  tOwned<cFrontPanelDriver> mFrontPanelDriver;
  tOwned<cFrontPanelSwitchDriver> mUpSwitch;
  tOwned<cFrontPanelSwitchDriver> mDownSwitch;
  tOwned<cFrontPanelSwitchDriver> mSelectSwitch;
  tOwned<cFrontPanelSwitchDriver> mSwitchDrivers[MAX_SOFT_KEYS];
  tOwned<cFrontPanelLEDDriver> mLEDDrivers[MAX_SOFT_KEYS];

  UBYTE* mSentinelBeginning;
  UBYTE* mRecords[SETTING_KINDS];  // 80 bytes per key
  UBYTE* mSentinelEnd;
  cUnitSoftControlSetting mSettings[SETTING_KINDS][MAX_SOFT_KEYS];
  bool mSwitchSafes[MAX_SOFT_KEYS];
  bool mLEDSafes[MAX_SOFT_KEYS];
  tOwned<cSoftSwitchControl> mControls[LED][MAX_SOFT_KEYS];
  tOwned<cSoftLEDControl> mSoftLEDs[MAX_SOFT_KEYS];
  cFrontPanelBrightness* mBrightness;
  tOwned<cFPVeltroSceneHeaderGetter> mSceneHeaderGetter;

  // Key events
  tClock mClock;
  std::chrono::steady_clock::time_point mLastPressTime;
  std::bitset<MAX_SOFT_KEYS> mDoublePressArmed;
  std::bitset<MAX_SOFT_KEYS> mSwitchDown;

  // Screens
  int mScreen;
  UBYTE mScreenOwner;
  bool mZoneMeters;
  UBYTE mMeterPage;
  tOwned<cFrontPanelScreenMeters> mScreenMeters;
  UWORD mRefreshCount;
  UBYTE mHeartbeatCount;
  bool mHeartbeatState;
  bool mResendScreen;
  QImage mScreenImage;
  std::unique_ptr<QMovie> mMovie;
  QImage mMovieImage;
  int mMovieFrame;
  int mShownMovieFrame;
  UBYTE mMovieTickCount;
  UBYTE mLEDRed;
  UBYTE mLEDGreen;
  UBYTE mLEDBlue;
};
