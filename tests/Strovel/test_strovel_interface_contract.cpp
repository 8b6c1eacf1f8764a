// The shell's whole QML interface against its fixed lists: every property (access and
// change signal), signal (order and argument names), slot and invokable by name and
// arguments, wherever the shell keeps it (itself or one of the objects QML reaches through
// it). Members nothing builds yet are printed, and so are the differences of the objects
// the shell holds; a member of the shell itself with other details fails.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QList>
#include <QMetaMethod>
#include <QMetaObject>
#include <QMetaProperty>
#include <QStringList>
#include <cstring>
#include <vector>

#include "FileLocations.h"
#include "StrovelTestSupport.h"
#include "Strovel.h"

namespace {

// A CONSTANT property must be neither writable nor expected to have a change signal; the other two
// must not be constant and must name their signal.
enum eAccess { READ_ONLY, WRITABLE, CONSTANT };
struct sProperty {
  const char* name;
  eAccess access;
  const char* notify;  // null: the name followed by "Changed" (none for constants)
};
// The order of the rows does not matter, as each property is looked up by name. A signal is
// spelled out where it does not follow the property's own name, mostly where several properties
// share one: errorActive and notificationActive both tell by errorOrNotificationActiveChanged.
const sProperty PROPERTIES[] = {
    {"isDebugApp", CONSTANT, nullptr}, {"allowFirmwareSelection", CONSTANT, nullptr},
    {"allowAECDirectRouting", CONSTANT, nullptr}, {"isMac", CONSTANT, nullptr},
    {"showSplashScreen", CONSTANT, nullptr}, {"runningOnWindows", CONSTANT, nullptr},
    {"betaShowInfo", CONSTANT, nullptr}, {"version", CONSTANT, nullptr},
    {"maxChannelNameLength", CONSTANT, nullptr}, {"maxSocketNameLength", CONSTANT, nullptr},
    {"isBusy", WRITABLE, nullptr},
    {"connectingToUnit", READ_ONLY, "connectionStatusChanged"}, {"connectedToUnit", READ_ONLY, "connectionStatusChanged"},
    {"connectingToUnitName", READ_ONLY, "connectionCompletionPercentChanged"},
    {"connectionCompletionPercent", READ_ONLY, "connectionCompletionPercentChanged"},
    {"restoringConfig", READ_ONLY, nullptr}, {"writingConfig", READ_ONLY, nullptr}, {"configProgress", READ_ONLY, nullptr},
    {"units", READ_ONLY, "mainUnitChanged"}, {"mainUnit", READ_ONLY, "mainUnitChanged"},
    {"isMultiUnit", READ_ONLY, nullptr},
    {"mainUnitIndexInConnectedProjectUnits", READ_ONLY, nullptr},
    {"connectedProjectUnitNames", READ_ONLY, nullptr},
    {"monitoredUnit", READ_ONLY, "monitorPointInfoChanged"}, {"monitorPointInfo", READ_ONLY, "monitorPointInfoChanged"},
    {"pendingUnitConfirmSyncTime", READ_ONLY, nullptr},
    {"errorActive", READ_ONLY, "errorOrNotificationActiveChanged"},
    {"notificationActive", READ_ONLY, "errorOrNotificationActiveChanged"},
    {"recentProjects", CONSTANT, nullptr}, {"availableUnitsForConnection", CONSTANT, nullptr},
    {"availableRecentUnits", CONSTANT, nullptr}, {"availableUnitsExcludingRecent", CONSTANT, nullptr},
    {"availableUnitsNotInProject", CONSTANT, nullptr},
    {"unavailableRecentUnits", READ_ONLY, nullptr}, {"lastConnectedUnits", READ_ONLY, nullptr},
    {"inProjectMode", READ_ONLY, nullptr}, {"projectAutoConnecting", READ_ONLY, nullptr},
    {"projectName", READ_ONLY, nullptr}, {"projectLocation", WRITABLE, nullptr}, {"importSource", WRITABLE, nullptr},
    {"multiConfigEntries", READ_ONLY, nullptr},
    {"projectUnitsAvailableToDisconnect", READ_ONLY, "connectionStatusChanged"},
    {"projectUnitsAvailableToConnect", READ_ONLY, nullptr},
    {"multiConfigActiveWriting", READ_ONLY, "multiConfigStatusChanged"},
    {"multiConfigActiveRestoring", READ_ONLY, "multiConfigStatusChanged"},
    {"primaryWindowInputViews", CONSTANT, nullptr}, {"primaryWindowZoneViews", CONSTANT, nullptr},
    {"secondaryWindowInputViews", CONSTANT, nullptr}, {"secondaryWindowZoneViews", CONSTANT, nullptr},
    {"primaryWindowInputView", READ_ONLY, nullptr}, {"primaryWindowZoneView", READ_ONLY, nullptr},
    {"secondaryWindowInputView", READ_ONLY, nullptr}, {"secondaryWindowZoneView", READ_ONLY, nullptr},
    {"primaryWindowInputViewTitles", READ_ONLY, nullptr}, {"primaryWindowZoneViewTitles", READ_ONLY, nullptr},
    {"secondaryWindowInputViewTitles", READ_ONLY, nullptr}, {"secondaryWindowZoneViewTitles", READ_ONLY, nullptr},
    {"primaryWindowInputViewIndex", WRITABLE, nullptr}, {"primaryWindowZoneViewIndex", WRITABLE, nullptr},
    {"secondaryWindowInputViewIndex", WRITABLE, nullptr}, {"secondaryWindowZoneViewIndex", WRITABLE, nullptr},
    {"primaryWindowFilteredInputChannels", READ_ONLY, nullptr},
    {"primaryWindowFilteredZoneChannels", READ_ONLY, nullptr},
    {"secondaryWindowFilteredInputChannels", READ_ONLY, nullptr},
    {"secondaryWindowFilteredZoneChannels", READ_ONLY, nullptr},
    {"primaryWindowAllInputChannels", READ_ONLY, "primaryWindowFilteredInputChannelsChanged"},
    {"primaryWindowAllZoneChannels", READ_ONLY, "primaryWindowFilteredZoneChannelsChanged"},
    {"secondaryWindowAllInputChannels", READ_ONLY, "secondaryWindowFilteredInputChannelsChanged"},
    {"secondaryWindowAllZoneChannels", READ_ONLY, "secondaryWindowFilteredZoneChannelsChanged"},
    {"channelViewEditBackend", CONSTANT, nullptr},
    {"selectedZone", READ_ONLY, nullptr}, {"selectedInput", READ_ONLY, nullptr}, {"selectedGroup", READ_ONLY, nullptr},
    {"shiftKeyDown", READ_ONLY, nullptr}, {"controlKeyDown", READ_ONLY, nullptr},
    {"keyring", CONSTANT, nullptr}, {"uiConfig", CONSTANT, nullptr}, {"peqMultiControl", CONSTANT, nullptr},
    {"levelMultiControl", CONSTANT, nullptr}, {"delayMultiControl", CONSTANT, nullptr},
    {"gateMultiControl", CONSTANT, nullptr}, {"compMultiControl", CONSTANT, nullptr},
    {"colourMultiControl", CONSTANT, nullptr}, {"limiterMultiControl", CONSTANT, nullptr},
    {"primaryWindowXoverGraphBackend", CONSTANT, nullptr}, {"secondaryWindowXoverGraphBackend", CONSTANT, nullptr},
    {"updaterBackend", READ_ONLY, nullptr}, {"libraryManager", READ_ONLY, nullptr},
    {"copyResetBackend", READ_ONLY, nullptr},
    {"eventLogLocal", READ_ONLY, nullptr},
};

// A method by name with its argument names; null arguments: not fixed.
struct sMethod {
  // Overloads have a row each under the same name and are told apart by their number of arguments,
  // as with openProject.
  const char* name;
  // The length of this list selects the overload, and its order is the order in which the names
  // must be declared.
  std::vector<const char*> arguments;
  // When false, only the name and the kind of method are checked; the arguments may be of any
  // number and name.
  bool argumentsFixed = true;
};

// In declaration order.
const sMethod SIGNALS[] = {
    {"isBusyChanged", {}}, {"projectAutoConnectingChanged", {}}, {"isMultiUnitChanged", {}},
    {"showMainDialogSignal", {"dialogMessage", "jumpToUnitTab"}}, {"showMainDialogSignal", {"dialogMessage"}},
    {"showUserLoginDialogSignal", {"unitName", "userName"}}, {"jumpToZonesConfigSignal", {}},
    {"jumpToUnitTabSignal", {}}, {"forceViewToLatestErrorOrNotification", {"isError", "isUnit"}},
    {"forceViewToLatestNotification", {}}, {"forceViewToConnectionStatus", {}}, {"selectedZoneChanged", {}},
    {"selectedInputChanged", {}}, {"selectedGroupChanged", {}}, {"lastConnectedUnitsChanged", {}},
    {"unavailableRecentUnitsChanged", {}}, {"availableUnitsChanged", {}}, {"localEventOccurred", {}, false},
    {"shiftKeyDownChanged", {}}, {"controlKeyDownChanged", {}}, {"updaterBackendChanged", {}},
    {"isConnectedOfflineChanged", {}}, {"oldEventsSuppressed", {}}, {"eventLogUnitChanged", {}},
    {"eventLogLocalChanged", {}}, {"forceCloseAllPopups", {}}, {"libraryManagerChanged", {}},
    {"connectionCompletionPercentChanged", {}}, {"mainUnitChanged", {}}, {"connectionStatusChanged", {}},
    {"inProjectModeChanged", {}}, {"projectNameChanged", {}}, {"projectLocationChanged", {}},
    {"importSourceChanged", {}}, {"restoringConfigChanged", {}}, {"writingConfigChanged", {}},
    {"configProgressChanged", {}}, {"anyChannelChangedNameOrStereoStatus", {}},
    {"mainUnitIndexInConnectedProjectUnitsChanged", {}}, {"connectedProjectUnitNamesChanged", {}},
    {"multiConfigEntriesChanged", {}}, {"multiConfigStatusChanged", {}}, {"projectUnitsAvailableToConnectChanged", {}},
    {"primaryWindowFilteredInputChannelsChanged", {}}, {"primaryWindowFilteredZoneChannelsChanged", {}},
    {"secondaryWindowFilteredInputChannelsChanged", {}}, {"secondaryWindowFilteredZoneChannelsChanged", {}},
    {"primaryWindowInputViewTitlesChanged", {}}, {"primaryWindowInputViewIndexChanged", {}},
    {"secondaryWindowInputViewTitlesChanged", {}}, {"secondaryWindowInputViewIndexChanged", {}},
    {"primaryWindowZoneViewTitlesChanged", {}}, {"primaryWindowZoneViewIndexChanged", {}},
    {"secondaryWindowZoneViewTitlesChanged", {}}, {"secondaryWindowZoneViewIndexChanged", {}},
    {"primaryWindowInputViewChanged", {}}, {"primaryWindowZoneViewChanged", {}},
    {"secondaryWindowInputViewChanged", {}}, {"secondaryWindowZoneViewChanged", {}},
    {"copyResetBackendChanged", {}}, {"monitorPointInfoChanged", {}}, {"pendingUnitConfirmSyncTimeChanged", {}},
    {"deviceLogSignal", {"logText"}}, {"errorOrNotificationActiveChanged", {}}, {"closingMainWindowSignal", {}},
};

// The slots, then the invokables by group.
const sMethod METHODS[] = {
    {"connectToUnit", {"UnitName", "UserName", "Password"}},
    {"connectToUnitWithKeyring", {"UnitName", "UserName"}},
    {"showMainDialog", {"dialogMessage", "jumpToUnitTab"}},
    {"groupSelected", {nullptr}, false},
    {"PriorEventsOccurredLocal", {}, false},
    {"EventOccurredLocal", {}, false},
    {"AvailableUnitsForConnectionChangedSlot", {}},
    {"CheckUnitsAfterConnectionStatusChange", {}},
    {"CheckUnitsAfterLostCommsOrDisconnected", {}},
    {"CheckAfterUnitWritingConfigChanged", {}, false},
    {"CheckUnitTimeSyncNeeded", {}, false},
    {"CheckMeteringStatus", {}, false},
    {"ExportProjectSlot", {"Location"}},
    {"ImportProjectSlot", {"Folder", "Name"}},
    {"configDirectory", {}}, {"audioDirectory", {}}, {"getLastConnectionUserName", {}},
    {"clearRecentLists", {}}, {"removeProjectFromRecent", {"Location", "Name"}}, {"removeUnitFromRecent", {"Name"}},
    {"runOfflineVosker", {}}, {"runOfflineBrindel", {}}, {"runOfflineQuendle", {}},
    {"openProject", {"Location", "Name"}}, {"openProject", {"ProjectLocation"}}, {"newProject", {"Location", "Name"}},
    {"addUnitToProject", {"UnitName", "UnitType"}}, {"removeUnitFromProject", {"UnitName"}},
    {"closeProject", {}}, {"canAddUnitToProject", {"UnitName"}}, {"projectUnitsConnect", {}},
    {"projectUnitsDisconnect", {}}, {"cancelAutoconnect", {}},
    {"exportProject", {"Location"}}, {"importProject", {"Folder", "Name"}},
    {"disconnectFromUnitsConfirm", {}}, {"disconnectFromUnits", {}},
    {"setMainUnitByIndexInConnectedProjectUnits", {"Index"}}, {"closingMainWindow", {}},
    {"renameMultiConfig", {"From", "To"}}, {"deleteMultiConfig", {"Name"}}, {"multiConfigNameValid", {"Name"}},
    {"multiConfigWriteInit", {"Name"}}, {"multiConfigRestoreInit", {"Name"}}, {"multiConfigProceed", {}},
    {"multiConfigCancel", {}},
    {"writeEventLogs", {"Location"}}, {"suppressOldEvents", {}}, {"jumpToErrorOrNotification", {}},
    {"setMainUnitConfirmSyncTime", {}}, {"dismissPendingUnitConfirmSyncTime", {}}, {"checkForUnitConfirmSyncTime", {}},
    {"colourForIndex", {"index"}}, {"availableLEDColours", {}}, {"contrastColourForIndex", {"index"}},
    {"isIPAddressValid", {"IPAddress", "AllowDomainNames"}}, {"isIPAddressValid", {"IPAddress"}},
    {"isUnitNameValid", {"text"}}, {"isUserNameValid", {"text"}}, {"isIPControllerNameValid", {"text"}},
    {"verifyMIDIFromQString", {"text", "Base"}}, {"verifyCustomIPMessageFromQString", {"text", "Base"}},
    {"verifyCustomIPPlainString", {"text"}}, {"verifyPresetCustomIPMessageFromQString", {"text", "Base"}},
    {"verifyPresetCustomIPPlainString", {"text"}}, {"convertMIDIFromQString", {"text", "Base"}},
    {"convertMIDIOrCustomIPToQString", {"values", "Base"}}, {"convertCustomIPFromQString", {"text", "Base"}},
    {"convertCustomIPToPlainQString", {"values"}}, {"convertPlainStringToList", {"text"}},
    {"fileNameForQUrl", {"Url"}}, {"addMonthsToDate", {"Date", "Months"}}, {"addYearsToDate", {"Date", "Years"}},
    {"applyChannelViewEdit", {"forInputs", "ToReplace"}}, {"deleteChannelView", {"forInputs", "ViewToDelete"}},
    {"isUniqueChannelViewName", {}, false}, {"makeCopyChannelViewName", {}, false},
    {"makeNewChannelViewName", {}, false}, {"channelViewEditGridSelection", {"ForInputs", "FilterIndex"}},
    {"multiGridItemsChosen", {"MultiGridId", "results"}},
    {"monitorZonePoint", {}, false}, {"monitorInputPoint", {}, false}, {"monitorXOverPoint", {}, false},
    {"monitorClear", {}}, {"closeMultiControls", {}},
    {"showHelp", {}}, {"showHelpContext", {"page"}}, {"launchAdditionalInstance", {}},
    {"jumpToZonesConfig", {}},
};

// Where the shell keeps its interface: itself, then the objects QML reaches through it.
struct sOwner {
  // "Strovel" for the shell itself, or a dotted path such as "Strovel.unitList.found". Each
  // reported difference begins with it, and the number of dots later tells whether the shell or a
  // held object is meant.
  QString path;
  // Borrowed, not owned; the test keeps the shell alive for as long as it uses the list.
  const QMetaObject* meta;
};

// Collects the places to search, in order of precedence. The shell comes first, so a member that
// exists both there and on a held object is checked on the shell.
std::vector<sOwner> Owners(cStrovel& strovel) {
  std::vector<sOwner> owners{{QStringLiteral("Strovel"), strovel.metaObject()}};
  const char* const paths[] = {"unitList", "unitList.found", "projects", "recent", "channelViews", "eventLog", "texts"};
  for (const char* path : paths) {
    // Each path is walked from the shell again, so a path that leads nowhere does not affect the
    // next one.
    QObject* object = &strovel;
    // Follows the path one property at a time: "unitList.found" reads unitList from the shell and
    // then found from that object. A property that does not exist gives an invalid variant and so
    // a null object, and the remaining steps then keep it null.
    for (const QByteArray& step : QByteArray(path).split('.'))
      object = object ? object->property(step.constData()).value<QObject*>() : nullptr;
    // An object that cannot be reached is left out of the list. Members that exist only there are
    // then reported as missing, and the test goes on.
    if (object) owners.push_back({QStringLiteral("Strovel.") + QString::fromLatin1(path), object->metaObject()});
  }
  return owners;
}

// Turns Qt's byte array names into strings, so that they can be compared with the expected list
// and joined for a message.
QStringList Names(const QList<QByteArray>& names) {
  QStringList list;
  for (const QByteArray& name : names) list << QString::fromLatin1(name);
  return list;
}

// The method of that name and argument count, its owner's path in where; -1 when none.
int FindMethod(const std::vector<sOwner>& owners, const sMethod& wanted, bool signal, const sOwner** where) {
  // The first match wins, owner by owner and then by lowest index. methodCount() includes
  // inherited methods, so members that an owner gets from a base class are found too.
  for (const sOwner& owner : owners)
    for (int i = 0; i < owner.meta->methodCount(); ++i) {
      const QMetaMethod method = owner.meta->method(i);
      // QByteArray compares the text with the C string, not the pointers.
      if (method.name() != wanted.name) continue;
      // Tells signals from everything else only. Slots and invokables both count as "not a
      // signal", so METHODS does not fix which of the two a member is.
      if ((method.methodType() == QMetaMethod::Signal) != signal) continue;
      // Picks the overload by its count, so a method with the right name but another number of
      // arguments ends up as missing, not as differing. moc also lists the shorter forms of a
      // method with default arguments, which is how the one-argument showMainDialogSignal can be
      // found as an entry of its own.
      if (wanted.argumentsFixed && method.parameterCount() != int(wanted.arguments.size())) continue;
      *where = &owner;
      // The index is valid only in the meta-object of the owner returned with it, so callers must
      // use the two together.
      return i;
    }
  return -1;
}

}  // namespace

TEST(StrovelInterface, EveryMemberUnderItsNameWithItsDetails) {
  // The home and the file locations are reset before the shell is constructed, so nothing left by
  // an earlier test is there when it starts.
  nStrovelTest::WipeHome();
  cFileLocations::ResetConfiguration();
  cStrovel strovel;
  const std::vector<sOwner> owners = Owners(strovel);
  // Two separate results: a member that no owner has goes here, and one that was found with other
  // details goes to the next list. Only part of the second list can fail the test.
  QStringList missing;
  QStringList differing;
  const QString shellPrefix = QStringLiteral("Strovel.");
  // A difference on the shell itself, not on an object it holds.
  const auto onShell = [&](const QString& entry) {
    // Looks for a second dot after the prefix: "Strovel.isBusy" has none and belongs to the shell,
    // while "Strovel.unitList.found" has one and belongs to a held object. The entry must already
    // be cut down to its path.
    return entry.startsWith(shellPrefix) && entry.indexOf(QLatin1Char('.'), shellPrefix.size()) < 0;
  };

  // Pins the length of the table, so a row dropped or added by accident is noticed even though the
  // loop below would simply follow the new length.
  EXPECT_EQ(sizeof(PROPERTIES) / sizeof(PROPERTIES[0]), 90u);
  for (const sProperty& wanted : PROPERTIES) {
    const sOwner* where = nullptr;
    QMetaProperty property;
    for (const sOwner& owner : owners) {
      // Searches inherited properties too, and gives -1 when the owner has none of that name.
      const int index = owner.meta->indexOfProperty(wanted.name);
      if (index < 0) continue;
      property = owner.meta->property(index);
      where = &owner;
      // Stops at the first owner that has the property, so the shell's own version hides one of
      // the same name further down.
      break;
    }
    const QString name = QString::fromLatin1(wanted.name);
    // With no property found there is nothing to compare, and going on would use a null owner.
    if (!where) {
      missing << name;
      continue;
    }
    const QString at = where->path + QLatin1Char('.') + name;
    // The flag is checked in both directions: a property listed as CONSTANT must be constant, and
    // any other must not be, since a constant one could not announce its changes to QML.
    if (wanted.access == CONSTANT && !property.isConstant()) differing << at + QStringLiteral(" is not constant");
    if (wanted.access != CONSTANT && property.isConstant()) differing << at + QStringLiteral(" is constant");
    // Compares two yes-or-no answers, so it reports a WRITABLE property that cannot be written as
    // well as a READ_ONLY or CONSTANT one that can.
    if ((wanted.access == WRITABLE) != property.isWritable())
      differing << at + (property.isWritable() ? QStringLiteral(" is writable") : QStringLiteral(" is not writable"));
    if (wanted.access != CONSTANT) {
      // Without an explicit name the signal follows from the property: "isBusy" expects
      // "isBusyChanged". For "units" the table names "mainUnitChanged" instead.
      const QByteArray notify = wanted.notify ? QByteArray(wanted.notify) : QByteArray(wanted.name) + "Changed";
      // A property without any change signal gives an empty name here, so it is reported as a
      // difference too.
      if (property.notifySignal().name() != notify)
        differing << at + QStringLiteral(" tells by %1, not %2")
                              .arg(QString::fromLatin1(property.notifySignal().name()), QString::fromLatin1(notify));
    }
  }

  // Signals: arguments by name, and on each owner in the fixed order.
  EXPECT_EQ(sizeof(SIGNALS) / sizeof(SIGNALS[0]), 65u) << "the one-argument form counts as one";
  // Holds the highest method index seen so far for each owner. Indexes of different meta-objects
  // cannot be compared, so the order is tracked for each owner separately. The owner pointers stay
  // valid because the owners list no longer changes.
  std::vector<std::pair<const sOwner*, int>> lastIndex;
  for (const sMethod& wanted : SIGNALS) {
    const sOwner* where = nullptr;
    const int index = FindMethod(owners, wanted, true, &where);
    const QString name = QString::fromLatin1(wanted.name);
    if (index < 0) {
      missing << name + QStringLiteral("()");
      continue;
    }
    const QMetaMethod method = where->meta->method(index);
    QStringList expected;
    for (const char* argument : wanted.arguments) expected << QString::fromLatin1(argument);
    // Compares the names with their order, so two swapped arguments count as a difference. The
    // parameter types are not compared; they only appear in the message.
    if (wanted.argumentsFixed && Names(method.parameterNames()) != expected)
      differing << where->path + QLatin1Char('.') + QString::fromLatin1(method.methodSignature()) +
                       QStringLiteral(" names its arguments ") + Names(method.parameterNames()).join(QLatin1Char(','));
    // Method indexes follow the order of declaration, so a signal is out of order when an earlier
    // row already had a higher index on the same owner. With indexes 5, 9, 7 the third is reported
    // because 9 is greater than 7.
    for (const auto& last : lastIndex)
      if (last.first == where && last.second > index)
        differing << where->path + QLatin1Char('.') + name + QStringLiteral(" is declared out of order");
    bool seen = false;
    for (auto& last : lastIndex)
      if (last.first == where) {
        // Keeps the maximum, not the latest index: after 5, 9, 7 it stays at 9, so a following 8
        // is reported as well.
        last.second = std::max(last.second, index);
        seen = true;
      }
    // The first signal found on an owner has nothing before it to compare with and only sets the
    // starting point.
    if (!seen) lastIndex.push_back({where, index});
  }

  // The same check of names as for the signals, but without the order: slots and invokables may be
  // declared in any sequence.
  for (const sMethod& wanted : METHODS) {
    const sOwner* where = nullptr;
    const int index = FindMethod(owners, wanted, false, &where);
    const QString name = QString::fromLatin1(wanted.name);
    if (index < 0) {
      missing << name + QStringLiteral("()");
      continue;
    }
    const QMetaMethod method = where->meta->method(index);
    QStringList expected;
    // A null name becomes an empty string, since it stands for an argument whose name is not
    // fixed.
    for (const char* argument : wanted.arguments) expected << QString::fromLatin1(argument ? argument : "");
    // One empty entry switches off the comparison for the whole method, because an empty QString
    // equals a null one in contains().
    if (wanted.argumentsFixed && !expected.contains(QString()) && Names(method.parameterNames()) != expected)
      differing << where->path + QLatin1Char('.') + QString::fromLatin1(method.methodSignature()) +
                       QStringLiteral(" names its arguments ") + Names(method.parameterNames()).join(QLatin1Char(','));
  }

  // From here the differences are split: those on the shell itself fail the test, and those on the
  // objects it holds are only printed.
  QStringList shellDiffers;
  for (const QString& entry : differing)
    if (onShell(entry.section(QLatin1Char(' '), 0, 0).section(QLatin1Char('('), 0, 0))) shellDiffers << entry;
  // The failure text lists all differing shell members at once, one to a line.
  EXPECT_TRUE(shellDiffers.isEmpty()) << qPrintable(shellDiffers.join(QLatin1Char('\n')));
  // Printed without an expectation, so a missing member does not fail the test, even one that
  // would belong on the shell itself.
  std::printf("Interface members not built yet (%d): %s\n", int(missing.size()),
              qPrintable(missing.join(QStringLiteral(", "))));
  // This list holds every difference, including the shell's own that have just been checked.
  std::printf("Interface members that differ (%d):\n  %s\n", int(differing.size()),
              qPrintable(differing.join(QStringLiteral("\n  "))));
}
