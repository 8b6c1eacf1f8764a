#pragma once
// A unit object as its clients address it: the key pages name it by, its object name (with
// "%02d" for a channel counted from 01), how many parameters it has and its rows by name.
#include <cstring>

#include "ParameterObject.h"

struct sContractRow {
  const char* mName;
  sParameterRow mRow;
  // A level whose minimum goes out as 0 (off).
  bool mOffAtMinimum = false;
  // A switch shown the other way round (the unit's enable as a bypass).
  bool mInverted = false;
  // A record of exactly this many bytes (0: as long as the unit sends it).
  int mFixedBytes = 0;
  // A record of the range (minimum, maximum) another row's control follows.
  bool mRange = false;
  // A byte of 0 or 1 shown as a switch.
  bool mSwitch = false;
};

constexpr sContractRow RangeContractRow(const char* name, const sParameterRow& row) {
  sContractRow contract{name, row};
  contract.mRange = true;
  return contract;
}
constexpr sContractRow SwitchContractRow(const char* name, const sParameterRow& row) {
  sContractRow contract{name, row};
  contract.mSwitch = true;
  return contract;
}

struct sObjectContract {
  const char* mKey;
  const char* mObjectName;
  VX_NET_DATA_SCALE mParameters;
  const sContractRow* mRows;
  int mRowCount;
  // The unit may lack the object, or a client links it only once it is shown: its client
  // side is made unlinked and linked when asked.
  bool mLinkLate = false;

  // Null for a name the object has no row of.
  const sContractRow* Row(const char* name) const {
    if (name == nullptr) return nullptr;
    for (int r = 0; r < mRowCount; ++r)
      if (std::strcmp(mRows[r].mName, name) == 0) return &mRows[r];
    return nullptr;
  }
  // One object per channel: its name takes the channel number.
  bool PerChannel() const { return std::strchr(mObjectName, '%') != nullptr; }
};

template <int N>
constexpr sObjectContract ObjectContract(const char* key, const char* objectName, VX_NET_DATA_SCALE parameters,
                                         const sContractRow (&rows)[N]) {
  return sObjectContract{key, objectName, parameters, rows, N};
}

// An object whose client side links when asked, not when made.
template <int N>
constexpr sObjectContract LateObjectContract(const char* key, const char* objectName, VX_NET_DATA_SCALE parameters,
                                             const sContractRow (&rows)[N]) {
  return sObjectContract{key, objectName, parameters, rows, N, true};
}
