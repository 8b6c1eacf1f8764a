/*
 * Holds what the scenes page shows of each scene and turns a scene number into text. Values travel
 * two ways: Update takes the unit's header and only stores and signals, while the text setters
 * store the user's text, queue it with the manager and signal it. If the unit refuses the text, a
 * later Update brings the unit's own back.
 */
#include "SceneBackend.h"

#include "SceneManagerBackend.h"

namespace {
const int NO_SCENE_LABEL_INDEX = 65535;
}  // namespace

cSceneBackend::cSceneBackend(cSceneManagerBackend* manager, int sceneNumber)
    : cQObjectCppOwned(manager), mManager(manager), mSceneNumber(sceneNumber) {}

void cSceneBackend::Update(const QString& name, const QString& description, bool locked, bool hasData,
                           bool hasEmbeddedRecall, bool hasExternalControl, bool hasTrackPlayback,
                           bool hasAllFiltersSet) {
  if (name != mName) {
    mName = name;
    emit nameChanged();
    emit mManager->sceneNameChanged(mSceneNumber);
    mManager->CollateNameChange();
  }
  if (description != mDescription) {
    mDescription = description;
    emit descriptionChanged();
  }
  // Takes the signal as a member pointer, so each flag announces its own change and an unchanged
  // one stays silent.
  auto flag = [this](bool& stored, bool value, void (cSceneBackend::*changed)()) {
    if (stored == value) return;
    stored = value;
    emit(this->*changed)();
  };
  flag(mLocked, locked, &cSceneBackend::lockedChanged);
  flag(mHasData, hasData, &cSceneBackend::hasDataChanged);
  flag(mHasEmbeddedRecall, hasEmbeddedRecall, &cSceneBackend::hasEmbeddedRecallChanged);
  flag(mHasExternalControl, hasExternalControl, &cSceneBackend::hasExternalControlChanged);
  flag(mHasTrackPlayback, hasTrackPlayback, &cSceneBackend::hasTrackPlaybackChanged);
  flag(mHasAllFiltersSet, hasAllFiltersSet, &cSceneBackend::hasAllFiltersSetChanged);
}

void cSceneBackend::setName(const QString& name) {
  if (name == mName) return;
  // Cut before storing and queueing, so a 25-character name is both shown and queued as its first
  // 20.
  mName = name.left(NAME_CHARACTERS);
  mManager->QueueSetName(mSceneNumber, mName);
  emit mManager->sceneNameChanged(mSceneNumber);
  mManager->CollateNameChange();
  emit nameChanged();
}

void cSceneBackend::setDescription(const QString& description) {
  if (description == mDescription) return;
  mDescription = description.left(DESCRIPTION_CHARACTERS);
  mManager->QueueSetDescription(mSceneNumber, mDescription);
  emit descriptionChanged();
}

// The flag follows the unit's next report of the header.
void cSceneBackend::setLocked(bool locked) { mManager->SetSceneLocked(mSceneNumber, locked); }

void cSceneBackend::store() { mManager->QueueStore(mSceneNumber); }

void cSceneBackend::recall() { mManager->RecallScene(mSceneNumber); }

void cSceneBackend::deleteScene() { mManager->QueueDelete(mSceneNumber); }

cSceneNameBackend::cSceneNameBackend(cSceneManagerBackend* manager) : cQObjectCppOwned(manager), mManager(manager) {}

// Index 4 with the name Intro gives "5: Intro"; an index outside the list gives the number part
// alone.
QString cSceneNameBackend::sceneLabelForIndex(int Index) const {
  if (Index == NO_SCENE_LABEL_INDEX) return QStringLiteral("None");
  QString label = QStringLiteral("%1: ").arg(Index + 1);
  const auto* scenes = mManager->sceneBackends();
  if (Index >= 0 && Index < scenes->count()) label += scenes->at(Index)->name();
  return label;
}

// Empty for an index outside the list and for a scene without data, even if that scene has a name;
// sceneLabelForIndex makes no such distinction.
QString cSceneNameBackend::sceneNameForIndex(int Index) const {
  const auto* scenes = mManager->sceneBackends();
  if (Index < 0 || Index >= scenes->count() || !scenes->at(Index)->hasData()) return QString();
  return scenes->at(Index)->name();
}
