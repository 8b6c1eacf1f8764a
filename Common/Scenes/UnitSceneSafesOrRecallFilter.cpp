#include "UnitSceneSafesOrRecallFilter.h"

namespace {

const unsigned char* Bytes(const cUnitSceneSafesOrRecallFilter* filter) {
  return reinterpret_cast<const unsigned char*>(filter);
}

}  // namespace

void cUnitSceneSafesOrRecallFilter::Reset() { std::memset(static_cast<void*>(this), 1, sizeof(*this)); }

void cUnitSceneSafesOrRecallFilter::Clear() { std::memset(static_cast<void*>(this), 0, sizeof(*this)); }

void cUnitSceneSafesOrRecallFilter::SetSafesOf(const cUnitSceneSafesOrRecallFilter& filter) {
  const unsigned char* from = Bytes(&filter);
  unsigned char* to = reinterpret_cast<unsigned char*>(this);
  for (size_t k = 0; k < sizeof(*this); ++k) to[k] = from[k] == 0 ? 1 : 0;
}

bool cUnitSceneSafesOrRecallFilter::AreAllFiltersSet() const {
  const unsigned char* p = Bytes(this);
  for (size_t k = 0; k < sizeof(*this); ++k)
    if (p[k] == 0) return false;
  return true;
}

bool cUnitSceneSafesOrRecallFilter::AreAnyFiltersSet() const {
  const unsigned char* p = Bytes(this);
  for (size_t k = 0; k < sizeof(*this); ++k)
    if (p[k] != 0) return true;
  return false;
}
