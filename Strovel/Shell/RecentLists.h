#pragma once
// The PC's settings and recent lists: the last user name, the folders last used for
// configurations and audio, the units last connected ("RecentUnits.txt", at most 10) and
// the projects last opened ("RecentProjects.txt").
#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>
#include <QStringList>

#include "QQmlObjectListModel.h"
#include "RecentProject.h"

class cRecentLists : public QObject {
  Q_OBJECT
  QML_ANONYMOUS
  Q_PROPERTY(QQmlObjectListModel<cRecentProject>* recentProjects READ recentProjects CONSTANT)
  Q_PROPERTY(QStringList lastConnectedUnits READ lastConnectedUnits NOTIFY lastConnectedUnitsChanged)

 public:
  explicit cRecentLists(QObject* parent);

  QQmlObjectListModel<cRecentProject>* recentProjects() const { return mRecentProjects; }
  QStringList lastConnectedUnits() const { return mLastConnectedUnits; }

  Q_INVOKABLE QString getLastConnectionUserName() const;
  Q_INVOKABLE QString configDirectory() const;
  Q_INVOKABLE QString audioDirectory() const;
  Q_INVOKABLE void clearRecentLists();
  Q_INVOKABLE void removeUnitFromRecent(const QString& Name);
  Q_INVOKABLE void removeProjectFromRecent(const QString& Location, const QString& Name);

  void SetLastConnectionUserName(const QString& userName);
  void SetConfigDirectory(const QString& filePath);
  void SetAudioDirectory(const QString& filePath);
  void AddToRecentUnits(const QString& unitName);
  void AddToRecentProjects(const QString& location, const QString& name);

 signals:
  void lastConnectedUnitsChanged();

 private:
  void ReadRecentProjects();
  void WriteLastConnectedUnits();
  void WriteRecentProjects();
  // Writes lines to a file of the persistent folder through a save file.
  static void WriteLines(const QString& filePath, const QStringList& lines);
  static QStringList ReadLines(const QString& filePath);

  QStringList mLastConnectedUnits;
  QQmlObjectListModel<cRecentProject>* mRecentProjects;
};
