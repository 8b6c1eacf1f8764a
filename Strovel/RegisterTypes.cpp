#include "RegisterTypes.h"

#include "QMLFactoryImageProvider.h"

#include <QJSEngine>
#include <QList>
#include <QMetaType>
#include <QQmlEngine>
#include <string>

#include "AdaptingDrivers.h"
#include "AudioPlaybackBackend.h"
#include "DeviceControlBackends.h"
#include "DeviceControlEditorBackend.h"
#include "AvailableUnit.h"
#include "ChannelView.h"
#include "Conversions.h"
#include "DirectOutFormBackend.h"
#include "DoubleClickThief.h"
#include "EmbeddedRecallForm.h"
#include "SceneManagerBackend.h"
#include "DynamicsBackends.h"
#include "EventRecord.h"
#include "IOGridBackend.h"
#include "IPCStatusHub.h"
#include "IPCUnitManager.h"
#include "GridSelectionBackend.h"
#include "InputChannelBackend.h"
#include "ZoneChannelBackend.h"
#include "ZoneExpanderCrossBackend.h"
#include "Keyring.h"
#include "UpdaterBackend.h"
#include "LibraryEntryType.h"
#include "KeyedHandles.h"
#include "LibraryManager.h"
#include "MADIBackend.h"
#include "MeterClipItem.h"
#include "PEQDriverInterface.h"
#include "PEQQmlBackEnd.h"
#include "PortBBackend.h"
#include "QuickPathPainterPathRegistration.h"
#include "QQmlObjectListModel.h"
#include "QQmlVariantListModel.h"
#include "QtContinuousControllerDriver.h"
#include "MeterHub.h"
#include "QtMeterDrivers.h"
#include "QtSwitchDrivers.h"
#include "DateTimeUIManager.h"
#include "NTPBackend.h"
#include "RecentProject.h"
#include "SourceSelectorBackend.h"
#include "TerrixStatusBackend.h"
#include "ThemeColours.h"
#include "UISettings.h"
#include "UnitFinder.h"
#include "UIUserProfileManager.h"
#include "UnitManager.h"
#include "ChannelViews.h"
#include "FoundUnits.h"
#include "InputsPage.h"
#include "LocalEventLog.h"
#include "OfflineRunner.h"
#include "ParamHandle.h"
#include "ProjectUnit.h"
#include "Projects.h"
#include "RecentLists.h"
#include "TextChecks.h"
#include "UnitIdentity.h"
#include "UnitList.h"
#include "UnitLogin.h"
#include "UnitMirror.h"
#include "UnitPage.h"
#include "ZonesPage.h"
#include "ContinuousHandle.h"
#include "IntegerHandle.h"
#include "MeterHandle.h"
#include "MultiValueHandle.h"
#include "StringHandle.h"
#include "SwitchHandle.h"
#include "UserPermissionsQuery.h"
#include "UnitTypeEnum.h"
#include "VIDurTypes.h"
#include "VXCCFormatRegistration.h"

namespace {

// The singletons stay the program's: the engine must not delete them.
QObject* ThemeProvider(QQmlEngine*, QJSEngine*) {
  cThemeColours* theme = cThemeColours::Instance();
  if (theme) QJSEngine::setObjectOwnership(theme, QJSEngine::CppOwnership);
  return theme;
}

QObject* UISettingsProvider(QQmlEngine*, QJSEngine*) {
  cUISettings* settings = cUISettings::Instance();
  if (settings) QJSEngine::setObjectOwnership(settings, QJSEngine::CppOwnership);
  return settings;
}

// Each engine owns its pair of empty grid descriptions.
QObject* GridSelectionEmptyProvider(QQmlEngine*, QJSEngine*) { return new cGridSelectionEmpty(); }

// The module "VXDrivers" 1.0: the drivers of unit parameters, in this order; the value
// formats follow them.
void RegisterVXDrivers() {
  qmlRegisterType<cQtSignalSlotSwitchDriver>("VXDrivers", 1, 0, "QtSignalSlotSwitchDriver");
  qmlRegisterType<cQtSignalSlotContinuousControllerDriver>("VXDrivers", 1, 0,
                                                           "QtSignalSlotContinuousControllerDriver");
  qmlRegisterType<cQtSignalSlotMeterDriver>("VXDrivers", 1, 0, "QtSignalSlotMeterDriver");
  qmlRegisterType<cQtIntegerSwitchDriver>("VXDrivers", 1, 0, "QtIntegerSwitchDriver");
  qmlRegisterType<cQtBooleanSwitchDriver>("VXDrivers", 1, 0, "QtBooleanSwitchDriver");
}

}  // namespace

void RegisterTypes() {
  // The value types first.
  qRegisterMetaType<UBYTE>("UBYTE");
  qRegisterMetaType<UWORD>("UWORD");
  qRegisterMetaType<VX_NET_DATA_SCALE>("VX_NET_DATA_SCALE");
  qRegisterMetaType<std::string>("std::string");
  qRegisterMetaType<GAIN>("GAIN");
  qRegisterMetaType<sTraceEvent>("sTraceEvent");
  qRegisterMetaType<QList<sTraceEvent>>("QList<sTraceEvent>");

  qRegisterMetaType<QQmlObjectListModel<cChannelView>*>("QQmlObjectListModel<cChannelView>*");
  qRegisterMetaType<QQmlObjectListModel<cUnitManager>*>("QQmlObjectListModel<cUnitManager>*");
  qmlRegisterType<cHandleKey>("Vosker", 1, 0, "Handle");
  qmlRegisterType<cDoubleClickThief>("Vosker", 1, 0, "DoubleClickThief");
  qmlRegisterSingletonType<cThemeColours>("ThemeColours", 1, 0, "Theme", ThemeProvider);
  qmlRegisterSingletonType<cUISettings>("UISettingsSingleton", 1, 0, "UISettings", UISettingsProvider);
  qRegisterMetaType<cAvailableUnit*>("cAvailableUnit*");
  qRegisterMetaType<cMeterHubDriver*>("cMeterHubDriver*");
  qRegisterMetaType<cGateBackend*>("cGateBackend*");
  qRegisterMetaType<cCompressorBackend*>("cCompressorBackend*");
  qRegisterMetaType<cZoneChannelBackend*>("cZoneChannelBackend*");
  qRegisterMetaType<QQmlObjectListModel<cZoneChannelBackend>*>("QQmlObjectListModel<cZoneChannelBackend>*");
  qRegisterMetaType<cLimiterBackend*>("cLimiterBackend*");
  qRegisterMetaType<cZoneExpanderCrossBackend*>("cZoneExpanderCrossBackend*");
  qRegisterMetaType<QQmlObjectListModel<cAvailableUnit>*>("QQmlObjectListModel<cAvailableUnit>*");
  qRegisterMetaType<cRecentProject*>("cRecentProject*");
  qRegisterMetaType<QQmlObjectListModel<cRecentProject>*>("QQmlObjectListModel<cRecentProject>*");
  qRegisterMetaType<SLONG>("SLONG");
  qRegisterMetaType<nZMXUnitType::eZMXUnitType>("nZMXUnitType::eZMXUnitType");
  qmlRegisterUncreatableMetaObject(nZMXUnitType::staticMetaObject, "Vosker", 1, 0, "ZMXUnitType",
                                   QStringLiteral("Unit type enum definitions"));

  qRegisterMetaType<cLibraryManager*>("cLibraryManager*");
  qmlRegisterUncreatableMetaObject(nLibraryEntryType::staticMetaObject, "Vosker", 1, 0, "LibraryEntryType",
                                   QStringLiteral("Library Enum definitions only"));

  qRegisterMetaType<cUnitManager*>("cUnitManager*");
  qRegisterMetaType<cEmbeddedRecallFormBackend*>("cEmbeddedRecallFormBackend*");
  qRegisterMetaType<cSceneManagerBackend*>("cSceneManagerBackend*");
  qRegisterMetaType<cSceneBackend*>("cSceneBackend*");
  qRegisterMetaType<QQmlObjectListModel<cSceneBackend>*>("QQmlObjectListModel<cSceneBackend>*");
  qRegisterMetaType<nEmbeddedRecall::eLoopSearcherStatus>("nEmbeddedRecall::eLoopSearcherStatus");
  qmlRegisterUncreatableMetaObject(nEmbeddedRecall::staticMetaObject, "Vosker", 1, 0, "EmbeddedRecall",
                                   QStringLiteral("Loop search results"));
  // The shell, the session and the mirror as QML reaches them.
  qRegisterMetaType<cUnitList*>("cUnitList*");
  qRegisterMetaType<cFoundUnits*>("cFoundUnits*");
  qRegisterMetaType<cProjects*>("cProjects*");
  qRegisterMetaType<cProjectUnit*>("cProjectUnit*");
  qRegisterMetaType<cRecentLists*>("cRecentLists*");
  qRegisterMetaType<cChannelViews*>("cChannelViews*");
  qRegisterMetaType<cLocalEventLog*>("cLocalEventLog*");
  qRegisterMetaType<cEventLogItem*>("cEventLogItem*");
  qRegisterMetaType<QQmlObjectListModel<cEventLogItem>*>("QQmlObjectListModel<cEventLogItem>*");
  qRegisterMetaType<cTextChecks*>("cTextChecks*");
  qRegisterMetaType<cUnitIdentity*>("cUnitIdentity*");
  qRegisterMetaType<cUnitLogin*>("cUnitLogin*");
  qRegisterMetaType<cOfflineRunner*>("cOfflineRunner*");
  qRegisterMetaType<cUnitMirror*>("cUnitMirror*");
  qRegisterMetaType<cInputsPage*>("cInputsPage*");
  qRegisterMetaType<cZonesPage*>("cZonesPage*");
  qRegisterMetaType<cUnitPage*>("cUnitPage*");
  // The handle family.
  qRegisterMetaType<cParamHandle*>("cParamHandle*");
  qRegisterMetaType<cSwitchHandle*>("cSwitchHandle*");
  qRegisterMetaType<cIntegerHandle*>("cIntegerHandle*");
  qRegisterMetaType<cContinuousHandle*>("cContinuousHandle*");
  qRegisterMetaType<cStringHandle*>("cStringHandle*");
  qRegisterMetaType<cMultiValueHandle*>("cMultiValueHandle*");
  qRegisterMetaType<cMeterHandle*>("cMeterHandle*");
  qRegisterMetaType<cUserPermissionsQuery*>("cUserPermissionsQuery*");
  qRegisterMetaType<cKeyring*>("cKeyring*");
  qRegisterMetaType<cUpdaterBackend*>("cUpdaterBackend*");
  qRegisterMetaType<cUserProfile::ePermission>("cUserProfile::ePermission");
  qRegisterMetaType<QList<cUserProfile::ePermission>>("QList<cUserProfile::ePermission>");
  qRegisterMetaType<cUserProfile>("cUserProfile");
  qRegisterMetaType<cUIUserProfileManager*>("cUIUserProfileManager*");
  qRegisterMetaType<cUserProfileQObj*>("cUserProfileQObj*");
  qRegisterMetaType<QQmlObjectListModel<cUserProfileQObj>*>("QQmlObjectListModel<cUserProfileQObj>*");
  qmlRegisterUncreatableType<cUserPermissionsEnum>("VoskerEnums", 1, 0, "UserPermissions",
                                                   QStringLiteral("Not creatable as it is an enum type"));

  // The PEQ editor.
  qmlRegisterUncreatableMetaObject(nPEQ::staticMetaObject, "VoskerEnums", 1, 0, "PEQTypes",
                                   QStringLiteral("PEQ Enum definitions only"));
  qRegisterMetaType<nPEQ::eParametricEqType>("nPEQ::eParametricEqType");
  qRegisterMetaType<cPEQBandDriverInterface*>("cPEQBandDriverInterface*");
  qRegisterMetaType<cPEQBandDrivers*>("cPEQBandDrivers*");
  qRegisterMetaType<QQmlObjectListModel<cPEQBandDrivers>*>("QQmlObjectListModel<cPEQBandDrivers>*");
  qRegisterMetaType<QPainterPath>("QPainterPath");
  qRegisterMetaType<cHistoryMeterDriver*>("cHistoryMeterDriver*");
  qmlRegisterUncreatableType<cPEQScaleText>("VXQml", 2, 0, "PEQScaleText",
                                            QStringLiteral("This type should not be used directly in qml"));
  qmlRegisterUncreatableType<cPEQQmlBandBase2>("VXQml", 2, 0, "PEQQmlBandBase",
                                               QStringLiteral("Cannot instantiate base class"));
  qmlRegisterType<cPEQQmlBackEnd2>("VXQml", 2, 0, "PEQQmlBackEnd");
  qmlRegisterType<cPEQQmlBand2>("VXQml", 2, 0, "PEQQmlBand");
  RegisterPathPainterPath();
  RegisterVXDrivers();
  RegisterValueFormatTypes();

  // Global direct outputs.
  qRegisterMetaType<cDirectOutFormBackend*>("cDirectOutFormBackend*");
  qmlRegisterUncreatableType<cDirectOutFormBackend>("Vosker", 1, 0, "DirectOutFormBackend",
                                                    QStringLiteral("Created and owned by Strovel"));

  // The finder's queued signals.
  qRegisterMetaType<sUnit>("sUnit");

  // Adapting drivers and the zones' source selectors.
  qRegisterMetaType<cAdaptingCCDriver*>("cAdaptingCCDriver*");
  qRegisterMetaType<cAdaptingBoolDriver*>("cAdaptingBoolDriver*");
  qRegisterMetaType<cSourceSelectorBackend*>("cSourceSelectorBackend*");
  qRegisterMetaType<QQmlObjectListModel<cSourceSelectorBackend>*>("QQmlObjectListModel<cSourceSelectorBackend>*");
  qRegisterMetaType<cSourceSelectorSourceBackend*>("cSourceSelectorSourceBackend*");
  qRegisterMetaType<QQmlObjectListModel<cSourceSelectorSourceBackend>*>(
      "QQmlObjectListModel<cSourceSelectorSourceBackend>*");
  qRegisterMetaType<QList<cSourceSelectorSourceBackend*>>("QList<cSourceSelectorSourceBackend*>");
  // The playback page; the playback codes as "Playback".
  qRegisterMetaType<cAudioPlaybackBackend*>("cAudioPlaybackBackend*");
  qRegisterMetaType<QQmlObjectListModel<cAudioPlaybackTrack>*>("QQmlObjectListModel<cAudioPlaybackTrack>*");
  qRegisterMetaType<QQmlObjectListModel<cPlayingTrack>*>("QQmlObjectListModel<cPlayingTrack>*");
  // The devices page.
  qRegisterMetaType<cDeviceControlManagerBackend*>("cDeviceControlManagerBackend*");
  qRegisterMetaType<cDeviceControlBackend*>("cDeviceControlBackend*");
  qRegisterMetaType<cDeviceControlNames*>("cDeviceControlNames*");
  qRegisterMetaType<cDeviceControlEditorBackend*>("cDeviceControlEditorBackend*");
  qRegisterMetaType<cDeviceControlEditorVarBackend*>("cDeviceControlEditorVarBackend*");
  qRegisterMetaType<cDeviceControlVarBackend*>("cDeviceControlVarBackend*");
  qRegisterMetaType<QQmlObjectListModel<cDeviceControlBackend>*>("QQmlObjectListModel<cDeviceControlBackend>*");
  qRegisterMetaType<QQmlObjectListModel<cDeviceControlVarBackend>*>("QQmlObjectListModel<cDeviceControlVarBackend>*");
  qRegisterMetaType<QQmlObjectListModel<cDeviceControlEditorVarBackend>*>(
      "QQmlObjectListModel<cDeviceControlEditorVarBackend>*");
  qmlRegisterUncreatableMetaObject(cPlayback::staticMetaObject, "Vosker", 1, 0, "Playback",
                                   QStringLiteral("Playback codes"));
  // The clock page.
  qRegisterMetaType<cNTPBackend*>("cNTPBackend*");
  qRegisterMetaType<cDateTimeUIManager*>("cDateTimeUIManager*");
  // The I/O patch grid.
  qRegisterMetaType<cIOGridBackend*>("cIOGridBackend*");
  qRegisterMetaType<QQmlObjectListModel<cIOGridLeftAxisItemBackend>*>("QQmlObjectListModel<cIOGridLeftAxisItemBackend>*");
  qRegisterMetaType<QQmlObjectListModel<cIOGridTopAxisItemBackend>*>("QQmlObjectListModel<cIOGridTopAxisItemBackend>*");
  qRegisterMetaType<QQmlObjectListModel<cIOGridCellBackend>*>("QQmlObjectListModel<cIOGridCellBackend>*");

  // Controllers: the hub of the remote controllers' slots and the editor of one manager.
  qRegisterMetaType<cIPCStatusHub*>("cIPCStatusHub*");
  qRegisterMetaType<cIPCStatusManager*>("cIPCStatusManager*");
  qRegisterMetaType<cIPCStatusManagerList*>("cIPCStatusManagerList*");
  qRegisterMetaType<QQmlObjectListModel<cIPCStatusManager>*>("QQmlObjectListModel<cIPCStatusManager>*");
  qRegisterMetaType<QQmlObjectListModel<cIPCStatusManagerList>*>("QQmlObjectListModel<cIPCStatusManagerList>*");
  qRegisterMetaType<cIPCUnitManager*>("cIPCUnitManager*");
  qRegisterMetaType<cIPCItemDisplay*>("cIPCItemDisplay*");
  qRegisterMetaType<nStrovelControllers::eControllerType>("nStrovelControllers::eControllerType");
  qmlRegisterUncreatableMetaObject(nStrovelControllers::staticMetaObject, "Vosker", 1, 0, "StrovelControllers",
                                   QStringLiteral("Controller types"));

  // Option-card slot and expander ports.
  qRegisterMetaType<cPortBBackend*>("cPortBBackend*");
  qRegisterMetaType<cTerrixStatusBackend*>("cTerrixStatusBackend*");
  qRegisterMetaType<cMADIBackend*>("cMADIBackend*");
  qRegisterMetaType<cMADILinkBackend*>("cMADILinkBackend*");
  qRegisterMetaType<QQmlObjectListModel<cMADILinkBackend>*>("QQmlObjectListModel<cMADILinkBackend>*");

  // Grid-selection popups.
  qRegisterMetaType<cGridSelectionTabsBackend*>("cGridSelectionTabsBackend*");
  qRegisterMetaType<cGridSelectionTabsMultiBackend*>("cGridSelectionTabsMultiBackend*");
  qRegisterMetaType<cGridSelectionBackend*>("cGridSelectionBackend*");
  qRegisterMetaType<QQmlObjectListModel<cGridSelectionBackendItem>*>("QQmlObjectListModel<cGridSelectionBackendItem>*");
  qRegisterMetaType<QQmlObjectListModel<cGridSelectionBackend>*>("QQmlObjectListModel<cGridSelectionBackend>*");
  qRegisterMetaType<QQmlObjectListModel<cGridSelectionTabsBackend>*>("QQmlObjectListModel<cGridSelectionTabsBackend>*");
  qmlRegisterSingletonType<cGridSelectionEmpty>("Vosker", 1, 0, "GridSelectionEmpty", GridSelectionEmptyProvider);

  // The meter clip and the model of plain values.
  qmlRegisterType<cMeterClipItem>("VXQml", 1, 0, "MeterClipItem");
  qmlRegisterType<QQmlVariantListModel>("VXQml", 1, 0, "QQmlVariantListModel");
}

void AddImageProviders(QQmlEngine* engine) {
  engine->addImageProvider(QStringLiteral("graphicsfactory"), new cQMLFactoryImageProvider());
}
