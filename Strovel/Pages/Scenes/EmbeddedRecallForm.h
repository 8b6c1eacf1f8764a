#pragma once
// The embedded recalls of one host scene: listed, added (to this unit, a custom address
// or a found unit of a recall-capable family, checked for loops first) and deleted, with
// the target scene's name from the target unit's scene headers.
#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <atomic>
#include <string>

#include "EmbeddedLoopSearcher.h"
#include "EmbeddedRecallScene.h"
#include "NetObject.h"
#include "QObjectCppOwned.h"
#include "QQmlObjectListModel.h"
#include "ContinuousHandle.h"
#include "SeekObject.h"
#include "UnitFinder.h"
#include "VeltroSceneHeaderGetter.h"

class cEmbeddedRecallFormBackend;
class cUnitMirror;

class cUnitInfo : public cQObjectCppOwned {
  Q_OBJECT
  Q_PROPERTY(QString name READ name CONSTANT)

 public:
  cUnitInfo(const sUnit& unit, QObject* parent = nullptr) : cQObjectCppOwned(parent), mUnit(unit) {}
  QString name() const { return mUnit.unitName; }
  const sUnit& Unit() const { return mUnit; }

 private:
  sUnit mUnit;
};

class cEmbeddedRecallInfo : public cQObjectCppOwned {
  Q_OBJECT
  Q_PROPERTY(QString unitName MEMBER mUnitName)
  Q_PROPERTY(QString sceneName MEMBER mSceneName)
  Q_PROPERTY(int delayTime MEMBER mDelayTime)

 public:
  explicit cEmbeddedRecallInfo(QObject* parent = nullptr) : cQObjectCppOwned(parent) {}
  QString mUnitName;
  QString mSceneName;
  int mDelayTime = 0;
};

// The form's traffic with the unit's "Embedded Scene Recall" and "Unit Scene Manager".
// Made and deleted under the registry lock; runs on the message thread.
class cEmbeddedPatchRecallInt : public cSeekObject {
 public:
  cEmbeddedPatchRecallInt(cEmbeddedRecallFormBackend* form, const char* name, const std::string& prefix);

  void AddEmbeddedRecall(UWORD hostScene, const QString& unitName, UWORD targetScene, UWORD delay);
  void DeleteEmbeddedRecall(UWORD hostScene, UWORD index);
  void SetRequestedScene(UWORD scene);

  void FoundObject(const char* path, UWORD connectionId, VX_NET_DATA_SCALE handle) override;
  void ActionTick() override;
  void EntrypointMessage(cVIDurMessage& message) override;

  bool IsReady() const { return mReady; }
  bool IsWaitingForScene() const { return mWaitingForScene; }
  bool IsWaitingForAdd() const { return mWaitingForAddObjectToPatch; }

 private:
  void CompleteScene();

  cEmbeddedRecallFormBackend* mForm;
  std::string mPrefix;
  UWORD mRecallConnectionId = INVALID_CONNECTION_ID;
  VX_NET_DATA_SCALE mRecallHandle = INVALID_HANDLE;
  UWORD mManagerConnectionId = INVALID_CONNECTION_ID;
  VX_NET_DATA_SCALE mManagerHandle = INVALID_HANDLE;
  bool mFirstAnswer = false;
  bool mReady = false;
  bool mWaitingForScene = false;
  bool mWaitingForAddObjectToPatch = false;
  bool mRequestPending = false;
  UWORD mRequestedScene = 0xFFFF;
  nEmbeddedRecallScene::cSceneFetch mFetch;
};

// The scene-name cache of the target unit.
class cEmbeddedPatchRecallSceneHeaderGetter : public cVeltroSceneHeaderGetter {
 public:
  cEmbeddedPatchRecallSceneHeaderGetter(cEmbeddedRecallFormBackend* form, const char* name, const char* prefix);
  void SceneHeaderRxed(UWORD scene) override;

 private:
  cEmbeddedRecallFormBackend* mForm;
};

// The form's own fields (target scene, delay) are handles the form confirms itself, on the
// next turn of the event loop, like any other control's.
class cEmbeddedRecallFormBackend : public cQObjectCppOwned, private cHandleCarrier {
  Q_OBJECT
  QML_NAMED_ELEMENT(EmbeddedRecallFormBackend)
  QML_UNCREATABLE("Embedded Recall Form Backend Created by SceneManagerBackend")
  Q_PROPERTY(QObject* units READ units CONSTANT)
  Q_PROPERTY(QStringList unitNames READ unitNames NOTIFY unitNamesChanged)
  Q_PROPERTY(int currentIndex READ currentIndex WRITE setCurrentIndex NOTIFY currentIndexChanged)
  Q_PROPERTY(QObject* embeddedRecalls READ embeddedRecalls CONSTANT)
  Q_PROPERTY(QString selectedSceneName READ selectedSceneName WRITE setSelectedSceneName NOTIFY
                 selectedSceneNameChanged)
  // The delay in 1/256 s, the target scene counted from 1.
  Q_PROPERTY(cContinuousHandle* delayControlDriver READ delayControlDriver CONSTANT)
  Q_PROPERTY(cContinuousHandle* sceneNumberDriver READ sceneNumberDriver CONSTANT)
  Q_PROPERTY(QString customIpAddress READ customIpAddress WRITE setCustomIpAddress NOTIFY customIpAddressChanged)
  Q_PROPERTY(QString loopSearchMessage READ loopSearchMessage)

 public:
  static constexpr const char* THIS_ZMX = "This ZMX";
  static constexpr const char* CUSTOM = "Custom";
  static constexpr int DELAY_MAXIMUM = 61440;
  static constexpr int SCENES = 500;
  static constexpr int OSTVIK_SCENES = 250;
  static constexpr UWORD UNIT_PORT = 51321;
  static const char* const RECALL_FIND_STRINGS[6];
  static const int BUILDER_WAITS = 1000;

  // mirror: names, prefix and session of the connected unit (tests may pass one without a
  // session).
  explicit cEmbeddedRecallFormBackend(cUnitMirror* mirror, QObject* parent = nullptr);
  ~cEmbeddedRecallFormBackend() override;

  QObject* units() { return &mUnits; }
  QQmlObjectListModel<cUnitInfo>& UnitRows() { return mUnits; }
  QStringList unitNames() const;
  int currentIndex() const { return mCurrentIndex; }
  QObject* embeddedRecalls() { return &mEmbeddedRecalls; }
  QQmlObjectListModel<cEmbeddedRecallInfo>& RecallRows() { return mEmbeddedRecalls; }
  QString selectedSceneName() const { return mSelectedSceneName; }
  cContinuousHandle* delayControlDriver() { return mDelay; }
  cContinuousHandle* sceneNumberDriver() { return mSceneNumber; }
  QString customIpAddress() const { return mCustomIpAddress; }
  void setCustomIpAddress(const QString& address);
  QString loopSearchMessage() const { return mLoopSearchMessage; }

  // Deletes the interface and the scene-name cache (under the registry lock).
  void ReleaseInterface();
  // The name of scene n (0-based).
  QString SceneName(UWORD scene);
  void SetSceneNumberRange(int minimum, int maximum);
  UWORD TargetScene() const { return mTargetScene.load(); }
  cEmbeddedPatchRecallInt* Interface() const { return mInterface.get(); }
  cEmbeddedPatchRecallSceneHeaderGetter* SceneNames() const { return mSceneNames.get(); }
  // The connected unit's own object path prefix ("<host>/", empty in process).
  std::string OwnPrefix() const;

 signals:
  void GotNewPatchSignal(cScene* Patch);
  void SetAddPatchNameSignal(QString PatchName);
  void currentIndexChanged(int currentIndex);
  void selectedSceneNameChanged(QString selectedSceneName);
  void customIpAddressChanged();
  void unitNamesChanged();

 public slots:
  void UnitChanged(int index);
  bool unitNameConflict(QString UnitName);
  void deleteEmbeddedRecall(int HostSceneNumberAsInt, int Index);
  void PopulateUnitsCombo();
  void UnitFound(sUnit FoundUnit);
  void UnitLost(sUnit LostUnit);
  bool IsThisUnit(sUnit Unit);
  void SetAddPatchNameSlot(QString PatchName);
  void setHostScene(int SceneNumberAsInt);
  void setTargetScene(int SceneNumberAsInt);
  void storeEmbeddedRecall(int HostSceneNumberAsInt, QString UnitName);
  void setCurrentIndex(int currentIndex);
  void GotNewPatchSlot(cScene* Patch);
  void newUnitSelected(int Index);
  void setSelectedSceneName(QString selectedSceneName);

 public:
  Q_INVOKABLE bool customAddressIsThisUnit();
  Q_INVOKABLE void testCustomIpAddress();
  Q_INVOKABLE void initialise();
  Q_INVOKABLE nEmbeddedRecall::eLoopSearcherStatus checkForLoops(int HostSceneNumberAsInt, QString UnitName);

 private:
  enum eField { FIELD_DELAY, FIELD_SCENE_NUMBER };
  void HandleSet(int index) override;
  static bool IsRecallCapable(const QString& findString);
  void ReplaceSceneNames(const std::string& prefix);
  QString IdentifiedName() const;

  // The form may outlive its mirror until the event loop deletes it.
  QPointer<cUnitMirror> mMirror;
  tOwned<cEmbeddedPatchRecallInt> mInterface;
  tOwned<cEmbeddedPatchRecallSceneHeaderGetter> mSceneNames;
  int mCurrentIndex = 0;
  QQmlObjectListModel<cUnitInfo> mUnits;
  QQmlObjectListModel<cEmbeddedRecallInfo> mEmbeddedRecalls;
  QString mLoopSearchMessage;
  std::atomic<UWORD> mTargetScene{0};
  QString mSelectedSceneName;
  cContinuousHandle* mDelay;
  cContinuousHandle* mSceneNumber;
  QString mCustomIpAddress;
};
