/*
 * Names the program's types to Qt through one ordered table and hands QML the program's
 * singletons. A table row pairs a type name with a function that registers it, or with null where
 * there is nothing to call; RegisterTypes goes through the table from top to bottom and calls the
 * functions that are set. The QML rows with a function share a single one-time registration of the
 * whole module, and the path element adds its own step after it. The singletons' create functions
 * are called by a QML engine when a page first needs the object. Image providers are given to each
 * engine separately.
 */
#include "RegisterTypes.h"

#include <QJSEngine>
#include <QList>
#include <QMetaType>
#include <QPainterPath>
#include <QQmlEngine>
#include <string>

#include "AdaptingDrivers.h"
#include "AudioPlaybackBackend.h"
#include "AvailableUnit.h"
#include "ChromaticMeterBackend.h"
#include "ChannelView.h"
#include "CompMultiControl.h"
#include "ControllerTypes.h"
#include "DateTimeUIManager.h"
#include "DeviceControlBackends.h"
#include "DirectOutFormBackend.h"
#include "DynamicsBackends.h"
#include "DynamicsCurves.h"
#include "EmbeddedLoopSearcher.h"
#include "EmbeddedRecallForm.h"
#include "EventLogItem.h"
#include "EventRecord.h"
#include "FrontPanelBackend.h"
#include "GraphPaths.h"
#include "GridSelectionBackend.h"
#include "IOGridBackend.h"
#include "IPCSimulators.h"
#include "IPCStatusHub.h"
#include "IPCUnitManager.h"
#include "InputChannelBackend.h"
#include "Keyring.h"
#include "LibraryManager.h"
#include "MADIBackend.h"
#include "MeterHub.h"
#include "MeteringBallisticsBackend.h"
#include "NTPBackend.h"
#include "PEQDriverInterface.h"
#include "PEQMultiControl.h"
#include "ParamHubBoolDriver.h"
#include "ParamHubCCDriver.h"
#include "ParamHubUBYTEDriver.h"
#include "ParametricEqRows.h"
#include "PortBBackend.h"
#include "QMLFactoryImageProvider.h"
#include "RTABackend.h"
#include "QQmlObjectListModel.h"
#include "QmlForeignTypes.h"
#include "QtContinuousControllerDriver.h"
#include "QtLCDScreenDriver.h"
#include "QtMeterDrivers.h"
#include "QtSwitchDrivers.h"
#include "QuickPathPainterPathRegistration.h"
#include "RecentProject.h"
#include "SceneBackend.h"
#include "SceneManagerBackend.h"
#include "SignalGeneratorBackend.h"
#include "SourceSelectorBackend.h"
#include "TerrixStatusBackend.h"
#include "UIUserProfileManager.h"
#include "UnitFinder.h"
#include "UnitManager.h"
#include "UnitTypeEnum.h"
#include "UpdaterBackend.h"
#include "UserPermissionsQuery.h"
#include "UserProfile.h"
#include "VIDurTypes.h"
#include "VXCCFormat.h"
#include "ZoneChannelBackend.h"
#include "ZoneInputCrossBackend.h"
#include "ZoneZoneCrossBackend.h"
// The module's own registration, generated from the QML macros of zmx_strovel's types.
void qml_register_types_ZMXStrovel();

// The program's singletons stay the program's: the engine must not delete them.
cThemeColours* sThemeForQml::create(QQmlEngine*, QJSEngine*) {
  // The function makes no object of its own: an engine gets whatever Instance returns, and a null
  // is passed on as null. The theme therefore has to exist before a page first uses Theme.
  cThemeColours* theme = cThemeColours::Instance();
  // An engine takes over the object a singleton's create function returns unless the object is
  // marked as owned by C++. Without the mark the theme would be deleted together with the engine,
  // leaving the program, and any other engine that shows the same theme, with a dangling pointer.
  // The mark has to be set before the object is returned.
  if (theme) QJSEngine::setObjectOwnership(theme, QJSEngine::CppOwnership);
  return theme;
}

// Follows the same pattern as the theme: the settings live outside the engine, and engines that
// ask for UISettings share what Instance returns. Keep both functions alike when the ownership
// rule changes, since each marks only its own object.
cUISettings* sUISettingsForQml::create(QQmlEngine*, QJSEngine*) {
  cUISettings* settings = cUISettings::Instance();
  // The mark is set on each call, so it holds for every engine that asks and does not depend on
  // who created the settings. With null there is no object to mark, and null is returned.
  if (settings) QJSEngine::setObjectOwnership(settings, QJSEngine::CppOwnership);
  return settings;
}

namespace {
using nRegistration::eRowKind;
using nRegistration::sRow;

// The QML types come from the module's macros: the module's first row registers all of
// them. Once the module is known an import no longer registers its types, so the path
// element (it builds on Qt Quick's private API outside this library) joins it after that.
void FromModule() {
  // The generated function returns void, so the comma expression runs it and then yields true for
  // the static to hold. A function-local static is initialised once per process, and C++ makes
  // that initialisation thread-safe. Dozens of rows point here, but only the first call registers
  // the module; the later ones return at once.
  static const bool registered = (qml_register_types_ZMXStrovel(), true);
  (void)registered;
}
// Registers the one QML element that the module's macros do not cover. It has its own function and
// its own static, because the module is normally registered long before this row is reached, and a
// shared static would then skip the path element.
void PathElement() {
  // Keeps the order right whoever calls first. In RegisterTypes an earlier row has already done
  // this and the call costs nothing; if the path row's function is called on its own, the module
  // is still registered before the element joins it.
  FromModule();
  static const bool registered = (RegisterPathPainterPath(), true);
  (void)registered;
}

// A pointer to a class, registered under the class's name without the pointer mark.
#define CLASS_NAME(T) \
  { eRowKind::MetaType, #T, nullptr, [] { qRegisterMetaType<T*>(#T); } }
// Registers a type under exactly the text written in the row: META(QList<sTraceEvent>) gives the
// name "QList<sTraceEvent>", and META(UBYTE) keeps the alias rather than the type behind it. The
// macro is variadic so that a template type with a comma between its arguments stays in one piece.
// The lambda captures nothing, which lets it convert to the plain function pointer the row holds.
#define META(...) \
  { eRowKind::MetaType, #__VA_ARGS__, nullptr, [] { qRegisterMetaType<__VA_ARGS__>(#__VA_ARGS__); } }
// Keeps a name at its place in the order with nothing to call. It takes a string, not a type, so
// the row compiles without any declaration of the class. When such a class can be registered,
// replace the row with META at the same position, so that the other rows do not move.
#define EMPTY_META(name) \
  { eRowKind::MetaType, name, nullptr, nullptr }

// clang-format off
const sRow REGISTRATION_ROWS[] = {
    META(UBYTE),
    META(UWORD),
    META(VX_NET_DATA_SCALE),
    META(std::string),
    META(GAIN),
    META(sTraceEvent),
    META(QList<sTraceEvent>),
    META(cUserPermissionsQuery*),
    META(cUserProfile::ePermission),
    META(QList<cUserProfile::ePermission>),
    META(QQmlObjectListModel<cChannelView>*),
    EMPTY_META("QQmlObjectListModel<cChannelFilter>*"),
    META(QQmlObjectListModel<cUnitManager>*),
    EMPTY_META("cAMMInputBackend*"),
    META(cAdaptingCCDriver*),
    META(cMeterHubDriver*),
    META(cHistoryMeterDriver*),
    META(cAdaptingBoolDriver*),
    EMPTY_META("QQmlObjectListModel<cSourceSelectorBackend>*"),
    META(cSourceSelectorBackend*),
    META(QQmlObjectListModel<cSourceSelectorSourceBackend>*),
    META(QList<cSourceSelectorSourceBackend*>),
    META(cSourceSelectorSourceBackend*),
    META(QQmlObjectListModel<cUserProfileQObj>*),
    META(cUIUserProfileManager*),
    META(cParamHubBoolDriver*),
    META(cParamHubUBYTEDriver*),
    META(cParamHubCCDriver*),
    EMPTY_META("cCopyResetBackend*"),
    EMPTY_META("cXOverGraphBackend*"),
    EMPTY_META("cAllPassBackend*"),
    META(cIPCStatusManager*),
    META(cIPCStatusManagerList*),
    META(QQmlObjectListModel<cIPCStatusManagerList>*),
    META(QQmlObjectListModel<cIPCStatusManager>*),
    META(cIPCStatusHub*),
    META(cIPCUnitManager*),
    META(cIPCItemDisplay*),
    EMPTY_META("cIPCSoftControlSettingBackend*"),
    EMPTY_META("cIPCContinuousControlSettingBackend*"),
    META(cEventLogItem*),
    EMPTY_META("QQmlObjectListModel<cEventLogItem>*"),
    META(QQmlObjectListModel<cInputChannelBackend>*),
    META(cInputChannelBackend*),
    META(cZoneChannelBackend*),
    META(QQmlObjectListModel<cZoneChannelBackend>*),
    EMPTY_META("QQmlObjectListModel<cGroupBackend>*"),
    EMPTY_META("cGroupBackend*"),
    META(QQmlObjectListModel<cZoneInputCrossBackend>*),
    META(QQmlObjectListModel<cZoneZoneCrossBackend>*),
    META(cGridSelectionTabsBackend*),
    META(cGridSelectionBackend*),
    META(QQmlObjectListModel<cGridSelectionBackendItem>*),
    META(QQmlObjectListModel<cGridSelectionBackend>*),
    META(cSignalGeneratorBackend*),
    META(cUpdaterBackend*),
    META(cChromaticMeterBackend*),
    META(cMeteringBallisticsBackend*),
    META(cDateTimeUIManager*),
    EMPTY_META("cSSLMIDIBackend*"),
    EMPTY_META("cEmailNotificationBackend*"),
    META(cPortBBackend*),
    META(cTerrixStatusBackend*),
    META(cRTABackend*),
    EMPTY_META("cAMMManagerBackend*"),
    META(cGateBackend*),
    META(cCompressorBackend*),
    META(cLimiterBackend*),
    META(cNTPBackend*),
    META(QPainterPath),
    META(cPEQBandDriverInterface*),
    META(cPEQBandDrivers*),
    EMPTY_META("QQmlObjectListModel<cPEQBandDrivers>*"),
    EMPTY_META("cPEQMultiControl*"),
    EMPTY_META("cPEQMultiControlMember*"),
    {eRowKind::MetaType, "eMultiControlMode", nullptr,
     [] { qRegisterMetaType<cPEQMultiControl::eMultiControlMode>("eMultiControlMode"); }},
    EMPTY_META("cLevelMultiControl*"),
    EMPTY_META("cLevelMultiControlMember*"),
    EMPTY_META("cDelayMultiControl*"),
    EMPTY_META("cDelayMultiControlMember*"),
    EMPTY_META("cGateMultiControl*"),
    EMPTY_META("cGateMultiControlMember*"),
    META(cCompMultiControl*),
    META(cCompMultiControlMember*),
    EMPTY_META("cColourMultiControl*"),
    EMPTY_META("cColourMultiControlMember*"),
    EMPTY_META("cLimiterMultiControl*"),
    EMPTY_META("cLimiterMultiControlMember*"),
    META(QQmlObjectListModel<cIOGridLeftAxisItemBackend>*),
    META(QQmlObjectListModel<cIOGridTopAxisItemBackend>*),
    EMPTY_META("QQmlObjectListModel<cIOGridCellBackend>*"),
    META(cIOGridBackend*),
    EMPTY_META("cAssignGridBackend*"),
    META(cAudioPlaybackBackend*),
    META(cPlayingTrack*),
    META(QQmlObjectListModel<cPlayingTrack>*),
    META(cAudioPlaybackTrack*),
    META(QQmlObjectListModel<cAudioPlaybackTrack>*),
    META(cSceneBackend*),
    META(QQmlObjectListModel<cSceneBackend>*),
    META(cSceneManagerBackend*),
    EMPTY_META("QQmlObjectListModel<cScheduledEventBackend>*"),
    EMPTY_META("cScheduledEventsManagerBackend*"),
    EMPTY_META("cAmbientCompensatorBackend*"),
    META(cAvailableUnit*),
    META(QQmlObjectListModel<cAvailableUnit>*),
    META(cRecentProject*),
    META(QQmlObjectListModel<cRecentProject>*),
    META(cMADIBackend*),
    META(cMADILinkBackend*),
    META(QQmlObjectListModel<cMADILinkBackend>*),
    EMPTY_META("cSceneCrossfadeBackend*"),
    EMPTY_META("cCrossfadeGridBackend*"),
    EMPTY_META("cSafesFilterBackend*"),
    EMPTY_META("cCheckBoxGridAxisNode*"),
    EMPTY_META("cCheckBoxGridCell*"),
    EMPTY_META("QQmlObjectListModel<cCheckBoxGridAxisNode>*"),
    EMPTY_META("QQmlObjectListModel<cCheckBoxGridCell>*"),
    EMPTY_META("QQmlObjectListModel<cSafesFilterBackend>*"),
    EMPTY_META("cCombinedSafesFiltersBackend*"),
    META(cIPCSimulatorBackend*),
    CLASS_NAME(cIPCSimulatorStripBackend),
    META(QQmlObjectListModel<cIPCSimulatorStripBackend>*),
    META(cQtSignalSlotLCDScreenDriver*),
    META(cIPCtlrSimUtilityStripBackend*),
    META(QQmlObjectListModel<cQtBooleanSwitchDriver>*),
    META(QQmlObjectListModel<cQtIntegerSwitchDriver>*),
    META(cEmbeddedRecallFormBackend*),
    META(QQmlObjectListModel<cUnitInfo>*),
    META(QQmlObjectListModel<cEmbeddedRecallInfo>*),
    META(nEmbeddedRecall::eLoopSearcherStatus),
    EMPTY_META("cGEQDriverInterface*"),
    EMPTY_META("cGEQFormBackend*"),
    EMPTY_META("cGEQBackend*"),
    META(QPainterPathWrapper*),
    EMPTY_META("QQmlObjectListModel<cQtSignalSlotContinuousControllerDriver>*"),
    META(QQmlObjectListModel<cRTABand>*),
    META(cLibraryManager*),
    EMPTY_META("cAECBackend*"),
    EMPTY_META("cAECChannelBackend*"),
    EMPTY_META("cFBABackend*"),
    EMPTY_META("cFBAChannelBackend*"),
    EMPTY_META("cFBABandBackend*"),
    EMPTY_META("QQmlObjectListModel<cFBABandBackend>*"),
    META(cFrontPanelBackend*),
    EMPTY_META("cRoomsBackend*"),
    EMPTY_META("QQmlObjectListModel<cRoomLink>*"),
    EMPTY_META("QQmlObjectListModel<cRoomTile>*"),
    EMPTY_META("QQmlObjectListModel<cRoomLabel>*"),
    EMPTY_META("QQmlObjectListModel<cRoomBorder>*"),
    META(SLONG),
    META(cDirectOutFormBackend*),
    CLASS_NAME(cIPCPopoutManager),
    META(nStrovelControllers::eControllerType),
    META(nZMXUnitType::eZMXUnitType),
    META(cKeyring*),
    META(sTrackDetails),
    META(sDeviceControlVar),
    META(cDeviceControlManagerBackend*),
    META(cDeviceControlNames*),
    EMPTY_META("cUIConfigManager*"),
    {eRowKind::QmlType, "DoubleClickThief", nullptr, &FromModule},
    {eRowKind::QmlType, "Theme", nullptr, &FromModule},
    {eRowKind::QmlType, "UserPermissions", "Not creatable as it is an enum type", &FromModule},
    {eRowKind::QmlType, "Playback", "Not creatable as it is an enum type", &FromModule},
    {eRowKind::QmlType, "ChannelCopyResetMode", "Not creatable as it is an enum type", nullptr},
    {eRowKind::QmlType, "PEQTypes", "PEQ Enum definitions only", &FromModule},
    {eRowKind::QmlType, "MultiControl", "Not creatable as it is an enum type", &FromModule},
    {eRowKind::QmlType, "QtSignalSlotSwitchDriver", nullptr, &FromModule},
    {eRowKind::QmlType, "QtSignalSlotContinuousControllerDriver", nullptr, &FromModule},
    {eRowKind::QmlType, "QtSignalSlotMeterDriver", nullptr, &FromModule},
    {eRowKind::QmlType, "QtIntegerSwitchDriver", nullptr, &FromModule},
    {eRowKind::QmlType, "QtBooleanSwitchDriver", nullptr, &FromModule},
    {eRowKind::QmlType, "VXCCFormat", nullptr, &FromModule},
    {eRowKind::QmlType, "AllPassGraphBackend", nullptr, nullptr},
    {eRowKind::QmlType, "UISettings", nullptr, &FromModule},
    {eRowKind::QmlType, "PEQScaleText", "This type should not be used directly in qml", &FromModule},
    {eRowKind::QmlType, "PEQQmlBandBase", "Cannot instantiate base class", &FromModule},
    {eRowKind::QmlType, "PEQQmlBackEnd", nullptr, &FromModule},
    {eRowKind::QmlType, "PEQQmlBand", nullptr, &FromModule},
    {eRowKind::QmlType, "BandPassQmlBand", nullptr, nullptr},
    {eRowKind::QmlType, "EmbeddedRecallFormBackend", "Embedded Recall Form Backend Created by SceneManagerBackend", &FromModule},
    {eRowKind::QmlType, "SceneBackend", "Scene backend object created by c++ backend", &FromModule},
    {eRowKind::QmlType, "EmbeddedRecall", "Enum definitions only", &FromModule},
    {eRowKind::QmlType, "GEQGraphBackend", nullptr, nullptr},
    {eRowKind::QmlType, "GEQDriverInterface", "Cannot instantiate this abstract interface", nullptr},
    {eRowKind::QmlType, "GEQDriver", "Cannot instantiate this driver", nullptr},
    {eRowKind::QmlType, "GEQFormBackend", "GEQ Form Backend", nullptr},
    {eRowKind::QmlType, "GEQBackend", "GEQ Backend", nullptr},
    {eRowKind::QmlType, "PathPainterPath", nullptr, &PathElement},
    {eRowKind::QmlType, "FrontPanelScreen", nullptr, &FromModule},
    {eRowKind::QmlType, "RTABand", "Created and owned by the RTABackend", &FromModule},
    {eRowKind::QmlType, "CompQmlBackEnd", nullptr, &FromModule},
    {eRowKind::QmlType, "LimiterQmlBackEnd", nullptr, &FromModule},
    {eRowKind::QmlType, "DirectOutFormBackend", "Created and owned by Strovel", &FromModule},
    {eRowKind::QmlType, "MonitorPointEnum", "Monitor Enum definitions only", nullptr},
    {eRowKind::QmlType, "LibraryEntryType", "Library Enum definitions only", &FromModule},
    {eRowKind::QmlType, "ConfigOptions", "Config restore/write options definitions only", &FromModule},
    {eRowKind::QmlType, "IPCPopoutManager", "Created and owned by strovel", &FromModule},
    {eRowKind::QmlType, "StrovelControllers", "IP GPIO controller enum definitions", &FromModule},
    {eRowKind::QmlType, "ZMXUnitType", "Unit type enum definitions", &FromModule},
    // The program's own rows after the fixed ones.
    {eRowKind::QmlType, "MeterClipItem", nullptr, &FromModule},
    {eRowKind::QmlType, "QQmlVariantListModel", nullptr, &FromModule},
    META(cUserProfile),
    META(sUnit),
    META(nPEQ::eParametricEqType),
    META(cVXCCFormat*),
    META(const cVXCCFormat*),
    META(cVXCCFormat::eVXCCType),
    META(cVXCCFormat::eVXCCTypeDecimalPlaces),
};
// clang-format on
#undef CLASS_NAME
#undef META
#undef EMPTY_META
}  // namespace

// Gives the first row of an array that lives as long as the program, so the pointer may be kept
// and must not be freed. No end marker follows the last row: walk it with RowCount as the limit,
// and test registerRow for null before calling it.
const sRow* nRegistration::Rows() { return REGISTRATION_ROWS; }
// Divides the size of the array by the size of one row, so the count follows the table when rows
// are added. Rows without a function are counted too. This works only where the array itself is
// visible; applied to the pointer from Rows it would give a wrong number.
std::size_t nRegistration::RowCount() { return sizeof(REGISTRATION_ROWS) / sizeof(REGISTRATION_ROWS[0]); }

// Call it at start-up, before a connection or a page relies on one of the names: a queued signal
// needs its argument types known, and PathPainterPath is missing from the module until its row has
// run. A second call does no harm, as Qt accepts a repeated registration of the same type and
// name, and the module's parts are guarded by their statics.
void RegisterTypes() {
  // The order of the table is the order of registration. The meta types at the top come first; the
  // row DoubleClickThief then brings in the whole module, the QML rows after it find that done,
  // and PathPainterPath adds its element. The few meta types at the end do not depend on the
  // module.
  for (const sRow& row : REGISTRATION_ROWS)
    if (row.registerRow) row.registerRow();
  // The module's types outside the fixed rows, when no row of the module is filled.
  FromModule();
}

// Call it once for each engine, before loading pages that show pictures from the provider. The
// engine must not be null, as it is used unchecked.
void AddImageProviders(QQmlEngine* engine) {
  // The engine takes ownership of the provider and deletes it, so each engine needs a new one and
  // the caller keeps no pointer. The id is the host part of the image URLs in QML; changing it
  // here without changing the pages would leave their pictures unresolved.
  engine->addImageProvider(QStringLiteral("graphicsfactory"), new cQMLFactoryImageProvider());
}
