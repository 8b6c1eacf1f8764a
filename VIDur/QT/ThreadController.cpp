#include "ThreadController.h"

#ifdef Q_OS_LINUX
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

void RaiseNiceOfCurrentThread() {
#ifdef Q_OS_LINUX
  const int niceValue = -10;
  (void)setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), niceValue);
#endif
}

cThreadWorker::cThreadWorker() : QObject(nullptr) {}

cThreadWorker::~cThreadWorker() = default;

void cThreadWorker::InitOnThread() {}

cThreadController::cThreadController(QThread::Priority priority)
    : QObject(nullptr), mThread(new QThread()), mPriority(priority) {}

cThreadController::~cThreadController() {
  mThread->quit();
  mThread->wait();
  delete mThread;
}

void cThreadController::SetThreadWorkerAndStartThread(cThreadWorker* worker) {
  worker->moveToThread(mThread);
  // Emitted on the new thread, where the worker now lives: a direct call there.
  connect(mThread, &QThread::started, worker, &cThreadWorker::InitOnThread);
  // Deferred deletions are run on the thread as it finishes, before wait() returns.
  connect(mThread, &QThread::finished, worker, &QObject::deleteLater);
  mThread->start(mPriority);
}
