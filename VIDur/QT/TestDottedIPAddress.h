#pragma once
// Reachability test: does address:port accept TCP connections? Runs on a thread of its
// own with a 4000 ms limit; on success says goodbye in VIDur terms so a unit drops the
// probe at once. Also the sleep helpers Wait and Wait_u.
#include <QMutex>
#include <QObject>
#include <QThread>
#include <QWaitCondition>
#include <string>

#include "VIDurTypes.h"

class QTcpSocket;
class cTestDottedIPAddress;

class cTestDottedIPAddressWorker : public QObject {
  Q_OBJECT
public:
  cTestDottedIPAddressWorker(cTestDottedIPAddress* test, const std::string& address, UWORD port);
  ~cTestDottedIPAddressWorker() override;

signals:
  void StartSignal();

public slots:
  void Start();
  void TcpPingConnected();
  void TcpPingDisconnected();
  void AbortTcpPing();

private slots:
  void TimeOut();

private:
  // Detaches the socket from this worker and aborts it; the socket object stays a child.
  void DropSocket();

  cTestDottedIPAddress* mTest;
  QTcpSocket* mSocket;
  bool mStarted;
  bool mConnected;
  std::string mAddress;
  UWORD mPort;
};

class cTestDottedIPAddress : public QObject {
  Q_OBJECT
public:
  enum eState { RUNNING = 0, SUCCEEDED = 1, FAILED = 2 };
  static constexpr int TIME_LIMIT_MS = 4000;

  cTestDottedIPAddress(QObject* parent, const std::string& address, UWORD port);
  // Quits and joins the test's thread.
  ~cTestDottedIPAddress() override;

  void Start();
  eState GetState();
  // Blocks until the state is final; at once when it already is.
  void WaitUntilFinished();

signals:
  void FinishedSignal();

private:
  friend class cTestDottedIPAddressWorker;
  // The first final state sticks.
  void SetFinishedState(eState state);

  cTestDottedIPAddressWorker* mWorker;
  QThread mThread;
  bool mStarted;
  eState mState;
  QMutex mStateMutex;
  QWaitCondition mStateChanged;
};

// Sleeps the calling thread for milliseconds * 1000 microseconds.
void Wait(int milliseconds);
// Sleeps the calling thread for the given number of microseconds.
void Wait_u(int microseconds);
