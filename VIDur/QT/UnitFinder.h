#pragma once
// Unit discovery, finder side: listens for announcements on UDP 51319, keeps the
// units currently seen and, for some families, sends find requests to UDP 51320.
#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMetaType>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QVector>

class QTimer;
class QUdpSocket;

enum : quint16 {
  DISCOVERY_ANNOUNCE_PORT = 51319,  // announcements: responders send, finders listen
  DISCOVERY_REQUEST_PORT = 51320,   // find requests: finders send, responders listen
};

enum { DISCOVERY_PERIOD_MS = 1000, UNIT_LIFE_COUNT = 5, MAX_ACTIVE_UNITS = 256 };

// Port of a unit found by name when its info text gives none.
enum : quint16 { DEFAULT_UNIT_TCP_PORT = 51321 };

struct sUnit {
  QHostAddress address;  // sender of the datagram that reported it
  QString unitName;
  QString findString;
  QString infoJSON;  // announcement JSON; empty for a direct reply

  bool operator==(const sUnit& other) const {
    return address == other.address && unitName == other.unitName && findString == other.findString &&
           infoJSON == other.infoJSON;
  }
  bool operator!=(const sUnit& other) const { return !(*this == other); }
};
Q_DECLARE_METATYPE(sUnit)

struct sActiveUnit {
  sUnit unit;
  qint32 lifeCount = UNIT_LIFE_COUNT;
};

// A family to look for at start-up, and whether requests are sent for it.
struct sFindStringSearch {
  const char* findString;
  bool sendRequests;
};
// What a unit program looks for, in start-up order.
extern const QVector<sFindStringSearch> UNIT_PROGRAM_FIND_STRINGS;
// What the PC application looks for, in start-up order.
extern const QVector<sFindStringSearch> PC_APPLICATION_FIND_STRINGS;
// Find string every unit announces and answers.
extern const char* const UNIT_FIND_STRING;

// Takes the text from position up to the next zero byte (or the end), read as
// Latin-1, and moves position past it. False, text untouched, at or behind the end.
bool TakeStringFromDatagram(const QByteArray& datagram, int& position, QString& text);
// Reads an announcement: the sentinel "VX_UFV2", then the find string, unit name and info
// JSON, each ended by a zero byte (the last may end the datagram). False for anything else.
bool ParseAnnouncementDatagram(const QByteArray& datagram, QString& findString, QString& unitName,
                               QString& infoJSON);
// The TCP port an info text gives: the number behind "port:" at its start. Without that
// prefix, 51321 and true; with an unusable number, 51321 and false.
bool ParseUnitPort(const QString& infoJSON, quint16& port);

// Sends find requests of one family from every usable local address and reports
// the direct replies. Driven by the owning finder's timer.
class cUnitFinder : public QObject {
  Q_OBJECT
public:
  static const char* const UNIT_FINDER_V2FLAG;  // "V2"

  explicit cUnitFinder(const QString& findString, QObject* parent = nullptr,
                       quint16 requestPort = DISCOVERY_REQUEST_PORT);
  ~cUnitFinder() override;

  QString GetFindString() const { return mFindString; }
  QByteArray GetRequestDatagram() const { return mRequestDatagram; }
  int SocketCount() const { return mSockets.size(); }

  // True for the families answered by the plain request (the find string alone).
  static bool UsesPlainRequest(const QString& findString);
  static QByteArray BuildRequestDatagram(const QString& findString);

  // Drains pending replies, then sends the request through every socket.
  void TimerFired();

signals:
  void UnitSeen(sUnit Unit, bool isV2);

public slots:
  void UDPRead();

private:
  QString mFindString;
  QByteArray mRequestDatagram;
  QList<QUdpSocket*> mSockets;
  quint16 mRequestPort;
};

class cMultiUnitFinder : public QObject {
  Q_OBJECT
public:
  static const char* const UNIT_FINDER_V2_DISCOVERY_SENTINEL;  // "VX_UFV2"

  explicit cMultiUnitFinder(QObject* parent = nullptr, quint16 announcePort = DISCOVERY_ANNOUNCE_PORT,
                            quint16 requestPort = DISCOVERY_REQUEST_PORT);
  ~cMultiUnitFinder() override;

  void StartFindingUnits(const QString& findString, bool sendRequests);
  // Starts every row of a start-up table in order.
  void StartFindingUnits(const QVector<sFindStringSearch>& searches);
  void StopFindingUnits(const QString& findString);
  void StopFindingAllUnits();
  bool IsFindingUnits(const QString& findString);

  QList<sUnit> GetFoundUnits();
  QList<sUnit> GetOverrideUnits();
  QList<sUnit> GetFoundUnitsOfFindString(const QString& findString);
  sUnit GetUnitByUnitName(const QString& findString, const QString& unitName);
  QHostAddress GetHostAddressByUnitName(const QString& findString, const QString& unitName);
  void AddOverrideUnit(const sUnit& unit);
  void RemoveOverrideUnit(const QString& unitName);

  // Resolves a unit name for a connection: the first override unit of that name,
  // else the first found unit. The port is the number behind "port:" at the start
  // of its infoJSON, else 51321. Safe on any thread.
  bool FindUnitAddress(const QString& name, QHostAddress& address, quint16& port);

  // Period of the ageing and request timer (default 1000 ms).
  void SetTimerPeriod(int milliseconds);
  int TimerPeriod() const;
  bool IsBound() const;
  int ActiveUnitCount();

signals:
  void UnitFound(sUnit Unit);
  void UnitLost(sUnit Unit);

public slots:
  void UnitSeen(sUnit unit);
  void DiscoveryPortUDPRead();
  void TimerFired();

private:
  void BindSocket();
  // Notes one sighting; the caller holds the search lock. True when newly found.
  bool NoteSighting(const sUnit& unit);

  QList<QPointer<cUnitFinder>> mRequestSenders;  // lists lock
  QList<sUnit> mFoundUnits;                      // lists lock
  QList<sUnit> mOverrideUnits;                   // lists lock
  QMutex mListsLock;

  QSet<QString> mSearching;          // search lock
  QList<sActiveUnit> mActiveUnits;   // search lock
  QMutex mSearchLock;

  QUdpSocket* mSocket = nullptr;
  QTimer* mTimer = nullptr;
  quint16 mAnnouncePort;
  quint16 mRequestPort;
};

// The program's finder, created at start-up.
extern cMultiUnitFinder* gMultiUnitFinder;
