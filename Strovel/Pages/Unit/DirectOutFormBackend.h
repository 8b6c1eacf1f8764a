#pragma once
// The unit's global direct-output settings: pick-off point and whether the direct
// outputs follow the channel's fader, mute and DCA ("Global Direct Outputs").
#include <QtQml/qqmlregistration.h>
#include <QString>
#include <QStringList>

#include "DirectOutputRows.h"
#include "NetObject.h"
#include "OwnedLater.h"
#include "ParamHub.h"
#include "QObjectCppOwned.h"

class cUnitMirror;

class cDirectOutFormBackend : public cQObjectCppOwned {
  Q_OBJECT
  QML_NAMED_ELEMENT(DirectOutFormBackend)
  QML_UNCREATABLE("Made by the program")
  Q_PROPERTY(cParamHubBoolDriver* followAllSwitch READ followAllSwitch CONSTANT)
  Q_PROPERTY(cParamHubBoolDriver* followChFader READ followChFader CONSTANT)
  Q_PROPERTY(cParamHubBoolDriver* followChMute READ followChMute CONSTANT)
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
  // registry lock; the hub links to the unit's "Global Direct Outputs".
  cDirectOutFormBackend(cUnitMirror* unitManager, const QString& prefix);
  ~cDirectOutFormBackend() override;

  cParamHubBoolDriver* followAllSwitch() const { return mFollowAll; }
  cParamHubBoolDriver* followChFader() const { return mFollowFader; }
  cParamHubBoolDriver* followChMute() const { return mFollowMute; }
  cParamHubUBYTEDriver* SourceDriver() const { return mSource; }
  cParamHub* Hub() const { return mHub.get(); }
  QStringList sourcePoints() const;
  int sourceIndex() const { return mSourceIndex; }
  void setSourceIndex(int index);


 signals:
  void sourceIndexChanged();

 private slots:
  void SourceIndexChangedSlot();
  void SourceValueChangedSlot();

 private:
  QString mPrefix;
  int mSourceIndex;
  tOwnedLater<cParamHub> mHub;
  cParamHubBoolDriver* mFollowAll;
  cParamHubBoolDriver* mFollowFader;
  cParamHubBoolDriver* mFollowMute;
  cParamHubUBYTEDriver* mSource;
};
