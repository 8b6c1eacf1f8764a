#pragma once
// Orderly shut-down on termination signals: the handler writes the signal number to a
// socket pair, a notifier on the main thread reads it and quits the event loop.
#include <memory>
#include <QObject>

class QSocketNotifier;

class cUnixSignalManager : public QObject {
  Q_OBJECT
public:
  explicit cUnixSignalManager(QObject* parent = nullptr);
  ~cUnixSignalManager() override;

  // Creates the socket pair and installs the handler; 0 on success, 1 on failure.
  static int SetUpUnixHandler();
  static void UnixSignalHandler(int signalNumber);

  static int SignalFileDescriptor[2];

public slots:
  void HandleSigInt();

private:
  std::unique_ptr<QSocketNotifier> mNotifier;
};
