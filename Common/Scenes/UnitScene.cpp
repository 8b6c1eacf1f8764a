/*
 * Gives a scene its recall filter: the overrides pass storing, restoring and the default test to
 * mRecallFilter, and Rescan derives the header's summary flags from that filter and the object
 * records.
 */
#include "UnitScene.h"

void cUnitScene::Reset() {
  cScene::Reset();
  mRecallFilter.Reset();
}

void cUnitScene::StoreRecallFilters(QIODevice& device) const { device << mRecallFilter; }

void cUnitScene::RestoreRecallFilters(QIODevice& device) { device >> mRecallFilter; }

bool cUnitScene::RecallFiltersAreDefault() const { return mRecallFilter.AreAllFiltersSet(); }

bool cUnitScene::Rescan(const sRecallFilterScope& scope) {
  const cSceneHeader before = mHeader;
  // The lookups need somewhere to put an offset, but only whether the record exists matters here.
  ULONG offset;
  mHeader.hasAnyFiltersSet = mRecallFilter.AreAnyFiltersSet(scope);
  mHeader.hasAllFiltersSet = mRecallFilter.AreAllFiltersSet(scope);
  mHeader.hasEmbeddedRecall = mData.FindObjectInScene("Embedded Scene Recall", offset);
  mHeader.hasData = mData.len != 0;
  mHeader.hasTrackPlayback = mData.FindObjectInScene("Playback Manager", offset);
  mHeader.hasExternalControl =
      mData.FindObjectInScene("Custom IP Send", offset) || mData.FindObjectInScene("Scene Custom MIDI", offset);
  return mHeader != before;
}
