#pragma once
// What the rows of a unit mirror made, owned in the order they were made and released in
// reverse: network objects that are QObjects leave the network at once and go with the
// event loop (tOwnedLater), everything else is deleted at once under the registry lock
// (tOwned), and an action registered with a row runs when the row is released (a page
// model forgets its channels before they go). What a row shows in a page slot is handed
// over after the registry lock is released and taken back before it is taken again.
#include <functional>
#include <memory>
#include <vector>

#include "NetObject.h"
#include "OwnedLater.h"
#include "Syscall.h"

class cMirrorParts {
 public:
  cMirrorParts() = default;
  // Newest first.
  ~cMirrorParts() {
    while (!mParts.empty()) mParts.pop_back();
  }
  cMirrorParts(const cMirrorParts&) = delete;
  cMirrorParts& operator=(const cMirrorParts&) = delete;

  // A QObject that is also a network object.
  template <class T>
  T* OwnLater(T* object) {
    if (object) mParts.emplace_back(new tPart<tOwnedLater<T>>(tOwnedLater<T>(object)));
    return object;
  }
  // Any other object (a backend, a driver owner, a plain network object).
  template <class T>
  T* Own(T* object) {
    if (object) mParts.emplace_back(new tPart<tOwned<T>>(tOwned<T>(object)));
    return object;
  }
  // Runs when the parts made before it are still there.
  void OnRelease(std::function<void()> action) {
    if (action) mParts.emplace_back(new tPart<sAction>(sAction{std::move(action)}));
  }
  bool Empty() const { return mParts.empty() && mShown.empty(); }

  // The slot shows the model once the row's mirror has built, outside the registry lock.
  template <class Slot, class T>
  void Show(Slot* slot, T* model) {
    mShown.push_back({[slot, model] { slot->Publish(model); }, [slot] { slot->Withdraw(); }});
  }
  // Runs once the slots shown after it have let go, before the registry lock is taken
  // (a page model empties the lists a page that is going may still watch).
  void OnWithdraw(std::function<void()> action) { mShown.push_back({nullptr, std::move(action)}); }
  // GUI thread, registry lock not held: in the order shown, and newest first.
  void Publish() {
    for (sShown& shown : mShown)
      if (shown.mPublish) shown.mPublish();
  }
  void Withdraw() {
    for (auto it = mShown.rbegin(); it != mShown.rend(); ++it) it->mWithdraw();
  }

 private:
  struct cPart {
    virtual ~cPart() = default;
  };
  template <class Holder>
  struct tPart : cPart {
    explicit tPart(Holder holder) : mHolder(std::move(holder)) {}
    Holder mHolder;
  };
  struct sAction {
    std::function<void()> mAction;
    sAction(std::function<void()> action) : mAction(std::move(action)) {}
    sAction(sAction&& other) noexcept : mAction(std::move(other.mAction)) { other.mAction = nullptr; }
    ~sAction() {
      if (mAction) mAction();
    }
  };
  struct sShown {
    std::function<void()> mPublish;
    std::function<void()> mWithdraw;
  };
  std::vector<std::unique_ptr<cPart>> mParts;
  std::vector<sShown> mShown;
};

// The parts one maker filled, held with the object it returned: a row's objects made
// without a mirror (tests, benchmarks). Released under the registry lock, newest first.
template <class T>
class tPartsOf {
 public:
  tPartsOf() = default;
  ~tPartsOf() { reset(); }
  tPartsOf(const tPartsOf&) = delete;
  tPartsOf& operator=(const tPartsOf&) = delete;

  void reset(std::function<T*(cMirrorParts&)> make) {
    reset();
    cSyscallLocker lock;
    mParts.reset(new cMirrorParts());
    mObject = make(*mParts);
  }
  void reset() {
    if (!mParts) return;
    mObject = nullptr;
    cSyscallLocker lock;
    mParts.reset();
  }
  T* get() const { return mObject; }
  T* operator->() const { return mObject; }
  T& operator*() const { return *mObject; }

 private:
  std::unique_ptr<cMirrorParts> mParts;
  T* mObject = nullptr;
};
