// The orderings the preloaded shim (tsan_qt_sync.cpp) tells ThreadSanitizer about, each
// as Qt code hands memory from one thread to another: without the shim every case is a
// report, and a report halts the program (scripts/tsan-tests).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QMetaMethod>
#include <QMetaObject>
#include <QObject>
#include <QSemaphore>
#include <QThread>
#include <atomic>
#include <cstring>
#include <memory>
#include <vector>

#include "Support/WaitFor.h"

namespace {

// A queued argument copied inside Qt: a plain array the slot reads on its own thread.
struct sRecord {
  char mText[64];
  int mValue;
};

}  // namespace

Q_DECLARE_METATYPE(sRecord)

namespace {

class cReceiver : public QObject {
  Q_OBJECT
public:
  int mSum = 0;
  std::atomic<int> mTaken{0};
public slots:
  void Take(sRecord record) {
    mSum += record.mValue + int(std::strlen(record.mText));
    ++mTaken;
  }
signals:
  void Send(sRecord record);
};

class cWritingThread : public QThread {
public:
  int mResult = 0;
  std::unique_ptr<int> mOwned;

protected:
  void run() override {
    mResult = 42;
    mOwned.reset(new int(7));
  }
};

TEST(TsanQtSync, ThreadEndsOrderWhatTheThreadWroteBeforeWaitAndIsFinished) {
  cWritingThread waited;
  waited.start();
  ASSERT_TRUE(waited.wait());
  EXPECT_EQ(waited.mResult, 42);
  waited.mOwned.reset();

  cWritingThread polled;
  polled.start();
  ASSERT_TRUE(nTestWait::WaitFor([&] { return polled.isFinished(); }));
  EXPECT_EQ(*polled.mOwned, 7);
  polled.mOwned.reset();
  polled.wait();
}

TEST(TsanQtSync, WorkerDeletedLaterOnItsThreadEndsBeforeItsOwnerGoes) {
  qRegisterMetaType<sRecord>();
  for (int round = 0; round < 3; ++round) {
    auto thread = std::make_unique<QThread>();
    auto* worker = new cReceiver;
    worker->moveToThread(thread.get());
    QObject::connect(thread.get(), &QThread::finished, worker, &QObject::deleteLater);
    QObject::connect(worker, &cReceiver::Send, worker, &cReceiver::Take);
    thread->start();
    sRecord record{};
    std::strcpy(record.mText, "queued");
    record.mValue = round;
    emit worker->Send(record);
    ASSERT_TRUE(nTestWait::WaitFor([&] { return worker->mTaken.load() == 1; }));
    thread->quit();
    ASSERT_TRUE(thread->wait());
    thread.reset();
  }
}

TEST(TsanQtSync, InvokedFunctorsAndTheirCapturesAreOrdered) {
  QThread thread;
  QObject context;
  context.moveToThread(&thread);
  thread.start();
  auto shared = std::make_shared<std::vector<int>>(16, 1);
  int total = 0;
  QMetaObject::invokeMethod(
      &context, [shared, &total] { for (int v : *shared) total += v; }, Qt::BlockingQueuedConnection);
  EXPECT_EQ(total, 16);
  std::atomic<int> done{0};
  QMetaObject::invokeMethod(&context, [shared, &done] { (*shared)[0] = 2; ++done; }, Qt::QueuedConnection);
  ASSERT_TRUE(nTestWait::WaitFor([&] { return done.load() == 1; }));
  thread.quit();
  ASSERT_TRUE(thread.wait());
  EXPECT_EQ((*shared)[0], 2);
  shared.reset();
}

// A queued argument is copied inside Qt's emit on the sending thread, and the slot reads
// the copy on its own thread while that emit has not yet returned: held there by a direct
// receiver connected after the queued one, which waits for the slot.
TEST(TsanQtSync, QueuedArgumentCopiesAreOrderedBeforeTheSlotThatReadsThem) {
  qRegisterMetaType<sRecord>();
  cReceiver sender;
  cReceiver receiver;
  QObject::connect(&sender, &cReceiver::Send, &receiver, &cReceiver::Take, Qt::QueuedConnection);
  std::atomic<int> released{0};
  QObject::connect(&sender, &cReceiver::Send, [&](sRecord record) {
    for (int spins = 0; receiver.mTaken.load() <= record.mValue && spins < 5000; ++spins) QThread::msleep(2);
    ++released;
  });
  std::unique_ptr<QThread> worker(QThread::create([&] {
    for (int round = 0; round < 3; ++round) {
      sRecord record{};
      std::strcpy(record.mText, round == 1 ? "second" : "copied");
      record.mValue = round;
      emit sender.Send(record);
    }
  }));
  worker->start();
  ASSERT_TRUE(nTestWait::WaitFor([&] { return released.load() == 3; }));
  ASSERT_TRUE(worker->wait());
  EXPECT_EQ(receiver.mTaken.load(), 3);
  EXPECT_EQ(receiver.mSum, 0 + 1 + 2 + 3 * 6);
}

// Queued calls posted from a worker and never delivered: the receiver goes while the
// worker still runs, and its destruction frees their events and argument copies here.
TEST(TsanQtSync, QueuedCallsRemovedUndeliveredAreFreedInOrder) {
  qRegisterMetaType<sRecord>();
  for (int round = 0; round < 3; ++round) {
    cReceiver sender;
    auto receiver = std::make_unique<cReceiver>();
    QObject::connect(&sender, &cReceiver::Send, receiver.get(), &cReceiver::Take, Qt::QueuedConnection);
    // Relaxed: tells this thread the calls are queued without ordering anything itself.
    std::atomic<bool> posted{false};
    std::unique_ptr<QThread> worker(QThread::create([&] {
      sRecord record{};
      std::strcpy(record.mText, "never taken");
      record.mValue = round;
      emit sender.Send(record);
      emit sender.Send(record);
      posted.store(true, std::memory_order_relaxed);
    }));
    worker->start();
    while (!posted.load(std::memory_order_relaxed)) QThread::yieldCurrentThread();
    receiver.reset();
    ASSERT_TRUE(worker->wait());
  }
}

// A thread made by QThread::create: what it wrote is read and freed after wait().
TEST(TsanQtSync, ThreadsQtMakesAreOrderedAtTheirEnd) {
  for (int round = 0; round < 3; ++round) {
    std::unique_ptr<int> owned;
    std::unique_ptr<QThread> worker(QThread::create([&] { owned.reset(new int(round)); }));
    worker->start();
    ASSERT_TRUE(worker->wait());
    EXPECT_EQ(*owned, round);
    owned.reset();
  }
}

// Reads every event its object receives, as a widget's filter reads key modifiers.
class cEventReader : public QObject {
public:
  std::atomic<int> mCalls{0};
  int mTypes = 0;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::MetaCall) {
      mTypes += event->type();
      ++mCalls;
    }
    return QObject::eventFilter(watched, event);
  }
};

// A meta method invoked queued from a worker: the event Qt allocates for it there is read
// by the receiver's filter and freed on the receiver's thread.
TEST(TsanQtSync, MetaMethodInvokedFromAWorkerHandsItsEventOver) {
  qRegisterMetaType<sRecord>();
  cReceiver receiver;
  cEventReader reader;
  receiver.installEventFilter(&reader);
  const QMetaObject* meta = receiver.metaObject();
  const QMetaMethod take = meta->method(meta->indexOfSlot("Take(sRecord)"));
  ASSERT_TRUE(take.isValid());
  std::unique_ptr<QThread> worker(QThread::create([&] {
    for (int round = 0; round < 3; ++round) {
      sRecord record{};
      std::strcpy(record.mText, "invoked");
      record.mValue = round;
      take.invoke(&receiver, Qt::QueuedConnection, Q_ARG(sRecord, record));
    }
  }));
  worker->start();
  // Delivered here while the worker may still be posting.
  ASSERT_TRUE(nTestWait::WaitFor([&] { return receiver.mTaken.load() == 3; }));
  ASSERT_TRUE(worker->wait());
  EXPECT_EQ(reader.mCalls.load(), 3);
  EXPECT_EQ(receiver.mSum, 0 + 1 + 2 + 3 * 7);
}

// A worker hands plain data back through a semaphore alone, as Qt's own helper threads do.
TEST(TsanQtSync, SemaphoreReleaseOrdersWhatWasWrittenBeforeIt) {
  QSemaphore ready;
  QSemaphore taken;
  std::vector<int> box;
  std::unique_ptr<QThread> worker(QThread::create([&] {
    for (int round = 0; round < 3; ++round) {
      box.assign(8, round);
      ready.release();
      taken.acquire();
    }
  }));
  worker->start();
  for (int round = 0; round < 3; ++round) {
    if (round == 1) {
      ASSERT_TRUE(ready.tryAcquire(1, 30000));
    } else {
      ready.acquire();
    }
    EXPECT_EQ(box.back(), round);
    box.clear();
    taken.release();
  }
  ASSERT_TRUE(worker->wait());
}

}  // namespace

#include "test_tsan_qt_sync.moc"
