#pragma once
// Trace functions: console lines under one lock, then the program's event log.
#include <QRecursiveMutex>

// Recursive mutex for globals that need one.
class TCriticalSection {
public:
  void Lock() { mMutex.lock(); }
  void Unlock() { mMutex.unlock(); }
  QRecursiveMutex* Mutex() { return &mMutex; }

private:
  QRecursiveMutex mMutex;
};

extern TCriticalSection TraceCriticalSection;

enum { TRACE_BUFFER_SIZE = 512 };

void DebugErrTrace(const char* file, int line, const char* function, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
void DebugNotifTrace(const char* file, int line, const char* function, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
void DebugHistoryTrace(const char* file, int line, const char* function, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
void DebugDiagnosticTrace(const char* file, int line, const char* function, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
void DebugTrace(const char* file, int line, const char* function, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

#define ERR_TRACE(...) DebugErrTrace(__FILE__, __LINE__, __PRETTY_FUNCTION__, __VA_ARGS__)
#define NOTIF_TRACE(...) DebugNotifTrace(__FILE__, __LINE__, __PRETTY_FUNCTION__, __VA_ARGS__)
#define HISTORY_TRACE(...) DebugHistoryTrace(__FILE__, __LINE__, __PRETTY_FUNCTION__, __VA_ARGS__)
#define DIAG_TRACE(...) DebugDiagnosticTrace(__FILE__, __LINE__, __PRETTY_FUNCTION__, __VA_ARGS__)
#define DEBUG_TRACE(...) DebugTrace(__FILE__, __LINE__, __PRETTY_FUNCTION__, __VA_ARGS__)

// Optional extra receiver of every console text, called under TraceCriticalSection
// with the text as written (without the line end). Tests use it to read traces.
typedef void (*tTraceSink)(const char* text, void* context);
void SetTraceSink(tTraceSink sink, void* context);

// Where the traces' events go besides the console: the program's event log, installed at
// start-up. Returns false when no log takes the text now; a diagnostic nobody takes is
// written to the console instead.
enum eTraceEvent { TRACE_EVENT_ERROR, TRACE_EVENT_NOTIFICATION, TRACE_EVENT_HISTORY, TRACE_EVENT_DIAGNOSTIC };
typedef bool (*tTraceEventHook)(eTraceEvent kind, const char* text);
void SetTraceEventHook(tTraceEventHook hook);
