/*
 * Turns termination signals into a normal quit of the Qt event loop. The signal handler only
 * writes to a socket pair, because few calls are allowed in its context; HandleSigInt does the
 * rest from the event loop. SetUpUnixHandler and the constructor may come in either order, as the
 * first one creates the pair.
 */
#include "UnixSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

#include "Trace.h"

// The handler writes to 0 and the notifier watches 1; -1 means that there is no pair.
int cUnixSignalManager::SignalFileDescriptor[2] = {-1, -1};

namespace {
bool CreateSocketPair() {
  if (cUnixSignalManager::SignalFileDescriptor[0] >= 0) return true;
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, cUnixSignalManager::SignalFileDescriptor) != 0) {
    cUnixSignalManager::SignalFileDescriptor[0] = cUnixSignalManager::SignalFileDescriptor[1] = -1;
    ERR_TRACE("Couldn't create signal socketpair");
    return false;
  }
  return true;
}
}  // namespace

int cUnixSignalManager::SetUpUnixHandler() {
  // The pair exists before any handler can write to it.
  CreateSocketPair();
  ::signal(SIGPIPE, SIG_IGN);

  struct sigaction action = {};
  action.sa_handler = &cUnixSignalManager::UnixSignalHandler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;  // blocking calls elsewhere are not interrupted
  const int handledSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1};
  for (int signalNumber : handledSignals) {
    if (sigaction(signalNumber, &action, nullptr) != 0) {
      ERR_TRACE("Error setting up unix signal handler");
      return 1;
    }
  }
  return 0;
}

void cUnixSignalManager::UnixSignalHandler(int signalNumber) {
  // Being caught is enough: the default action of SIGUSR1 would end the process.
  if (signalNumber == SIGUSR1) return;
  // The signal may arrive between a failed call and its check of errno, so write must not change
  // the value seen there.
  const int savedErrno = errno;
  if (SignalFileDescriptor[0] >= 0) {
    ssize_t written = ::write(SignalFileDescriptor[0], &signalNumber, sizeof(signalNumber));
    (void)written;
  }
  errno = savedErrno;
}

cUnixSignalManager::cUnixSignalManager(QObject* parent) : QObject(parent) {
  if (!CreateSocketPair()) return;
  mNotifier.reset(new QSocketNotifier(SignalFileDescriptor[1], QSocketNotifier::Read, this));
  connect(mNotifier.get(), &QSocketNotifier::activated, this, &cUnixSignalManager::HandleSigInt);
}

cUnixSignalManager::~cUnixSignalManager() = default;

void cUnixSignalManager::HandleSigInt() {
  mNotifier->setEnabled(false);
  int signalNumber = 0;
  ssize_t got;
  do {
    got = ::read(SignalFileDescriptor[1], &signalNumber, sizeof(signalNumber));
  } while (got < 0 && errno == EINTR);
  QCoreApplication::quit();
  mNotifier->setEnabled(true);
}
