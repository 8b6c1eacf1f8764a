#include "ThreadController.h"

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
