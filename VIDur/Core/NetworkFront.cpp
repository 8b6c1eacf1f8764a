/*
 * Forwards C-style calls about connections and outgoing messages to one pluggable cNetworkFrontend
 * held in an atomic pointer. Each forwarding function loads that pointer once into a local, so its
 * null check and its call use the same table even if another thread swaps it in between. The two
 * yes/no questions by connection id answer for the local connection before looking at the table.
 */
#include "NetworkFront.h"

#include <atomic>

namespace {
// Not owned: replacing a table deletes nothing, and the atomic covers the pointer alone, so a
// table must outlive calls already running on it.
std::atomic<cNetworkFrontend*> gFrontend{nullptr};
std::atomic<tNetworkInitialiser> gInitialiser{nullptr};
}  // namespace

void SetNetworkFrontend(cNetworkFrontend* frontend) { gFrontend.store(frontend); }
cNetworkFrontend* GetNetworkFrontend() { return gFrontend.load(); }

void SetNetworkInitialiser(tNetworkInitialiser initialiser) { gInitialiser.store(initialiser); }

void NetworkInitialise() {
  if (tNetworkInitialiser init = gInitialiser.load()) init();
}

bool DoesNetworkConnectionExist(const char* host) {
  cNetworkFrontend* f = gFrontend.load();
  return f ? f->DoesNetworkConnectionExist(host) : false;
}

bool DoesNetworkConnectionExist(UWORD id) {
  if (id == LOCAL_CONNECTION_ID) return true;
  cNetworkFrontend* f = gFrontend.load();
  return f ? f->DoesNetworkConnectionExist(id) : false;
}

UWORD NetworkFindConnection(const char* host) {
  cNetworkFrontend* f = gFrontend.load();
  // Without a table this is not 0, because 0 is the local connection.
  return f ? f->NetworkFindConnection(host) : INVALID_CONNECTION_ID;
}

std::string NetworkGetHostNameFromConnId(UWORD id) {
  cNetworkFrontend* f = gFrontend.load();
  return f ? f->NetworkGetHostNameFromConnId(id) : std::string();
}

UWORD NetworkGetNumberOfConnections() {
  cNetworkFrontend* f = gFrontend.load();
  return f ? f->NetworkGetNumberOfConnections() : 0;
}

void SendNetworkMessage(const cVIDurMessage& message) {
  if (cNetworkFrontend* f = gFrontend.load()) f->SendNetworkMessage(message);
}

void SendNetworkDatagramMessage(const cVIDurMessage& message) {
  if (cNetworkFrontend* f = gFrontend.load()) f->SendNetworkDatagramMessage(message);
}

bool NetworkIsConnectionVIDurV2(UWORD id) {
  if (id == LOCAL_CONNECTION_ID) return true;
  cNetworkFrontend* f = gFrontend.load();
  return f ? f->NetworkIsConnectionVIDurV2(id) : false;
}

void NetworkResumeConnectionReading(UWORD id) {
  if (cNetworkFrontend* f = gFrontend.load()) f->ResumeConnectionReading(id);
}
