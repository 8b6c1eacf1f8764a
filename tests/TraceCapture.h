/*
 * Registers a static callback with the object itself as context, so trace texts land in a
 * mutex-guarded list that tests copy, search or clear.
 */
#pragma once
// Collects the console texts of the trace functions while alive.
#include <QMutex>
#include <QMutexLocker>
#include <string>
#include <vector>

#include "Trace.h"

class cTraceCapture {
public:
  cTraceCapture() { SetTraceSink(&cTraceCapture::Sink, this); }
  // Unregisters the sink, whose context pointer would dangle once this object is gone.
  ~cTraceCapture() { SetTraceSink(nullptr, nullptr); }

  // Returns a copy, so callers can iterate while the sink appends.
  std::vector<std::string> Lines() {
    QMutexLocker locker(&mMutex);
    return mLines;
  }
  void Clear() {
    QMutexLocker locker(&mMutex);
    mLines.clear();
  }
  // Number of captured texts containing needle.
  int Count(const std::string& needle) {
    QMutexLocker locker(&mMutex);
    int n = 0;
    for (const std::string& line : mLines)
      if (line.find(needle) != std::string::npos) ++n;
    return n;
  }
  // Count takes the non-recursive mutex, so it must not be held here.
  bool Contains(const std::string& needle) { return Count(needle) > 0; }

private:
  static void Sink(const char* text, void* context) {
    cTraceCapture* self = static_cast<cTraceCapture*>(context);
    QMutexLocker locker(&self->mMutex);
    self->mLines.emplace_back(text);
  }

  QMutex mMutex;
  std::vector<std::string> mLines;
};
