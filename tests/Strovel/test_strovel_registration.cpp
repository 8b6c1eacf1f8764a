// The ordered registration: every name in its fixed place, each filled row registering
// exactly its name, and the QML types created (or refused with their reason) by name.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QMetaType>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QScopedPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <cstring>
#include <memory>
#include <vector>

#include "RegisterTypes.h"
#include "StrovelTestSupport.h"
#include "ThemeColours.h"
#include "UISettings.h"

namespace {

using nRegistration::eRowKind;

// The meta-type names in their registration order, the four repeated ones included.
const char* const META_TYPE_NAMES[] = {
    "UBYTE", "UWORD", "VX_NET_DATA_SCALE", "std::string", "GAIN", "sTraceEvent",
    "QList<sTraceEvent>", "cUserPermissionsQuery*", "cUserProfile::ePermission",
    "QList<cUserProfile::ePermission>", "QQmlObjectListModel<cChannelView>*",
    "QQmlObjectListModel<cChannelFilter>*", "QQmlObjectListModel<cUnitManager>*",
    "cAMMInputBackend*", "cAdaptingCCDriver*", "cMeterHubDriver*", "cHistoryMeterDriver*",
    "cAdaptingBoolDriver*", "QQmlObjectListModel<cSourceSelectorBackend>*",
    "cSourceSelectorBackend*", "QQmlObjectListModel<cSourceSelectorSourceBackend>*",
    "QList<cSourceSelectorSourceBackend*>", "cSourceSelectorSourceBackend*",
    "QQmlObjectListModel<cUserProfileQObj>*", "cUIUserProfileManager*", "cParamHubBoolDriver*",
    "cParamHubUBYTEDriver*", "cParamHubCCDriver*", "cCopyResetBackend*", "cXOverGraphBackend*",
    "cAllPassBackend*", "cIPCStatusManager*", "cIPCStatusManagerList*",
    "QQmlObjectListModel<cIPCStatusManagerList>*", "QQmlObjectListModel<cIPCStatusManager>*",
    "cIPCStatusHub*", "cIPCUnitManager*", "cIPCItemDisplay*", "cIPCSoftControlSettingBackend*",
    "cIPCContinuousControlSettingBackend*", "cEventLogItem*", "QQmlObjectListModel<cEventLogItem>*",
    "QQmlObjectListModel<cInputChannelBackend>*", "cInputChannelBackend*", "cZoneChannelBackend*",
    "QQmlObjectListModel<cZoneChannelBackend>*", "QQmlObjectListModel<cGroupBackend>*",
    "cGroupBackend*", "QQmlObjectListModel<cZoneInputCrossBackend>*",
    "QQmlObjectListModel<cZoneZoneCrossBackend>*", "cGridSelectionTabsBackend*",
    "cGridSelectionBackend*", "QQmlObjectListModel<cGridSelectionBackendItem>*",
    "QQmlObjectListModel<cGridSelectionBackend>*", "cSignalGeneratorBackend*", "cUpdaterBackend*",
    "cChromaticMeterBackend*", "cMeteringBallisticsBackend*", "cDateTimeUIManager*",
    "cSSLMIDIBackend*", "cEmailNotificationBackend*", "cPortBBackend*", "cTerrixStatusBackend*",
    "cRTABackend*", "cAMMManagerBackend*", "cGateBackend*", "cCompressorBackend*",
    "cLimiterBackend*", "cNTPBackend*", "QPainterPath", "cPEQBandDriverInterface*",
    "cPEQBandDrivers*", "QQmlObjectListModel<cPEQBandDrivers>*", "cPEQMultiControl*",
    "cPEQMultiControlMember*", "eMultiControlMode", "cLevelMultiControl*",
    "cLevelMultiControlMember*", "cDelayMultiControl*", "cDelayMultiControlMember*",
    "cGateMultiControl*", "cGateMultiControlMember*", "cCompMultiControl*",
    "cCompMultiControlMember*", "cColourMultiControl*", "cColourMultiControlMember*",
    "cLimiterMultiControl*", "cLimiterMultiControlMember*",
    "QQmlObjectListModel<cIOGridLeftAxisItemBackend>*",
    "QQmlObjectListModel<cIOGridTopAxisItemBackend>*", "QQmlObjectListModel<cIOGridCellBackend>*",
    "cIOGridBackend*", "cAssignGridBackend*", "cAudioPlaybackBackend*", "cPlayingTrack*",
    "QQmlObjectListModel<cPlayingTrack>*", "cAudioPlaybackTrack*",
    "QQmlObjectListModel<cAudioPlaybackTrack>*", "cSceneBackend*",
    "QQmlObjectListModel<cSceneBackend>*", "cSceneManagerBackend*",
    "QQmlObjectListModel<cScheduledEventBackend>*", "cScheduledEventsManagerBackend*",
    "cAmbientCompensatorBackend*", "cAvailableUnit*", "QQmlObjectListModel<cAvailableUnit>*",
    "cRecentProject*", "QQmlObjectListModel<cRecentProject>*", "cMADIBackend*", "cMADILinkBackend*",
    "QQmlObjectListModel<cMADILinkBackend>*", "cSceneCrossfadeBackend*", "cCrossfadeGridBackend*",
    "cSafesFilterBackend*", "cCheckBoxGridAxisNode*", "cCheckBoxGridCell*",
    "QQmlObjectListModel<cCheckBoxGridAxisNode>*", "QQmlObjectListModel<cCheckBoxGridCell>*",
    "QQmlObjectListModel<cSafesFilterBackend>*", "cCombinedSafesFiltersBackend*",
    "cIPCSimulatorBackend*", "cIPCSimulatorStripBackend",
    "QQmlObjectListModel<cIPCSimulatorStripBackend>*", "cQtSignalSlotLCDScreenDriver*",
    "cIPCtlrSimUtilityStripBackend*", "QQmlObjectListModel<cQtBooleanSwitchDriver>*",
    "QQmlObjectListModel<cQtIntegerSwitchDriver>*", "cEmbeddedRecallFormBackend*",
    "QQmlObjectListModel<cUnitInfo>*", "QQmlObjectListModel<cEmbeddedRecallInfo>*",
    "nEmbeddedRecall::eLoopSearcherStatus", "cGEQDriverInterface*", "cGEQFormBackend*",
    "cGEQBackend*", "QPainterPathWrapper*",
    "QQmlObjectListModel<cQtSignalSlotContinuousControllerDriver>*",
    "QQmlObjectListModel<cRTABand>*", "cLibraryManager*", "cAECBackend*", "cAECChannelBackend*",
    "cFBABackend*", "cFBAChannelBackend*", "cFBABandBackend*",
    "QQmlObjectListModel<cFBABandBackend>*", "cFrontPanelBackend*", "cRoomsBackend*",
    "QQmlObjectListModel<cRoomLink>*", "QQmlObjectListModel<cRoomTile>*",
    "QQmlObjectListModel<cRoomLabel>*", "QQmlObjectListModel<cRoomBorder>*", "SLONG",
    "cDirectOutFormBackend*", "cIPCPopoutManager", "nStrovelControllers::eControllerType",
    "nZMXUnitType::eZMXUnitType", "cKeyring*", "sTrackDetails", "sDeviceControlVar",
    "cDeviceControlManagerBackend*", "cDeviceControlNames*", "cUIConfigManager*",
};

// The kind settles two things: how CreateByName writes the name into its small document, and which
// outcome the creation test expects. A CREATABLE or SINGLETON name must give no errors, an
// UNCREATABLE one must fail with its reason.
enum eQmlKind { CREATABLE, UNCREATABLE, SINGLETON };
struct sQmlRow {
  const char* name;
  eQmlKind kind;
  // Null for the creatable types and the singletons. For an uncreatable type the same text is used
  // twice: compared whole with the reason held in the registration row, then looked for inside the
  // error the QML engine reports.
  const char* reason;
};
// The QML registrations in their order.
const sQmlRow QML_ROWS[] = {
    {"DoubleClickThief", CREATABLE, nullptr},
    {"Theme", SINGLETON, nullptr},
    {"UserPermissions", UNCREATABLE, "Not creatable as it is an enum type"},
    {"Playback", UNCREATABLE, "Not creatable as it is an enum type"},
    {"ChannelCopyResetMode", UNCREATABLE, "Not creatable as it is an enum type"},
    {"PEQTypes", UNCREATABLE, "PEQ Enum definitions only"},
    {"MultiControl", UNCREATABLE, "Not creatable as it is an enum type"},
    {"QtSignalSlotSwitchDriver", CREATABLE, nullptr},
    {"QtSignalSlotContinuousControllerDriver", CREATABLE, nullptr},
    {"QtSignalSlotMeterDriver", CREATABLE, nullptr},
    {"QtIntegerSwitchDriver", CREATABLE, nullptr},
    {"QtBooleanSwitchDriver", CREATABLE, nullptr},
    {"VXCCFormat", CREATABLE, nullptr},
    {"AllPassGraphBackend", CREATABLE, nullptr},
    {"UISettings", SINGLETON, nullptr},
    {"PEQScaleText", UNCREATABLE, "This type should not be used directly in qml"},
    {"PEQQmlBandBase", UNCREATABLE, "Cannot instantiate base class"},
    {"PEQQmlBackEnd", CREATABLE, nullptr},
    {"PEQQmlBand", CREATABLE, nullptr},
    {"BandPassQmlBand", CREATABLE, nullptr},
    {"EmbeddedRecallFormBackend", UNCREATABLE, "Embedded Recall Form Backend Created by SceneManagerBackend"},
    {"SceneBackend", UNCREATABLE, "Scene backend object created by c++ backend"},
    {"EmbeddedRecall", UNCREATABLE, "Enum definitions only"},
    {"GEQGraphBackend", CREATABLE, nullptr},
    {"GEQDriverInterface", UNCREATABLE, "Cannot instantiate this abstract interface"},
    {"GEQDriver", UNCREATABLE, "Cannot instantiate this driver"},
    {"GEQFormBackend", UNCREATABLE, "GEQ Form Backend"},
    {"GEQBackend", UNCREATABLE, "GEQ Backend"},
    {"PathPainterPath", CREATABLE, nullptr},
    {"FrontPanelScreen", CREATABLE, nullptr},
    {"RTABand", UNCREATABLE, "Created and owned by the RTABackend"},
    {"CompQmlBackEnd", CREATABLE, nullptr},
    {"LimiterQmlBackEnd", CREATABLE, nullptr},
    {"DirectOutFormBackend", UNCREATABLE, "Created and owned by Strovel"},
    {"MonitorPointEnum", UNCREATABLE, "Monitor Enum definitions only"},
    {"LibraryEntryType", UNCREATABLE, "Library Enum definitions only"},
    {"ConfigOptions", UNCREATABLE, "Config restore/write options definitions only"},
    {"IPCPopoutManager", UNCREATABLE, "Created and owned by strovel"},
    {"StrovelControllers", UNCREATABLE, "IP GPIO controller enum definitions"},
    {"ZMXUnitType", UNCREATABLE, "Unit type enum definitions"},
};

// Besides ending the loop over the meta-type names, this count is the index of the first QML row,
// since the QML rows follow the meta rows directly. A name added to the array above moves the
// expected place of all QML rows by one.
constexpr std::size_t META_COUNT = sizeof(META_TYPE_NAMES) / sizeof(META_TYPE_NAMES[0]);
constexpr std::size_t QML_COUNT = sizeof(QML_ROWS) / sizeof(QML_ROWS[0]);

// Lets a null reason go through the same comparison as a real one. QString compares a null string
// equal to an empty one, so a row holding nullptr and a row holding "" would count as the same
// here.
QString Text(const char* text) { return text ? QString::fromUtf8(text) : QString(); }

// Makes one instance of a QML name of the module; the component's errors when it cannot.
QString CreateByName(QQmlEngine& engine, const QString& name, bool singleton) {
  // A singleton already exists and is named bare, as in "held: Theme", while a type has to be
  // instantiated with braces, as in "held: QtBooleanSwitchDriver {}". Either way the object ends
  // up in the property "held" of a plain QtObject, where the C++ side can look at it.
  const QByteArray source = singleton
                                ? QStringLiteral("import QtQml\nimport ZMXStrovel\nQtObject { property var held: %1 }")
                                      .arg(name).toUtf8()
                                : QStringLiteral("import QtQml\nimport ZMXStrovel\nQtObject { property var held: %1 {} }")
                                      .arg(name).toUtf8();
  QQmlComponent component(&engine);
  // The text comes from memory and no Row.qml has to exist. The URL serves as the base for
  // relative lookups and as the place named in error messages.
  component.setData(source, QUrl::fromLocalFile(QDir::tempPath() + QStringLiteral("/Row.qml")));
  // What the engine refuses while compiling the text, such as an unknown type name, ends here,
  // before create() is tried on a component that has no usable document.
  if (component.isError()) return component.errorString();
  // create() hands the new object to the caller, so the scoped pointer deletes the root object on
  // each way out of the function.
  QScopedPointer<QObject> made(component.create());
  // A root object alone is not proof enough: "held" must also contain a QObject. The empty string
  // returned here is how callers recognise success.
  if (made && made->property("held").value<QObject*>()) return QString();
  return component.errorString();
}

}  // namespace

// Works in two stages: first the table is compared row by row with the two lists above, without
// running anything; then the filled rows are run in table order and the meta-type system is asked
// for their names.
TEST(Registration, RowsFollowTheFixedOrderAndEachRegistersItsName) {
  // An assertion rather than an expectation, because the loops below index the table up to this
  // sum. More rows than that are allowed: their names are not compared with the lists, but the
  // last loop still runs them.
  ASSERT_EQ(nRegistration::RowCount() >= META_COUNT + QML_COUNT, true);
  const nRegistration::sRow* rows = nRegistration::Rows();
  for (std::size_t i = 0; i < META_COUNT; ++i) {
    SCOPED_TRACE(META_TYPE_NAMES[i]);
    // Expectations let the loop go on after a mismatch. One row inserted in the middle therefore
    // shows up as a run of failures starting at its index, which the message prints.
    EXPECT_EQ(rows[i].kind, eRowKind::MetaType) << "row " << i;
    EXPECT_STREQ(rows[i].name, META_TYPE_NAMES[i]) << "row " << i;
  }
  for (std::size_t i = 0; i < QML_COUNT; ++i) {
    // Offsets into the one shared table: "Theme" has index 1 in QML_ROWS and so must stand at
    // META_COUNT + 1.
    const nRegistration::sRow& row = rows[META_COUNT + i];
    SCOPED_TRACE(QML_ROWS[i].name);
    EXPECT_EQ(row.kind, eRowKind::QmlType) << "row " << META_COUNT + i;
    EXPECT_STREQ(row.name, QML_ROWS[i].name);
    EXPECT_EQ(Text(row.reason), Text(QML_ROWS[i].reason));
  }

  // Each filled meta row, run in order, makes its name known; a name written with a
  // pointer mark names a pointer to a QObject class.
  QStringList empty;
  // Goes up to RowCount() and not to the sum of the two counts, so that rows beyond the listed
  // ones are run and checked too.
  for (std::size_t i = 0; i < nRegistration::RowCount(); ++i) {
    const nRegistration::sRow& row = rows[i];
    // A row may hold a name without a function to run. It keeps its place in the order, is
    // reported in the printed list at the end and does not fail the test; calling it has to be
    // avoided.
    if (!row.registerRow) {
      empty << QString::fromUtf8(row.name);
      continue;
    }
    // Must come before the lookup below, which finds a type by the name it was registered under.
    // QML rows are run as well, but their names are not meta-type names, so the checks stop for
    // them on the next line.
    row.registerRow();
    if (row.kind != eRowKind::MetaType) continue;
    const QMetaType type = QMetaType::fromName(row.name);
    // Stops the whole test, since the flags of an invalid type would say nothing. It also rules
    // out an empty name before the last character is read at length - 1.
    ASSERT_TRUE(type.isValid()) << row.name;
    const std::size_t length = std::strlen(row.name);
    // "cKeyring*" ends in the mark and is checked; "SLONG", "QPainterPath" and
    // "QList<cSourceSelectorSourceBackend*>" do not end in it and are passed over. Names starting
    // with "const " are exempt from the flag check even when they end in the mark.
    if (row.name[length - 1] == '*' && std::strncmp(row.name, "const ", 6) != 0)
      EXPECT_TRUE(type.flags() & QMetaType::PointerToQObject) << row.name;
  }
  // The rows whose classes are still to come.
  std::printf("Empty registration rows (%d): %s\n", int(empty.size()), qPrintable(empty.join(QStringLiteral(", "))));
}

// These two names carry no '*', so the pointer check in the test above passes them by. Here they
// are required to stand for pointers to QObject classes all the same, a difference between name
// and type that is easy to undo by accident.
TEST(Registration, ClassesNamedWithoutPointerMarkStandForTheirPointers) {
  // Registers on its own account, so that the test does not depend on another one having run the
  // rows before it.
  RegisterTypes();
  for (const char* name : {"cIPCSimulatorStripBackend", "cIPCPopoutManager"}) {
    const QMetaType type = QMetaType::fromName(name);
    ASSERT_TRUE(type.isValid()) << name;
    EXPECT_TRUE(type.flags() & QMetaType::PointerToQObject) << name;
  }
}

TEST(Registration, QmlNamesAreCreatedOrRefusedWithTheirReason) {
  RegisterTypes();
  // The program's two singletons, made before the first document as the program does.
  std::unique_ptr<cThemeColours> theme(gThemeColours = new cThemeColours());
  // The unique pointers own the two objects and the globals merely point at them. Both are
  // declared before the engine, so by reverse destruction the engine goes first, while the objects
  // its documents may refer to still exist.
  std::unique_ptr<cUISettings> settings(gUISettings = new cUISettings());
  QQmlEngine engine;
  // Adds the root of the compiled-in resources to the places searched for modules, for the sake of
  // "import ZMXStrovel" in the generated documents.
  engine.addImportPath(QStringLiteral("qrc:/"));
  const nRegistration::sRow* rows = nRegistration::Rows();
  for (std::size_t i = 0; i < QML_COUNT; ++i) {
    const sQmlRow& expected = QML_ROWS[i];
    // Pairs the expectation with its row by index, relying on the order the first test checks. A
    // row without a function registers nothing, so its name could be neither created nor refused
    // with the right reason.
    if (!rows[META_COUNT + i].registerRow) continue;
    SCOPED_TRACE(expected.name);
    // Uncreatable names are written with braces like the creatable ones, since the attempt to
    // instantiate them is what brings out the reason.
    const QString errors = CreateByName(engine, QString::fromUtf8(expected.name), expected.kind == SINGLETON);
    // The reason is searched for, not compared whole, because the component's error string puts
    // the document's URL and position around the message.
    if (expected.kind == UNCREATABLE)
      EXPECT_TRUE(errors.contains(QString::fromUtf8(expected.reason))) << qPrintable(errors);
    else
      EXPECT_TRUE(errors.isEmpty()) << qPrintable(errors);
  }
  gThemeColours = nullptr;
  gUISettings = nullptr;
}
