#pragma once
// Runs a fake peer on a thread of its own, so its answers never wait for the code under
// test. The peer is made and destroyed on that thread; its script and record are safe to
// use from any thread.
#include <QObject>
#include <QThread>
#include <memory>

template <class tPeer>
class cFakePeerThread {
public:
  template <class... tArgs>
  explicit cFakePeerThread(tArgs... args) {
    mThread.start();
    mContext.moveToThread(&mThread);
    QMetaObject::invokeMethod(
        &mContext, [&, args...]() { mPeer.reset(new tPeer(args...)); }, Qt::BlockingQueuedConnection);
  }
  ~cFakePeerThread() {
    QMetaObject::invokeMethod(&mContext, [&]() { mPeer.reset(); }, Qt::BlockingQueuedConnection);
    mThread.quit();
    mThread.wait();
  }
  tPeer& Device() { return *mPeer; }
  tPeer* operator->() { return mPeer.get(); }

private:
  QThread mThread;
  QObject mContext;
  std::unique_ptr<tPeer> mPeer;
};
