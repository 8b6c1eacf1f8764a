#pragma once
// What a project keeps of one of its units beside the session: its description and
// colour (written to the project file when edited) and whether the project's next
// connection round should connect it.
#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QObject>
#include <QString>

#include "QObjectCppOwned.h"

class cUnitManager;

class cProjectUnit : public cQObjectCppOwned {
  Q_OBJECT
  QML_ANONYMOUS
  Q_PROPERTY(QString unitDescription READ unitDescription WRITE setUnitDescription NOTIFY unitDescriptionChanged)
  Q_PROPERTY(QColor unitColour READ unitColour WRITE setUnitColour NOTIFY unitColourChanged)

 public:
  explicit cProjectUnit(cUnitManager* session);

  QString unitDescription() const { return mDescription; }
  void setUnitDescription(const QString& description);
  QColor unitColour() const { return mColour; }
  void setUnitColour(const QColor& colour);
  // The project's stored values, set while a project is read: the file is not written.
  void SetStored(const QString& description, const QColor& colour);
  bool PendingAutoConnect() const { return mPendingAutoConnect; }
  void SetPendingAutoConnect(bool pending) { mPendingAutoConnect = pending; }

 signals:
  void unitDescriptionChanged();
  void unitColourChanged();

 private:
  void ProjectChanged();

  cUnitManager* mSession;
  QString mDescription;
  QColor mColour;
  bool mPendingAutoConnect = false;
};
