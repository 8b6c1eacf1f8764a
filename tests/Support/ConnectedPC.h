#pragma once
// A PC connected to a simulated unit over TCP. The unit program runs as a child on a fresh
// data root, at 127.A.B.host of this test process's own network and the unit port; a PC
// session (the application shell and its unit managers) logs in to it as Admin. A unit
// manager is ready once it reports itself connected: identified, logged in, its mirror
// built and every input channel's first values in.
//
// Needs ZMX_VOSKER_UNIT_PROGRAM and ZMX_BRINDEL_UNIT_PROGRAM; the test program registers
// cPCNetwork as a global environment.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "ActionTickDriver.h"
#include "AvailableUnit.h"
#include "EventLogServer.h"
#include "FoundUnits.h"
#include "NetObject.h"
#include "NetworkConnection.h"
#include "OwnedLater.h"
#include "ParamHandle.h"
#include "RegisterTypes.h"
#include "Strovel.h"
#include "StrovelTestSupport.h"
#include "Syscall.h"
#include "SyscallThread.h"
#include "SystemBuilder.h"
#include "Support/TestAddresses.h"
#include "Support/WaitFor.h"
#include "Support/UnitProcess.h"
#include "UnitFinder.h"
#include "UnitList.h"
#include "UnitManager.h"

namespace nConnectedPC {

constexpr const char* ADMIN_PASSWORD = "s3cret pass";

// The PC's network side for the whole test program: the message system with its builder
// of links, lost-connection handling, ticks and event log server, and the finder of units
// on the discovery port.
class cPCNetwork : public ::testing::Environment {
 public:
  void SetUp() override {
    RegisterTypes();
    InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, false);
    {
      cSyscallLocker lock;
      SetSystemBuilder(new cSystemBuilder("VIDur System Builder", 0, 256,
                                          cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST,
                                          nullptr));
    }
    cNetworkConnection::Instance()->InitialiseLostComms();
    mSyscallThread = new cSyscallThread();
    mTicks = new cActionTickDriver(nullptr);
    mTicks->StartTimer();
    {
      cSyscallLocker lock;
      mEventLogServer.reset(new cEventLogServer("Event Log Server"));
    }
    mSyscallThread->StartSyscall();
    SyscallSetStartTicks(true);
    gMultiUnitFinder = new cMultiUnitFinder(nullptr);
    gMultiUnitFinder->StartFindingUnits(QStringLiteral("Vosker Find"), true);
  }
  void TearDown() override {
    delete gMultiUnitFinder;
    gMultiUnitFinder = nullptr;
    SyscallSetStartTicks(false);
    mEventLogServer.reset();
    delete mTicks;
    delete mSyscallThread;
    cNetworkConnection::Instance()->UninitialiseLostComms();
    cNetworkConnection::DeleteInstance();
    UninitialiseSyscall();
  }

 private:
  cSyscallThread* mSyscallThread = nullptr;
  cActionTickDriver* mTicks = nullptr;
  tOwned<cEventLogServer> mEventLogServer;
};

// Runs the GUI events until condition holds; false after timeoutMs (a two-core machine
// running a full suite can take tens of seconds over a connect).
inline bool WaitFor(const std::function<bool()>& condition, int timeoutMs = 60000) {
  return nTestWait::WaitFor(condition, timeoutMs);
}

// The unit has answered the handle's last set: the handle shows the value the unit holds.
inline bool WaitConfirmed(const cParamHandle* handle, int timeoutMs = 60000) {
  return WaitFor([&] { return !handle->pending(); }, timeoutMs);
}

// The links this process asked for are made (or given up): the system builder is idle
// with nothing queued.
inline bool LinksDone(int timeoutMs = 60000) {
  return WaitFor([] { return gSystemBuilder && !gSystemBuilder->IsBusy() && gSystemBuilder->GetQueuedCount() == 0; },
                 timeoutMs);
}

// What a find of "<unit>/<object>" brought: whether the unit answered (a refusal of this
// process, for want of a connection, does not count), whether it holds the object, and
// the connection to the unit and the object's handle there, which messages to the object
// carry once it is found.
struct sFindAnswer {
  bool mAnswered = false;
  bool mFound = false;
  UWORD mConnectionId = INVALID_CONNECTION_ID;
  VX_NET_DATA_SCALE mHandle = 0;
};

// Sends the find of path over this process's connection to the unit (opened when there is
// none) and waits for its answer.
inline sFindAnswer FindOnUnit(const QString& path, int timeoutMs = 60000) {
  class cFinder : public cNetObject {
   public:
    cFinder() : cNetObject("Round Trip Finder", 0) {}
    ~cFinder() override {
      cSyscallLocker lock;
      Unregister();
    }
    void EntrypointMessage(cVIDurMessage& message) override {
      if (message.mMethod != M_REPLY_OK && message.mMethod != M_REPLY_FAIL) return;
      if (message.mConnectionId != LOCAL_CONNECTION_ID && message.mMethod == M_REPLY_OK) {
        // Four bytes over a version 2 connection, two over a first-version one.
        if (message.GetLength() >= 4)
          mHandle = message.GetDataBufferULONG(0);
        else if (message.GetLength() >= 2)
          mHandle = message.GetDataBufferUWORD(0);
      }
      mConnectionId = message.mConnectionId;
      mFound = message.mMethod == M_REPLY_OK && mHandle.load() != 0;
      mAnswered = true;
    }
    std::atomic<bool> mAnswered{false};
    std::atomic<bool> mFound{false};
    std::atomic<UWORD> mConnectionId{INVALID_CONNECTION_ID};
    std::atomic<VX_NET_DATA_SCALE> mHandle{0};
  };
  std::unique_ptr<cFinder> finder;
  {
    cSyscallLocker lock;
    finder.reset(new cFinder());
  }
  const QByteArray text = path.toLatin1();
  cVIDurMessage find(VX_NET_DATA_SCALE(text.size() + 1));
  for (int k = 0; k <= text.size(); ++k) find.SetDataBufferUBYTE(UBYTE(k < text.size() ? text[k] : 0), VX_NET_DATA_SCALE(k));
  find.mConnectionId = LOCAL_CONNECTION_ID;
  find.mDestination = 0;
  find.mSource = finder->GetHandle();
  find.mMethod = M_REG_FIND_OBJECT;
  {
    cSyscallLocker lock;
    SyscallSendMessage(find);
  }
  sFindAnswer answer;
  if (!WaitFor([&] { return finder->mAnswered.load(); }, timeoutMs)) return answer;
  answer.mConnectionId = finder->mConnectionId.load();
  answer.mAnswered = answer.mConnectionId != LOCAL_CONNECTION_ID;
  answer.mFound = answer.mAnswered && finder->mFound.load();
  answer.mHandle = finder->mHandle.load();
  return answer;
}

// A find sent to the unit at host over this process's connection to it. The unit answers
// behind everything it sent this process before, so once the answer is in and the posted
// events are delivered, every earlier message of the unit has reached its object here:
// what has not arrived by then was not sent.
inline bool RoundTrip(const QString& host, int timeoutMs = 60000) {
  const bool answered = FindOnUnit(host + QStringLiteral("/Mixer"), timeoutMs).mAnswered;
  QCoreApplication::sendPostedEvents();
  return answered;
}

inline bool WriteFile(const QString& path, const QByteArray& content) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

enum eBoard { ZMX_64, ZMX_32, ZMX_16 };

// A unit program on the simulated board, named name, at Host(host) and the unit port; its
// admin password is ADMIN_PASSWORD. profile, when given, is the board's profile.
class cSimulatedUnit {
 public:
  cSimulatedUnit(eBoard board, const QString& name, int host, const QStringList& extra = {},
                 const QByteArray& profile = QByteArray())
      : mName(name), mHost(host) {
    const bool brindel = board != ZMX_64;
    mProcess.reset(new cUnitProcess(
        brindel ? QString::fromUtf8(ZMX_BRINDEL_UNIT_PROGRAM) : QString::fromUtf8(ZMX_VOSKER_UNIT_PROGRAM),
        [&](const QString& root) {
          return QStringList{"--simulated-board", board == ZMX_16 ? "ZMX_16" : brindel ? "ZMX_32" : "ZMX_64", "--vidur-address", Address(),
                             "--default-admin-password-file", root + QStringLiteral("/admin-password")} +
                 extra;
        },
        [&](const QString& root) {
          // The 32/16-channel family keeps its data under /mnt/user, the 64-channel one in
          // the home folder (HOME below), both below the data root.
          const QString persistent = brindel ? QStringLiteral("/mnt/user/PersistentData/Unit/")
                                             : root + QStringLiteral("/home/PersistentData/Unit/");
          mPrepared = WriteFile(root + persistent + QStringLiteral("UnitName.dat"), name.toLatin1()) &&
                      WriteFile(root + QStringLiteral("/admin-password"),
                                QByteArray::number(cStrovel::HashPassword(QString::fromLatin1(ADMIN_PASSWORD))) +
                                    "\n") &&
                      (profile.isEmpty() || WriteFile(root + QStringLiteral("/sim/board.json"), profile));
        },
        [](const QString& root) {
          QDir().mkpath(root + QStringLiteral("/home"));
          QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
          environment.insert(QStringLiteral("HOME"), root + QStringLiteral("/home"));
          environment.insert(QStringLiteral("TMPDIR"), root);
          environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
          return environment;
        }));
  }
  // Waits for the program's boot line; false when it ended first or timed out.
  bool WaitBooted(int timeoutMs = 120000) { return mPrepared && mProcess->WaitForOutput("Booted in:", timeoutMs); }
  const QString& Name() const { return mName; }
  QString Address() const { return nTestAddresses::Host(mHost); }
  cUnitProcess& Process() { return *mProcess; }
  bool Running() const { return mProcess->mProcess.state() == QProcess::Running; }
  // Times text is in the unit's event log.
  int EventLogCount(const QByteArray& text) { return mProcess->EventLogCount(text); }
  QByteArray Output() { return mProcess->ReadOutput(); }

 private:
  QString mName;
  int mHost;
  bool mPrepared = false;
  std::unique_ptr<cUnitProcess> mProcess;
};

// The PC: the application shell on a fresh home folder, with the dialogs it has shown.
class cPCSession {
 public:
  cPCSession() {
    nStrovelTest::WipeHome();
    mShell.reset(new cStrovel());
    mDialogs.reset(new QSignalSpy(mShell.get(), &cStrovel::showMainDialogSignal));
    QObject::connect(mShell->unitList(), &cUnitList::connectionStatusChanged, mShell.get(), [this] {
      for (cUnitManager* unit : mShell->unitList()->units()->toList())
        if (unit && unit->connectedToUnit()) mHosts.insert(unit->connectedUnitNameOrAddress());
    });
  }
  // Every unit disconnected and gone, and the connections to them closed, before the shell
  // goes.
  ~cPCSession() {
    EXPECT_TRUE(DisconnectAll()) << "a connection to a unit is left";
    mDialogs.reset();
    mShell.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  cStrovel* Shell() const { return mShell.get(); }
  cUnitManager* MainUnit() const { return mShell->unitList()->mainUnit(); }

  bool Listed(const QString& name) const {
    for (cAvailableUnit* unit : mShell->unitList()->found()->availableUnitsForConnection()->toList())
      if (unit && unit->unitName() == name) return true;
    return false;
  }
  bool WaitListed(const QString& name, int timeoutMs = 60000) const {
    return WaitFor([&] { return Listed(name); }, timeoutMs);
  }
  // Connects the main unit by name or address and waits until it is connected; null when
  // it did not connect (Dialogs says why).
  cUnitManager* Connect(const QString& unit, const QString& user = QStringLiteral("Admin"),
                        const QString& password = QString::fromLatin1(ADMIN_PASSWORD)) {
    mShell->unitList()->connectToUnit(unit, user, password);
    return WaitMainConnected() ? MainUnit() : nullptr;
  }
  bool WaitMainConnected(int timeoutMs = 120000) const {
    return WaitFor([&] { return MainUnit() && MainUnit()->connectedToUnit(); }, timeoutMs);
  }
  // One more unit manager of the shell, as a second PC has, connected to unit (by name or
  // address) as Admin; null when it did not connect.
  cUnitManager* ConnectAnother(const QString& unit) {
    auto* other = new cUnitManager(mShell.get(), mShell->unitList()->NextUniqueId(), unit, QStringLiteral("Admin"), 0);
    mShell->unitList()->AddUnitManager(other, false);
    other->ConnectToUnitWithHashedPassword(QStringLiteral("Admin"),
                                           cStrovel::HashPassword(QString::fromLatin1(ADMIN_PASSWORD)), false);
    return WaitFor([&] { return other->connectedToUnit(); }, 60000) ? other : nullptr;
  }
  // Disconnects every unit and waits until the managers are gone and no connection to a
  // unit the session was connected to is open or closing: the next session does not meet
  // the end of this one's connection. (A refused login keeps its connection for the next
  // try.)
  bool DisconnectAll() {
    QList<QPointer<cUnitManager>> units;
    for (cUnitManager* unit : mShell->unitList()->units()->toList())
      if (unit) units.append(unit);
    mShell->unitList()->disconnectFromUnits();
    return WaitFor([&] {
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      for (const QPointer<cUnitManager>& unit : units)
        if (!unit.isNull()) return false;
      cNetworkConnection* table = cNetworkConnection::InstanceIfExists();
      if (!table) return true;
      for (const QString& host : mHosts)
        if (table->GetConnectionIDFromHostName(host.toStdString()) != INVALID_CONNECTION_ID) return false;
      return table->GetNumberOfRetiringConnections() == 0;
    });
  }
  QStringList Dialogs() const {
    QStringList texts;
    for (const QList<QVariant>& arguments : *mDialogs) texts.append(arguments.at(0).toString());
    return texts;
  }
  QSignalSpy& DialogSpy() { return *mDialogs; }
  bool WaitDialog(int count = 1, int timeoutMs = 60000) const {
    return WaitFor([&] { return mDialogs->count() >= count; }, timeoutMs);
  }

 private:
  std::unique_ptr<cStrovel> mShell;
  std::unique_ptr<QSignalSpy> mDialogs;
  QSet<QString> mHosts;  // of every unit a manager of the session was connected to
};

}  // namespace nConnectedPC
