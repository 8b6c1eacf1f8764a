// The layout file read line by line: options, resource references, scene strings and the
// "Unit" rewrite, on small files in a temporary folder.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QHostAddress>

#include "CustomController/LayoutFile.h"
#include "CustomController/ReplyWorkerThread.h"
#include "TraceCapture.h"
#include "UnitFinder.h"

using namespace CustomController;

namespace {

// Checks the layout file functions on in-memory text, so no test depends on a real file. Read runs
// the whole line reader over a buffer, while Options parses a single start tag and gives the
// matching tests a quick way to build layouts. The tests follow the data through its stages: lines
// become layouts with resource ids, a user, device and scene select among them, and priorities
// merge the result with an earlier selection. The last test covers the rewrite of unit lines,
// which also reads the global gMultiUnitFinder.
QVector<sLayoutInfo> Read(const QByteArray& text, sLayoutFilePositions* positions = nullptr) {
  QBuffer buffer;
  buffer.setData(text);
  buffer.open(QIODevice::ReadOnly);
  return ReadLayouts(buffer, positions);
}

sLayoutInfo Options(const QByteArray& tag) {
  sLayoutInfo layout;
  ParseLayoutOptions(tag, layout);
  return layout;
}

}  // namespace

TEST(LayoutFile, LayoutsAreCountedByTheLineRules) {
  // Layout "two" closes on its own line and "three" opens and closes on one, so both shapes of a
  // block are covered. The Label line carries a resource id inside "two" to show that its 9 is not
  // collected.
  const QByteArray file =
      "<?xml version=\"1.0\"?>\n"
      "<Root>\n"
      "  <Layouts>\n"
      "    <Layout name=\"one\" orientation=\"1\"/>\n"
      "    <!-- not a layout -->\n"
      "    <Layout name=\"two\" priority=\"-3\">\n"
      "      <Widget imageResourceId=\"5\" font=\":12\">\n"
      "      <Widget font=\"Arial\" pressedResourceId=\"\" ResourceId=\"6\">\n"
      "      <Label textResourceId=\"9\"/>\n"
      "    </Layout>\n"
      "    <Layout name=\"three\" allUsers=\"0\" users=\"anna, bob\"><Widget backgroundResourceId=\"8\"/></Layout>\n"
      "  </Layouts>\n"
      "  <Resources>\n"
      "    <Resource id=\"5\" a=\"x\"/>\n"
      "  </Resources>\n"
      "</Root>";
  sLayoutFilePositions positions;
  const QVector<sLayoutInfo> layouts = Read(file, &positions);
  ASSERT_EQ(layouts.size(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(layouts[i].mIndex, i);
  EXPECT_EQ(layouts[0].mOrientation, 1u);
  EXPECT_EQ(layouts[1].mPriority, -3);
  // Only widget lines are scanned; an empty id adds nothing.
  EXPECT_EQ(layouts[1].mResourceIds, (std::set<qint32>{5, 12, 6}));
  // The widget stands on the same line as its layout tag, so that line has to be scanned as well
  // as parsed for options.
  EXPECT_EQ(layouts[2].mResourceIds, (std::set<qint32>{8}));
  // Names are split at the comma without trimming, so the blank stays part of " bob".
  EXPECT_EQ(layouts[2].mUsers, (QStringList{"anna", " bob"}));
  // Both positions are byte offsets of a line's start, indentation included. mAfterLayouts points
  // at the line following the closing tag, which is where the search for resources begins.
  EXPECT_EQ(positions.mLayoutsLine, file.indexOf("  <Layouts>"));
  EXPECT_EQ(positions.mAfterLayouts, file.indexOf("  <Resources>"));

  // A self-closed Layouts tag opens no block, so the Layout line after it does not count.
  EXPECT_TRUE(Read("<Root>\n<Layouts/>\n<Layout a=\"1\"/>\n</Root>").isEmpty());
  EXPECT_TRUE(Read("").isEmpty());
  // An unterminated block runs to the end of the file.
  EXPECT_EQ(Read("<R>\n<Layouts>\n<Layout a=\"1\">\n<Widget fooResourceId=\"2\">\n").value(0).mResourceIds,
            (std::set<qint32>{2}));
}

TEST(LayoutFile, ResourceLinesAreFoundOnceEachInFileOrder) {
  // Only the first Resource tag of a line can make it skipped. The second line is therefore passed
  // over although it contains id 6, and 6 is found on the third line. The later line with id 5 is
  // a duplicate and is left out.
  const QByteArray file =
      "<R>\n<Layouts>\n</Layouts>\n<Resources>\n"
      "  <Resource id=\"5\" a=\"1\"/>\n"
      "  <Resource id=\"\" b=\"<Resource id=\"6\"/>\n"  // the first tag has no id: skipped
      "  <Resource id=\"x6\"/><Resource id=\"6\"/>\n"      // the first tag is not an id
      "  <Resource id=\"5\" a=\"2\"/>\n"
      "</Resources>\n</R>\n";
  QBuffer buffer;
  buffer.setData(file);
  buffer.open(QIODevice::ReadOnly);
  sLayoutFilePositions positions;
  ReadLayouts(buffer, &positions);
  qint64 length = 0;
  // Id 7 is requested but not in the file; it simply yields no entry. The length returned is the
  // sum over the lines found.
  const QVector<sResourceLine> lines = GetResourceSeekPositionsAndLength(buffer, positions.mAfterLayouts, {5, 6, 7}, length);
  ASSERT_EQ(lines.size(), 2);
  EXPECT_EQ(lines[0].mId, 5);
  EXPECT_EQ(lines[0].mPosition, file.indexOf("  <Resource id=\"5\" a=\"1\""));
  EXPECT_EQ(lines[1].mId, 6);
  // The position is the start of the line, not of the tag that matched, because whole lines are
  // copied.
  EXPECT_EQ(lines[1].mPosition, file.indexOf("  <Resource id=\"x6\""));
  EXPECT_EQ(length, lines[0].mLength + lines[1].mLength);
  // The length includes the newline; the subtraction removes only the literal's terminating zero.
  EXPECT_EQ(lines[1].mLength, qint64(sizeof("  <Resource id=\"x6\"/><Resource id=\"6\"/>\n") - 1));
}

TEST(LayoutFile, OptionsAndTheirDefaults) {
  const sLayoutInfo defaults = Options("<Layout name=\"x\">");
  EXPECT_TRUE(defaults.mAllUsers && defaults.mDesktop && defaults.mPhone && defaults.mTablet && defaults.mAllScenes);
  EXPECT_FALSE(defaults.mScreensaver);
  EXPECT_TRUE(defaults.mUsers.isEmpty());
  EXPECT_EQ(defaults.mOrientation, 0u);
  EXPECT_EQ(defaults.mPriority, 1);

  // Flags count as set for any nonzero integer, so "2" and "7" give true. The single quotes around
  // the scenes value let it contain double quotes.
  const sLayoutInfo set = Options(
      "<Layout allUsers=\"0\" users=\"a,,b\" desktop=\"2\" phone=\"no\" tablet=\"0\" orientation=\"-1\" "
      "allScenes=\"0\" scenes='\"Lunch\" 3' screensaver=\"7\" priority=\"12\">");
  EXPECT_FALSE(set.mAllUsers);
  // An empty part between two commas is kept as an empty name.
  EXPECT_EQ(set.mUsers, (QStringList{"a", "", "b"}));
  EXPECT_TRUE(set.mDesktop);
  EXPECT_FALSE(set.mPhone);  // not a decimal integer: 0
  EXPECT_FALSE(set.mTablet);
  // The value is read as signed and stored unsigned, so -1 becomes all one bits.
  EXPECT_EQ(set.mOrientation, 0xFFFFFFFFu);
  EXPECT_FALSE(set.mAllScenes);
  EXPECT_EQ(set.mScenes, QString("\"Lunch\" 3"));
  EXPECT_TRUE(set.mScreensaver);
  EXPECT_EQ(set.mPriority, 12);

  // A start tag that cannot be read keeps every default.
  const sLayoutInfo broken = Options("<Layout allUsers=0 priority=\"4\">");
  EXPECT_TRUE(broken.mAllUsers);
  // The priority is well formed, yet it is not taken either: the unquoted value before it makes
  // the whole tag unreadable.
  EXPECT_EQ(broken.mPriority, 1);
}

TEST(LayoutFile, WidgetResourceReferences) {
  // An id comes from an attribute whose name ends in ResourceId or resourceId, or from a font
  // attribute whose value is a colon and a number. A plain font name, an empty id and a colon
  // without digits add nothing.
  const struct {
    const char* line;
    std::set<qint32> ids;
  } cases[] = {
      {"<Widget font=\":12\">", {12}},
      {"<Widget font=\"Arial\">", {}},
      {"<Widget titleFont=\":3\" imageResourceId=\"4\" ResourceId=\"5\">", {3, 4, 5}},
      {"<Widget imageResourceId=\"\" Font=\":\">", {}},
      {"<Widget image-resourceId=\"7\">", {7}},
  };
  for (const auto& c : cases) {
    std::set<qint32> ids;
    ScanWidgetLine(QString::fromUtf8(c.line), ids);
    EXPECT_EQ(ids, c.ids) << c.line;
  }
}

TEST(LayoutFile, SceneStrings) {
  // The scene argument counts from 0 but numbers in the string count from 1, so "2" matches scene
  // 1. Quoted tokens are expressions searched anywhere in the name, which is why "Late Lunch"
  // matches. A number too large for an integer matches nothing.
  const struct {
    const char* scenes;
    UWORD scene;
    const char* name;
    bool match;
  } cases[] = {
      {"\"Lunch.*\"", 0, "Lunch service", true},
      {"\"Lunch.*\"", 0, "Late Lunch", true},
      {"\"Lunch.*\"", 0, "Dinner", false},
      {"\"((\"", 0, "((", false},             // not a valid expression: matches nothing
      {"\"^$\"", 0, "", true},                // an empty name is searched like any other
      {"2, \"Dinner\"", 1, "Lunch", true},    // a number token and a quoted token both match
      {"\"Dinner\", 2", 1, "Lunch", true},
      {"", 0, "x", false},
      {"1", 0xFFFF, "", false},               // no scene recalled yet
      {"99999999999999999999", 0, "", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SceneInSceneString(QString::fromUtf8(c.scenes), c.scene, QString::fromUtf8(c.name)), c.match)
        << c.scenes << " / " << c.scene << " / " << c.name;

  // "3-5, 8" is scenes 3, 4, 5 and 8 as users count them.
  std::vector<int> matched;
  // The name is empty, so only the number tokens can match here.
  for (int scene = 0; scene < 12; ++scene)
    if (SceneInSceneString("3-5, 8", UWORD(scene), "")) matched.push_back(scene);
  EXPECT_EQ(matched, (std::vector<int>{2, 3, 4, 7}));
}

TEST(LayoutFile, LayoutMatchesUserDeviceAndScene) {
  const sLayoutInfo pair = Options("<Layout allUsers=\"0\" users=\"anna,bob\">");
  EXPECT_TRUE(DoesLayoutDataMatch(pair, DEVICE_DESKTOP, "bob", 0, ""));
  EXPECT_FALSE(DoesLayoutDataMatch(pair, DEVICE_DESKTOP, "Bob", 0, ""));
  // The blank kept after the comma makes the stored name " bob", which differs from "bob".
  EXPECT_FALSE(DoesLayoutDataMatch(Options("<Layout allUsers=\"0\" users=\"anna, bob\">"), DEVICE_DESKTOP, "bob", 0, ""));

  const sLayoutInfo noPhone = Options("<Layout phone=\"0\">");
  EXPECT_FALSE(DoesLayoutDataMatch(noPhone, DEVICE_PHONE, "x", 0, ""));
  EXPECT_TRUE(DoesLayoutDataMatch(noPhone, DEVICE_TABLET, "x", 0, ""));
  // Device type 7 is none of the three known types, so no device flag can exclude it.
  EXPECT_TRUE(DoesLayoutDataMatch(Options("<Layout desktop=\"0\" phone=\"0\" tablet=\"0\">"), 7, "x", 0, ""));

  // "allScenes" absent applies in every scene even with "scenes" set.
  EXPECT_TRUE(DoesLayoutDataMatch(Options("<Layout scenes=\"4\">"), DEVICE_DESKTOP, "x", 0, ""));
  EXPECT_FALSE(DoesLayoutDataMatch(Options("<Layout allScenes=\"0\" scenes=\"4\">"), DEVICE_DESKTOP, "x", 0, ""));
  // Scene 3 is the fourth one, which "4" names.
  EXPECT_TRUE(DoesLayoutDataMatch(Options("<Layout allScenes=\"0\" scenes=\"4\">"), DEVICE_DESKTOP, "x", 3, ""));
}

// Slots 0 and 1 take normal layouts, slots 2 and 3 screensavers. Layout 0 takes slot 0, and layout
// 1, with orientation 0, fits either and gets the free slot 1. Layout 2 finds both filled.
// Screensaver 3 takes slot 3, leaving slot 2 to layout 4.
TEST(LayoutFile, ChoiceFillsSlotsByOrientationFirstComeFirstServed) {
  QVector<sLayoutInfo> layouts;
  for (const char* tag : {"<Layout orientation=\"2\">", "<Layout orientation=\"0\">", "<Layout orientation=\"3\">",
                          "<Layout screensaver=\"1\" orientation=\"1\">", "<Layout screensaver=\"1\">"}) {
    layouts.append(Options(tag));
    // A tag parsed alone has no place in a file, so the index is set here the way ReadLayouts
    // numbers layouts.
    layouts.back().mIndex = layouts.size() - 1;
  }
  const sLayoutSelection choice = ChooseLayouts(layouts, DEVICE_DESKTOP, "x", 0, "");
  EXPECT_EQ(choice.mSlot[0], 0);
  EXPECT_EQ(choice.mSlot[1], 1);
  EXPECT_EQ(choice.mSlot[2], 4);
  EXPECT_EQ(choice.mSlot[3], 3);
}

// The fresh selection is the first argument after the layouts, the stored one the second, and -1
// is an empty slot. In the first call slot 0 keeps stored layout 1 (5 against 1), slot 1 takes
// fresh layout 2 (1 against 1), slot 2 keeps layout 1, and slot 3 drops layout 0 because its
// priority is only 1.
TEST(LayoutFile, PrioritiesKeepStickyLayouts) {
  QVector<sLayoutInfo> layouts(3);
  const int priorities[3] = {1, 5, 1};
  for (int i = 0; i < 3; ++i) {
    layouts[i].mIndex = i;
    layouts[i].mPriority = priorities[i];
  }
  auto selection = [](qint32 a, qint32 b, qint32 c, qint32 d) {
    sLayoutSelection s;
    s.mSlot[0] = a;
    s.mSlot[1] = b;
    s.mSlot[2] = c;
    s.mSlot[3] = d;
    return s;
  };
  // Lower fresh priority keeps the stored layout; equal or higher takes the fresh one;
  // nothing fresh keeps a stored layout of priority above 1 only; an index that is no
  // layout counts as empty.
  EXPECT_EQ(ApplyPriorities(layouts, selection(0, 2, -1, -1), selection(1, 0, 1, 0)), selection(1, 2, 1, -1));
  // Stored indices 9 and 7 lie outside the three layouts, so slot 0 stays empty and slot 1 takes
  // the fresh layout 0.
  EXPECT_EQ(ApplyPriorities(layouts, selection(-1, 0, 2, -1), selection(9, 7, -1, -1)), selection(-1, 0, 2, -1));
}

TEST(LayoutFile, UnitLinesLoseTheirPasswordAndGainTheFinderAddress) {
  const QByteArray prelude =
      "<Root>\n"
      "  <Units>\n"
      "    <Unit nameOrIpAddress=\"Hall B\" password=\"c2VjcmV0==\"/>\r\n"
      "    <Unit nameOrIpAddress=\"Foyer\" password=\"abc\" extra=\"1\" />\n"
      "    <Unit nameOrIpAddress=\"Lobby\"/>\n"
      "    <Unit nameOrIpAddress=\"Bar\" password=\"x\">\n"
      "  </Units>\n";
  // Only the attribute itself is cut out, not the blanks around it, hence the two blanks in
  // Foyer's line. Line endings survive, including the \r\n.
  const QByteArray plain =
      "<Root>\n"
      "  <Units>\n"
      "    <Unit nameOrIpAddress=\"Hall B\" />\r\n"
      "    <Unit nameOrIpAddress=\"Foyer\"  extra=\"1\" />\n"
      "    <Unit nameOrIpAddress=\"Lobby\"/>\n"
      "    <Unit nameOrIpAddress=\"Bar\" password=\"x\">\n"
      "  </Units>\n";
  // The first pass has to run without a finder, so that no address can be added.
  ASSERT_EQ(gMultiUnitFinder, nullptr);
  EXPECT_EQ(AddUnitIpAddressesAndRemovePasswords(prelude), plain);

  gMultiUnitFinder = new cMultiUnitFinder(nullptr, 0, 0);
  // An IPv4-mapped address is given in its plain dotted form.
  gMultiUnitFinder->AddOverrideUnit(sUnit{QHostAddress("::ffff:127.0.0.9"), "Hall B", QString(), QString()});
  // Lobby is known to the finder but has no password attribute, and its line stays as it was.
  gMultiUnitFinder->AddOverrideUnit(sUnit{QHostAddress("127.0.0.10"), "Lobby", QString(), QString()});
  const QByteArray withAddress =
      "<Root>\n"
      "  <Units>\n"
      "    <Unit nameOrIpAddress=\"Hall B\"  unitFinderIpAddress=\"127.0.0.9\" />\r\n"
      "    <Unit nameOrIpAddress=\"Foyer\"  extra=\"1\" />\n"
      "    <Unit nameOrIpAddress=\"Lobby\"/>\n"
      "    <Unit nameOrIpAddress=\"Bar\" password=\"x\">\n"
      "  </Units>\n";
  EXPECT_EQ(AddUnitIpAddressesAndRemovePasswords(prelude), withAddress);
  // The finder is global, so it must be removed and the pointer cleared before other tests run.
  // The checks above are EXPECTs, so a mismatch still reaches this cleanup.
  delete gMultiUnitFinder;
  gMultiUnitFinder = nullptr;
}
