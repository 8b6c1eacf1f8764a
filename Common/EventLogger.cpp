/*
 * Holds one process-wide logger pointer in an atomic, so threads may look it up while another
 * registers or clears it; the pointed-to logger is not owned here.
 */
#include "EventLogger.h"

#include <atomic>
#include <cstdio>

#include "Trace.h"

namespace {
std::atomic<cEventLogger*> gEventLogger{nullptr};
std::atomic<bool> gMissingReported{false};
}  // namespace

cEventLogger* cEventLogger::Instance() { return gEventLogger.load(std::memory_order_acquire); }

void cEventLogger::SetInstance(cEventLogger* logger) { gEventLogger.store(logger, std::memory_order_release); }

// Written straight to standard output in the debug-line form, outside the trace sink.
void cEventLogger::ReportMissingLogger() {
  // exchange returns the previous value, so of several threads arriving together just one prints.
  if (gMissingReported.exchange(true)) return;
  const char* file = __FILE__;
  TraceCriticalSection.Lock();
  fprintf(stdout, "Event Logger has not been created yet!\t(file:///%s:%d:)\n", file[0] == '/' ? file + 1 : file,
          __LINE__);
  fflush(stdout);
  TraceCriticalSection.Unlock();
}
