#pragma once
// The unit's global direct-output settings: pick-off point and whether the direct
// outputs follow the channel's fader, mute and DCA ("Global Direct Outputs").
#include <QtQml/qqmlregistration.h>
#include <QString>
#include <QStringList>

#include "DirectOutputRows.h"
#include "ParamHub.h"
#include "QObjectCppOwned.h"

class cUnitMirror;

class cDirectOutFormBackend : public cQObjectCppOwned {
  Q_OBJECT
  QML_NAMED_ELEMENT(DirectOutFormBackend)
  QML_UNCREATABLE("Created and owned by Strovel")
  Q_PROPERTY(cParamHubBoolDriver* followAllSwitch READ followAllSwitch CONSTANT)
  Q_PROPERTY(cParamHubBoolDriver* followChFader READ followChFader CONSTANT)
  Q_PROPERTY(cParamHubBoolDriver* followChMute READ followChMute CONSTANT)
  Q_PROPERTY(QStringList sourcePoints READ sourcePoints CONSTANT)
  Q_PROPERTY(int sourceIndex READ sourceIndex WRITE setSourceIndex NOTIFY sourceIndexChanged)

 public:
  // The pick-off points offered are the shared table's (InterfaceTables.h), in its order.

  // The unit's "Global Direct Outputs" rows by key from mirror while it is built; inert
  // ones otherwise.
  explicit cDirectOutFormBackend(cUnitMirror* mirror);
  ~cDirectOutFormBackend() override;

  cParamHubBoolDriver* followAllSwitch() const { return mFollowAll; }
  cParamHubBoolDriver* followChFader() const { return mFollowFader; }
  cParamHubBoolDriver* followChMute() const { return mFollowMute; }
  cParamHubUBYTEDriver* SourceDriver() const { return mSource; }
  QStringList sourcePoints() const;
  int sourceIndex() const { return mSourceIndex; }
  void setSourceIndex(int index);


 signals:
  void sourceIndexChanged();

 private slots:
  void SourceIndexChangedSlot();
  void SourceValueChangedSlot();

 private:
  int mSourceIndex;
  cParamHubBoolDriver* mFollowAll;
  cParamHubBoolDriver* mFollowFader;
  cParamHubBoolDriver* mFollowMute;
  cParamHubUBYTEDriver* mSource;
};
