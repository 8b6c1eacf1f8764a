#pragma once
// Unit discovery, responder side: announces the unit on UDP 51319 every second
// and answers plain find requests for its find string on UDP 51320.
#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>

#include "UnitFinder.h"

class QTimer;
class QUdpSocket;

class cFindMe : public QObject {
  Q_OBJECT
public:
  cFindMe(const QString& findString, const QString& unitName, const QString& infoJSON, QObject* parent = nullptr,
          bool listen = true, quint16 announcePort = DISCOVERY_ANNOUNCE_PORT,
          quint16 requestPort = DISCOVERY_REQUEST_PORT);
  ~cFindMe() override;

  void SetUnitName(const QString& unitName);
  // Rebuilds the announcement datagram from the stored texts.
  void SetDatagram();

  QByteArray GetAnnouncementDatagram();
  QByteArray GetReplyDatagram();
  // Broadcast addresses the next announcement goes to.
  QList<QHostAddress> AnnouncementTargets() const;
  QHostAddress LastBroadcastAddress();
  bool IsListening() const;

  // Period of the announcements (default 1000 ms).
  void SetTimerPeriod(int milliseconds);

  // The announcement JSON of a unit: firmware version digits, model
  // ("ZMX-64" ...), revision suffix and type ("ZMX-64-Unit" ...).
  static QString BuildUnitInfoJSON(const QString& model, const QString& type);
  // True for the plain find request of findString: the find string alone, nothing after it.
  static bool IsPlainRequest(const QByteArray& datagram, const QString& findString);

public slots:
  void TimerFired();
  void UDPRead();

private:
  void ReadRequests(QUdpSocket* socket);

  QString mFindString;
  QString mUnitName;
  QString mInfoJSON;
  QByteArray mReplyDatagram;
  QByteArray mAnnouncementDatagram;
  QHostAddress mLastBroadcast;
  QMutex mMutex;  // texts, datagrams and last broadcast: the name may be set from any thread

  QUdpSocket* mRequestSocket = nullptr;
  // Requests sent straight to the program's own loopback address.
  QUdpSocket* mDirectRequestSocket = nullptr;
  QUdpSocket* mSendSocket = nullptr;
  QTimer* mTimer = nullptr;
  quint16 mAnnouncePort;
  quint16 mRequestPort;
};
