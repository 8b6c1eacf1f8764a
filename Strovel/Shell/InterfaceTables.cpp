/*
 * Holds the fixed lists behind the interface's choice boxes and graphs, and two searches that turn
 * a code into its position in such a list. A position is just the place in the list, so reordering
 * entries changes what a position means while the codes stay the same.
 */
#include "InterfaceTables.h"

namespace nInterfaceTables {

// With code 1 absent, position and code differ after the first entry: code 2 is at position 1 and
// code 7 at position 6.
const QList<sPickOffPoint> DIRECT_OUT_PICK_OFF_POINTS = {
    {QStringLiteral("Post Preamp"), 0}, {QStringLiteral("Post Gate"), 2},      {QStringLiteral("Post Ins A Ret"), 3},
    {QStringLiteral("Post PEQ"), 4},    {QStringLiteral("Post Comp"), 5},      {QStringLiteral("Post Ins B Ret"), 6},
    {QStringLiteral("Post Delay"), 7},
};

// Code 4 gives 3, while code 1 gives -1, so check the result before using it as an index.
int PickOffPointPosition(int code) {
  for (int i = 0; i < DIRECT_OUT_PICK_OFF_POINTS.size(); ++i)
    if (DIRECT_OUT_PICK_OFF_POINTS.at(i).code == code) return i;
  return -1;
}

// The k also marks the decimal point: 1k25 is 1250 Hz.
const QStringList GEQ_BAND_LABELS = {
    QStringLiteral("31"),  QStringLiteral("40"),  QStringLiteral("50"),   QStringLiteral("63"),  QStringLiteral("80"),
    QStringLiteral("100"), QStringLiteral("125"), QStringLiteral("160"),  QStringLiteral("200"), QStringLiteral("250"),
    QStringLiteral("315"), QStringLiteral("400"), QStringLiteral("500"),  QStringLiteral("630"), QStringLiteral("800"),
    QStringLiteral("1k"),  QStringLiteral("1k25"), QStringLiteral("1k6"), QStringLiteral("2k"),  QStringLiteral("2k5"),
    QStringLiteral("3k15"), QStringLiteral("4k"), QStringLiteral("5k"),   QStringLiteral("6k3"), QStringLiteral("8k"),
    QStringLiteral("10k"), QStringLiteral("12k5"), QStringLiteral("16k"),
};

const QList<QPair<double, QString>> EQ_GRAPH_FREQUENCY_LABELS = {
    {50.0, QStringLiteral("50")},   {100.0, QStringLiteral("100")}, {200.0, QStringLiteral("200")},
    {500.0, QStringLiteral("500")}, {1000.0, QStringLiteral("1k")}, {2000.0, QStringLiteral("2k")},
    {5000.0, QStringLiteral("5k")}, {10000.0, QStringLiteral("10k")},
};

const QList<int> PEQ_BAND_TYPE_CHOICES = {0, 1, 2, 3, 4, 10, 16};
// Codes are not in numeric order: 20 is at position 3, which puts 13 at position 4.
const QList<int> XOVER_LOWER_SLOPE_CHOICES = {10, 11, 12, 20, 13, 14, 15};
const QList<int> XOVER_HIGHER_SLOPE_CHOICES = {4, 5, 6, 19, 7, 8, 9};

int ChoicePosition(const QList<int>& choices, int code) { return int(choices.indexOf(code)); }

const QString SHOW_FADER_MUTE_KEY = QStringLiteral("Show Fader Mute");

}  // namespace nInterfaceTables
