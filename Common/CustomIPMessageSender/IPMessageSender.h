#pragma once
// One short-lived thread per custom IP message, sending it by TCP or UDP; the slots an
// owner keeps them in; and the reaper that takes senders still running when their owner
// goes.
#include <memory>
#include <QMutex>
#include <QThread>
#include <atomic>
#include <cstring>
#include <vector>

#include "CustomIPMessage.h"
#include "Trace.h"

class cIPMessageSenderBase : public QThread {
public:
  static constexpr int CONNECT_WAIT_MS = 30000;
  static constexpr int WRITE_WAIT_MS = 30000;
  static constexpr int LINGER_MS = 1000;
  static constexpr int DISCONNECT_WAIT_MS = 1000;

  bool IsFinished() const { return mFinished.load(); }
  // Makes the thread give up at its next wait (shut-down).
  void Abort() { mAbort.store(true); }

protected:
  cIPMessageSenderBase();
  // The message fields, copied at construction.
  void Send(ULONG sendType, const char* address, UWORD port, const UBYTE* data, int length);

private:
  void DoTCPSend(const QString& address, UWORD port, const UBYTE* data, int length);
  void DoUDPSend(const QString& address, UWORD port, const UBYTE* data, int length);
  // Runs this thread's socket events, then sleeps a few milliseconds.
  void Step();
  // Sleeps up to milliseconds in short steps; false when aborted.
  bool Linger(int milliseconds);

  std::atomic<bool> mFinished;
  std::atomic<bool> mAbort;
};

// Sender of the soft-key form.
class cIPMessageSender : public cIPMessageSenderBase {
public:
  explicit cIPMessageSender(const sCustomIPMessage& message);

protected:
  void run() override;

private:
  sCustomIPMessage mMessage;
};

// Sender of the "Custom IP Send" form.
class cIPMessageSenderLong : public cIPMessageSenderBase {
public:
  explicit cIPMessageSenderLong(const sCustomIPMessageLong& message);

protected:
  void run() override;

private:
  sCustomIPMessageLong mMessage;
};

// Process-wide keeper of senders whose owner is gone: each is deleted once its thread
// has finished; at shut-down the running ones are aborted and joined.
class cIPMessageSenderReaper {
public:
  static constexpr int SHUTDOWN_WAIT_MS = 2000;
  static cIPMessageSenderReaper& Instance();

  void Adopt(std::unique_ptr<cIPMessageSenderBase> sender);
  // Deletes the adopted senders that have finished.
  void Sweep();
  // Aborts every adopted sender and joins it; true when all ended within the limit.
  bool Shutdown(int waitMs = SHUTDOWN_WAIT_MS);
  int GetAdoptedCount();

private:
  cIPMessageSenderReaper() = default;
  QMutex mLock;
  std::vector<std::unique_ptr<cIPMessageSenderBase>> mSenders;
};

// The sender slots of one owner.
template <class tSender, class tMessage, int tSlots>
class tIPMessageSenderSlots {
public:
  tIPMessageSenderSlots() = default;
  // A sender still running goes to the reaper: a running thread is not deleted.
  ~tIPMessageSenderSlots() {
    for (std::unique_ptr<tSender>& sender : mSlots) {
      if (!sender) continue;
      if (sender->isFinished()) {
        sender->wait();
        sender.reset();
      } else {
        cIPMessageSenderReaper::Instance().Adopt(std::move(sender));
      }
    }
  }
  tIPMessageSenderSlots(const tIPMessageSenderSlots&) = delete;
  tIPMessageSenderSlots& operator=(const tIPMessageSenderSlots&) = delete;

  // Starts a sender of message in the first free slot; false when every slot is busy.
  bool Send(const tMessage& message) {
    if (message.mLength == 0) return true;
    cIPMessageSenderReaper::Instance().Sweep();
    for (std::unique_ptr<tSender>& sender : mSlots) {
      if (sender) {
        // Only a thread that has ended may be deleted.
        if (!sender->isFinished()) continue;
        sender->wait();
        sender.reset();
      }
      sender.reset(new tSender(message));
      sender->start(QThread::InheritPriority);
      return true;
    }
    DIAG_TRACE("No room for IP Message Sender");
    return false;
  }
  int GetRunningCount() const {
    int running = 0;
    for (const std::unique_ptr<tSender>& sender : mSlots)
      if (sender && !sender->isFinished()) ++running;
    return running;
  }

private:
  std::unique_ptr<tSender> mSlots[tSlots];
};
