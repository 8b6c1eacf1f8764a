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

protected:
  void run() override;

private:
  QMutex* mMutex;  // the published gSyscallWaitMutex
  std::atomic<bool> mSyscallRunning;
  QWaitCondition* mWaitCondition;
};
