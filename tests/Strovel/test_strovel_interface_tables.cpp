// The shared tables of the PC interface and their two lookups, as the backends use them.
#include <gtest/gtest.h>

#include "InterfaceTables.h"

using namespace nInterfaceTables;

// Pins the contents and row order of the shared tables, because the lookups turn a code into its
// row position and the two numbers differ. A code that a table lacks gives -1. The tests only read
// constants, so they can run in any order.
TEST(InterfaceTables, PickOffPointsAndTheirCodes) {
  const struct {
    const char* name;
    int code;
  } expected[] = {{"Post Preamp", 0}, {"Post Gate", 2},      {"Post Ins A Ret", 3}, {"Post PEQ", 4},
                  {"Post Comp", 5},   {"Post Ins B Ret", 6}, {"Post Delay", 7}};
  ASSERT_EQ(DIRECT_OUT_PICK_OFF_POINTS.size(), 7);
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(DIRECT_OUT_PICK_OFF_POINTS.at(i).name, QString::fromLatin1(expected[i].name));
    EXPECT_EQ(DIRECT_OUT_PICK_OFF_POINTS.at(i).code, expected[i].code);
    // Code 1 is unused, so from the second row on the position is one less than the code: code 2
    // is at 1, code 7 at 6.
    EXPECT_EQ(PickOffPointPosition(expected[i].code), i);
  }
  EXPECT_EQ(PickOffPointPosition(1), -1);
  EXPECT_EQ(PickOffPointPosition(8), -1);
}

TEST(InterfaceTables, ChoicesLabelsAndKey) {
  EXPECT_EQ(PEQ_BAND_TYPE_CHOICES, (QList<int>{0, 1, 2, 3, 4, 10, 16}));
  // Code 20 stands fourth, between 12 and 13, so a position has to be searched for and cannot be
  // computed from the code.
  EXPECT_EQ(XOVER_LOWER_SLOPE_CHOICES, (QList<int>{10, 11, 12, 20, 13, 14, 15}));
  EXPECT_EQ(XOVER_HIGHER_SLOPE_CHOICES, (QList<int>{4, 5, 6, 19, 7, 8, 9}));
  const struct {
    const QList<int>* choices;
    int code;
    int position;
  } lookups[] = {{&PEQ_BAND_TYPE_CHOICES, 5, -1},     {&PEQ_BAND_TYPE_CHOICES, 16, 6},
                 {&XOVER_LOWER_SLOPE_CHOICES, 20, 3}, {&XOVER_LOWER_SLOPE_CHOICES, 4, -1},
                 {&XOVER_HIGHER_SLOPE_CHOICES, 19, 3}, {&XOVER_HIGHER_SLOPE_CHOICES, 9, 6}};
  for (const auto& l : lookups) EXPECT_EQ(ChoicePosition(*l.choices, l.code), l.position) << l.code;

  EXPECT_EQ(GEQ_BAND_LABELS.join(QLatin1Char(' ')),
            QStringLiteral("31 40 50 63 80 100 125 160 200 250 315 400 500 630 800 1k 1k25 1k6 2k 2k5 3k15 4k 5k "
                           "6k3 8k 10k 12k5 16k"));
  // The joined text alone would still match if two labels were merged into one with a space
  // between them; the count rules that out.
  EXPECT_EQ(GEQ_BAND_LABELS.size(), 28);
  const QList<QPair<double, QString>> frequencies = {
      {50.0, QStringLiteral("50")},   {100.0, QStringLiteral("100")}, {200.0, QStringLiteral("200")},
      {500.0, QStringLiteral("500")}, {1000.0, QStringLiteral("1k")}, {2000.0, QStringLiteral("2k")},
      {5000.0, QStringLiteral("5k")}, {10000.0, QStringLiteral("10k")}};
  EXPECT_EQ(EQ_GRAPH_FREQUENCY_LABELS, frequencies);
  EXPECT_EQ(SHOW_FADER_MUTE_KEY, QStringLiteral("Show Fader Mute"));
}
