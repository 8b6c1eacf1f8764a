#pragma once
// The PC's editor of one controller manager of a unit (a slot of a remote controller, or
// the unit's own GPIO, level-sensing switches or front panel): a network object linked
// cell by cell to the slot's unit object, holding every stored setting of every layer and
// the controller's own values. Settings written here go to the manager's own network
// object first, which stores them on the message thread and passes them on to the unit.
#include <QtQml/qqmlregistration.h>
#include <QByteArray>
#include <QColor>
#include <QMutex>
#include <QObject>
#include <QString>
#include <functional>
#include <vector>

#include "AdaptingDrivers.h"
#include "ControllerTypes.h"
#include "IPCtlrContinuousControllerSetting.h"
#include "NetObject.h"
#include "QObjectCppOwned.h"
#include "SoftControlSetting.h"

class cIPCUnitManager;

class cIPCItemDisplay : public QObject {
  Q_OBJECT
  Q_PROPERTY(QColor colour READ colour NOTIFY colourChanged)
  Q_PROPERTY(QString text READ text NOTIFY textChanged)
  Q_PROPERTY(QString altText READ altText NOTIFY textChanged)

 public:
  explicit cIPCItemDisplay(QObject* parent) : QObject(parent) {}
  QColor colour() const { return mColour; }
  QString text() const { return mText; }
  QString altText() const { return mAltText; }

 signals:
  void colourChanged();
  void textChanged();

 private:
  QColor mColour;
  QString mText;
  QString mAltText;
};

// The display brightness of a panel, 0 to 10.
class cIPCUnitBrightnessDriver : public cAdaptingCCDriver {
  Q_OBJECT
  QML_ANONYMOUS
 public:
  explicit cIPCUnitBrightnessDriver(cIPCUnitManager* manager);
  int networkValue() const override;
  void setNetworkValue(int Value) override;

 private:
  cIPCUnitManager* mManager;
};

class cIPCUnitManager : public cQObjectCppOwned, public cNetObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(IPCUnitManager)
  QML_UNCREATABLE("Made by the program")
  Q_PROPERTY(int layerBeingConfigured READ layerBeingConfigured NOTIFY layerBeingConfiguredChanged)
  Q_PROPERTY(int totalLayers READ totalLayers NOTIFY totalLayersChanged)
  Q_PROPERTY(QString assignedUnitName READ assignedUnitName NOTIFY unitConfigChanged)
  Q_PROPERTY(bool assignedUnitDHCPEnabled READ assignedUnitDHCPEnabled NOTIFY unitConfigChanged)
  Q_PROPERTY(QString assignedUnitIPAddress READ assignedUnitIPAddress NOTIFY unitConfigChanged)
  Q_PROPERTY(QString assignedUnitSubnet READ assignedUnitSubnet NOTIFY unitConfigChanged)
  Q_PROPERTY(QString assignedUnitGateway READ assignedUnitGateway NOTIFY unitConfigChanged)
  Q_PROPERTY(bool assignedUnitHTTPEnabled READ assignedUnitHTTPEnabled NOTIFY unitConfigChanged)
  Q_PROPERTY(int numberOfVisibleStrips READ numberOfVisibleStrips WRITE setNumberOfVisibleStrips NOTIFY
                 numberOfVisibleStripsChanged)
  Q_PROPERTY(bool assignedUnitAutoDim READ assignedUnitAutoDim WRITE setAssignedUnitAutoDim NOTIFY unitAutoDimChanged)
  Q_PROPERTY(bool identifyingUnit READ identifyingUnit WRITE setIdentifyingUnit NOTIFY identifyingUnitChanged)
  Q_PROPERTY(cAdaptingCCDriver* brightnessDriver READ brightnessDriver NOTIFY brightnessDriverChanged)
  Q_PROPERTY(bool assignedUnitDisableBrightnessButton READ assignedUnitDisableBrightnessButton WRITE
                 setAssignedUnitDisableBrightnessButton NOTIFY unitDisableBrightnessButtonChanged)

 public:
  static const VX_NET_DATA_SCALE NUMBER_OF_PARAMETERS = 469;
  // This object's own parameters for the controller's fixed ones.
  static const VX_NET_DATA_SCALE NAME_ID = PARAMETER_BASE;
  static const VX_NET_DATA_SCALE NETWORK_ID = PARAMETER_BASE + 1;
  static const VX_NET_DATA_SCALE AUTO_DIM_ID = PARAMETER_BASE + 2;
  static const VX_NET_DATA_SCALE BRIGHTNESS_ID = PARAMETER_BASE + 3;
  static const VX_NET_DATA_SCALE IDENTIFY_ID = PARAMETER_BASE + 4;
  static const VX_NET_DATA_SCALE BRIGHTNESS_BUTTON_ID = PARAMETER_BASE + 6;
  static const int NETWORK_BYTES = 14;
  static const int NAME_CHARACTERS = 16;
  static const int SWITCH_DISPLAYS = 138;
  static const int CC_DISPLAYS = 16;
  // Setting blocks; control modes 0 to 3 are the switch blocks.
  enum eBlock { PRESS, RELEASE, HOLD_PRESS, DOUBLE_PRESS, LED, CONTINUOUS, BLOCKS };

  // What the manager needs of its unit.
  struct sUnit {
    // The path of a unit object by its name.
    std::function<QByteArray(const QByteArray&)> mPath;
    // Front-panel switches and LEDs of the unit (8, 4 or 0).
    int mFrontPanelSwitches = 0;
    // Setting blocks are read for a 64-channel unit.
    bool mSixtyFourInputs = false;
  };

  cIPCUnitManager(QObject* parent, const QByteArray& localName, const sUnit& unit,
                  nStrovelControllers::eControllerType type);
  ~cIPCUnitManager() override;

  int Type() const { return mType; }
  int SlotIndex() const { return mSlot; }
  int Switches() const { return mSwitches; }
  int LEDs() const { return mLEDs; }
  int ContinuousControls() const { return mContinuous; }
  // First local id of a block, 0 when the type has none.
  VX_NET_DATA_SCALE LocalBase(eBlock block) const { return mLocalBase[block]; }
  // The unit object of the current slot.
  QByteArray UnitObjectName() const;

  // Writers (GUI thread); the layer must be below the layer count.
  void SetSoftSwitchSetting(int layer, int index, int mode, const cSoftControlSetting& setting);
  void SetSoftLEDSetting(int layer, int index, const cSoftControlSetting& setting);
  void SetContinuousControllerSetting(int layer, int index, const cIPCtlrContinuousControllerSetting& setting);
  // Copies of a stored cell; false for a cell outside the slot.
  bool SoftSwitchSetting(int layer, int index, int mode, cSoftControlSetting& setting) const;
  bool SoftLEDSetting(int layer, int index, cSoftControlSetting& setting) const;
  bool ContinuousControllerSetting(int layer, int index, cIPCtlrContinuousControllerSetting& setting) const;

  int layerBeingConfigured() const { return mLayerBeingConfigured; }
  int totalLayers() const { return mLayers; }
  QString assignedUnitName() const { return mAssignedUnitName; }
  bool assignedUnitDHCPEnabled() const { return mDHCP; }
  QString assignedUnitIPAddress() const { return mIPAddress; }
  QString assignedUnitSubnet() const { return mSubnet; }
  QString assignedUnitGateway() const { return mGateway; }
  bool assignedUnitHTTPEnabled() const { return mHTTP; }
  int numberOfVisibleStrips() const { return mVisibleStrips; }
  void setNumberOfVisibleStrips(int strips);
  bool assignedUnitAutoDim() const { return mAutoDim; }
  void setAssignedUnitAutoDim(bool autoDim);
  bool identifyingUnit() const { return mIdentifying; }
  void setIdentifyingUnit(bool identifying);
  bool assignedUnitDisableBrightnessButton() const { return mDisableBrightnessButton; }
  void setAssignedUnitDisableBrightnessButton(bool disable);
  cAdaptingCCDriver* brightnessDriver() const;
  int BrightnessValue() const { return mBrightness; }
  void SetBrightnessValue(int value);

  Q_INVOKABLE void updateUnitName(QString UnitName);
  Q_INVOKABLE void updateUnitConfig(bool DHCPEnabled, QString IPAddress, QString Subnet, QString Gateway,
                                    bool HTTPEnabled);

  void EntrypointMessage(cVIDurMessage& message) override;

 signals:
  void SelectedUnitChanged();
  void NumberOfLayersUpdated(UBYTE NumberOfLayers);
  void SwitchSettingChangedInternalSignal(UBYTE LayerIndex, UWORD SwitchIndex, int ControlMode);
  void CCSettingChangedInternalSignal(UBYTE LayerIndex, UWORD CCIndex);
  void BrightnessValueInternalSignal(UBYTE Value);
  void UnitNameChangedInternalSignal(QString);
  void NetworkConfigChangedInternalSignal(bool, ULONG, ULONG, ULONG, bool);
  void UnitAutoDimChangedInternalSignal(bool);
  void IdentifyingUnitChangedInternalSignal(bool);
  void UnitDisableBrightnessButtonChangedInternalSignal(bool);
  void layerBeingConfiguredChanged();
  void totalLayersChanged();
  void unitConfigChanged();
  void numberOfVisibleStripsChanged();
  void unitAutoDimChanged();
  void brightnessValueChanged();
  void brightnessDriverChanged();
  void identifyingUnitChanged();
  void unitDisableBrightnessButtonChanged();
  void layerModeInfoChanged();

 public slots:
  void setLayerToConfigure(int Layer);
  void SwitchSettingChangedInternalSlot(UBYTE LayerIndex, UWORD SwitchIndex, int ControlMode);
  void CCSettingChangedInternalSlot(UBYTE LayerIndex, UWORD CCIndex);
  void UnitNameChangedInternalSlot(QString Name);
  void NetworkConfigChangedInternalSlot(bool DHCP, ULONG Address, ULONG Mask, ULONG Gateway, bool HTTP);
  void selectedSlotChanged(nStrovelControllers::eControllerType TargetManagerType, UWORD TargetManagerIndex);
  void UnitAutoDimChangedInternalSlot(bool AutoDim);
  void IdentifyingUnitChangedInternalSlot(bool Identifying);
  void BrightnessValueInternalSlot(UBYTE Value);
  void UnitDisableBrightnessButtonChangedInternalSlot(bool Disable);

 private:
  // Dimensions of the type; false (and nothing changed) for an unknown type.
  bool InitMemberData();
  void SetupDynamicParameterPoints();
  void CreateAssignments(bool remove);
  // The block an id falls in and the cell within it; false for none.
  bool BlockOf(VX_NET_DATA_SCALE id, eBlock& block, int& cell) const;
  int PerLayer(eBlock block) const;
  bool SwitchSettingFromMessage(int layer, int index, int mode, const cVIDurMessage& message);
  bool LEDSettingFromMessage(int layer, int index, const cVIDurMessage& message);
  bool ContinuousControllerSettingFromMessage(int layer, int index, const cVIDurMessage& message);
  // Sends a setting message to this object itself (block first id + cell).
  void SendToSelf(cVIDurMessage& message, eBlock block, int cell);
  void InformUnit(cVIDurMessage& message, VX_NET_DATA_SCALE id);
  void InformUnitUBYTE(VX_NET_DATA_SCALE id, bool value);
  std::vector<cSoftControlSetting>& SwitchCells(int mode) { return mSwitchSettings[mode]; }

  sUnit mUnit;
  int mType;
  UWORD mSlot = 0;
  int mLayers = 0;
  int mVisibleStrips = 0;
  int mSwitches = 0;
  int mLEDs = 0;
  int mContinuous = 0;
  int mLayerBeingConfigured = 0;
  VX_NET_DATA_SCALE mLocalBase[BLOCKS] = {};
  bool mLinked = false;

  // Guarded by mSettingsMutex; taken after the registry lock, never around a send.
  mutable QMutex mSettingsMutex;
  std::vector<cSoftControlSetting> mSwitchSettings[4];
  std::vector<cSoftControlSetting> mLEDSettings;
  std::vector<cIPCtlrContinuousControllerSetting> mContinuousSettings;

  std::vector<cIPCItemDisplay*> mSwitchDisplays;
  std::vector<cIPCItemDisplay*> mCCDisplays;

  QString mAssignedUnitName;
  bool mDHCP = false;
  QString mIPAddress;
  QString mSubnet;
  QString mGateway;
  bool mHTTP = false;
  bool mAutoDim = false;
  bool mDisableBrightnessButton = false;
  bool mIdentifying = false;
  int mBrightness = 0;
  cIPCUnitBrightnessDriver* mBrightnessDriver;
};
