#include "HardwareDevice.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>

#include "HardwareAccess.h"

namespace {
std::mutex gTableLock;
bool gSimulating = false;
std::map<std::string, int> gTable;
std::atomic<unsigned> gRealOpens{0};
}  // namespace

namespace nHardwareDevice {

int Open(const char* path, int flags) {
  if (!path) {
    errno = EINVAL;
    return -1;
  }
  {
    std::lock_guard<std::mutex> lock(gTableLock);
    if (gSimulating) {
      auto it = gTable.find(path);
      if (it == gTable.end()) {
        errno = ENOENT;
        return -1;
      }
      return fcntl(it->second, F_DUPFD_CLOEXEC, 0);
    }
  }
#ifdef ZMX_SIMULATED_BOARDS
  // A build for simulated boards never opens a real device.
  (void)flags;
  errno = ENOENT;
  return -1;
#else
  ++gRealOpens;
  const bool characterDevice = std::string(path).compare(0, 5, "/dev/") == 0;
  return ::open(path, flags | O_CLOEXEC | (characterDevice ? O_NOCTTY : 0));
#endif
}

void BeginSimulation() {
  std::lock_guard<std::mutex> lock(gTableLock);
  gSimulating = true;
}

bool AddSimulatedDevice(const std::string& path, int descriptor) {
  std::lock_guard<std::mutex> lock(gTableLock);
  auto it = gTable.find(path);
  if (it != gTable.end()) {
    ::close(it->second);
    gTable.erase(it);
  }
  if (descriptor < 0) return true;
  const int copy = fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return false;
  gTable[path] = copy;
  return true;
}

void EndSimulation() {
  std::lock_guard<std::mutex> lock(gTableLock);
  for (auto& entry : gTable) ::close(entry.second);
  gTable.clear();
  gSimulating = false;
}

bool IsSimulating() {
  std::lock_guard<std::mutex> lock(gTableLock);
  return gSimulating;
}

unsigned RealOpenCount() { return gRealOpens.load(); }

}  // namespace nHardwareDevice

cHardwareStoreObserver* nHardwareAccess::gObserver = nullptr;
