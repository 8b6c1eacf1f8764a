#pragma once
// Controller/worker pair for long-lived background work: the controller lives on
// the thread that created it and owns a thread; the worker lives on that thread
// and creates whatever it needs there in InitOnThread.
#include <QObject>
#include <QThread>

// Gives the calling thread a lower nice value (on Linux; QThread priorities do not reach
// normal-policy threads there). Refused without the right to raise priority, which is fine.
void RaiseNiceOfCurrentThread();

class cThreadWorker : public QObject {
  Q_OBJECT
public:
  cThreadWorker();
  ~cThreadWorker() override;

public slots:
  // First thing run on the worker's thread once it has started.
  virtual void InitOnThread();
};

class cThreadController : public QObject {
  Q_OBJECT
public:
  explicit cThreadController(QThread::Priority priority);
  // Quits the thread's event loop and joins it; the worker is deleted on its own
  // thread before this returns.
  ~cThreadController() override;

  // Moves the worker to the controller's thread and starts the thread. From then on
  // the worker belongs to the thread and is deleted when the thread finishes.
  void SetThreadWorkerAndStartThread(cThreadWorker* worker);

  QThread* GetThread() const { return mThread; }
  QThread::Priority GetPriority() const { return mPriority; }

private:
  QThread* mThread;
  QThread::Priority mPriority;
};
