#pragma once
// The connection table is replaced when a unit that ran in this process is left. Every
// session follows the table's reports; this object tells them when to follow a new one.
#include <QObject>

class cNetworkReports : public QObject {
  Q_OBJECT
 public:
  static cNetworkReports* Instance();
  // A fresh table in place of the current one (GUI thread). Each connection of the old
  // table is reported closed first, so no session stays on a connection that went with
  // it; then the followers move to the new table.
  static void ReplaceTable();

 signals:
  // Emitted on the GUI thread once the new table is in place.
  void tableReplaced();

 private:
  cNetworkReports() = default;
};
