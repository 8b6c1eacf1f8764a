// The main window's footer and header buttons that reach the shell: the help window at
// its contents and at the shown page's topic, and another copy of the program.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTextBrowser>
#include <QUrl>
#include <csignal>
#include <memory>
#include <sys/types.h>

#include "FileLocations.h"
#include "HelpViewer.h"
#include "StrovelTestSupport.h"
#include "Support/QmlPageHarness.h"
#include "Support/WaitFor.h"

using nTestWait::WaitFor;

namespace {
// A process that has ended but is not reaped yet counts as ended.
bool Runs(qint64 pid) {
  if (::kill(pid_t(pid), 0) != 0) return false;
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) return false;
  const QByteArray line = stat.readAll();
  const int close = line.lastIndexOf(')');
  return close < 0 || line.mid(close + 2, 1) != "Z";
}
}  // namespace

TEST(StrovelFooter, HelpOpensItsWindowAndNewWindowStartsAnotherCopy) {
  nStrovelTest::WipeHome();
  cFileLocations::ResetConfiguration();
  cStrovel strovel;
  strovel.SetInstanceProgram(nStrovelTest::StrovelProgram());
  {
    std::unique_ptr<nQmlHarness::cWindow> window = nQmlHarness::cWindow::Main(&strovel);
    ASSERT_NE(window->Window(), nullptr);

    ASSERT_TRUE(window->ClickShown(QStringLiteral("helpButton")));
    ASSERT_TRUE(WaitFor([&] { return strovel.HelpViewer() && strovel.HelpViewer()->isVisible(); }));
    cHelpViewer* viewer = strovel.HelpViewer();
    EXPECT_EQ(viewer->windowTitle(), QStringLiteral("ZMX Help"));
    EXPECT_EQ(viewer->Browser()->source().fileName(), QStringLiteral("Contents.htm"));
    EXPECT_EQ(viewer->Browser()->searchPaths(), QStringList{cFileLocations::HelpFilePath()});
    viewer->grab().save(QCoreApplication::applicationDirPath() + QStringLiteral("/help_window.png"));

    // The header's help button opens the shown page's topic in the same window.
    ASSERT_TRUE(window->ClickShown(QStringLiteral("pageHelpButton")));
    EXPECT_EQ(strovel.HelpViewer(), viewer);
    EXPECT_EQ(viewer->Browser()->source().fileName(), QStringLiteral("Unit.htm"));

    ASSERT_TRUE(window->ClickShown(QStringLiteral("newWindowButton")));
    ASSERT_TRUE(WaitFor([&] { return strovel.LastLaunchedInstance() != 0; }));
    const qint64 pid = strovel.LastLaunchedInstance();
    // The copy claims a log of its own in this test's home folder.
    const QString logs = nStrovelTest::Home() + QStringLiteral("/Vexmor/ZMX V1.61/Data/Unit/EventLogs");
    EXPECT_TRUE(WaitFor(
        [&] { return !QDir(logs).entryList({QStringLiteral("StrovelEventLog.log*")}, QDir::Files).isEmpty(); },
        120000))
        << "no log of the new copy in " << qPrintable(logs);
    ASSERT_EQ(::kill(pid_t(pid), SIGTERM), 0);
    EXPECT_TRUE(WaitFor([&] { return !Runs(pid); }, 120000)) << "copy " << pid << " still runs";
    EXPECT_TRUE(window->NoWarnings());
  }
  strovel.closingMainWindow();
  EXPECT_EQ(strovel.HelpViewer(), nullptr);
}
