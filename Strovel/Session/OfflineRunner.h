#pragma once
// The offline unit of a session: the unit of the session's type built in this process
// (served on the unit port), or started as an offline child on the unit's folder inside
// the open project; the child reports its port on standard output.
#include <QObject>
#include <QSharedMemory>
#include <QString>
#include <memory>

#include "QObjectCppOwned.h"

class QProcess;
class cOfflineUnit;
class cUnitManager;

class cOfflineRunner : public cQObjectCppOwned {
  Q_OBJECT
 public:
  explicit cOfflineRunner(cUnitManager* session);
  ~cOfflineRunner() override;

  // The program started as offline child; empty: this program.
  static void SetProgram(const QString& program);
  // Polls of 50 ms a child has to report its port (100 unless set; 0 restores that).
  static void SetStartPolls(int polls);
  // The shared-memory key of a folder: letters and digits kept, everything else "_".
  static QString LockKey(const QString& folder);

  // Builds the unit in this process.
  void RunInApp();
  bool IsInApp() const { return mInAppUnit != nullptr; }
  // Starts the child on the project folder (project mode only); the session connects
  // once it reports its port.
  Q_INVOKABLE void connectToOffline() { StartChild(); }
  Q_INVOKABLE bool hasOfflineUnitData() const { return HasData(); }
  void StartChild();
  void StopChild();
  QProcess* Process() const { return mProcess; }
  bool Active() const { return mInAppUnit != nullptr || mProcess != nullptr; }
  // Ends the in-process unit and the child.
  void StopAll();
  // "<location>/<project>/Offline/<unique id>"; empty outside project mode.
  QString DataFolder() const;
  bool HasData() const;
  // Removes the data folder, only inside the open project's "Offline" folder.
  void DeleteData();

 signals:
  // The child serves the unit on this port of 127.0.0.1.
  void childReady(int port);
  void childFailed(const QString& message);

 private slots:
  void CheckChild();
  void ReadOutput();

 private:
  void FailStart(const QString& message);

  cUnitManager* mSession;
  std::unique_ptr<cOfflineUnit> mInAppUnit;
  QProcess* mProcess = nullptr;
  QSharedMemory mLock;
  int mPollsLeft = 0;
  bool mPortKnown = false;
};
