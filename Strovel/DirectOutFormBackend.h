#pragma once
// The unit's global direct-output settings: pick-off point and whether the direct
// outputs follow the channel's fader, mute and DCA ("Global Direct Outputs").
#include <QString>
#include <QStringList>

#include "DirectOutputRows.h"
#include "NetObject.h"
#include "QObjectCppOwned.h"
#include "QtSwitchDrivers.h"

class cUnitManager;

class cDirectOutFormBackend : public cQObjectCppOwned {
  Q_OBJECT
  Q_PROPERTY(cQtBooleanSwitchDriver* followAllSwitch READ followAllSwitch CONSTANT)
  Q_PROPERTY(cQtBooleanSwitchDriver* followChFader READ followChFader CONSTANT)
  Q_PROPERTY(cQtBooleanSwitchDriver* followChMute READ followChMute CONSTANT)
  Q_PROPERTY(QStringList sourcePoints READ sourcePoints CONSTANT)
  Q_PROPERTY(int sourceIndex READ sourceIndex WRITE setSourceIndex NOTIFY sourceIndexChanged)

 public:
  // "Global Direct Outputs" parameters; the pick-off points offered, in row order.
  typedef sGlobalDirectOutputRows G;
  static const int SOURCE_POINT = G::METHOD_SOURCE_POINT;
  static const int FOLLOW_FADER = G::METHOD_FOLLOW_FADER;
  static const int FOLLOW_MUTE = G::METHOD_FOLLOW_MUTE;
  static const int FOLLOW_ALL = G::METHOD_FOLLOW_TOTAL;
  static const int SOURCE_POINTS = G::SOURCE_POINTS;
  // Row of a unit value; -1 when the value has no row.
  static int RowOfValue(int value);

  // prefix: the unit's object path prefix ("<host>/", or empty in process). Under the
  // registry lock.
  cDirectOutFormBackend(cUnitManager* unitManager, const QString& prefix);
  ~cDirectOutFormBackend() override;

  cQtBooleanSwitchDriver* followAllSwitch() const { return mFollowAll.get(); }
  cQtBooleanSwitchDriver* followChFader() const { return mFollowFader.get(); }
  cQtBooleanSwitchDriver* followChMute() const { return mFollowMute.get(); }
  cQtIntegerSwitchDriver* SourceDriver() const { return mSource.get(); }
  QStringList sourcePoints() const;
  int sourceIndex() const { return mSourceIndex; }
  void setSourceIndex(int index);

  void LinkToUnit(UBYTE remove);
  // Deletes the drivers' net objects and forgets them (under the registry lock).
  void ReleaseDrivers();

 signals:
  void sourceIndexChanged();

 private slots:
  void SourceIndexChangedSlot();
  void SourceValueChangedSlot(int value);

 private:
  QString mPrefix;
  int mSourceIndex;
  tOwned<cQtBooleanSwitchDriver> mFollowAll;
  tOwned<cQtBooleanSwitchDriver> mFollowFader;
  tOwned<cQtBooleanSwitchDriver> mFollowMute;
  tOwned<cQtIntegerSwitchDriver> mSource;
};
