/*
 * Swaps the connection table for a fresh one and tells its followers. ReplaceTable reports the old
 * connections closed while the old table can still give their host names, then deletes it, and
 * emits tableReplaced last.
 */
#include "NetworkReports.h"

#include <QCoreApplication>
#include <QPointer>

#include "LostComms.h"
#include "NetworkConnection.h"

cNetworkReports* cNetworkReports::Instance() {
  // Turns null when the application deletes its child, so a later call makes a new object.
  static QPointer<cNetworkReports> reports;
  if (!reports) {
    reports = new cNetworkReports();
    reports->setParent(QCoreApplication::instance());
  }
  return reports;
}

void cNetworkReports::ReplaceTable() {
  cNetworkConnection* old = cNetworkConnection::Instance();
  if (!old) return;
  old->UninitialiseLostComms();
  // The old table closes its connections without a word when it goes: say it for it.
  for (int id = 1; id <= nLostComms::MAX_CONNECTIONS; ++id) {
    if (!old->DoesNetworkConnectionExist(UWORD(id))) continue;
    emit old->ConnectionDisconnected(UWORD(id), old->GetHostNameFromConnectionID(UWORD(id)), false,
                                     QAbstractSocket::RemoteHostClosedError);
  }
  cNetworkConnection::DeleteInstance();
  cNetworkConnection* fresh = cNetworkConnection::Instance();
  if (!fresh) return;
  fresh->InitialiseLostComms();
  emit Instance()->tableReplaced();
}
