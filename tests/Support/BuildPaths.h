#pragma once
// Programs and folders a test names, found at run time from the build folder the test
// program lies in: no object holds the path of its clone, so another clone of the tree
// reuses the compiler cache. The build files give such names as ZMX_...=nBuildPaths::Path("...")
// (cmake: zmx_test_paths), relative to the build folder.
#include <limits.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <string>
#include <sys/stat.h>

namespace nBuildPaths {

// The build folder: the nearest folder above the running program that holds CMakeCache.txt.
inline const std::string& BuildFolder() {
  static const std::string folder = [] {
    char exe[PATH_MAX] = {0};
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    std::string at(exe, n > 0 ? size_t(n) : 0);
    struct stat info;
    for (size_t slash = at.rfind('/'); slash != std::string::npos && slash > 0; slash = at.rfind('/')) {
      at.resize(slash);
      if (::stat((at + "/CMakeCache.txt").c_str(), &info) == 0) return at;
    }
    return std::string(".");
  }();
  return folder;
}

// An absolute path with its "." and ".." parts resolved: a file of the source tree reads as
// the tree's own path (QML compares document paths).
inline std::string Normal(const std::string& path) {
  if (path.empty() || path[0] != '/') return path;
  std::string out;
  for (size_t at = 1; at <= path.size();) {
    size_t end = path.find('/', at);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(at, end - at);
    if (part == "..") {
      out.resize(out.empty() ? 0 : out.rfind('/'));
    } else if (!part.empty() && part != ".") {
      out += '/';
      out += part;
    }
    at = end + 1;
  }
  return out.empty() ? std::string("/") : out;
}

// Paths found once, kept as long as the program runs.
inline const char* Kept(const std::string& key, std::string (*find)(const char*), const char* relative) {
  static std::mutex lock;
  static std::map<std::string, std::string> paths;
  std::lock_guard<std::mutex> guard(lock);
  std::string& path = paths[key];
  if (path.empty()) path = find(relative);
  return path.c_str();
}

// relative (to the build folder) as a path that lives as long as the program.
inline const char* Path(const char* relative) {
  return Kept(std::string("=") + relative, [](const char* at) { return Normal(BuildFolder() + "/" + at); }, relative);
}

// The unit program at relative below the build folder `folder`: the one built without
// sanitizers in the folder beside it (<folder>-units, scripts/test) when that one is there
// and no older than the build folder's own (a stale one would test old code); else the
// build folder's own.
inline std::string UnitProgramIn(const std::string& folder, const char* relative) {
  const std::string own = Normal(folder + "/" + relative);
  const std::string plain = Normal(folder + "-units/" + relative);
  struct stat ownInfo, plainInfo;
  if (::stat(plain.c_str(), &plainInfo) != 0 || !S_ISREG(plainInfo.st_mode) || !(plainInfo.st_mode & S_IXUSR))
    return own;
  if (::stat(own.c_str(), &ownInfo) == 0 && plainInfo.st_mtime < ownInfo.st_mtime) return own;
  return plain;
}

// A unit program that tests of the PC side start, relative to the build folder.
inline const char* UnitProgram(const char* relative) {
  return Kept(std::string("unit:") + relative, [](const char* at) { return UnitProgramIn(BuildFolder(), at); },
              relative);
}

}  // namespace nBuildPaths
