#pragma once
// Popups that pick a number, a track, or the outputs whose polarity is inverted.
#include <QList>
#include <QString>
#include <functional>

class QObject;
class cGridSelectionTabsBackend;

// One popup tab of numbers from min to max (every other one with evenOnly, counting
// from min); min above max gives one empty tab.
cGridSelectionTabsBackend* CreateNumberedGridSelection(QObject* resultObject, const QString& title, int gridType,
                                                       int min, int max, int columns, int currentValue,
                                                       bool evenOnly, int minWidth);

struct sTrackGridEntry {
  int uniqueIndex;
  QString name;
};

// Pages of 32 tracks, the current track's page first shown.
cGridSelectionTabsBackend* CreateTrackGridSelection(QObject* resultObject, int gridType,
                                                    const QList<sTrackGridEntry>& tracks, int currentUniqueIndex);

struct sPolarityGridTab {
  QString title;
  int patchType;
  int outputs;
};

// One tab per output type, multi-selection of changed items (patch type, index);
// inverted tells which outputs are inverted now.
cGridSelectionTabsBackend* CreateOutputPolarityGridSelection(QObject* resultObject, const QString& title,
                                                             const QList<sPolarityGridTab>& tabs,
                                                             const std::function<bool(int, int)>& inverted);
