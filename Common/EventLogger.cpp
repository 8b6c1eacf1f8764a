#include "EventLogger.h"

#include <atomic>

namespace {
std::atomic<cEventLogger*> gEventLogger{nullptr};
}

cEventLogger* cEventLogger::Instance() { return gEventLogger.load(std::memory_order_acquire); }

void cEventLogger::SetInstance(cEventLogger* logger) { gEventLogger.store(logger, std::memory_order_release); }
