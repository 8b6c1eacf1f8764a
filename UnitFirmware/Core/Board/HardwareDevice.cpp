/*
 * Opens device paths and terminals for real or, while simulating, from descriptors and a folder
 * supplied beforehand. BeginSimulation has to come first: without it the terminal folder is
 * ignored and Open does not look at the table. One mutex guards the mode, the table and the
 * folder, while the count of real opens is a separate atomic. EndSimulation empties the table and
 * the folder, but descriptors already handed out stay open.
 */
#include "HardwareDevice.h"

#include <fcntl.h>
#include <unistd.h>
#include <sys/stat.h>
#ifndef ZMX_SIMULATED_BOARDS
#include <pty.h>
#endif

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
std::string gTerminalFolder;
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
      // The duplicate shares its file offset and status flags with the table's descriptor, and
      // flags is not applied to it. Closing it leaves the table's own descriptor open.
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

int OpenTerminal(const std::string& name, int& master, int& slave, std::string& slaveName) {
  master = slave = -1;
  std::string folder;
  {
    std::lock_guard<std::mutex> lock(gTableLock);
    if (gSimulating) {
      if (gTerminalFolder.empty() || name.empty() || name.find('/') != std::string::npos) {
        errno = ENOENT;
        return -1;
      }
      // Copied under the lock so that the file calls below can run without it.
      folder = gTerminalFolder;
    }
  }
  if (!folder.empty()) {
    slaveName = folder + "/" + name;
    ::unlink(slaveName.c_str());
    if (::mkfifo(slaveName.c_str(), 0600) != 0) return -1;
    // On Linux a read-write open of a FIFO does not wait for a reader. It also gives the slave a
    // writer, so the slave sees no end of file while master stays open.
    master = ::open(slaveName.c_str(), O_RDWR | O_CLOEXEC);
    if (master < 0) return -1;
    slave = ::open(slaveName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    return slave < 0 ? -1 : 0;
  }
#ifdef ZMX_SIMULATED_BOARDS
  errno = ENOENT;
  return -1;
#else
  char nameBuffer[128] = {};
  const int result = ::openpty(&master, &slave, nameBuffer, nullptr, nullptr);
  if (result == 0) slaveName = nameBuffer;
  return result;
#endif
}

void SetSimulatedTerminalFolder(const std::string& folder) {
  std::lock_guard<std::mutex> lock(gTableLock);
  if (gSimulating) gTerminalFolder = folder;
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
  // The old entry is gone by now, so a failed duplication leaves the path without one.
  const int copy = fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return false;
  gTable[path] = copy;
  return true;
}

void EndSimulation() {
  std::lock_guard<std::mutex> lock(gTableLock);
  for (auto& entry : gTable) ::close(entry.second);
  gTable.clear();
  gTerminalFolder.clear();
  gSimulating = false;
}

bool IsSimulating() {
  std::lock_guard<std::mutex> lock(gTableLock);
  return gSimulating;
}

unsigned RealOpenCount() { return gRealOpens.load(); }

}  // namespace nHardwareDevice

cHardwareStoreObserver* nHardwareAccess::gObserver = nullptr;
