// The help window over the pages shipped in the help folder, and the page table's help
// pages.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFont>
#include <QPushButton>
#include <QTextBrowser>
#include <QUrl>

#include "HelpViewer.h"
#include "PageTable.h"

namespace {

// The path comes from the build as a macro, so these tests run against the real pages and a
// renamed or deleted page makes them fail.
QString HelpFolder() { return QString::fromUtf8(ZMX_HELP_FOLDER); }

// Finds a button by its object name, which has to equal its label. The result is null when no
// child has that name, and only the first test checks for that; the others use the pointer
// straight away.
QPushButton* Button(const cHelpViewer& viewer, const char* text) {
  return viewer.findChild<QPushButton*>(QString::fromLatin1(text));
}

// Qt returns -1 here for a font sized in pixels, so the zoom checks also need the browser's font
// to be set in points.
int PointSize(const cHelpViewer& viewer) { return viewer.Browser()->font().pointSize(); }

}  // namespace

TEST(HelpViewer, FirstRequestShowsTheContentsInItsWindow) {
  cHelpViewer viewer(HelpFolder());
  EXPECT_FALSE(viewer.isVisible()) << "made, not shown";
  viewer.ShowViewer();
  EXPECT_TRUE(viewer.isVisible());
  EXPECT_EQ(viewer.windowTitle(), QStringLiteral("ZMX Help"));
  EXPECT_EQ(viewer.size(), QSize(600, 500));
  EXPECT_EQ(viewer.Browser()->source().fileName(), QStringLiteral("Contents.htm"));
  EXPECT_TRUE(viewer.Browser()->toPlainText().contains(QStringLiteral("ZMXStrovel Help")));
  EXPECT_EQ(PointSize(viewer), 11);
  EXPECT_EQ(viewer.Browser()->styleSheet(), QStringLiteral("border: #cccccc"));

  // The five buttons, left to right, each 70 x 25 with 10 point text.
  const char* const order[] = {"Contents", "Back", "Forward", "Zoom In", "Zoom Out"};
  // Starts below zero so that a first button at x = 0 still passes; after that each button must
  // lie strictly to the right of the one before.
  int left = -1;
  for (const char* text : order) {
    QPushButton* button = Button(viewer, text);
    ASSERT_NE(button, nullptr) << text;
    EXPECT_EQ(button->text(), QString::fromLatin1(text));
    EXPECT_EQ(button->size(), QSize(70, 25)) << text;
    EXPECT_EQ(button->font().pointSize(), 10) << text;
    EXPECT_GT(button->x(), left) << text;
    left = button->x();
  }
  EXPECT_FALSE(Button(viewer, "Back")->isEnabled());
  EXPECT_FALSE(Button(viewer, "Forward")->isEnabled());
}

TEST(HelpViewer, ZoomStaysBetweenEightAndTwenty) {
  cHelpViewer viewer(HelpFolder());
  QPushButton* in = Button(viewer, "Zoom In");
  QPushButton* out = Button(viewer, "Zoom Out");
  // A new viewer starts at 11 points, so three clicks give 10, 9 and 8.
  for (int i = 0; i < 3; ++i) out->click();
  EXPECT_EQ(PointSize(viewer), 8);
  EXPECT_FALSE(out->isEnabled());
  // Called directly because click() does nothing on a disabled button; this shows that the handler
  // keeps the limit itself.
  viewer.zoomOutButton();
  EXPECT_EQ(PointSize(viewer), 8) << "no smaller than 8";
  in->click();
  EXPECT_EQ(PointSize(viewer), 9);
  EXPECT_TRUE(out->isEnabled());
  EXPECT_TRUE(in->isEnabled());

  cHelpViewer fresh(HelpFolder());
  QPushButton* freshIn = Button(fresh, "Zoom In");
  // This viewer starts again from 11, so nine clicks land exactly on 20.
  for (int i = 0; i < 9; ++i) freshIn->click();
  EXPECT_EQ(PointSize(fresh), 20);
  EXPECT_FALSE(freshIn->isEnabled());
  fresh.zoomInButton();
  EXPECT_EQ(PointSize(fresh), 20) << "no larger than 20";
  Button(fresh, "Zoom Out")->click();
  EXPECT_EQ(PointSize(fresh), 19);
  EXPECT_TRUE(freshIn->isEnabled());
}

TEST(HelpViewer, HistoryButtonsFollowTheLinksFollowed) {
  cHelpViewer viewer(HelpFolder());
  viewer.ShowViewer();
  QPushButton* back = Button(viewer, "Back");
  QPushButton* forward = Button(viewer, "Forward");
  EXPECT_FALSE(back->isEnabled());
  viewer.Browser()->setSource(QUrl(QStringLiteral("Zones.htm")));  // as a followed link does
  EXPECT_TRUE(back->isEnabled());
  // Contents was the first page in the history, so one step back leaves nothing behind it and
  // Zones.htm ahead.
  back->click();
  EXPECT_EQ(viewer.Browser()->source().fileName(), QStringLiteral("Contents.htm"));
  EXPECT_FALSE(back->isEnabled());
  EXPECT_TRUE(forward->isEnabled());
  forward->click();
  EXPECT_EQ(viewer.Browser()->source().fileName(), QStringLiteral("Zones.htm"));
  Button(viewer, "Contents")->click();
  EXPECT_EQ(viewer.Browser()->source().fileName(), QStringLiteral("Contents.htm"));
}

TEST(HelpViewer, ClosingHidesAndKeepsPageAndSizeAContextPageReplacesThePage) {
  cHelpViewer viewer(HelpFolder());
  viewer.ShowViewerAtPage(QStringLiteral("Unit.htm"));
  Button(viewer, "Zoom In")->click();
  // close() returns false when the close event is ignored, even if the handler hides the window
  // itself, so either outcome is accepted here.
  EXPECT_TRUE(viewer.close() || !viewer.isVisible());
  EXPECT_FALSE(viewer.isVisible());
  // A null page name means "show what was there": the viewer must return with Unit.htm and its
  // zoom of 11 + 1 = 12, not with the contents.
  viewer.ShowViewerAtPage(QString());
  EXPECT_TRUE(viewer.isVisible());
  EXPECT_EQ(viewer.Browser()->source().fileName(), QStringLiteral("Unit.htm"));
  EXPECT_EQ(PointSize(viewer), 12);

  // A minimized window still counts as visible in Qt, so the isMinimized() check below is the one
  // that proves the window was restored.
  viewer.showMinimized();
  viewer.ShowViewerAtPage(QStringLiteral("Events.htm"));
  EXPECT_EQ(viewer.Browser()->source().fileName(), QStringLiteral("Events.htm"));
  EXPECT_TRUE(viewer.isVisible());
  EXPECT_FALSE(viewer.isMinimized());
}

// Every page of the table has its own help page, reached from the contents.
TEST(HelpViewer, EveryPageOfTheTableHasItsHelpPage) {
  QFile contents(HelpFolder() + QStringLiteral("/Contents.htm"));
  ASSERT_TRUE(contents.open(QIODevice::ReadOnly));
  const QString links = QString::fromUtf8(contents.readAll());
  for (int p = 0; p < nPageTable::PAGE_COUNT; ++p) {
    const QString help = QString::fromLatin1(nPageTable::PAGES[p].mHelp);
    SCOPED_TRACE(nPageTable::PAGES[p].mName);
    EXPECT_TRUE(help.endsWith(QStringLiteral(".htm")));
    EXPECT_TRUE(QFile::exists(HelpFolder() + QLatin1Char('/') + help)) << qPrintable(help);
    // The link is searched for as plain text, so the contents page must write it with double
    // quotes and in the same letter case as the table, as in href="Unit.htm".
    EXPECT_TRUE(links.contains(QStringLiteral("href=\"%1\"").arg(help))) << qPrintable(help);
  }
}
