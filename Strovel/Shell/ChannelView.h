#pragma once
// A named view of channels. This build knows its name; the channel filters come with
// the channel views proper.
#include <QString>

#include "QObjectCppOwned.h"

class cChannelView : public cQObjectCppOwned {
  Q_OBJECT
  Q_PROPERTY(QString name READ name NOTIFY nameChanged)

 public:
  cChannelView(QObject* parent, const QString& name);
  ~cChannelView() override;

  QString name() const { return mName; }

 signals:
  void nameChanged();

 private:
  QString mName;
};
