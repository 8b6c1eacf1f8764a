// Trace functions: console lines, the 511-character cut, whole lines from concurrent
// threads, and what the event hook receives for each kind.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Trace.h"
#include "TraceCapture.h"

namespace {

// Sends standard output to a file while alive.
class cStdoutToFile {
public:
  // mPath is built from mDir, so mDir must stay declared before it: members are initialised in
  // declaration order.
  cStdoutToFile() : mPath(mDir.filePath("stdout.txt").toStdString()) {
    // Text buffered before the switch is written out to the old target here. Without the flush it
    // would end up in the file and spoil the comparison.
    fflush(stdout);
    // Keeps a second descriptor for the original output, because dup2 below closes the one
    // numbered STDOUT_FILENO.
    mSaved = dup(STDOUT_FILENO);
    const int fd = open(mPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, STDOUT_FILENO);
    close(fd);
  }
  ~cStdoutToFile() { Restore(); }
  // Runs from both Contents() and the destructor. mSaved is -1 once the output is back, so the
  // second call does nothing.
  void Restore() {
    if (mSaved < 0) return;
    // Pushes what stdio still holds into the file before the descriptor changes back. Otherwise
    // the tail of the captured text would appear on the real output and be missing from
    // Contents().
    fflush(stdout);
    dup2(mSaved, STDOUT_FILENO);
    close(mSaved);
    mSaved = -1;
  }
  // Ends the redirection as well as reading the file: whatever is printed afterwards goes to the
  // original output, including the messages of failing expectations.
  std::string Contents() {
    Restore();
    std::ifstream in(mPath, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

private:
  QTemporaryDir mDir;
  std::string mPath;
  int mSaved = -1;
};

// An event log behind the trace hook while alive: takes every event.
class cFakeEventLogger {
public:
  struct sEvent {
    std::string kind;
    std::string text;
    bool operator==(const sEvent& o) const { return kind == o.kind && text == o.text; }
  };

  // sCurrent is set before the hook is installed because Hook() uses it without a null check, and
  // the destructor undoes both in reverse order. There is one sCurrent, so two loggers must not be
  // alive at once.
  cFakeEventLogger() {
    sCurrent = this;
    SetTraceEventHook(&cFakeEventLogger::Hook);
  }
  ~cFakeEventLogger() {
    SetTraceEventHook(nullptr);
    sCurrent = nullptr;
  }

  // Returns a copy made under the lock, so the result stays usable after the logger is gone.
  std::vector<sEvent> Events() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mEvents;
  }

private:
  // Static because the hook is a plain function pointer; it reaches the object through sCurrent.
  // KINDS is indexed by the enum value, so eTraceEvent must number error, notification, history
  // and event from 0 to 3 in that order.
  static bool Hook(eTraceEvent kind, const char* text) {
    static const char* const KINDS[] = {"error", "notification", "history", "event"};
    std::lock_guard<std::mutex> lock(sCurrent->mMutex);
    sCurrent->mEvents.push_back({KINDS[kind], text});
    return true;
  }
  static cFakeEventLogger* sCurrent;
  std::mutex mMutex;
  std::vector<sEvent> mEvents;
};
cFakeEventLogger* cFakeEventLogger::sCurrent = nullptr;

// Google Test prints events through this operator when a comparison fails.
std::ostream& operator<<(std::ostream& out, const cFakeEventLogger::sEvent& e) {
  return out << e.kind << ": " << e.text;
}

// The function name passed to each call does not show up in the expected lines. A path with a
// leading slash and one without both end up behind exactly three slashes. Lines() gives the same
// texts as the console, without their line ends.
TEST(Trace, ConsoleLinesWithoutEventLogger) {
  cTraceCapture capture;
  cStdoutToFile console;
  DebugErrTrace("RegRoutr", 465, "void f()", "Invalid Handle %d", 16000);
  DebugNotifTrace("/src/unit/Clock.cpp", 12, "void g()", "set to %s", "UTC");
  DebugHistoryTrace("Scenes.cpp", 7, "void h()", "Recall %d", 3);
  DebugTrace("/a/b.cpp", 99, "void i()", "value %02X", 10);
  DebugDiagnosticTrace("x.cpp", 1, "void j()", "diag %s", "text");
  const std::string written = console.Contents();

  EXPECT_EQ(written,
            "ERROR: Invalid Handle 16000\t(file:///RegRoutr:465:)\n"
            "Notification: set to UTC\t(file:///src/unit/Clock.cpp:12:)\n"
            "Notification: Recall 3\t(file:///Scenes.cpp:7:)\n"
            "value 0A\t(file:///a/b.cpp:99:)\n"
            "diag text");  // a diagnostic has no line end
  EXPECT_EQ(capture.Lines(), (std::vector<std::string>{
                                 "ERROR: Invalid Handle 16000\t(file:///RegRoutr:465:)",
                                 "Notification: set to UTC\t(file:///src/unit/Clock.cpp:12:)",
                                 "Notification: Recall 3\t(file:///Scenes.cpp:7:)",
                                 "value 0A\t(file:///a/b.cpp:99:)",
                                 "diag text",
                             }));
}

TEST(Trace, MacrosNameTheCallersFileAndLine) {
  cTraceCapture capture;
  // __LINE__ + 1 is the line of the macro call, so nothing may be inserted between these two
  // statements.
  const int line = __LINE__ + 1;
  ERR_TRACE("macro %d", 1);
  ASSERT_EQ(capture.Lines().size(), 1u);
  std::string path = __FILE__;
  if (!path.empty() && path[0] == '/') path.erase(0, 1);
  EXPECT_EQ(capture.Lines()[0], "ERROR: macro 1\t(file:///" + path + ":" + std::to_string(line) + ":)");
}

// Five calls give four events, since DebugTrace sends none. The error event carries the prefix and
// the location as on the console, while the other three carry the bare formatted text.
TEST(Trace, EventLoggerReceivesTextPerKind) {
  cTraceCapture capture;
  std::vector<cFakeEventLogger::sEvent> events;
  {
    cFakeEventLogger logger;
    DebugErrTrace("RegRoutr", 465, "f", "Invalid Handle %d", 16000);
    DebugNotifTrace("n.cpp", 2, "f", "note %d", 1);
    DebugHistoryTrace("h.cpp", 3, "f", "history %d", 2);
    DebugDiagnosticTrace("d.cpp", 4, "f", "diag %d", 3);
    DebugTrace("t.cpp", 5, "f", "debug %d", 4);
    // Has to be read inside the block, while the logger still exists.
    events = logger.Events();
  }
  EXPECT_EQ(events, (std::vector<cFakeEventLogger::sEvent>{
                        {"error", "ERROR: Invalid Handle 16000\t(file:///RegRoutr:465:)"},
                        {"notification", "note 1"},
                        {"history", "history 2"},
                        {"event", "diag 3"},
                    }));
  // With a logger the diagnostic does not reach the console.
  EXPECT_EQ(capture.Lines(), (std::vector<std::string>{
                                 "ERROR: Invalid Handle 16000\t(file:///RegRoutr:465:)",
                                 "Notification: note 1\t(file:///n.cpp:2:)",
                                 "Notification: history 2\t(file:///h.cpp:3:)",
                                 "debug 4\t(file:///t.cpp:5:)",
                             }));
}

// The limit applies to the formatted message alone. Prefix and location are added after the cut,
// so the error line is longer than 511 characters and still ends with its complete location.
TEST(Trace, TextsAreCutTo511Characters) {
  const std::string longText(600, 'q');
  const std::string cut(511, 'q');
  cTraceCapture capture;
  std::vector<cFakeEventLogger::sEvent> events;
  {
    cFakeEventLogger logger;
    DebugDiagnosticTrace("d.cpp", 1, "f", "%s", longText.c_str());
    DebugNotifTrace("n.cpp", 2, "f", "%s", longText.c_str());
    DebugErrTrace("e.cpp", 3, "f", "%s", longText.c_str());
    events = logger.Events();
  }
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].text, cut);
  EXPECT_EQ(events[1].text, cut);
  EXPECT_EQ(events[2].text, "ERROR: " + cut + "\t(file:///e.cpp:3:)");
  EXPECT_EQ(capture.Lines(), (std::vector<std::string>{
                                 "Notification: " + cut + "\t(file:///n.cpp:2:)",
                                 "ERROR: " + cut + "\t(file:///e.cpp:3:)",
                             }));

  // Without a logger the diagnostic reaches the console, cut the same way.
  capture.Clear();
  DebugDiagnosticTrace("d.cpp", 1, "f", "%s", longText.c_str());
  EXPECT_EQ(capture.Lines(), std::vector<std::string>{cut});
}

// One thread writes plain lines and the other error lines, so the test also covers two different
// trace functions sharing the output. The number in each line makes all 4000 expected lines
// distinct.
TEST(Trace, ConcurrentThreadsWriteWholeLines) {
  const int linesPerThread = 2000;
  const std::string textA(200, 'a');
  const std::string textB(200, 'b');
  std::string written;
  {
    cStdoutToFile console;
    auto writeLines = [&](const std::string& text, int kind) {
      for (int i = 0; i < linesPerThread; ++i) {
        if (kind == 0)
          DebugTrace("thread.cpp", i, "f", "%s %d", text.c_str(), i);
        else
          DebugErrTrace("thread.cpp", i, "f", "%s %d", text.c_str(), i);
      }
    };
    std::thread first(writeLines, textA, 0);
    std::thread second(writeLines, textB, 1);
    first.join();
    second.join();
    // Read only after both joins, when no thread can write any more.
    written = console.Contents();
  }

  std::set<std::string> expected;
  for (int i = 0; i < linesPerThread; ++i) {
    expected.insert(textA + " " + std::to_string(i) + "\t(file:///thread.cpp:" + std::to_string(i) + ":)");
    expected.insert("ERROR: " + textB + " " + std::to_string(i) + "\t(file:///thread.cpp:" + std::to_string(i) +
                    ":)");
  }
  std::istringstream lines(written);
  std::string line;
  std::set<std::string> seen;
  int count = 0;
  while (std::getline(lines, line)) {
    ++count;
    // A line torn or mixed by the other thread is not in the expected set. Only its first 80
    // characters are shown, to keep the failure message short.
    EXPECT_EQ(expected.count(line), 1u) << "mixed line: " << line.substr(0, 80);
    seen.insert(line);
  }
  // The set comparison alone would miss a line written twice, and the count alone would not tell
  // which lines came. Together they show that each line was written once.
  EXPECT_EQ(count, 2 * linesPerThread);
  EXPECT_EQ(seen, expected);
  // back() on an empty string is undefined, so the test stops here if nothing was written.
  ASSERT_FALSE(written.empty());
  // getline also accepts a last line without a line end, so that end is checked separately.
  EXPECT_EQ(written.back(), '\n');
}

// The second Lock() comes from the thread that already owns the section, and would block forever
// if the lock were not recursive. Each Lock() needs its own Unlock().
TEST(Trace, CriticalSectionIsRecursive) {
  TCriticalSection section;
  section.Lock();
  section.Lock();
  section.Unlock();
  section.Unlock();
  // Tracing while holding the trace lock does not deadlock.
  cTraceCapture capture;
  TraceCriticalSection.Lock();
  DEBUG_TRACE("inside %d", 1);
  TraceCriticalSection.Unlock();
  EXPECT_EQ(capture.Count("inside 1\t"), 1);
}

}  // namespace
