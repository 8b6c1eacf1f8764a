/*
 * Discovers units on the network by listening for announcements and, for some find strings, by
 * sending requests. cMultiUnitFinder owns the announcement socket, a timer and one cUnitFinder per
 * requested find string; each tick makes the senders collect replies and ask again, then ages the
 * known units. Sightings from both sources meet in NoteSighting, which renews a known unit or
 * records a new one, and UnitFound and UnitLost report the changes. mSearchLock guards the
 * searches and active units, mListsLock the found, override and sender lists; where both are held,
 * mSearchLock is taken first.
 */
#include "UnitFinder.h"

#include <QMutexLocker>
#include <utility>
#include <QTimer>
#include <QUdpSocket>

#include "InterfaceProvider.h"
#include "NetworkConfinement.h"
#include "Trace.h"

cMultiUnitFinder* gMultiUnitFinder = nullptr;

const char* const UNIT_FIND_STRING = "Vosker Find";

// The flag is sendRequests: of these, only "Durude Find" is actively asked for, while the others
// are found through their announcements.
const QVector<sFindStringSearch> UNIT_PROGRAM_FIND_STRINGS = {
    {"KP 6 Find", false},   {"KP 8 Find", false}, {"KP 1 Find", false},   {"Ordo-8 Find", false},
    {"Vosker Find", false}, {"KP 4 Find", false}, {"Durude Find", true}, {"QMR Find", false},
};

// The same eight searches as above in another order.
const QVector<sFindStringSearch> PC_APPLICATION_FIND_STRINGS = {
    {"Vosker Find", false}, {"KP 1 Find", false},   {"KP 4 Find", false}, {"KP 6 Find", false},
    {"KP 8 Find", false},   {"Ordo-8 Find", false}, {"QMR Find", false},  {"Durude Find", true},
};

const char* const cUnitFinder::UNIT_FINDER_V2FLAG = "V2";
const char* const cMultiUnitFinder::UNIT_FINDER_V2_DISCOVERY_SENTINEL = "VX_UFV2";

namespace {

// The static local makes the registration happen once, however many finders are built. Queued
// signal connections need it to carry an sUnit.
void RegisterUnitMetaType() {
  static const int id = qRegisterMetaType<sUnit>("sUnit");
  (void)id;
}

// Reads one pending datagram; false when none could be read.
bool ReadPendingDatagram(QUdpSocket* socket, QByteArray& datagram, QHostAddress& sender, quint16& port) {
  const qint64 size = socket->pendingDatagramSize();
  if (size < 0) return false;
  datagram.resize(static_cast<int>(size));
  const qint64 read = socket->readDatagram(datagram.data(), datagram.size(), &sender, &port);
  if (read < 0) return false;
  // Cut to the length really read, so that no stale bytes are parsed as text.
  datagram.resize(static_cast<int>(read));
  return true;
}

// Senders as plain IPv4 addresses, so that units compare equal however reported.
QHostAddress PlainAddress(const QHostAddress& address) {
  bool ok = false;
  const quint32 ipv4 = address.toIPv4Address(&ok);
  return ok ? QHostAddress(ipv4) : address;
}

}  // namespace

// Takes the text up to the next NUL, or up to the end when there is none, and moves position past
// it. For "AB", NUL, "C" the calls give "AB" (position 3), then "C" (position 4), then false. Two
// adjacent NULs yield an empty string, which still counts as taken.
bool TakeStringFromDatagram(const QByteArray& datagram, int& position, QString& text) {
  if (position < 0 || position >= datagram.size()) return false;
  const int end = datagram.indexOf('\0', position);
  if (end < 0) {
    text = QString::fromLatin1(datagram.constData() + position, datagram.size() - position);
    position = datagram.size();
  } else {
    text = QString::fromLatin1(datagram.constData() + position, end - position);
    position = end + 1;
  }
  return true;
}

// Expects four strings in a row: sentinel, find string, unit name and info. The info may be empty
// but must be there: a datagram that ends right after the NUL of the name is refused. The outputs
// may be partly filled when this returns false.
bool ParseAnnouncementDatagram(const QByteArray& datagram, QString& findString, QString& unitName,
                               QString& infoJSON) {
  int position = 0;
  QString sentinel;
  if (!TakeStringFromDatagram(datagram, position, sentinel) ||
      sentinel != QLatin1String(cMultiUnitFinder::UNIT_FINDER_V2_DISCOVERY_SENTINEL))
    return false;
  return TakeStringFromDatagram(datagram, position, findString) &&
         TakeStringFromDatagram(datagram, position, unitName) && TakeStringFromDatagram(datagram, position, infoJSON);
}

// Text without the "port:" prefix is accepted and means the default port. "port:7005" gives 7005,
// while "port:0", "port:70000" and "port:80x" return false and leave the default in port, which
// FindUnitAddress relies on.
bool ParseUnitPort(const QString& infoJSON, quint16& port) {
  port = DEFAULT_UNIT_TCP_PORT;
  if (!infoJSON.startsWith(QLatin1String("port:"))) return true;
  bool ok = false;
  const quint16 given = infoJSON.mid(5).toUShort(&ok);
  if (!ok || given == 0) return false;
  port = given;
  return true;
}

// ---------------------------------------------------------------------------
// cUnitFinder

cUnitFinder::cUnitFinder(const QString& findString, QObject* parent, quint16 requestPort)
    : QObject(parent), mFindString(findString), mRequestDatagram(BuildRequestDatagram(findString)),
      mRequestPort(requestPort) {
  RegisterUnitMetaType();
  const QList<QHostAddress> addresses = nInterfaceProvider::Current()->RequestSourceAddresses();
  // One socket per source address, each on a port picked by the system, so a request leaves from
  // every address that could be bound. An address that fails to bind is skipped.
  for (const QHostAddress& address : addresses) {
    QUdpSocket* socket = new QUdpSocket(this);
    if (!socket->bind(nNetworkConfinement::ListenAddress(address), 0)) {
      socket->deleteLater();
      continue;
    }
    connect(socket, &QUdpSocket::readyRead, this, &cUnitFinder::UDPRead);
    mSockets.append(socket);
  }
}

// Deleting the sockets here also takes them off the child list, so QObject does not delete them
// again.
cUnitFinder::~cUnitFinder() { qDeleteAll(mSockets); }

bool cUnitFinder::UsesPlainRequest(const QString& findString) {
  static const char* const kPlain[] = {"KX Find",   "KP 1 Find", "KP 6 Find",   "KP 8 Find", "KP 4 Find",
                                       "Ordo-8 Find", "WJ Find", "YJ Find",     "Kx-567 Find", "Y 1 Find",
                                       "Y 6 Find",  "Y 8 Find",  "J88GPIO Find"};
  for (const char* plain : kPlain)
    if (findString == QLatin1String(plain)) return true;
  return false;
}

// "Vosker Find" becomes 15 bytes: the 11 of the text, NUL, "V2", NUL. A find string in the plain
// list, such as "KP 1 Find", is sent as its bare text without a terminator.
QByteArray cUnitFinder::BuildRequestDatagram(const QString& findString) {
  QByteArray datagram = findString.toLocal8Bit();
  if (!UsesPlainRequest(findString)) {
    datagram.append('\0');
    datagram.append(UNIT_FINDER_V2FLAG);
    datagram.append('\0');
  }
  return datagram;
}

// Called by cMultiUnitFinder on its tick. Waiting replies are read first, so they renew their
// units before that tick ages them, and they are read even when the destination is refused.
void cUnitFinder::TimerFired() {
  UDPRead();
  const QHostAddress destination = nInterfaceProvider::Current()->RequestDestination();
  if (!nNetworkConfinement::IsDestinationAllowed(destination, "Find request")) return;
  for (QUdpSocket* socket : mSockets) socket->writeDatagram(mRequestDatagram, destination, mRequestPort);
}

// Drains all sockets, whichever of them signalled. The reply's first string is the unit name; the
// info stays empty, so ParseUnitPort later yields the default port for such a unit.
void cUnitFinder::UDPRead() {
  for (QUdpSocket* socket : mSockets) {
    QByteArray datagram;
    QHostAddress sender;
    quint16 senderPort = 0;
    while (socket->hasPendingDatagrams()) {
      if (!ReadPendingDatagram(socket, datagram, sender, senderPort)) break;
      int position = 0;
      QString name;
      TakeStringFromDatagram(datagram, position, name);
      emit UnitSeen(sUnit{PlainAddress(sender), name, mFindString, QString()}, false);
    }
  }
}

// ---------------------------------------------------------------------------
// cMultiUnitFinder

cMultiUnitFinder::cMultiUnitFinder(QObject* parent, quint16 announcePort, quint16 requestPort)
    : QObject(parent), mAnnouncePort(announcePort), mRequestPort(requestPort) {
  RegisterUnitMetaType();
  mSocket = new QUdpSocket(this);
  // A failed bind is not fatal here: TimerFired tries again on each tick until the socket is
  // bound.
  BindSocket();
  connect(mSocket, &QUdpSocket::readyRead, this, &cMultiUnitFinder::DiscoveryPortUDPRead);
  mTimer = new QTimer(this);
  connect(mTimer, &QTimer::timeout, this, &cMultiUnitFinder::TimerFired);
  mTimer->start(DISCOVERY_PERIOD_MS);
}

// The timer and socket go first, so that neither can start a slot while the rest is taken down.
// The senders are swapped out under the lock and deleted outside it; a QPointer whose sender is
// already gone yields null, which delete accepts.
cMultiUnitFinder::~cMultiUnitFinder() {
  delete mTimer;
  mTimer = nullptr;
  delete mSocket;
  mSocket = nullptr;
  QList<QPointer<cUnitFinder>> senders;
  {
    QMutexLocker locker(&mListsLock);
    senders.swap(mRequestSenders);
  }
  for (const QPointer<cUnitFinder>& sender : senders) delete sender.data();
}

// Sharing the address lets several programs on one machine listen on the announcement port.
void cMultiUnitFinder::BindSocket() {
  mSocket->bind(nNetworkConfinement::ListenAddress(nInterfaceProvider::Current()->ListenAddress()), mAnnouncePort,
                QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint);
}

void cMultiUnitFinder::SetTimerPeriod(int milliseconds) { mTimer->setInterval(milliseconds); }

int cMultiUnitFinder::TimerPeriod() const { return mTimer->interval(); }

bool cMultiUnitFinder::IsBound() const { return mSocket->state() == QAbstractSocket::BoundState; }

int cMultiUnitFinder::ActiveUnitCount() {
  QMutexLocker locker(&mSearchLock);
  return mActiveUnits.size();
}

// The test and the insert share one lock, so two callers cannot both start the same search. A
// repeated call changes nothing, even if it passes a different sendRequests. The sender becomes a
// child of this object, so a call that creates one has to come from this object's thread.
void cMultiUnitFinder::StartFindingUnits(const QString& findString, bool sendRequests) {
  {
    QMutexLocker locker(&mSearchLock);
    if (mSearching.contains(findString)) return;
    mSearching.insert(findString);
  }
  if (!sendRequests) return;
  cUnitFinder* sender = new cUnitFinder(findString, this, mRequestPort);
  connect(sender, &cUnitFinder::UnitSeen, this, &cMultiUnitFinder::UnitSeen);
  QMutexLocker locker(&mListsLock);
  mRequestSenders.append(sender);
}

void cMultiUnitFinder::StartFindingUnits(const QVector<sFindStringSearch>& searches) {
  for (const sFindStringSearch& search : searches)
    StartFindingUnits(QString::fromLatin1(search.findString), search.sendRequests);
}

// Ends the search in two steps: first its senders are taken out and disconnected, then its units
// are removed and reported lost. mListsLock is released between the steps because the second takes
// mSearchLock before mListsLock, the order NoteSighting and TimerFired use; nesting them the other
// way could deadlock.
void cMultiUnitFinder::StopFindingUnits(const QString& findString) {
  QList<QPointer<cUnitFinder>> removedSenders;
  {
    QMutexLocker locker(&mListsLock);
    // Runs backwards so that taking an entry out does not shift those still to be visited. Entries
    // whose sender no longer exists are cleared out too.
    for (int i = mRequestSenders.size() - 1; i >= 0; --i) {
      cUnitFinder* sender = mRequestSenders.at(i).data();
      if (sender == nullptr || sender->GetFindString() == findString) removedSenders.append(mRequestSenders.takeAt(i));
    }
  }
  for (const QPointer<cUnitFinder>& sender : removedSenders) {
    if (sender.isNull()) continue;
    // The sender may be on the stack right now (a reply it reported); delete it later.
    disconnect(sender.data(), nullptr, this, nullptr);
    sender->deleteLater();
  }

  QList<sUnit> lost;
  {
    QMutexLocker searchLocker(&mSearchLock);
    // Removed under the lock that DiscoveryPortUDPRead holds while it checks the search and notes
    // a unit, so no announcement can add a unit for this string after the cleanup below.
    mSearching.remove(findString);
    for (int i = mActiveUnits.size() - 1; i >= 0; --i)
      if (mActiveUnits.at(i).unit.findString == findString) mActiveUnits.removeAt(i);
    QMutexLocker listsLocker(&mListsLock);
    // The index moves on only when an entry stays, since takeAt puts the next one in its place.
    for (int i = 0; i < mFoundUnits.size();) {
      if (mFoundUnits.at(i).findString == findString)
        lost.append(mFoundUnits.takeAt(i));
      else
        ++i;
    }
  }
  // Emitted with both locks released, so a slot can call back into this object.
  for (const sUnit& unit : lost) emit UnitLost(unit);
}

// Takes one find string at a time and releases the lock before StopFindingUnits, which locks for
// itself and changes the set. Each round removes its string, and the set is read afresh for the
// next.
void cMultiUnitFinder::StopFindingAllUnits() {
  for (;;) {
    QString findString;
    {
      QMutexLocker locker(&mSearchLock);
      if (mSearching.isEmpty()) return;
      findString = *mSearching.constBegin();
    }
    StopFindingUnits(findString);
  }
}

bool cMultiUnitFinder::IsFindingUnits(const QString& findString) {
  QMutexLocker locker(&mSearchLock);
  return mSearching.contains(findString);
}

QList<sUnit> cMultiUnitFinder::GetFoundUnits() {
  QMutexLocker locker(&mListsLock);
  return mFoundUnits;
}

QList<sUnit> cMultiUnitFinder::GetOverrideUnits() {
  QMutexLocker locker(&mListsLock);
  return mOverrideUnits;
}

QList<sUnit> cMultiUnitFinder::GetFoundUnitsOfFindString(const QString& findString) {
  QList<sUnit> result;
  QMutexLocker locker(&mListsLock);
  for (const sUnit& unit : std::as_const(mFoundUnits))
    if (unit.findString == findString) result.append(unit);
  return result;
}

// If one name was found at several addresses, the unit added last is returned, whereas
// GetHostAddressByUnitName returns the first. Without a match the result is a default sUnit.
sUnit cMultiUnitFinder::GetUnitByUnitName(const QString& findString, const QString& unitName) {
  sUnit result;
  QMutexLocker locker(&mListsLock);
  for (const sUnit& unit : std::as_const(mFoundUnits))
    if (unit.findString == findString && unit.unitName == unitName) result = unit;
  return result;
}

QHostAddress cMultiUnitFinder::GetHostAddressByUnitName(const QString& findString, const QString& unitName) {
  QMutexLocker locker(&mListsLock);
  for (const sUnit& unit : std::as_const(mFoundUnits))
    if (unit.findString == findString && unit.unitName == unitName) return unit.address;
  return QHostAddress();
}

// Overrides are keyed by unit name alone: a second one with the same name replaces the first in
// place, whatever its find string.
void cMultiUnitFinder::AddOverrideUnit(const sUnit& unit) {
  QMutexLocker locker(&mListsLock);
  for (sUnit& entry : mOverrideUnits) {
    if (entry.unitName == unit.unitName) {
      entry = unit;
      return;
    }
  }
  mOverrideUnits.append(unit);
}

void cMultiUnitFinder::RemoveOverrideUnit(const QString& unitName) {
  QMutexLocker locker(&mListsLock);
  for (int i = mOverrideUnits.size() - 1; i >= 0; --i)
    if (mOverrideUnits.at(i).unitName == unitName) mOverrideUnits.removeAt(i);
}

// Overrides are searched before found units, so an override wins over a discovered unit of the
// same name. The match is copied, which lets the address and port be worked out after the lock is
// released. An unusable port is traced but still returns true, with port set to the default.
bool cMultiUnitFinder::FindUnitAddress(const QString& name, QHostAddress& address, quint16& port) {
  sUnit match;
  bool found = false;
  {
    QMutexLocker locker(&mListsLock);
    for (const QList<sUnit>* list : {&mOverrideUnits, &mFoundUnits}) {
      for (const sUnit& unit : *list) {
        if (unit.unitName == name) {
          match = unit;
          found = true;
          break;
        }
      }
      if (found) break;
    }
  }
  if (!found) return false;
  address = PlainAddress(match.address);
  if (!ParseUnitPort(match.infoJSON, port))
    ERR_TRACE("Unit \"%s\" has no usable port in \"%s\"", name.toLocal8Bit().constData(),
              match.infoJSON.toLocal8Bit().constData());
  return true;
}

// The caller must hold mSearchLock; mListsLock is taken inside. Returns true only for a newly
// recorded unit, which tells the caller to emit UnitFound. Address, name and find string identify
// a unit, so a sighting that differs only in its info renews the life count and keeps the info
// first recorded.
bool cMultiUnitFinder::NoteSighting(const sUnit& unit) {
  for (sActiveUnit& active : mActiveUnits) {
    if (active.unit.address == unit.address && active.unit.unitName == unit.unitName &&
        active.unit.findString == unit.findString) {
      active.lifeCount = UNIT_LIFE_COUNT;
      return false;
    }
  }
  // At the limit a new unit is ignored and not remembered, so a later sighting can still add it
  // once a place is free.
  if (mActiveUnits.size() >= MAX_ACTIVE_UNITS) return false;
  mActiveUnits.append(sActiveUnit{unit, UNIT_LIFE_COUNT});
  QMutexLocker locker(&mListsLock);
  mFoundUnits.append(unit);
  return true;
}

// Receives the replies reported by the cUnitFinder senders. The signal is emitted after the lock
// is released, so a slot may start or stop searches.
void cMultiUnitFinder::UnitSeen(sUnit unit) {
  bool found;
  {
    QMutexLocker locker(&mSearchLock);
    found = NoteSighting(unit);
  }
  if (found) emit UnitFound(unit);
}

void cMultiUnitFinder::DiscoveryPortUDPRead() {
  QByteArray datagram;
  QHostAddress sender;
  quint16 senderPort = 0;
  while (mSocket->hasPendingDatagrams()) {
    if (!ReadPendingDatagram(mSocket, datagram, sender, senderPort)) break;
    QString findString, unitName, json;
    if (!ParseAnnouncementDatagram(datagram, findString, unitName, json)) continue;
    const sUnit unit{PlainAddress(sender), unitName, findString, json};
    bool found;
    {
      // The search check and the sighting share one lock, so StopFindingUnits cannot run between
      // them and leave a unit behind without a search.
      QMutexLocker locker(&mSearchLock);
      if (!mSearching.contains(findString)) continue;
      found = NoteSighting(unit);
    }
    if (found) emit UnitFound(unit);
  }
}

void cMultiUnitFinder::TimerFired() {
  if (mSocket->state() != QAbstractSocket::BoundState) {
    DEBUG_TRACE("cMultiUnitFinder - TimerFired, not bound. attempting to bind socket... %s",
                mSocket->errorString().toLocal8Bit().constData());
    // Resets the socket to the unconnected state, from which it can be bound again.
    mSocket->abort();
    BindSocket();
  }

  // Works on a copy because a reply read by a sender can reach a UnitFound slot that stops a
  // search and so changes mRequestSenders. For the same reason each sender is checked against the
  // live list just before its turn.
  QList<QPointer<cUnitFinder>> senders;
  {
    QMutexLocker locker(&mListsLock);
    senders = mRequestSenders;
  }
  for (const QPointer<cUnitFinder>& sender : senders) {
    {
      QMutexLocker locker(&mListsLock);
      if (sender.isNull() || !mRequestSenders.contains(sender)) continue;  // stopped meanwhile
    }
    // Called without a lock: the replies read in there end up in NoteSighting, which needs both
    // locks.
    sender->TimerFired();
  }

  QList<sUnit> lost;
  {
    QMutexLocker searchLocker(&mSearchLock);
    // Each tick costs a unit one life and each sighting restores the full count. With a count of
    // 3, a unit is dropped on the third tick in a row without a sighting. The index advances only
    // past units that stay.
    for (int i = 0; i < mActiveUnits.size();) {
      if (--mActiveUnits[i].lifeCount > 0) {
        ++i;
        continue;
      }
      const sUnit unit = mActiveUnits.takeAt(i).unit;
      // Nested inside mSearchLock, so the active and found lists change together for anyone who
      // holds that lock.
      QMutexLocker listsLocker(&mListsLock);
      mFoundUnits.removeOne(unit);
      lost.append(unit);
    }
  }
  for (const sUnit& unit : lost) emit UnitLost(unit);
}
