#pragma once
// A seek object that keeps the one answer it gets, for tests that look up an object of
// a program they talk to.
#include <atomic>

#include "SeekObject.h"

class cTestFinder : public cSeekObject {
 public:
  explicit cTestFinder(const char* name) : cSeekObject(name, 0, false, 0) {}
  ~cTestFinder() override { Unregister(); }
  void FoundObject(const char*, UWORD connectionId, VX_NET_DATA_SCALE handle) override {
    mConnection = connectionId;
    mHandle = handle;
    mAnswered = true;
  }
  std::atomic<bool> mAnswered{false};
  std::atomic<UWORD> mConnection{0xFFFF};
  std::atomic<VX_NET_DATA_SCALE> mHandle{0xFFFFFFFF};
};
