// The real ZMXStrovel as a child process: offline argument checks, offline children, the log files of
// offline and interface processes with their instance claim, and the QML load.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHostAddress>
#include <QRegularExpression>
#include <QTcpSocket>
#include <algorithm>
#include <memory>
#include <vector>

#include "StrovelTestSupport.h"
#include "Support/TestAddresses.h"

using nStrovelTest::cChildFolders;
using nStrovelTest::cStrovelRun;

namespace {

// The log tests find a launch by this exact text and count its lines as the number of copies that
// wrote to a log. It has to match what the program logs, version and revision included, or the
// counts drop to zero.
const char* const LAUNCH_TEXT = "ZMX Strovel launched - V1.61 - Rev. 94016";

// A file that cannot be opened gives an empty string, the same as an empty file. The event log
// checks rely on this when they join a log with its ".1" file, either of which may be missing.
QString ReadText(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return QString();
  return QString::fromUtf8(file.readAll());
}

// Paths come back relative to the folder and sorted, because the iterator promises no order.
// Hidden files count too, so a stray dot file also shows up in a comparison.
QStringList FilesBelow(const QString& folder) {
  QStringList files;
  QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) files.append(QDir(folder).relativeFilePath(it.next()));
  files.sort();
  return files;
}

// The trailing slash lets callers append a file name directly. The version is part of the path, so
// it moves together with the one in LAUNCH_TEXT.
QString StrovelLogFolder(const cChildFolders& folders) {
  return folders.Home() + QStringLiteral("/Vexmor/ZMX V1.61/Data/Unit/EventLogs/");
}

// Lines of an event log whose text is the given one, in the " :: " line form.
int CountLogLines(const QString& log, const QString& text) {
  // The text is escaped because it holds dots, as in "V1.61", which would otherwise match any
  // character. MultilineOption makes ^ and $ match at each line, so "x :: <text> :: 3 :: -1"
  // counts once wherever it stands in the log. The last field may be any whole number, but the one
  // before it must be 3.
  const QRegularExpression line(QStringLiteral("^.+ :: ") + QRegularExpression::escape(text) +
                                    QStringLiteral(" :: 3 :: -?\\d+$"),
                                QRegularExpression::MultilineOption);
  int count = 0;
  // The step calls next() to move past the match; without it hasNext() would stay true and the
  // loop would not end.
  for (auto it = line.globalMatch(log); it.hasNext(); it.next()) ++count;
  return count;
}

bool HasErrorLine(const QStringList& lines) {
  for (const QString& line : lines)
    if (line.startsWith(QLatin1String("ERROR:"))) return true;
  return false;
}

}  // namespace

TEST(StrovelOffline, ArgumentChecksPrintOneLineAndExitWithOne) {
  cChildFolders folders;
  ASSERT_TRUE(folders.IsValid());
  const QString unitFolder = folders.Path(QStringLiteral("unit"));
  // The folder has to exist so that the unit type cases get past the path check and fail on the
  // type.
  QDir().mkpath(unitFolder);
  const QString missing = folders.Path(QStringLiteral("no such folder"));
  const QString usage =
      QStringLiteral("[OFFLINE FAILED]Usage: -offline <target_path> -unitname <Unit Name> -unittype <Unit Type>");
  struct sCase {
    QStringList arguments;
    QString line;
  };
  // The cases also pin the order of the checks: missing options give the usage line, then the path
  // is judged, then the type. A missing folder with type "bad" therefore reports the path. Types
  // are matched exactly, so "zmx_64" and "ZMX-32" are both refused. An empty type counts as given,
  // so its line ends after the space instead of showing the usage.
  const sCase cases[] = {
      {{"--offline", unitFolder}, usage},
      {{"--offline", unitFolder, "--unitname", "Desk"}, usage},
      {{"--offline", unitFolder, "--unittype", "ZMX_64"}, usage},
      {{"--offline", missing, "--unitname", "Desk", "--unittype", "ZMX_64"},
       QStringLiteral("[OFFLINE FAILED]Invalid path ") + missing},
      {{"--offline", missing, "--unitname", "Desk", "--unittype", "bad"},
       QStringLiteral("[OFFLINE FAILED]Invalid path ") + missing},
      {{"--offline", unitFolder, "--unitname", "Desk", "--unittype", "zmx_64"},
       QStringLiteral("[OFFLINE FAILED]Invalid unit type zmx_64")},
      {{"--offline", unitFolder, "--unitname", "Desk", "--unittype", "ZMX-32"},
       QStringLiteral("[OFFLINE FAILED]Invalid unit type ZMX-32")},
      {{"--offline", unitFolder, "--unitname", "Desk", "--unittype", ""},
       QStringLiteral("[OFFLINE FAILED]Invalid unit type ")},
  };
  for (const sCase& c : cases) {
    cStrovelRun run(folders.Environment());
    run.Start(c.arguments);
    ASSERT_TRUE(run.WaitForExit()) << qPrintable(c.arguments.join(' '));
    EXPECT_FALSE(run.Crashed());
    EXPECT_EQ(run.ExitCode(), 1) << qPrintable(c.arguments.join(' '));
    // The whole output is compared, so one extra line on stdout fails the case as well.
    EXPECT_EQ(run.StdoutLines(), QStringList{c.line}) << qPrintable(c.arguments.join(' '));
  }
  // The checks come before anything else runs: no log, no data folders.
  EXPECT_FALSE(QDir(folders.Home() + QStringLiteral("/Vexmor")).exists());
  EXPECT_EQ(FilesBelow(unitFolder), QStringList());
}

// The tag "[OFFLINE PORT]" is 14 characters long, so mid(14) leaves the number: "[OFFLINE
// PORT]50123" gives 50123. The result is 0 when no line has the tag or no number follows it, which
// the caller rejects.
quint16 OfflinePort(const QStringList& lines) {
  for (const QString& line : lines)
    if (line.startsWith(QLatin1String("[OFFLINE PORT]"))) return quint16(line.mid(14).toUInt());
  return 0;
}

// Waits up to three seconds for the connection. abort() then drops the socket at once, so the
// probe leaves no open connection behind in the child.
bool CanConnect(const QString& address, quint16 port) {
  QTcpSocket socket;
  socket.connectToHost(QHostAddress(address), port);
  const bool connected = socket.waitForConnected(3000);
  socket.abort();
  return connected;
}

TEST(StrovelOffline, ChildrenServeTheirUnitsOnTheLoopbackAndKeepTheirFilesInTheirFolders) {
  cChildFolders folders;
  struct sChild {
    QString folder;
    QString name;
    QString type;
    int typeNumber;
  } const children[] = {{folders.Path(QStringLiteral("unit a")), QStringLiteral("Desk \u00c4"), QStringLiteral("ZMX_32"), 2},
                        {folders.Path(QStringLiteral("unit b")), QStringLiteral("Rack"), QStringLiteral("ZMX_64"), 1}};
  std::vector<std::unique_ptr<cStrovelRun>> runs;
  std::vector<quint16> ports;
  for (const sChild& child : children) {
    QDir().mkpath(child.folder);
    runs.emplace_back(new cStrovelRun(folders.Environment()));
    runs.back()->Start({"--offline", child.folder, "--unitname", child.name, "--unittype", child.type});
    ASSERT_TRUE(runs.back()->WaitForLine(QStringLiteral("[OFFLINE PORT]"))) << runs.back()->Stderr().constData();
    const QStringList lines = runs.back()->StdoutLines();
    // indexOf looks for a whole equal line, not a part of one. The arg() call with three values
    // fills all places in one pass, so a percent sign inside a value is not taken for a place.
    const int init = lines.indexOf(QStringLiteral("[OFFLINE INIT] Path %1 Unit Name '%2' Unit Type %3")
                                       .arg(child.folder, child.name, child.type));
    ASSERT_GE(init, 0) << qPrintable(lines.join('\n'));
    // The port line must directly follow the init line; this check keeps at(init + 1) within the
    // list.
    ASSERT_LT(init + 1, lines.size());
    EXPECT_TRUE(lines.at(init + 1).startsWith(QLatin1String("[OFFLINE PORT]")));
    ports.push_back(OfflinePort(lines));
    EXPECT_NE(ports.back(), 0);
    EXPECT_NE(ports.back(), 51321) << "an ephemeral port, not the unit port";
  }
  EXPECT_NE(ports[0], ports[1]);
  for (quint16 port : ports) {
    EXPECT_TRUE(CanConnect(QStringLiteral("127.0.0.1"), port));
    EXPECT_FALSE(CanConnect(nTestAddresses::Host(2), port)) << "listens on 127.0.0.1 only";
  }

  // Runs and children share their index, so children[k] holds the folder of runs[k]. The files are
  // read only after the process has ended.
  for (size_t k = 0; k < runs.size(); ++k) {
    runs[k]->Terminate();
    ASSERT_TRUE(runs[k]->WaitForExit());
    EXPECT_FALSE(runs[k]->Crashed());
    EXPECT_FALSE(HasErrorLine(runs[k]->StdoutLines())) << qPrintable(runs[k]->StdoutLines().join('\n'));
    // The unit's event log is kept in its folder (the start-up's own events may have
    // rotated it just before the end, leaving the current file empty).
    const QString log = children[k].folder + QStringLiteral("/Data/EventLogs/UnitEventLog.log");
    EXPECT_FALSE((ReadText(log) + ReadText(log + QStringLiteral(".1"))).isEmpty());
    EXPECT_TRUE(QFile::exists(children[k].folder + QStringLiteral("/PersistentData/ntp.conf")));
    EXPECT_TRUE(QDir(children[k].folder + QStringLiteral("/PersistentData/UserProfiles")).exists());
  }
  // Nothing in the home folder, and nothing beside the program or in the working folder.
  EXPECT_FALSE(QDir(folders.Home() + QStringLiteral("/Vexmor")).exists());
  EXPECT_FALSE(QDir(QDir::currentPath() + QStringLiteral("/sim")).exists());
}

TEST(StrovelGui, EachRunningCopyWritesItsOwnLog) {
  cChildFolders folders;
  const QProcessEnvironment environment = folders.Environment();
  cStrovelRun first(environment);
  first.Start({});
  ASSERT_TRUE(first.WaitForLine(QStringLiteral("Booted in: "))) << first.Stderr().constData();
  cStrovelRun second(environment);
  second.Start({});
  ASSERT_TRUE(second.WaitForLine(QStringLiteral("Booted in: "))) << second.Stderr().constData();

  first.Terminate();
  ASSERT_TRUE(first.WaitForExit());
  // Zero shows that the copy took the terminate request as an ordinary quit.
  EXPECT_EQ(first.ExitCode(), 0);
  // The first copy's number is free again.
  cStrovelRun third(environment);
  // The third copy may start only after the first has exited. While the first two both hold their
  // numbers, it would have to take another one, and the list of log files below would no longer be
  // two.
  third.Start({});
  ASSERT_TRUE(third.WaitForLine(QStringLiteral("Booted in: "))) << third.Stderr().constData();
  second.Terminate();
  third.Terminate();
  ASSERT_TRUE(second.WaitForExit());
  ASSERT_TRUE(third.WaitForExit());
  for (cStrovelRun* run : {&first, &second, &third}) {
    EXPECT_FALSE(run->Crashed());
    EXPECT_EQ(run->ExitCode(), 0);
    EXPECT_FALSE(HasErrorLine(run->StdoutLines())) << qPrintable(run->StdoutLines().join('\n'));
  }

  const QString folder = StrovelLogFolder(folders);
  EXPECT_EQ(QDir(folder).entryList(QDir::Files),
            (QStringList{"StrovelEventLog.log", "StrovelEventLog.log.instance2"}));
  // The first and the third copy both wrote to the plain log, hence two launches there, while the
  // second kept the name with the suffix to itself. The two launches also show that the third
  // appended to the file and did not replace it.
  EXPECT_EQ(CountLogLines(ReadText(folder + QStringLiteral("StrovelEventLog.log")), QLatin1String(LAUNCH_TEXT)), 2);
  EXPECT_EQ(CountLogLines(ReadText(folder + QStringLiteral("StrovelEventLog.log.instance2")),
                          QLatin1String(LAUNCH_TEXT)),
            1);
}

TEST(StrovelGui, QmlLoadsOffscreenWithoutAnyWarning) {
  cChildFolders folders;
  QProcessEnvironment environment = folders.Environment();
  // The pattern puts the message type at the start of each Qt message, for example "QTMSG warning
  // qml: ...", which is what the prefix checks below look for. Debug and info messages pass.
  environment.insert(QStringLiteral("QT_MESSAGE_PATTERN"), QStringLiteral("QTMSG %{type} %{category}: %{message}"));
  cStrovelRun run(environment);
  run.Start({});
  ASSERT_TRUE(run.WaitForLine(QStringLiteral("Booted in: "))) << run.Stderr().constData();
  // Let the first frames and bindings settle before closing.
  run.WaitForLine(QStringLiteral("<no such line>"), 2000);
  run.Terminate();
  ASSERT_TRUE(run.WaitForExit());
  EXPECT_FALSE(run.Crashed());
  EXPECT_EQ(run.ExitCode(), 0);
  // Both streams are searched, and only after the exit, so messages printed while closing are
  // included.
  const QString output = QString::fromUtf8(run.Stderr()) + run.StdoutLines().join(QLatin1Char('\n'));
  for (const QString& line : output.split(QLatin1Char('\n'))) {
    EXPECT_FALSE(line.startsWith(QLatin1String("QTMSG warning")) || line.startsWith(QLatin1String("QTMSG critical")) ||
                 line.startsWith(QLatin1String("QTMSG fatal")) || line.startsWith(QLatin1String("ERROR:")))
        << qPrintable(line);
  }
}

// An offline child claims no instance: the first interface copy beside it still writes
// the log without suffix. Nine copies hold every instance: the tenth and the eleventh
// share the last name.
// A booted copy is stopped while the next ones start: it holds its claim as a running copy
// does, and eleven idle windows on two cores no longer slow every later start.
TEST(StrovelGui, OfflineChildrenClaimNoInstanceAndCopiesPastNineShareOneLog) {
  cChildFolders folders;
  const QProcessEnvironment environment = folders.Environment();
  const QString unitFolder = folders.Path(QStringLiteral("offline unit"));
  QDir().mkpath(unitFolder);
  cStrovelRun child(environment);
  child.Start({"--offline", unitFolder, "--unitname", "Rack", "--unittype", "ZMX_64"});
  ASSERT_TRUE(child.WaitForLine(QStringLiteral("[OFFLINE PORT]"))) << child.Stderr().constData();
  child.Pause();

  std::vector<std::unique_ptr<cStrovelRun>> copies;
  // The first copy takes the plain log, the next eight take instance2 to instance9, and the last
  // two both end up with instance10.
  for (int k = 0; k < 11; ++k) {
    copies.emplace_back(new cStrovelRun(environment));
    copies.back()->Start({});
    // One after the other: the claim is not ordered between copies starting together.
    ASSERT_TRUE(copies.back()->WaitForLine(QStringLiteral("Booted in: "))) << copies.back()->Stderr().constData();
    copies.back()->Pause();
  }
  // Resume comes before Terminate because a stopped process does not act on the request until it
  // runs again, and the wait for its exit would fail.
  child.Resume();
  child.Terminate();
  ASSERT_TRUE(child.WaitForExit());
  // One at a time: a copy let go draws its first frame before it takes the signal.
  for (auto& copy : copies) {
    copy->Resume();
    copy->Terminate();
    ASSERT_TRUE(copy->WaitForExit());
    EXPECT_FALSE(copy->Crashed());
  }

  const QString folder = StrovelLogFolder(folders);
  QStringList expected{"StrovelEventLog.log"};
  for (int k = 2; k <= 10; ++k) expected.append(QStringLiteral("StrovelEventLog.log.instance%1").arg(k));
  QStringList files = QDir(folder).entryList(QDir::Files);
  // Both lists are sorted the same way because text order differs from the counting order above:
  // "instance10" comes before "instance2".
  std::sort(expected.begin(), expected.end());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, expected);
  // A single launch in the plain log shows that neither the offline child nor a later copy wrote
  // its launch there.
  EXPECT_EQ(CountLogLines(ReadText(folder + QStringLiteral("StrovelEventLog.log")), QLatin1String(LAUNCH_TEXT)), 1);
  EXPECT_EQ(CountLogLines(ReadText(folder + QStringLiteral("StrovelEventLog.log.instance10")),
                          QLatin1String(LAUNCH_TEXT)),
            2);
  const QString unitLog = unitFolder + QStringLiteral("/Data/EventLogs/UnitEventLog.log");
  EXPECT_FALSE((ReadText(unitLog) + ReadText(unitLog + QStringLiteral(".1"))).isEmpty());
}
