// Entry of ZMXStrovel: GUI mode, or an offline child that hosts one offline unit.
#include "StrovelMain.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QHostAddress>
#include <QLoggingCategory>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickStyle>
#include <QUrl>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "AtomicFile.h"
#include "BasicSwitchImageFactory.h"
#include "DrawingUtility.h"
#include "EventLogServer.h"
#include "EventLogger.h"
#include "FileLocations.h"
#include "FontManager.h"
#include "NetworkConnection.h"
#include "ObjectNames.h"
#include "OfflineChildOutput.h"
#include "OfflineUnit.h"
#include "RegisterTypes.h"
#include "Strovel.h"
#include "UnitList.h"
#include "StrovelLog.h"
#include "Syscall.h"
#include "SyscallThread.h"
#include "ActionTickDriver.h"
#include "SystemBuilder.h"
#include "ThemeColours.h"
#include "Trace.h"
#include "UISettings.h"
#include "UnitFinder.h"
#include "UnixSignals.h"

namespace {

// The same text names the option when it is registered and when it is looked up.
// ArgumentsAskForOffline spells "--offline" out by itself, so a new name has to be changed there
// too.
const char* const OPTION_OFFLINE = "offline";
const char* const OPTION_UNIT_NAME = "unitname";
const char* const OPTION_UNIT_TYPE = "unittype";
const char* const EVENT_LOG_SERVER_NAME = nObjectNames::EVENT_LOG_SERVER;
const char* const SYSTEM_BUILDER_NAME = "VIDur System Builder";
const UWORD SYSTEM_BUILDER_CACHE_SIZE = 200;

// The flush hands each line over at once. Standard output into a pipe is block-buffered, so a
// parent waiting for the port line would otherwise get nothing while the child sits in its event
// loop.
void PrintLine(const QString& line) {
  fputs(line.toUtf8().constData(), stdout);
  fputc('\n', stdout);
  fflush(stdout);
}

// Scans the raw arguments because it runs before QApplication exists, and the command line parser
// needs that object. Index 0 is the program itself and is skipped.
bool ArgumentsAskForOffline(int argc, char** argv) {
  for (int index = 1; index < argc; ++index) {
    const char* argument = argv[index];
    // "--offline=" is ten characters long, so "--offline=/data" matches on those ten whatever
    // folder follows, while "--offlinex" matches none of the three forms.
    if (std::strcmp(argument, "--offline") == 0 || std::strcmp(argument, "-offline") == 0 ||
        std::strncmp(argument, "--offline=", 10) == 0)
      return true;
  }
  return false;
}

// Without a display the widget application cannot start; an offline child shows nothing.
void UseOffscreenPlatformWhenHeadless(int argc, char** argv) {
  if (!ArgumentsAskForOffline(argc, argv)) return;
  // A platform chosen from outside wins. Otherwise a set DISPLAY or WAYLAND_DISPLAY counts as a
  // screen, and only with neither is the offscreen plugin chosen. This works only before the
  // QApplication is built, since its constructor reads the variable.
  if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) return;
  if (!qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) return;
  qputenv("QT_QPA_PLATFORM", "offscreen");
}

// The system builder of the PC keeps a larger handle cache than a unit's.
void InitialisePCSyscall() {
  InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, false);
  cSyscallLocker lock;
  // Installed under the syscall lock, like the event log server and the offline unit further down.
  SetSystemBuilder(new cSystemBuilder(SYSTEM_BUILDER_NAME, 0, SYSTEM_BUILDER_CACHE_SIZE,
                                      cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, nullptr));
}

// Fills the global that both modes delete and set to null again in their own shut-down.
void StartUnitFinder() {
  gMultiUnitFinder = new cMultiUnitFinder(nullptr);
  gMultiUnitFinder->StartFindingUnits(PC_APPLICATION_FIND_STRINGS);
}

// Checks the arguments, starts the services, hosts the unit and tells the parent how it went by
// prefixed lines on standard output. A bad argument returns 1 before any service is started; later
// failures still go through the whole shut-down.
int RunOfflineChild(const QCommandLineParser& parser) {
  if (!parser.isSet(QLatin1String(OPTION_UNIT_NAME)) || !parser.isSet(QLatin1String(OPTION_UNIT_TYPE))) {
    PrintLine(QLatin1String(nOfflineChildOutput::FAILED_PREFIX) +
              QStringLiteral("Usage: -offline <target_path> -unitname <Unit Name> -unittype <Unit Type>"));
    return 1;
  }
  const QString folder = parser.value(QLatin1String(OPTION_OFFLINE));
  const QString unitName = parser.value(QLatin1String(OPTION_UNIT_NAME));
  const QString typeText = parser.value(QLatin1String(OPTION_UNIT_TYPE));
  // isDir() is false for a path that does not exist and for one that names a file, so both end
  // here.
  if (!QFileInfo(folder).isDir()) {
    PrintLine(QLatin1String(nOfflineChildOutput::FAILED_PREFIX) + QStringLiteral("Invalid path ") + folder);
    return 1;
  }
  SetOfflineProcess(true);
  // ZMX_REAL_HW stands for "no match" here. "ZMX_32" gives ZMX_32_BRINDEL, whereas "zmx_32"
  // matches nothing, as the comparison is case-sensitive, and is refused below.
  eZMXUnitType unitType = ZMX_REAL_HW;
  if (typeText == QLatin1String("ZMX_64")) unitType = ZMX_64_VOSKER;
  if (typeText == QLatin1String("ZMX_32")) unitType = ZMX_32_BRINDEL;
  if (typeText == QLatin1String("ZMX_16")) unitType = ZMX_16_QUENDLE;
  if (unitType == ZMX_REAL_HW) {
    PrintLine(QLatin1String(nOfflineChildOutput::FAILED_PREFIX) + QStringLiteral("Invalid unit type ") + typeText);
    return 1;
  }

  RegisterTypes();
  // Type and folder are set before the services and the unit are created, so whatever asks
  // cFileLocations from here on gets this child's values.
  cFileLocations::SetUnitType(unitType);
  cFileLocations::SetOfflineFolder(folder);
  StartUnitFinder();
  std::unique_ptr<cEventLoggerController> loggerController = cEventLoggerController::InitEventLogger(CreateStrovelEventLogger());
  InitialisePCSyscall();
  cNetworkConnection::Instance()->InitialiseLostComms();
  cSyscallThread* syscallThread = new cSyscallThread();
  cActionTickDriver* tickDriver = new cActionTickDriver(nullptr);
  tickDriver->StartTimer();
  tOwned<cEventLogServer> eventLogServer;
  {
    cSyscallLocker lock;
    eventLogServer.reset(new cEventLogServer(EVENT_LOG_SERVER_NAME));
  }
  // The syscall thread starts only once the event log server is in place, and the ticks are
  // switched on after the thread.
  syscallThread->StartSyscall();
  SyscallSetStartTicks(true);
  cOfflineUnit::CopyPackagedNTPConfiguration();
  DIAG_TRACE("Running Offline... %d", int(unitType));

  // The parent connects on the loopback address only; nothing else may reach the unit.
  std::unique_ptr<cOfflineUnit> unit;
  {
    cSyscallLocker lock;
    unit.reset(new cOfflineUnit(unitType, unitName.toUtf8(), nullptr, 0, QHostAddress(QHostAddress::LocalHost)));
    // On success the parent gets two lines, the description first and then the port it has to
    // connect to. Otherwise it gets one failure line with the server's error.
    if (unit->IsListening()) {
      PrintLine(QLatin1String(nOfflineChildOutput::INIT_PREFIX) +
                QStringLiteral(" Path %1 Unit Name '%2' Unit Type %3").arg(folder, unitName, typeText));
      PrintLine(QLatin1String(nOfflineChildOutput::PORT_PREFIX) + QString::number(unit->Port()));
    } else {
      PrintLine(QLatin1String(nOfflineChildOutput::FAILED_PREFIX) + QStringLiteral("Unable to listen: ") +
                unit->ServerError());
    }
  }

  // Stays 1 when the unit could not listen: the event loop is skipped, but everything started
  // above is still taken down in order.
  int result = 1;
  if (unit->IsListening()) {
    // The child ends when its client, the GUI, drops.
    auto clientGone = [](UWORD, std::string host) {
      // The direct connections run this in whichever thread emits the signal, so quit is queued to
      // the application's thread. Being queued, it also takes effect if the client drops just
      // before exec() starts.
      if (cNetworkConnection::IsServerSideHost(host))
        QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
    };
    cNetworkConnection* table = cNetworkConnection::Instance();
    QObject::connect(table, &cNetworkConnection::LostComms, table, clientGone, Qt::DirectConnection);
    // This signal carries two more arguments, so a wrapper drops them and calls the same handler.
    // If both signals arrive for one host, the second quit changes nothing.
    QObject::connect(
        table, &cNetworkConnection::ConnectionDisconnected, table,
        [clientGone](UWORD id, std::string host, bool, QAbstractSocket::SocketError) { clientGone(id, host); },
        Qt::DirectConnection);
    result = QCoreApplication::exec();
  }

  {
    cSyscallLocker lock;
    eventLogServer.reset();
  }
  // Ticks are turned off before the objects that produce and handle them are deleted.
  SyscallSetStartTicks(false);
  // The threads that reach into the unit end before it goes: the tick, the syscall
  // thread and the connections' threads, whose traces read the unit's clock.
  delete tickDriver;
  delete syscallThread;
  cNetworkConnection::Instance()->UninitialiseLostComms();
  cNetworkConnection::DeleteInstance();
  unit.reset();
  // The syscall layer goes after the unit and the connection table, and the logger after that, so
  // traces written during the shut-down still have their logger.
  UninitialiseSyscall();
  loggerController.reset();
  delete gMultiUnitFinder;
  gMultiUnitFinder = nullptr;
  return result;
}

// Brings up the same services as the offline child and then the window. bootStart is in
// milliseconds since the epoch and serves only the boot time trace. The result is -1 if the QML
// could not be loaded.
int RunGUIMode(QApplication& application, qint64 bootStart) {
  // Qt 6 always scales for high DPI: no attribute or environment switch is needed.
  QFont font(QStringLiteral("Arial"), 17, -1, false);
  font.setCapitalization(QFont::MixedCase);
  QApplication::setFont(font);
  // The style has to be chosen before any QML that imports Qt Quick Controls is loaded; afterwards
  // the call has no effect.
  QQuickStyle::setStyle(QStringLiteral("Material"));
  RegisterTypes();
  cFontManager::Init(1.0f);

  std::unique_ptr<cEventLoggerController> loggerController = cEventLoggerController::InitEventLogger(CreateStrovelEventLogger());
  InitialisePCSyscall();
  cNetworkConnection::Instance()->InitialiseLostComms();
  cSyscallThread* syscallThread = new cSyscallThread();
  cActionTickDriver* tickDriver = new cActionTickDriver(nullptr);
  tickDriver->StartTimer();

  // These globals are set before cStrovel and the QML engine exist and are cleared only after the
  // engine is gone, so QML does not meet a null one while it runs.
  gSwitchImageFactory = new cBasicSwitchImageFactory();
  gUISettings = new cUISettings();
  gDrawingUtility = new cDrawingUtility();
  gThemeColours = new cThemeColours();

  StartUnitFinder();
  tOwned<cEventLogServer> eventLogServer;
  {
    cSyscallLocker lock;
    eventLogServer.reset(new cEventLogServer(EVENT_LOG_SERVER_NAME));
  }
  cStrovel* strovel = new cStrovel();
  // A filter on the application object sees the events of the main thread before their receivers
  // do. It is removed again before cStrovel is deleted.
  application.installEventFilter(strovel);
  DIAG_TRACE("ZMX Strovel launched - %s", ZMX_VERSION_TEXT);
  syscallThread->StartSyscall();
  SyscallSetStartTicks(true);

  QQmlApplicationEngine* engine = new QQmlApplicationEngine();
  // The module "ZMXStrovel" lies under qrc:/ZMXStrovel.
  engine->addImportPath(QStringLiteral("qrc:/"));
  // This and the image providers come before load(), because the bindings in main.qml are
  // evaluated while it loads.
  cStrovel::ShowIn(engine, strovel);
  AddImageProviders(engine);
  engine->load(QUrl(QStringLiteral("qrc:/ZMXStrovel/main.qml")));

  int result = -1;
  // load() reports failure only by leaving no root object. The event loop is then skipped, but the
  // shut-down below runs as usual.
  if (!engine->rootObjects().isEmpty()) {
    DEBUG_TRACE("Booted in: %lld ms", static_cast<long long>(QDateTime::currentMSecsSinceEpoch() - bootStart));
    result = application.exec();
  }

  // Done while the syscall thread and the connection table still work, as closing a connection
  // needs both.
  strovel->unitList()->disconnectFromUnits();
  // The window goes first, so that no view is left bound to a unit manager that goes.
  delete engine;
  // The unit managers (with an offline unit of this process) go while the messaging
  // layer still runs.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // Only scheduled here. With no event loop running any more, the object goes at the second
  // sendPostedEvents call below, and the pointer is cleared now.
  gThemeColours->deleteLater();
  gThemeColours = nullptr;
  delete gMultiUnitFinder;
  gMultiUnitFinder = nullptr;
  application.removeEventFilter(strovel);
  delete strovel;
  eventLogServer.reset();
  SyscallSetStartTicks(false);
  delete tickDriver;
  delete syscallThread;
  cNetworkConnection::Instance()->UninitialiseLostComms();
  cNetworkConnection::DeleteInstance();
  UninitialiseSyscall();
  loggerController.reset();

  // Objects scheduled for deletion after the event loop ended go now.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // These go after the deferred objects, which may still use them in their destructors.
  delete gDrawingUtility;
  gDrawingUtility = nullptr;
  delete gUISettings;
  gUISettings = nullptr;
  cSwitchImageFactory::DeleteInstance();
  delete gSwitchImageFactory;
  gSwitchImageFactory = nullptr;
  cFontManager::DeleteInstance();
  return result;
}

}  // namespace

int qMain(int argc, char** argv) {
  // Taken first, so that the traced boot time includes building the application and parsing the
  // options.
  const qint64 bootStart = QDateTime::currentMSecsSinceEpoch();
  QLoggingCategory::setFilterRules(QStringLiteral("qt.qml.connections=false"));
  UseOffscreenPlatformWhenHeadless(argc, argv);

  QApplication* application = new QApplication(argc, argv);
  // QSettings and QStandardPaths build their default locations from these two names, so changing
  // either moves where stored settings are looked for.
  QCoreApplication::setOrganizationName(QStringLiteral("Vexmor"));
  QCoreApplication::setApplicationName(QStringLiteral("ZMX"));
  // Termination signals end the event loop, so the shut-down below still runs.
  cUnixSignalManager::SetUpUnixHandler();
  cUnixSignalManager* signalManager = new cUnixSignalManager(application);

  QCommandLineParser* parser = new QCommandLineParser();
  parser->addOption(QCommandLineOption(QLatin1String(OPTION_OFFLINE), QStringLiteral("Run in offline mode."),
                                       QStringLiteral("folder")));
  parser->addOption(QCommandLineOption(QLatin1String(OPTION_UNIT_NAME), QStringLiteral("Name of the unit."),
                                       QStringLiteral("name")));
  parser->addOption(QCommandLineOption(QLatin1String(OPTION_UNIT_TYPE), QStringLiteral("Type of the unit."),
                                       QStringLiteral("type")));
  // process() ends the program by itself on an unknown option, so nothing below it runs in that
  // case.
  parser->process(*application);
  cOfflineUnit::ConnectEventLogToProgram();

  // Only the offline option decides the mode: "--unitname" without it still opens the GUI.
  const int result = parser->isSet(QLatin1String(OPTION_OFFLINE)) ? RunOfflineChild(*parser)
                                                                  : RunGUIMode(*application, bootStart);
  delete parser;
  // A child of the application. Deleting it first takes it off the parent's list, so it is not
  // deleted twice.
  delete signalManager;
  delete application;
  return result;
}
