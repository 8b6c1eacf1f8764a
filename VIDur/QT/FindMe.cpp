/*
 * Announces the unit by UDP broadcast on a timer and answers find requests sent to it. Both
 * datagrams are built ahead, under mMutex, whenever the name or texts are set; the timer and the
 * request reader then send copies of them. Addresses come from the current interface provider, and
 * each destination passes the network confinement check before anything is sent. Sockets and timer
 * run from the owning thread's event loop, while the name may change from elsewhere.
 */
#include "FindMe.h"

#include <QMutexLocker>
#include <QTimer>
#include <QUdpSocket>

#include "InterfaceProvider.h"
#include "NetworkConfinement.h"

cFindMe::cFindMe(const QString& findString, const QString& unitName, const QString& infoJSON, QObject* parent,
                 bool listen, quint16 announcePort, quint16 requestPort)
    : QObject(parent), mFindString(findString), mInfoJSON(infoJSON), mAnnouncePort(announcePort),
      mRequestPort(requestPort) {
  SetUnitName(unitName);
  if (listen) {
    mRequestSocket = new QUdpSocket(this);
    // Shared, so that several programs on one host can answer.
    mRequestSocket->bind(nNetworkConfinement::ListenAddress(nInterfaceProvider::Current()->ListenAddress()),
                         mRequestPort,
                         QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint);
    connect(mRequestSocket, &QUdpSocket::readyRead, this, &cFindMe::UDPRead);
    // The broadcast listener does not see requests sent to the program's own address.
    const QHostAddress own = nNetworkConfinement::ListenAddress(QHostAddress(QHostAddress::AnyIPv4));
    // The second socket is opened just when confinement applies and the first one is not already
    // bound to that same address.
    if (nNetworkConfinement::IsLoopbackOnly() && own != mRequestSocket->localAddress()) {
      mDirectRequestSocket = new QUdpSocket(this);
      if (mDirectRequestSocket->bind(own, mRequestPort, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint))
        connect(mDirectRequestSocket, &QUdpSocket::readyRead, this, [this] { ReadRequests(mDirectRequestSocket); });
    }
  }
  mTimer = new QTimer(this);
  connect(mTimer, &QTimer::timeout, this, &cFindMe::TimerFired);
  // Timeouts are delivered by the event loop, so none can reach TimerFired before mSendSocket is
  // created below.
  mTimer->start(DISCOVERY_PERIOD_MS);
  // Bound now: left to the first send, it would take every address.
  mSendSocket = new QUdpSocket(this);
  mSendSocket->bind(nNetworkConfinement::ListenAddress(QHostAddress(QHostAddress::AnyIPv4)), 0);
}

cFindMe::~cFindMe() {
  delete mTimer;
  mTimer = nullptr;
}

// The inner scope releases mMutex before SetDatagram takes it again: the mutex is not recursive,
// so holding it across the call would deadlock.
void cFindMe::SetUnitName(const QString& unitName) {
  {
    QMutexLocker locker(&mMutex);
    mUnitName = unitName;
    mReplyDatagram = unitName.toLatin1();
    mReplyDatagram.append('\0');
  }
  SetDatagram();
}

void cFindMe::SetDatagram() {
  QMutexLocker locker(&mMutex);
  QByteArray datagram(cMultiUnitFinder::UNIT_FINDER_V2_DISCOVERY_SENTINEL);
  datagram.append('\0');
  // Each text ends with a NUL, so "ABC" adds four bytes and an empty text still adds one, which
  // keeps the later texts in their places.
  for (const QString* text : {&mFindString, &mUnitName, &mInfoJSON}) {
    datagram.append(text->toLocal8Bit());
    datagram.append('\0');
  }
  mAnnouncementDatagram = datagram;
}

QByteArray cFindMe::GetAnnouncementDatagram() {
  QMutexLocker locker(&mMutex);
  return mAnnouncementDatagram;
}

QByteArray cFindMe::GetReplyDatagram() {
  QMutexLocker locker(&mMutex);
  return mReplyDatagram;
}

QHostAddress cFindMe::LastBroadcastAddress() {
  QMutexLocker locker(&mMutex);
  return mLastBroadcast;
}

// False when built with listen off, and also when the bind failed.
bool cFindMe::IsListening() const {
  return mRequestSocket != nullptr && mRequestSocket->state() == QAbstractSocket::BoundState;
}

void cFindMe::SetTimerPeriod(int milliseconds) { mTimer->setInterval(milliseconds); }

// The provider is asked on every call. Two entries on one subnet give the same broadcast address
// twice.
QList<QHostAddress> cFindMe::AnnouncementTargets() const {
  QList<QHostAddress> targets;
  const QList<sInterfaceAddress> entries = nInterfaceProvider::Current()->AnnouncementEntries();
  for (const sInterfaceAddress& entry : entries) targets.append(entry.broadcast);
  return targets;
}

QString cFindMe::BuildUnitInfoJSON(const QString& model, const QString& type) {
  const QString major = QString::number(ZMX_VERSION_MAJOR);
  // Padded to two digits so that both can be picked out below: major 12 and minor 7 give "2", "0",
  // "7".
  const QString minor = QStringLiteral("%1").arg(ZMX_VERSION_MINOR, 2, 10, QLatin1Char('0'));
  const QString versionText = QString::fromLatin1(ZMX_VERSION_TEXT);
  const int revision = versionText.indexOf(QLatin1String(" - Rev. "));
  const QString revisionSuffix = revision >= 0 ? versionText.mid(revision) : QString();
  return QStringLiteral("{\"V\":[\"%1\",\"%2\",\"%3\"], \"N\":\"%4\", \"REV\":\"%5\", \"T\":\"%6\"}")
      .arg(major.right(1), minor.left(1), minor.right(1), model, revisionSuffix, type);
}

bool cFindMe::IsPlainRequest(const QByteArray& datagram, const QString& findString) {
  int position = 0;
  QString text;
  TakeStringFromDatagram(datagram, position, text);
  // The size test rejects whatever follows the text, even a lone NUL: for "ABC", three bytes match
  // and "ABC" plus NUL, four bytes, does not.
  return text == findString && datagram.size() == findString.length();
}

void cFindMe::TimerFired() {
  // One copy serves the whole round, so a rename halfway does not mix two names.
  const QByteArray datagram = GetAnnouncementDatagram();
  const QList<QHostAddress> targets = AnnouncementTargets();
  for (const QHostAddress& broadcast : targets) {
    {
      // Recorded before the confinement check, so the last broadcast address may be one that was
      // skipped. The lock is not held while sending.
      QMutexLocker locker(&mMutex);
      mLastBroadcast = broadcast;
    }
    if (!nNetworkConfinement::IsDestinationAllowed(broadcast, "Unit announcement")) continue;
    mSendSocket->writeDatagram(datagram, broadcast, mAnnouncePort);
  }
}

void cFindMe::UDPRead() { ReadRequests(mRequestSocket); }

void cFindMe::ReadRequests(QUdpSocket* socket) {
  if (socket == nullptr) return;
  // Drains the socket, because one readyRead may stand for several datagrams.
  while (socket->hasPendingDatagrams()) {
    const qint64 size = socket->pendingDatagramSize();
    if (size < 0) break;
    QByteArray datagram(static_cast<int>(size), '\0');
    QHostAddress sender;
    quint16 senderPort = 0;
    const qint64 read = socket->readDatagram(datagram.data(), datagram.size(), &sender, &senderPort);
    if (read < 0) break;
    datagram.resize(static_cast<int>(read));

    if (!IsPlainRequest(datagram, mFindString)) continue;
    if (!nNetworkConfinement::IsDestinationAllowed(sender, "Find reply")) continue;
    // From the program's own address: the broadcast socket would answer from 127.0.0.1.
    QUdpSocket* replySocket = mDirectRequestSocket ? mDirectRequestSocket : socket;
    replySocket->writeDatagram(GetReplyDatagram(), sender, senderPort);
  }
}
