#pragma once
// The owning pointer of a PC object that is a QObject and a network object at once (a hub,
// a mirror): letting it go takes the object off the network at once, under the registry
// lock, and leaves its deletion to its thread's event loop, so a queued slot of its own
// that is running finishes first. Nothing is released by hand.
#include <memory>

#include "NetObject.h"

template <class T>
using tOwnedLater = std::unique_ptr<T, sRegistryDeleteLater>;
