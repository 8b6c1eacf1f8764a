#pragma once
// The one thread on which messages are delivered to network objects: it drains the
// router's queue and sleeps until the next message is posted.
#include <QThread>
#include <atomic>

class QMutex;
class QWaitCondition;

class cSyscallThread : public QThread {
public:
  explicit cSyscallThread(QObject* parent = nullptr);
  ~cSyscallThread() override;

  // Enables the router's polling and starts the thread at normal priority (once).
  void StartSyscall();
  // Stops polling, wakes and joins the thread, then aborts the system builder's links.
  void QuitSyscallAndWait();

  bool IsSyscallRunning() const { return mSyscallRunning.load(); }

  // Before sleeping, the thread watches the queue this long: a request's answer then
  // starts without a wake-up of this thread.
  static constexpr int WATCH_BEFORE_SLEEP_US = 50;

protected:
  void run() override;

private:
  QMutex* mMutex;  // the published gSyscallWaitMutex
  std::atomic<bool> mSyscallRunning;
  QWaitCondition* mWaitCondition;
};
