#pragma once
// A scene of a unit: a scene with the unit's recall-filter block.
#include "Scene.h"
#include "UnitSceneSafesOrRecallFilter.h"

class cUnitScene : public cScene {
public:
  cUnitScene() = default;
  void Reset() override;
  void StoreRecallFilters(QIODevice& device) const override;
  void RestoreRecallFilters(QIODevice& device) override;
  bool RecallFiltersAreDefault() const override;

  // Recomputes the header's summary flags from the contents (for a configuration, a
  // cMixerConfigurationBase); true when any changed.
  template <class tConfiguration>
  bool Rescan(const tConfiguration& configuration) {
    return Rescan(sRecallFilterScope::Of(configuration));
  }
  bool Rescan(const sRecallFilterScope& scope);

  cUnitSceneSafesOrRecallFilter mRecallFilter;
};
