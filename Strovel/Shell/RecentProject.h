/*
 * Carries one project's name and location to QML as read-only values. Both properties can be
 * CONSTANT because nothing changes them after construction; a different name or location needs a
 * new object.
 */
#pragma once
// One entry of the recent-projects list.
#include <QtQml/qqmlregistration.h>
#include <QString>

#include "QObjectCppOwned.h"

class cRecentProject : public cQObjectCppOwned {
  Q_OBJECT
  QML_NAMED_ELEMENT(RecentProject)
  QML_UNCREATABLE("Made by the program")
  Q_PROPERTY(QString name READ name CONSTANT)
  Q_PROPERTY(QString location READ location CONSTANT)

 public:
  cRecentProject(QObject* parent, const QString& name, const QString& location);
  ~cRecentProject() override;

  QString name() const { return mName; }
  QString location() const { return mLocation; }

 private:
  QString mName;
  QString mLocation;
};
