/*
 * Formats printf-style trace calls, writes them to stdout and an optional sink under one recursive
 * lock, then offers them to an event hook. Each trace function cuts its text to a fixed stack
 * buffer, and all but the diagnostic one add a file link before writing. The hook is called after
 * the lock is released; a diagnostic goes to the hook first and reaches the console only when
 * refused.
 */
#include "Trace.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

TCriticalSection TraceCriticalSection;

namespace {

tTraceSink gTraceSink = nullptr;
void* gTraceSinkContext = nullptr;
std::atomic<tTraceEventHook> gTraceEventHook{nullptr};

bool ReportEvent(eTraceEvent kind, const char* text) {
  // Loaded once, so the null test and the call use the same pointer even if another thread swaps
  // the hook in between.
  const tTraceEventHook hook = gTraceEventHook.load(std::memory_order_acquire);
  return hook != nullptr && hook(kind, text);
}

// Absolute paths lose their leading slash so the link reads file:///abs/path.
const char* UrlPath(const char* file) {
  if (file == nullptr) return "";
  return file[0] == '/' ? file + 1 : file;
}

// The sink runs with the lock held, so SetTraceSink cannot change the sink and its context halfway
// through a line.
void WriteConsole(const char* text, bool lineEnd) {
  TraceCriticalSection.Lock();
  fputs(text, stdout);
  if (lineEnd) fputc('\n', stdout);
  fflush(stdout);
  if (gTraceSink) gTraceSink(text, gTraceSinkContext);
  TraceCriticalSection.Unlock();
}

// Composes "<prefix><text>\t(file:///<file>:<line>:)" into out.
void ComposeLine(char* out, size_t size, const char* prefix, const char* text, const char* file, int line) {
  snprintf(out, size, "%s%s\t(file:///%s:%d:)", prefix, text, UrlPath(file), line);
}

// 512 + 1024 = 1536 bytes, leaving room for prefix and path; snprintf cuts a longer line.
enum { LINE_BUFFER_SIZE = TRACE_BUFFER_SIZE + 1024 };

}  // namespace

void SetTraceSink(tTraceSink sink, void* context) {
  TraceCriticalSection.Lock();
  gTraceSink = sink;
  gTraceSinkContext = context;
  TraceCriticalSection.Unlock();
}

void SetTraceEventHook(tTraceEventHook hook) { gTraceEventHook.store(hook, std::memory_order_release); }

// A macro because va_start must run in the variadic function itself; it needs a parameter called
// format and keeps at most 511 characters.
#define FORMAT_TRACE_TEXT(buffer)                  \
  char buffer[TRACE_BUFFER_SIZE];                  \
  do {                                             \
    va_list args;                                  \
    va_start(args, format);                        \
    vsnprintf(buffer, sizeof(buffer), format, args); \
    va_end(args);                                  \
  } while (0)

void DebugErrTrace(const char* file, int line, const char*, const char* format, ...) {
  FORMAT_TRACE_TEXT(text);
  char composed[LINE_BUFFER_SIZE];
  ComposeLine(composed, sizeof(composed), "ERROR: ", text, file, line);
  WriteConsole(composed, true);
  // Errors hand the hook the composed line with its file link; the other kinds pass the bare text.
  ReportEvent(TRACE_EVENT_ERROR, composed);
}

void DebugNotifTrace(const char* file, int line, const char*, const char* format, ...) {
  FORMAT_TRACE_TEXT(text);
  char composed[LINE_BUFFER_SIZE];
  ComposeLine(composed, sizeof(composed), "Notification: ", text, file, line);
  WriteConsole(composed, true);
  ReportEvent(TRACE_EVENT_NOTIFICATION, text);
}

void DebugHistoryTrace(const char* file, int line, const char*, const char* format, ...) {
  FORMAT_TRACE_TEXT(text);
  char composed[LINE_BUFFER_SIZE];
  ComposeLine(composed, sizeof(composed), "Notification: ", text, file, line);
  WriteConsole(composed, true);
  ReportEvent(TRACE_EVENT_HISTORY, text);
}

void DebugDiagnosticTrace(const char*, int, const char*, const char* format, ...) {
  FORMAT_TRACE_TEXT(text);
  if (!ReportEvent(TRACE_EVENT_DIAGNOSTIC, text)) WriteConsole(text, false);
}

void DebugTrace(const char* file, int line, const char*, const char* format, ...) {
  FORMAT_TRACE_TEXT(text);
  char composed[LINE_BUFFER_SIZE];
  ComposeLine(composed, sizeof(composed), "", text, file, line);
  WriteConsole(composed, true);
}
