#pragma once
// Small fixed tables the PC interface's backends share, built once and never changed.
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace nInterfaceTables {

// A direct output's pick-off point: the name shown and the unit's point code.
struct sPickOffPoint {
  QString name;
  int code;
};
// In the order offered; no point has code 1.
extern const QList<sPickOffPoint> DIRECT_OUT_PICK_OFF_POINTS;
// Position of the first point with this code; -1 when none has it.
int PickOffPointPosition(int code);

// The graphic equaliser's band captions, lowest band first.
extern const QStringList GEQ_BAND_LABELS;
// Frequencies in hertz the equaliser graphs label, with their labels.
extern const QList<QPair<double, QString>> EQ_GRAPH_FREQUENCY_LABELS;

// Codes offered, in order: a parametric band's type and a crossover way's two slopes.
extern const QList<int> PEQ_BAND_TYPE_CHOICES;
extern const QList<int> XOVER_LOWER_SLOPE_CHOICES;
extern const QList<int> XOVER_HIGHER_SLOPE_CHOICES;
// Position of a code in one of the lists of codes; -1 when absent.
int ChoicePosition(const QList<int>& choices, int code);

// Archive versions a configuration restore accepts (152, not 2).
constexpr int CONFIG_ARCHIVE_VERSIONS[] = {1, 152, 3, 4, 5, 6, 7};

// Settings key of the assignment grid's flag: whether fader mutes are shown.
extern const QString SHOW_FADER_MUTE_KEY;

}  // namespace nInterfaceTables
