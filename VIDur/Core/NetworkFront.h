#pragma once
// C-style front of the connection table. Every function does nothing (0, false, empty)
// until a table is plugged in with SetNetworkFrontend.
#include <string>

#include "VIDurTypes.h"

class cVIDurMessage;

// Interface the connection table implements.
class cNetworkFrontend {
public:
  virtual ~cNetworkFrontend() = default;
  virtual bool DoesNetworkConnectionExist(const char* host) = 0;
  virtual bool DoesNetworkConnectionExist(UWORD id) = 0;
  virtual UWORD NetworkFindConnection(const char* host) = 0;
  virtual std::string NetworkGetHostNameFromConnId(UWORD id) = 0;
  virtual UWORD NetworkGetNumberOfConnections() = 0;
  virtual void SendNetworkMessage(const cVIDurMessage& message) = 0;
  virtual void SendNetworkDatagramMessage(const cVIDurMessage& message) = 0;
  virtual bool NetworkIsConnectionVIDurV2(UWORD id) = 0;
  // The router drained the queued messages of connection `id`, which had stopped reading.
  virtual void ResumeConnectionReading(UWORD) {}
};

void SetNetworkFrontend(cNetworkFrontend* frontend);
cNetworkFrontend* GetNetworkFrontend();

// Creates the connection table when a factory is installed (the connections layer installs one).
typedef void (*tNetworkInitialiser)();
void SetNetworkInitialiser(tNetworkInitialiser initialiser);
void NetworkInitialise();

bool DoesNetworkConnectionExist(const char* host);
bool DoesNetworkConnectionExist(UWORD id);  // true for 0
UWORD NetworkFindConnection(const char* host);  // 0xFFFF when none can be had
std::string NetworkGetHostNameFromConnId(UWORD id);
UWORD NetworkGetNumberOfConnections();
void SendNetworkMessage(const cVIDurMessage& message);
void SendNetworkDatagramMessage(const cVIDurMessage& message);
bool NetworkIsConnectionVIDurV2(UWORD id);  // true for 0
void NetworkResumeConnectionReading(UWORD id);
