#pragma once
// What the rows of a unit mirror made, owned in the order they were made and released in
// reverse: network objects that are QObjects leave the network at once and go with the
// event loop (tOwnedLater), everything else is deleted at once under the registry lock
// (tOwned), and an action registered with a row runs when the row is released (a page
// model forgets its channels before they go).
#include <functional>
#include <memory>
#include <vector>

#include "NetObject.h"
#include "OwnedLater.h"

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
  bool Empty() const { return mParts.empty(); }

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
  std::vector<std::unique_ptr<cPart>> mParts;
};
