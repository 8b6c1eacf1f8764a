#pragma once
// The one opener of the unit's device files ("/dev/mem", "/dev/vx_mix_rack" and any
// other path under /dev or /sys). On hardware it opens the path with the given flags
// plus O_CLOEXEC (plus O_NOCTTY for a character device). On a simulated board start-up
// fills a table before the unit object exists: a path in it opens a duplicate of the
// descriptor the board model gave, a path not in it fails with ENOENT, and nothing real
// is ever opened.
#include <string>

namespace nHardwareDevice {
// A new descriptor (the caller closes it), or -1 with errno set.
int Open(const char* path, int flags);

// Starts simulating: every later Open looks the path up in the table only. The table
// keeps its own duplicates of the descriptors; Add with -1 removes an entry.
void BeginSimulation();
bool AddSimulatedDevice(const std::string& path, int descriptor);
// Closes the table's descriptors and ends simulation.
void EndSimulation();
bool IsSimulating();

// A pseudo-terminal for a child's standard input. On hardware openpty; on a simulated
// board a FIFO named name in the terminal folder: the master side is the FIFO opened
// read-write, the slave the FIFO opened for reading, the slave name its path. 0, or the
// failing call's result with errno set (the caller closes both descriptors).
int OpenTerminal(const std::string& name, int& master, int& slave, std::string& slaveName);
// The folder of the simulated terminals (while simulating; cleared by EndSimulation).
void SetSimulatedTerminalFolder(const std::string& folder);

// Real open(2) calls made since start (a simulated board makes none).
unsigned RealOpenCount();
}  // namespace nHardwareDevice

inline int OpenHardwareDevice(const char* path, int flags) { return nHardwareDevice::Open(path, flags); }
