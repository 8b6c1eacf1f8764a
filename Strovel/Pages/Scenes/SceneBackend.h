/*
 * Gives QML one object per scene, with the header values as properties and the scene's actions as
 * invokables, and a second object that looks up labels and names. Neither talks to the unit
 * itself: edits and actions go to the scene manager, and the unit's headers come back through
 * Update. A change signal can therefore stem from a user's edit or from the unit.
 */
#pragma once
// One entry of the scenes page's list (a scene header of the unit, with the scene's store,
// recall and delete), and the lookup that turns a scene number into its label or name.
#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>

#include "QObjectCppOwned.h"

class cSceneManagerBackend;

class cSceneBackend : public cQObjectCppOwned {
  Q_OBJECT
  QML_NAMED_ELEMENT(SceneBackend)
  QML_UNCREATABLE("Scene backend object created by c++ backend")
  Q_PROPERTY(int sceneNumber READ sceneNumber CONSTANT)
  Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
  Q_PROPERTY(QString description READ description WRITE setDescription NOTIFY descriptionChanged)
  Q_PROPERTY(bool locked READ locked WRITE setLocked NOTIFY lockedChanged)
  Q_PROPERTY(bool hasData READ hasData NOTIFY hasDataChanged)
  Q_PROPERTY(bool hasEmbeddedRecall READ hasEmbeddedRecall NOTIFY hasEmbeddedRecallChanged)
  Q_PROPERTY(bool hasExternalControl READ hasExternalControl NOTIFY hasExternalControlChanged)
  Q_PROPERTY(bool hasTrackPlayback READ hasTrackPlayback NOTIFY hasTrackPlaybackChanged)
  Q_PROPERTY(bool hasAllFiltersSet READ hasAllFiltersSet NOTIFY hasAllFiltersSetChanged)

 public:
  // In characters; the manager applies the same limit when sending and then also cuts to the
  // unit's field in bytes.
  static constexpr int NAME_CHARACTERS = 20;
  static constexpr int DESCRIPTION_CHARACTERS = 300;

  cSceneBackend(cSceneManagerBackend* manager, int sceneNumber);

  // Counted from 0; the labels shown add 1.
  int sceneNumber() const { return mSceneNumber; }
  QString name() const { return mName; }
  void setName(const QString& name);
  QString description() const { return mDescription; }
  void setDescription(const QString& description);
  bool locked() const { return mLocked; }
  void setLocked(bool locked);
  bool hasData() const { return mHasData; }
  bool hasEmbeddedRecall() const { return mHasEmbeddedRecall; }
  bool hasExternalControl() const { return mHasExternalControl; }
  bool hasTrackPlayback() const { return mHasTrackPlayback; }
  bool hasAllFiltersSet() const { return mHasAllFiltersSet; }

  // The unit's header: what differs is stored and signalled.
  void Update(const QString& name, const QString& description, bool locked, bool hasData, bool hasEmbeddedRecall,
              bool hasExternalControl, bool hasTrackPlayback, bool hasAllFiltersSet);

  // Store and delete wait in the manager's queues until other jobs are done; recall is sent at
  // once.
  Q_INVOKABLE void store();
  Q_INVOKABLE void recall();
  Q_INVOKABLE void deleteScene();

 signals:
  void nameChanged();
  void descriptionChanged();
  void lockedChanged();
  void hasDataChanged();
  void hasEmbeddedRecallChanged();
  void hasExternalControlChanged();
  void hasTrackPlaybackChanged();
  void hasAllFiltersSetChanged();

 private:
  // Also given to the base class as parent. It must outlive the row, since the setters and actions
  // call it unchecked.
  cSceneManagerBackend* const mManager;
  const int mSceneNumber;
  QString mName;
  QString mDescription;
  // The flags start false, so the first header signals only those that are set.
  bool mLocked = false;
  bool mHasData = false;
  bool mHasEmbeddedRecall = false;
  bool mHasExternalControl = false;
  bool mHasTrackPlayback = false;
  bool mHasAllFiltersSet = false;
};

// Reads the manager's list at each call, so the text follows the current names without a refresh
// here.
class cSceneNameBackend : public cQObjectCppOwned {
  Q_OBJECT

 public:
  explicit cSceneNameBackend(cSceneManagerBackend* manager);

  Q_INVOKABLE QString sceneLabelForIndex(int Index) const;
  Q_INVOKABLE QString sceneNameForIndex(int Index) const;

 private:
  cSceneManagerBackend* const mManager;
};
