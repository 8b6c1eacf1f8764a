// Unit discovery on loopback: responder, finder, request senders, interface provider.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QUdpSocket>
#include <cstring>
#include <functional>
#include <memory>

#include "FindMe.h"
#include "InterfaceProvider.h"
#include "NetworkConfinement.h"
#include "Support/TestAddresses.h"
#include "TraceCapture.h"
#include "UnitFinder.h"
#include "Support/WaitFor.h"

namespace {

// Keeps zero bytes inside the literal: sizeof counts them plus the terminator the compiler adds,
// and the -1 drops that one, so RAW("Unit 1\0") is 7 bytes. A plain QByteArray(literal) would stop
// at the first zero. The argument must be a literal, as a pointer would give the pointer's size. A
// digit from 0 to 7 written straight after \0 would be read as part of the octal escape.
#define RAW(literal) QByteArray(literal, sizeof(literal) - 1)

const QHostAddress kLoopback(QStringLiteral("127.0.0.1"));
const QHostAddress kLoopbackBroadcast(QStringLiteral("127.255.255.255"));
const int kNever = 3600 * 1000;  // a timer period that does not fire during a test

// Discovery ports of this process alone: broadcasts reach every program on the host.
quint16 AnnouncePort() {
  // The static is set on the first call, so later calls return the same number. The finders,
  // responders and peers of a test meet on this port because each asks here.
  static const quint16 port = nTestAddresses::UdpPort();
  return port;
}
quint16 RequestPort() {
  static const quint16 port = nTestAddresses::UdpPort();
  return port;
}

using nTestWait::WaitFor;

// The sender is kept beside the bytes because several tests check the address and port a datagram
// left from, not just its content.
struct sDatagram {
  QByteArray bytes;
  QHostAddress sender;
  quint16 senderPort;
};

// A raw UDP socket on loopback.
class cPeer {
public:
  // Port 0 lets the system pick a free port, which suits a peer that only sends or awaits replies.
  // The sharing mode lets a listening peer bind beside a finder or responder on the same port. A
  // failed bind only shows in IsBound(), so check it before relying on a fixed address or port.
  explicit cPeer(const QHostAddress& address = kLoopback, quint16 port = 0,
                 QUdpSocket::BindMode mode = QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint) {
    mBound = mSocket.bind(address, port, mode);
  }
  bool IsBound() const { return mBound; }
  // The result of the send is dropped. A datagram that did not leave shows up later as a wait that
  // times out.
  void Broadcast(const QByteArray& datagram, quint16 port) {
    mSocket.writeDatagram(datagram, kLoopbackBroadcast, port);
  }
  // Collects until count datagrams arrived.
  bool WaitForDatagrams(int count, int timeoutMs = 10000) {
    // The count covers everything since the peer was created, as mReceived is not cleared between
    // waits. More than count datagrams may be there on return, since each poll drains all that is
    // pending.
    return WaitFor(
        [&] {
          Drain();
          return mReceived.size() >= count;
        },
        timeoutMs);
  }
  // Takes what is pending now and returns without waiting, so a test that needs a later datagram
  // must wait first.
  void Drain() {
    while (mSocket.hasPendingDatagrams()) {
      // The buffer has to hold the whole datagram: a UDP read discards whatever does not fit.
      QByteArray bytes(static_cast<int>(mSocket.pendingDatagramSize()), '\0');
      QHostAddress sender;
      quint16 port = 0;
      // Leaving on a read error keeps the untouched, zero-filled buffer from being recorded as a
      // datagram.
      if (mSocket.readDatagram(bytes.data(), bytes.size(), &sender, &port) < 0) break;
      mReceived.append({bytes, sender, port});
    }
  }
  const QList<sDatagram>& Received() const { return mReceived; }

private:
  QUdpSocket mSocket;
  bool mBound = false;
  QList<sDatagram> mReceived;
};

// Records what a finder reports.
struct cUnitLog {
  // The finder is the context object of both connections, so in one thread the lambdas run inside
  // the emit and the lists are current as soon as UnitSeen or TimerFired returns. The lambdas hold
  // this, so the log must stay at its address while the finder can still report.
  explicit cUnitLog(cMultiUnitFinder& finder) {
    QObject::connect(&finder, &cMultiUnitFinder::UnitFound, &finder, [this](sUnit unit) { found.append(unit); });
    QObject::connect(&finder, &cMultiUnitFinder::UnitLost, &finder, [this](sUnit unit) { lost.append(unit); });
  }
  // Searches every report so far, not the finder's present list: a unit that has since been lost
  // still counts as found.
  bool HasFound(const QString& name) const {
    for (const sUnit& unit : found)
      if (unit.unitName == name) return true;
    return false;
  }
  // Names come in the order of the reports and repeats are kept, so comparing the list also checks
  // order and double reports.
  QStringList FoundNames() const {
    QStringList names;
    for (const sUnit& unit : found) names.append(unit.unitName);
    return names;
  }
  QList<sUnit> found;
  QList<sUnit> lost;
};

// Fills sUnit by position: address, name, find string, JSON. The defaults describe a unit of the
// "Vosker Find" family with an empty JSON object.
sUnit Unit(const char* address, const char* name, const char* findString = "Vosker Find", const char* json = "{}") {
  return sUnit{QHostAddress(QString::fromLatin1(address)), QString::fromLatin1(name), QString::fromLatin1(findString),
               QString::fromLatin1(json)};
}

// A finder that only ages when the test says so.
std::unique_ptr<cMultiUnitFinder> ManualFinder() {
  auto finder = std::make_unique<cMultiUnitFinder>(nullptr, AnnouncePort(), RequestPort());
  // With the timer out of the way, one explicit TimerFired() call is one aging period, so tests
  // can count periods exactly instead of sleeping.
  finder->SetTimerPeriod(kNever);
  return finder;
}

}  // namespace

// ---------------------------------------------------------------------------
// Datagram formats

TEST(DiscoveryDatagrams, AnnouncementAndReplyBytes) {
  struct sCase {
    const char* findString;
    QString name;
    const char* json;
    QByteArray announcement;
    QByteArray reply;
  };
  const sCase cases[] = {
      {"Vosker Find", QStringLiteral("Unit 1"), "{}", RAW("VX_UFV2\0Vosker Find\0Unit 1\0{}\0"), RAW("Unit 1\0")},
      {"Vosker Find", QString(), "", RAW("VX_UFV2\0Vosker Find\0\0\0"), RAW("\0")},
      {"KP 1 Find", QStringLiteral("Stage Left"), "x", RAW("VX_UFV2\0KP 1 Find\0Stage Left\0x\0"),
       RAW("Stage Left\0")},
      // The reply carries the name in Latin-1.
      {"Vosker Find", QString::fromUtf8("B\xc3\xbcro"), "{}", QByteArray(), RAW("B\xfcro\0")},
  };
  for (const sCase& c : cases) {
    SCOPED_TRACE(c.name.toStdString());
    cFindMe findMe(QString::fromLatin1(c.findString), c.name, QString::fromLatin1(c.json), nullptr, false,
                   AnnouncePort(), RequestPort());
    findMe.SetTimerPeriod(kNever);
    // An empty expected announcement marks a row that checks the reply alone.
    if (!c.announcement.isEmpty()) {
      EXPECT_EQ(findMe.GetAnnouncementDatagram(), c.announcement);
      // The 7 is the length of VX_UFV2 and the 4 is one closing zero for each of the four texts.
      // The first row gives 7 + 11 + 6 + 2 + 4 = 30 bytes. The name is counted in characters,
      // which equals bytes for the ASCII names that get here.
      EXPECT_EQ(findMe.GetAnnouncementDatagram().size(),
                7 + int(strlen(c.findString)) + c.name.size() + int(strlen(c.json)) + 4);
    }
    EXPECT_EQ(findMe.GetReplyDatagram(), c.reply);
  }

  // A new name rebuilds both datagrams.
  cFindMe findMe(QStringLiteral("Vosker Find"), QStringLiteral("Old"), QStringLiteral("{}"), nullptr, false,
                 AnnouncePort(), RequestPort());
  findMe.SetTimerPeriod(kNever);
  // Both datagrams must follow the name, or announcements and replies would report the same unit
  // under two names.
  findMe.SetUnitName(QStringLiteral("New Name"));
  EXPECT_EQ(findMe.GetAnnouncementDatagram(), RAW("VX_UFV2\0Vosker Find\0New Name\0{}\0"));
  EXPECT_EQ(findMe.GetReplyDatagram(), RAW("New Name\0"));
}

TEST(DiscoveryDatagrams, UnitInfoJSON) {
  struct sCase {
    const char* model;
    const char* type;
    const char* json;
  };
  const sCase cases[] = {
      {"ZMX-64", "ZMX-64-Unit", R"({"V":["1","6","1"], "N":"ZMX-64", "REV":" - Rev. 94016", "T":"ZMX-64-Unit"})"},
      {"ZMX-32", "ZMX-32-Unit", R"({"V":["1","6","1"], "N":"ZMX-32", "REV":" - Rev. 94016", "T":"ZMX-32-Unit"})"},
      {"ZMX-16", "ZMX-16-Unit", R"({"V":["1","6","1"], "N":"ZMX-16", "REV":" - Rev. 94016", "T":"ZMX-16-Unit"})"},
  };
  for (const sCase& c : cases) {
    const QString json = cFindMe::BuildUnitInfoJSON(QString::fromLatin1(c.model), QString::fromLatin1(c.type));
    // The JSON is compared as text rather than parsed, so key order and the uneven spacing are
    // part of what is fixed here.
    EXPECT_EQ(json.toStdString(), c.json);
    // Where the PC application reads the version digits.
    EXPECT_EQ(json.at(7), QLatin1Char('1'));
    // The positions come from the fixed start {"V":["1","6","1"]: the first digit is at 7 and each
    // further one 4 characters on. A version part of two digits, or a space inside the array,
    // would shift the ones after it.
    EXPECT_EQ(json.at(11), QLatin1Char('6'));
    EXPECT_EQ(json.at(15), QLatin1Char('1'));
  }
}

TEST(DiscoveryDatagrams, RequestForms) {
  // These families get the bare find string, without even a closing zero: the expected
  // QByteArray(findString) ends before the terminator. Other find strings in this test get the
  // longer version-2 form.
  const char* const plain[] = {"KX Find",  "KP 1 Find", "KP 6 Find", "KP 8 Find", "KP 4 Find",
                               "Ordo-8 Find", "WJ Find", "YJ Find",  "Kx-567 Find", "Y 1 Find",
                               "Y 6 Find", "Y 8 Find",  "J88GPIO Find"};
  for (const char* findString : plain)
    EXPECT_EQ(cUnitFinder::BuildRequestDatagram(QString::fromLatin1(findString)), QByteArray(findString))
        << findString;

  // The version-2 form is the find string, a zero, V2 and a zero, so "Durude Find" becomes 11 + 1
  // + 2 + 1 = 15 bytes. The last two rows differ from a plain name by case or by one trailing
  // space and so fall into this form.
  const struct {
    const char* findString;
    QByteArray request;
  } v2[] = {
      {"Durude Find", RAW("Durude Find\0V2\0")},
      {"Vosker Find", RAW("Vosker Find\0V2\0")},
      {"QMR Find", RAW("QMR Find\0V2\0")},
      {"kx find", RAW("kx find\0V2\0")},      // comparisons are case-sensitive
      {"KX Find ", RAW("KX Find \0V2\0")},    // and exact
  };
  for (const auto& c : v2)
    EXPECT_EQ(cUnitFinder::BuildRequestDatagram(QString::fromLatin1(c.findString)), c.request) << c.findString;
}

TEST(DiscoveryDatagrams, TakeStringFromDatagram) {
  struct sCase {
    QByteArray datagram;
    QStringList texts;  // taken in order before it returns false
  };
  // Each call takes the text up to the next zero and moves the position behind that zero. For
  // "a\0bc\0" the position goes 0, 2, 5, and 5 is the size, so the third call returns false.
  // "a\0\0" goes 0, 2, 3 and yields an empty second text, while a closing zero on its own adds no
  // further text.
  const sCase cases[] = {
      {RAW("a\0bc\0"), {"a", "bc"}},
      {RAW("abc"), {"abc"}},            // no final zero byte: the text runs to the end
      {RAW("\0"), {""}},                // an empty text is a text
      {RAW("a\0\0"), {"a", ""}},
      {RAW("x\0tail"), {"x", "tail"}},
      {QByteArray(), {}},
      {RAW("\xfc\0"), {QString(QChar(0xfc))}},  // Latin-1
  };
  for (const sCase& c : cases) {
    SCOPED_TRACE(c.datagram.toHex().toStdString());
    int position = 0;
    QStringList taken;
    QString text;
    while (TakeStringFromDatagram(c.datagram, position, text)) {
      taken.append(text);
      ASSERT_LE(position, c.datagram.size());
      // Stops the loop if a call returned true without moving the position, which would otherwise
      // go on for ever.
      ASSERT_LE(taken.size(), 10);
    }
    EXPECT_EQ(taken, c.texts);
    EXPECT_EQ(position, c.datagram.size());
  }

  // Past the end: false, text and position untouched.
  QString text = QStringLiteral("kept");
  // The loop above ends with the position equal to the size; this one starts well behind the end
  // of a 3-byte datagram. A caller may pass such a position and keeps its old text.
  int position = 7;
  EXPECT_FALSE(TakeStringFromDatagram(RAW("abc"), position, text));
  EXPECT_EQ(text, QStringLiteral("kept"));
  EXPECT_EQ(position, 7);
}

// ---------------------------------------------------------------------------
// Interface provider

TEST(DiscoveryTargets, ConfinedProviderIsLoopbackOnly) {
  // The expectations below hold for a process confined to loopback, so the test stops here if that
  // is not in force.
  ASSERT_TRUE(nNetworkConfinement::IsLoopbackOnly());
  const auto provider = nInterfaceProvider::Current();
  ASSERT_TRUE(provider);
  const QList<sInterfaceAddress> entries = provider->AnnouncementEntries();
  // An ASSERT rather than an EXPECT, because the next lines index the first entry.
  ASSERT_EQ(entries.size(), 1);
  EXPECT_EQ(entries[0].address, kLoopback);
  EXPECT_EQ(entries[0].broadcast, kLoopbackBroadcast);
  EXPECT_EQ(provider->RequestSourceAddresses(), QList<QHostAddress>{kLoopback});
  EXPECT_EQ(provider->RequestDestination(), kLoopbackBroadcast);
  EXPECT_EQ(provider->ListenAddress(), kLoopbackBroadcast);
}

namespace {

// The system provider over a made-up interface list.
class cFakeSystemProvider : public cSystemInterfaceProvider {
protected:
  // Replaces only the enumeration of interfaces. Which of them become targets is still decided by
  // the base class, and that choice is what the test checks.
  QList<sNetworkInterfaceInfo> Interfaces() const override {
    auto entry = [](const char* ip, const char* broadcast) {
      return sInterfaceAddress{QHostAddress(QString::fromLatin1(ip)), QHostAddress(QString::fromLatin1(broadcast))};
    };
    sNetworkInterfaceInfo lo{true, {entry("127.0.0.1", "127.255.255.255"), entry("::1", "")}};
    sNetworkInterfaceInfo eth0{true, {entry("192.168.1.10", "192.168.1.255"), entry("fe80::1", "")}};
    // Two IPv4 addresses on one interface: each must give its own broadcast target and its own
    // request source.
    sNetworkInterfaceInfo eth1{true, {entry("10.0.0.5", "10.255.255.255"), entry("10.1.0.5", "10.1.255.255")}};
    // The false flag alone rules this interface out, since its address and broadcast are otherwise
    // usable.
    sNetworkInterfaceInfo down{false, {entry("172.16.0.1", "172.16.255.255")}};
    sNetworkInterfaceInfo odd{true, {sInterfaceAddress{QHostAddress(), QHostAddress()},
                                     entry("0.0.0.0", "255.255.255.255")}};
    return {lo, eth0, eth1, down, odd};
  }
};

}  // namespace

// The unconfined targets, computed only: nothing is sent.
TEST(DiscoveryTargets, SystemProviderTargetsFromInterfaceList) {
  const auto provider = std::make_shared<cFakeSystemProvider>();

  QList<QHostAddress> broadcasts;
  // The list keeps the order of the interfaces and of the addresses within them, and the
  // comparisons below depend on that order.
  for (const sInterfaceAddress& entry : provider->AnnouncementEntries()) broadcasts.append(entry.broadcast);
  // 127.0.0.1, non-IPv4, null and invalid interfaces are skipped; 0.0.0.0 is not.
  EXPECT_EQ(broadcasts, (QList<QHostAddress>{QHostAddress("192.168.1.255"), QHostAddress("10.255.255.255"),
                                             QHostAddress("10.1.255.255"), QHostAddress("255.255.255.255")}));
  // Request sockets: the same, without 0.0.0.0.
  EXPECT_EQ(provider->RequestSourceAddresses(),
            (QList<QHostAddress>{QHostAddress("192.168.1.10"), QHostAddress("10.0.0.5"), QHostAddress("10.1.0.5")}));
  EXPECT_EQ(provider->RequestDestination(), QHostAddress(QStringLiteral("255.255.255.255")));
  EXPECT_EQ(provider->ListenAddress(), QHostAddress(QHostAddress::AnyIPv4));

  // The responder takes its targets from the current provider.
  nInterfaceProvider::SetCurrent(provider);
  {
    cFindMe findMe(QStringLiteral("Vosker Find"), QStringLiteral("U"), QStringLiteral("{}"), nullptr, false,
                   AnnouncePort(), RequestPort());
    // The long period keeps the responder from announcing to the made-up addresses while it
    // exists.
    findMe.SetTimerPeriod(kNever);
    EXPECT_EQ(findMe.AnnouncementTargets(), broadcasts);
  }
  // The current provider is shared by the whole process, so it has to be put back before other
  // tests run. Null brings back the loopback provider, as the next line confirms. The checks in
  // the block above are EXPECTs, so a failure there does not return from the test and skip this
  // reset.
  nInterfaceProvider::SetCurrent(nullptr);
  EXPECT_EQ(nInterfaceProvider::Current()->RequestDestination(), kLoopbackBroadcast);

  // Whatever a provider yields, the confined build would refuse these destinations.
  cTraceCapture capture;
  EXPECT_FALSE(nNetworkConfinement::IsDestinationAllowed(QHostAddress("192.168.1.255"), "Unit announcement"));
  EXPECT_FALSE(nNetworkConfinement::IsDestinationAllowed(QHostAddress("255.255.255.255"), "Find request"));
  EXPECT_TRUE(nNetworkConfinement::IsDestinationAllowed(kLoopbackBroadcast, "Find request"));
  // The text passed to IsDestinationAllowed becomes the start of the trace line, which tells which
  // kind of datagram was refused.
  EXPECT_TRUE(capture.Contains("Unit announcement to 192.168.1.255 refused"));
}

// ---------------------------------------------------------------------------
// Responder

TEST(FindMe, AnnouncesToLoopbackBroadcast) {
  // Bound before the responder exists, since a datagram sent to a port without a socket is lost.
  cPeer listener(kLoopbackBroadcast, AnnouncePort());
  ASSERT_TRUE(listener.IsBound());
  cFindMe findMe(QStringLiteral("Vosker Find"), QStringLiteral("Desk A"), QStringLiteral("{\"T\":\"x\"}"), nullptr,
                 false, AnnouncePort(), RequestPort());
  findMe.SetTimerPeriod(20);

  // Two datagrams show that the announcement repeats with the timer and is not sent just once.
  ASSERT_TRUE(listener.WaitForDatagrams(2));
  for (const sDatagram& datagram : listener.Received())
    EXPECT_EQ(datagram.bytes, RAW("VX_UFV2\0Vosker Find\0Desk A\0{\"T\":\"x\"}\0"));
  EXPECT_EQ(findMe.LastBroadcastAddress(), kLoopbackBroadcast);
  EXPECT_EQ(listener.Received()[0].sender.toIPv4Address() >> 24, 127u);
}

TEST(FindMe, AnnouncementsAndFindRequestsLeaveFromTheConfinedAddress) {
  // A program confined to an address of its own: its datagram sockets bind there, none to
  // every address.
  const QHostAddress confined(nTestAddresses::Host(23));
  struct sRestore {
    ~sRestore() { nNetworkConfinement::SetLoopbackListenAddress(QHostAddress(QHostAddress::LocalHost)); }
  } restore;
  // Has to come before the responder and the finder are created, since their sockets are to take
  // this address. The block that follows destroys them before the address is restored.
  ASSERT_TRUE(nNetworkConfinement::SetLoopbackListenAddress(confined));
  {
    cPeer listener(kLoopbackBroadcast, AnnouncePort());
    ASSERT_TRUE(listener.IsBound());
    cFindMe findMe(QStringLiteral("Vosker Find"), QStringLiteral("Desk B"), QStringLiteral("{}"), nullptr, false,
                   AnnouncePort(), RequestPort());
    findMe.SetTimerPeriod(20);
    ASSERT_TRUE(listener.WaitForDatagrams(1));
    EXPECT_EQ(listener.Received()[0].sender, confined);

    cPeer responder(kLoopbackBroadcast, RequestPort());
    ASSERT_TRUE(responder.IsBound());
    cUnitFinder finder(QStringLiteral("KP 1 Find"), nullptr, RequestPort());
    // Called by hand so that a request goes out at once, without waiting for the finder's own
    // timer.
    finder.TimerFired();
    ASSERT_TRUE(responder.WaitForDatagrams(1));
    EXPECT_EQ(responder.Received()[0].sender, confined);
  }
}

TEST(FindMe, AProgramOnItsOwnLoopbackAddressAnswersFromIt) {
  // A reply from 127.0.0.1 would make finders record the unit there.
  const QHostAddress own(nTestAddresses::Host(24));
  // Locals are destroyed in reverse order, so the responder declared further down is gone before
  // this restores the address.
  struct sRestore {
    ~sRestore() { nNetworkConfinement::SetLoopbackListenAddress(QHostAddress(QHostAddress::LocalHost)); }
  } restore;
  ASSERT_TRUE(nNetworkConfinement::SetLoopbackListenAddress(own));
  cFindMe findMe(QStringLiteral("Vosker Find"), QStringLiteral("Desk C"), QStringLiteral("{}"), nullptr, true,
                 AnnouncePort(), RequestPort());
  findMe.SetTimerPeriod(kNever);
  ASSERT_TRUE(findMe.IsListening());
  cPeer requester;
  // The request goes to the broadcast address while the reply comes straight back to the
  // requester's own port. The source of that reply therefore shows which address the responder
  // speaks from.
  requester.Broadcast(RAW("Vosker Find"), RequestPort());
  ASSERT_TRUE(requester.WaitForDatagrams(1));
  EXPECT_EQ(requester.Received()[0].bytes, RAW("Desk C\0"));
  EXPECT_EQ(requester.Received()[0].sender, own);
  // The reply leaves from the port the request came in on, so the responder sends it with its
  // listening port as source.
  EXPECT_EQ(requester.Received()[0].senderPort, RequestPort());
}

TEST(FindMe, AnswersOnlyThePlainRequest) {
  cFindMe findMe(QStringLiteral("Vosker Find"), QStringLiteral("Unit A"), QStringLiteral("{}"), nullptr, true,
                 AnnouncePort(), RequestPort());
  findMe.SetTimerPeriod(kNever);
  ASSERT_TRUE(findMe.IsListening());

  cPeer requester;
  ASSERT_TRUE(requester.IsBound());
  // The whole datagram must equal the find string: one closing zero makes 12 bytes instead of 11
  // and gets no answer. The second row is just what BuildRequestDatagram makes for "Vosker Find",
  // so a finder learns of this family through announcements, not through replies to its requests.
  const QByteArray unanswered[] = {
      RAW("Vosker Find\0"),        // something behind the find string
      RAW("Vosker Find\0V2\0"),    // version-2 request
      RAW("Vosker Fin"),           // another text
      RAW("vosker find"),
      RAW("Other Find"),
      QByteArray(),
  };
  for (const QByteArray& request : unanswered) requester.Broadcast(request, RequestPort());
  requester.Broadcast(RAW("Vosker Find"), RequestPort());

  // Requests are answered in order, so an answer to any earlier one would come first.
  ASSERT_TRUE(requester.WaitForDatagrams(1));
  ASSERT_EQ(requester.Received().size(), 1);
  EXPECT_EQ(requester.Received()[0].bytes, RAW("Unit A\0"));
  EXPECT_EQ(requester.Received()[0].senderPort, RequestPort());
}

TEST(FindMe, ResponderWithoutListeningAnswersNothing) {
  cFindMe quiet(QStringLiteral("Vosker Find"), QStringLiteral("Quiet"), QStringLiteral("{}"), nullptr, false,
                AnnouncePort(), RequestPort());
  quiet.SetTimerPeriod(kNever);
  EXPECT_FALSE(quiet.IsListening());
  // The listening responder proves that the request arrived, so silence from the other one means
  // it did not answer rather than that nothing reached it.
  cFindMe loud(QStringLiteral("Vosker Find"), QStringLiteral("Loud"), QStringLiteral("{}"), nullptr, true,
               AnnouncePort(), RequestPort());
  loud.SetTimerPeriod(kNever);

  cPeer requester;
  requester.Broadcast(RAW("Vosker Find"), RequestPort());
  ASSERT_TRUE(requester.WaitForDatagrams(1));
  WaitFor([] { return false; }, 100);  // a second answer would have had time to come
  // The fixed wait above collects nothing itself, so a late second answer would still sit in the
  // socket and go unnoticed without this.
  requester.Drain();
  ASSERT_EQ(requester.Received().size(), 1);
  EXPECT_EQ(requester.Received()[0].bytes, RAW("Loud\0"));
}

// Both responders bind the same port, and a broadcast is delivered to each socket sharing it, so
// one request brings one reply from each.
TEST(FindMe, ProgramsOnOneHostShareTheRequestPort) {
  cFindMe first(QStringLiteral("Vosker Find"), QStringLiteral("First"), QStringLiteral("{}"), nullptr, true,
                AnnouncePort(), RequestPort());
  cFindMe second(QStringLiteral("Vosker Find"), QStringLiteral("Second"), QStringLiteral("{}"), nullptr, true,
                 AnnouncePort(), RequestPort());
  first.SetTimerPeriod(kNever);
  second.SetTimerPeriod(kNever);
  ASSERT_TRUE(first.IsListening());
  ASSERT_TRUE(second.IsListening());

  cPeer requester;
  requester.Broadcast(RAW("Vosker Find"), RequestPort());
  ASSERT_TRUE(requester.WaitForDatagrams(2));
  QList<QByteArray> replies;
  // The replies may come in either order, so they are collected first and then searched.
  for (const sDatagram& datagram : requester.Received()) replies.append(datagram.bytes);
  EXPECT_TRUE(replies.contains(RAW("First\0")));
  EXPECT_TRUE(replies.contains(RAW("Second\0")));
}

// ---------------------------------------------------------------------------
// Finder

TEST(MultiUnitFinder, AcceptsOnlyWellFormedAnnouncementsOfSearchedFamilies) {
  auto finder = ManualFinder();
  ASSERT_TRUE(finder->IsBound());
  cUnitLog log(*finder);
  // With false the finder only listens for this family's announcements and sends no find requests
  // for it.
  finder->StartFindingUnits(QStringLiteral("Vosker Find"), false);

  cPeer announcer;
  // The first nine must be dropped and the last four reported. An announcement needs the exact
  // magic, a searched find string, a name and a JSON text. "NoJson" ends right after the zero
  // closing the name, so there is no fourth text; "EmptyJson" has one more zero and thus an empty
  // one. A missing final zero and extra texts behind the JSON are accepted.
  const QByteArray datagrams[] = {
      RAW("VX_UFV1\0Vosker Find\0WrongMagic\0{}\0"),
      RAW("vx_ufv2\0Vosker Find\0LowerMagic\0{}\0"),
      RAW("VX_UFV2\0KP 1 Find\0NotSearched\0{}\0"),
      RAW("VX_UFV2\0Vosker Find\0NoJson\0"),
      RAW("VX_UFV2\0Vosker Find\0NoJsonNoNul"),
      RAW("VX_UFV2\0Vosker Find\0"),
      RAW("VX_UFV2\0"),
      RAW("VX_UFV2"),
      QByteArray(),
      RAW("VX_UFV2\0Vosker Find\0NoFinalNul\0{\"a\":1}"),
      RAW("VX_UFV2\0Vosker Find\0EmptyJson\0\0"),
      RAW("VX_UFV2\0Vosker Find\0Trailing\0{}\0ignored\0more"),
      RAW("VX_UFV2\0Vosker Find\0Last\0{}\0"),
  };
  for (const QByteArray& datagram : datagrams) announcer.Broadcast(datagram, AnnouncePort());

  // All datagrams leave one socket in order, so once "Last" is reported the finder has dealt with
  // the ones before it.
  ASSERT_TRUE(WaitFor([&] { return log.HasFound(QStringLiteral("Last")); }));
  EXPECT_EQ(log.FoundNames(), (QStringList{"NoFinalNul", "EmptyJson", "Trailing", "Last"}));
  EXPECT_EQ(log.found[0].infoJSON, QStringLiteral("{\"a\":1}"));
  EXPECT_EQ(log.found[1].infoJSON, QString());
  EXPECT_EQ(log.found[2].infoJSON, QStringLiteral("{}"));
  for (const sUnit& unit : log.found) {
    EXPECT_EQ(unit.address, kLoopback);
    EXPECT_EQ(unit.findString, QStringLiteral("Vosker Find"));
  }
  EXPECT_EQ(finder->GetFoundUnits(), log.found);
}

TEST(MultiUnitFinder, SendersAndJsonChanges) {
  auto finder = ManualFinder();
  cUnitLog log(*finder);
  finder->StartFindingUnits(QStringLiteral("Vosker Find"), false);

  cPeer first(kLoopback);
  // The second peer sends from another loopback address. The finder tells units apart by address
  // and name together, so the same name from here is a second unit.
  cPeer second(QHostAddress(nTestAddresses::Host(2)));
  ASSERT_TRUE(second.IsBound());
  first.Broadcast(RAW("VX_UFV2\0Vosker Find\0Twin\0{\"v\":1}\0"), AnnouncePort());
  // Waiting between the two sends fixes the order of the reports, which two separate sockets would
  // not guarantee.
  ASSERT_TRUE(WaitFor([&] { return log.found.size() == 1; }));
  second.Broadcast(RAW("VX_UFV2\0Vosker Find\0Twin\0{\"v\":1}\0"), AnnouncePort());
  ASSERT_TRUE(WaitFor([&] { return log.found.size() == 2; }));
  // Same sender and name with a new JSON: no new report, the first JSON stays.
  first.Broadcast(RAW("VX_UFV2\0Vosker Find\0Twin\0{\"v\":2}\0"), AnnouncePort());
  // A datagram that must cause no report cannot be waited for. This one follows it from the same
  // socket, so its report shows that the changed JSON has been handled.
  first.Broadcast(RAW("VX_UFV2\0Vosker Find\0Marker\0{}\0"), AnnouncePort());
  ASSERT_TRUE(WaitFor([&] { return log.HasFound(QStringLiteral("Marker")); }));

  ASSERT_EQ(log.found.size(), 3);
  EXPECT_EQ(log.found[0].address, kLoopback);
  EXPECT_EQ(log.found[1].address, QHostAddress(nTestAddresses::Host(2)));
  const QList<sUnit> found = finder->GetFoundUnits();
  ASSERT_EQ(found.size(), 3);
  EXPECT_EQ(found[0].infoJSON, QStringLiteral("{\"v\":1}"));
  EXPECT_EQ(finder->ActiveUnitCount(), 3);
}

TEST(MultiUnitFinder, UnitLostOnFifthPeriodAfterLastSighting) {
  auto finder = ManualFinder();
  cUnitLog log(*finder);
  const sUnit unit = Unit("127.0.0.9", "Ager");
  // UnitSeen is the step behind the datagram check. It reports the unit although no family was
  // started, so the find string filter applies to received announcements and not here.
  finder->UnitSeen(unit);
  ASSERT_EQ(log.found.size(), 1);

  for (int period = 1; period <= 4; ++period) finder->TimerFired();
  EXPECT_TRUE(log.lost.isEmpty());
  // The sighting starts the count again without a second report. Without it the next TimerFired()
  // would be the fifth period and the unit would be lost.
  finder->UnitSeen(unit);  // a sighting in the fourth period keeps it
  EXPECT_EQ(log.found.size(), 1);

  for (int period = 1; period <= 4; ++period) finder->TimerFired();
  EXPECT_TRUE(log.lost.isEmpty());
  EXPECT_EQ(finder->GetFoundUnits().size(), 1);
  finder->TimerFired();
  ASSERT_EQ(log.lost.size(), 1);
  EXPECT_EQ(log.lost[0], unit);
  EXPECT_TRUE(finder->GetFoundUnits().isEmpty());
  EXPECT_EQ(finder->ActiveUnitCount(), 0);

  // A lost unit is gone from the list, so a further period must not report it again.
  finder->TimerFired();
  EXPECT_EQ(log.lost.size(), 1);
  QHostAddress address;
  quint16 port = 0;
  EXPECT_FALSE(finder->FindUnitAddress(QStringLiteral("Ager"), address, port));
}

TEST(MultiUnitFinder, ActiveListHoldsAtMost256Units) {
  auto finder = ManualFinder();
  cUnitLog log(*finder);
  // Names are unique but addresses repeat after 250: i = 0 and i = 250 both give 127.0.1.1. The
  // modulo keeps the last octet between 1 and 250.
  auto nth = [](int i) {
    return sUnit{QHostAddress(QStringLiteral("127.0.1.%1").arg(i % 250 + 1)), QStringLiteral("Unit %1").arg(i),
                 QStringLiteral("Vosker Find"), QString()};
  };
  for (int i = 0; i < 255; ++i) finder->UnitSeen(nth(i));
  finder->TimerFired();                    // the first 255 have one period less
  finder->UnitSeen(nth(255));              // the 256th
  const sUnit extra = nth(256);
  finder->UnitSeen(extra);                 // ignored: the list is full
  EXPECT_EQ(log.found.size(), 256);
  EXPECT_EQ(finder->ActiveUnitCount(), 256);
  EXPECT_FALSE(log.HasFound(extra.unitName));

  // Together with the period above, the first 255 units reach their fifth and are lost. Unit 255
  // was seen after that period, has had four and stays.
  for (int period = 0; period < 4; ++period) finder->TimerFired();
  EXPECT_EQ(log.lost.size(), 255);
  finder->UnitSeen(extra);
  EXPECT_TRUE(log.HasFound(extra.unitName));
  // What remains is unit 255 and the extra one, which found room once the others had gone.
  EXPECT_EQ(finder->GetFoundUnits().size(), 2);
}

TEST(MultiUnitFinder, OverrideUnitsNeverAgeAndGiveThePort) {
  auto finder = ManualFinder();
  cTraceCapture capture;
  QHostAddress address;
  quint16 port = 0;

  // An override carries its port in the JSON field as port: followed by the number. Units without
  // that prefix get DEFAULT_UNIT_TCP_PORT.
  finder->AddOverrideUnit(Unit("127.0.0.5", "Offline", "Vosker Find", "port:50123"));
  finder->UnitSeen(Unit("127.0.0.6", "Offline", "Vosker Find", "{}"));
  finder->UnitSeen(Unit("127.0.0.7", "Online", "Vosker Find", "{}"));
  ASSERT_TRUE(finder->FindUnitAddress(QStringLiteral("Offline"), address, port));
  EXPECT_EQ(address, QHostAddress(QStringLiteral("127.0.0.5")));  // the override wins
  EXPECT_EQ(port, 50123);
  ASSERT_TRUE(finder->FindUnitAddress(QStringLiteral("Online"), address, port));
  EXPECT_EQ(address, QHostAddress(QStringLiteral("127.0.0.7")));
  EXPECT_EQ(port, DEFAULT_UNIT_TCP_PORT);
  EXPECT_FALSE(finder->FindUnitAddress(QStringLiteral("online"), address, port));

  // Ten periods are twice what removes a sighted unit, so both sighted units go while the override
  // stays.
  for (int period = 0; period < 10; ++period) finder->TimerFired();
  EXPECT_TRUE(finder->GetFoundUnits().isEmpty());
  ASSERT_EQ(finder->GetOverrideUnits().size(), 1);
  ASSERT_TRUE(finder->FindUnitAddress(QStringLiteral("Offline"), address, port));
  EXPECT_EQ(port, 50123);

  // Same name: overwritten in place.
  finder->AddOverrideUnit(Unit("127.0.0.8", "Offline", "Vosker Find", "port:50124"));
  finder->AddOverrideUnit(Unit("127.0.0.9", "Other", "Vosker Find", "Port:1"));  // case-sensitive prefix
  ASSERT_EQ(finder->GetOverrideUnits().size(), 2);
  ASSERT_TRUE(finder->FindUnitAddress(QStringLiteral("Offline"), address, port));
  EXPECT_EQ(address, QHostAddress(QStringLiteral("127.0.0.8")));
  EXPECT_EQ(port, 50124);
  ASSERT_TRUE(finder->FindUnitAddress(QStringLiteral("Other"), address, port));
  EXPECT_EQ(port, DEFAULT_UNIT_TCP_PORT);

  // The prefix matches but the rest is no number: the lookup still succeeds with the default port,
  // and the bad text goes to the trace.
  finder->AddOverrideUnit(Unit("127.0.0.9", "Garbled", "Vosker Find", "port:abc"));
  ASSERT_TRUE(finder->FindUnitAddress(QStringLiteral("Garbled"), address, port));
  EXPECT_EQ(port, DEFAULT_UNIT_TCP_PORT);
  EXPECT_TRUE(capture.Contains("port:abc"));

  finder->RemoveOverrideUnit(QStringLiteral("Offline"));
  EXPECT_FALSE(finder->FindUnitAddress(QStringLiteral("Offline"), address, port));
  EXPECT_EQ(finder->GetOverrideUnits().size(), 2);
}

TEST(MultiUnitFinder, LookupsAndStoppingOneFamily) {
  auto finder = ManualFinder();
  cUnitLog log(*finder);
  finder->StartFindingUnits(QStringLiteral("Vosker Find"), false);
  finder->StartFindingUnits(QStringLiteral("KP 1 Find"), false);
  finder->UnitSeen(Unit("127.0.0.1", "Dup"));
  finder->UnitSeen(Unit("127.0.0.2", "Dup"));
  finder->UnitSeen(Unit("127.0.0.3", "Panel", "KP 1 Find"));
  finder->UnitSeen(Unit("127.0.0.4", "Panel 2", "KP 1 Find"));

  // The two lookups pick different units when a name occurs twice within a family, so they cannot
  // be swapped for each other. When the family does not match, one gives a null address and the
  // other a default sUnit.
  EXPECT_EQ(finder->GetHostAddressByUnitName(QStringLiteral("Vosker Find"), QStringLiteral("Dup")),
            QHostAddress(QStringLiteral("127.0.0.1")));  // the first
  EXPECT_EQ(finder->GetUnitByUnitName(QStringLiteral("Vosker Find"), QStringLiteral("Dup")).address,
            QHostAddress(QStringLiteral("127.0.0.2")));  // the last
  EXPECT_TRUE(finder->GetHostAddressByUnitName(QStringLiteral("KP 1 Find"), QStringLiteral("Dup")).isNull());
  EXPECT_EQ(finder->GetUnitByUnitName(QStringLiteral("KP 1 Find"), QStringLiteral("Dup")), sUnit());
  EXPECT_EQ(finder->GetFoundUnitsOfFindString(QStringLiteral("KP 1 Find")).size(), 2);

  // Stopping a family reports its units as lost at once, in the order they were found, without
  // waiting for them to age. The two units of the other family stay.
  finder->StopFindingUnits(QStringLiteral("KP 1 Find"));
  EXPECT_FALSE(finder->IsFindingUnits(QStringLiteral("KP 1 Find")));
  ASSERT_EQ(log.lost.size(), 2);
  EXPECT_EQ(log.lost[0].unitName, QStringLiteral("Panel"));
  EXPECT_EQ(log.lost[1].unitName, QStringLiteral("Panel 2"));
  EXPECT_EQ(finder->GetFoundUnits().size(), 2);
  EXPECT_EQ(finder->ActiveUnitCount(), 2);

  // The stopped family's announcements are ignored now.
  cPeer announcer;
  announcer.Broadcast(RAW("VX_UFV2\0KP 1 Find\0Panel\0{}\0"), AnnouncePort());
  // Sent after the ignored announcement from the same socket. The total of 5 is the four units
  // seen directly plus this one.
  announcer.Broadcast(RAW("VX_UFV2\0Vosker Find\0Marker\0{}\0"), AnnouncePort());
  ASSERT_TRUE(WaitFor([&] { return log.HasFound(QStringLiteral("Marker")); }));
  EXPECT_EQ(log.found.size(), 5);

  finder->StopFindingAllUnits();
  EXPECT_FALSE(finder->IsFindingUnits(QStringLiteral("Vosker Find")));
  EXPECT_TRUE(finder->GetFoundUnits().isEmpty());
  EXPECT_EQ(finder->ActiveUnitCount(), 0);
  // Two losses from the stopped family, then both "Dup" units and "Marker".
  EXPECT_EQ(log.lost.size(), 5);
}

// Receivers connected directly may call back into the finder from every report.
TEST(MultiUnitFinder, ReceiversMayCallBackIntoTheFinder) {
  auto finder = ManualFinder();
  finder->StartFindingUnits(QStringLiteral("Vosker Find"), false);
  int callbacks = 0;
  // The lookup inside the handler succeeds only if the unit is in the list before the signal goes
  // out. That order also ends the recursion: UnitSeen for the same unit must find it listed, or
  // each report would trigger another. Starting a family here changes the searched families while
  // an announcement is still being handled.
  QObject::connect(finder.get(), &cMultiUnitFinder::UnitFound, finder.get(), [&](sUnit unit) {
    QHostAddress address;
    quint16 port = 0;
    EXPECT_TRUE(finder->FindUnitAddress(unit.unitName, address, port));
    finder->StartFindingUnits(QStringLiteral("KP 4 Find"), false);
    finder->UnitSeen(unit);
    EXPECT_GE(finder->ActiveUnitCount(), 1);
    ++callbacks;
  });
  // Runs in the middle of TimerFired or StopFindingUnits and stops another family from there, so
  // the finder must not hold on to a position in its lists across the emit.
  QObject::connect(finder.get(), &cMultiUnitFinder::UnitLost, finder.get(), [&](sUnit) {
    finder->StopFindingUnits(QStringLiteral("KP 4 Find"));
    finder->GetFoundUnits();
    ++callbacks;
  });

  cPeer announcer;
  announcer.Broadcast(RAW("VX_UFV2\0Vosker Find\0CallBack\0{}\0"), AnnouncePort());
  ASSERT_TRUE(WaitFor([&] { return callbacks == 1; }));
  for (int period = 0; period < 5; ++period) finder->TimerFired();
  EXPECT_EQ(callbacks, 2);
  finder->UnitSeen(Unit("127.0.0.3", "Direct"));
  finder->StopFindingUnits(QStringLiteral("Vosker Find"));
  // The four are "CallBack" found and lost by age, then "Direct" found by the direct call and lost
  // by stopping its family.
  EXPECT_EQ(callbacks, 4);
}

TEST(MultiUnitFinder, RebindsWhenTheSocketIsNotBound) {
  // DontShareAddress takes the port for this socket alone, so the finder created next cannot bind
  // although it asks for the same address and port.
  auto blocker = std::make_unique<cPeer>(kLoopbackBroadcast, AnnouncePort(), QUdpSocket::DontShareAddress);
  ASSERT_TRUE(blocker->IsBound());
  cTraceCapture capture;
  auto finder = ManualFinder();
  cUnitLog log(*finder);
  // The family is started while the socket is unbound and is not started again later, so the
  // announcement at the end also shows that the search survives the new bind.
  finder->StartFindingUnits(QStringLiteral("Vosker Find"), false);
  EXPECT_FALSE(finder->IsBound());

  finder->TimerFired();
  EXPECT_EQ(capture.Count("cMultiUnitFinder - TimerFired, not bound. attempting to bind socket... "), 1);
  EXPECT_FALSE(finder->IsBound());

  // The port must be released before the next TimerFired(), which makes the second attempt and
  // succeeds.
  blocker.reset();
  finder->TimerFired();
  EXPECT_TRUE(finder->IsBound());
  // Once bound, a period makes no further attempt, so the trace count stays at 2.
  finder->TimerFired();
  EXPECT_EQ(capture.Count("cMultiUnitFinder - TimerFired, not bound. attempting to bind socket... "), 2);

  cPeer announcer;
  announcer.Broadcast(RAW("VX_UFV2\0Vosker Find\0AfterRebind\0{}\0"), AnnouncePort());
  ASSERT_TRUE(WaitFor([&] { return log.HasFound(QStringLiteral("AfterRebind")); }));
}

// ---------------------------------------------------------------------------
// Finder and responder together, on their own timers

TEST(DiscoveryLoopback, UnitFoundThenLostWhenItStopsAnnouncing) {
  cMultiUnitFinder finder(nullptr, AnnouncePort(), RequestPort());
  // A unit is lost on the fifth period without a sighting, here after about 200 ms. The responder
  // announces every 20 ms, so several announcements fall into each period.
  finder.SetTimerPeriod(40);
  cUnitLog log(finder);
  finder.StartFindingUnits(UNIT_PROGRAM_FIND_STRINGS);

  const QString json = cFindMe::BuildUnitInfoJSON(QStringLiteral("ZMX-32"), QStringLiteral("ZMX-32-Unit"));
  auto findMe = std::make_unique<cFindMe>(QString::fromLatin1(UNIT_FIND_STRING), QStringLiteral("Rack 7"), json,
                                          nullptr, true, AnnouncePort(), RequestPort());
  findMe->SetTimerPeriod(20);

  ASSERT_TRUE(WaitFor([&] { return !log.found.isEmpty(); }));
  EXPECT_EQ(log.found[0].unitName, QStringLiteral("Rack 7"));
  EXPECT_EQ(log.found[0].findString, QStringLiteral("Vosker Find"));
  EXPECT_EQ(log.found[0].infoJSON, json);
  EXPECT_EQ(log.found[0].address, kLoopback);

  // Still there after several finder periods.
  WaitFor([] { return false; }, 300);
  // The 300 ms wait is longer than the five periods that remove a silent unit, so the unit is
  // still listed because repeated announcements renew it. They renew it without a second report.
  EXPECT_TRUE(log.lost.isEmpty());
  EXPECT_EQ(log.found.size(), 1);

  // Destroying the responder ends the announcements. No message says goodbye, and the finder
  // notices only by aging.
  findMe.reset();
  ASSERT_TRUE(WaitFor([&] { return !log.lost.isEmpty(); }));
  EXPECT_EQ(log.lost[0], log.found[0]);
  EXPECT_TRUE(finder.GetFoundUnits().isEmpty());
}

TEST(DiscoveryLoopback, RequestSendersFindByDirectReply) {
  // Shares the request port with the responder below, so each broadcast request reaches both and
  // can be inspected here without being taken from the responder.
  cPeer requestListener(kLoopbackBroadcast, RequestPort());
  ASSERT_TRUE(requestListener.IsBound());
  cFindMe panel(QStringLiteral("KX Find"), QStringLiteral("KX-1"), QStringLiteral("{}"), nullptr, true,
                AnnouncePort(), RequestPort());
  panel.SetTimerPeriod(kNever);  // found only by its answers

  cMultiUnitFinder finder(nullptr, AnnouncePort(), RequestPort());
  cUnitLog log(finder);
  // The second argument decides whether requests are sent for the family. "KX Find" is sent in the
  // plain form, the one a cFindMe answers.
  finder.StartFindingUnits(QStringLiteral("KX Find"), true);
  finder.StartFindingUnits(QStringLiteral("Durude Find"), true);
  finder.StartFindingUnits(QStringLiteral("KP 6 Find"), false);
  finder.SetTimerPeriod(50);

  ASSERT_TRUE(WaitFor([&] { return !log.found.isEmpty(); }));
  // A reply carries just the name, so the JSON stays empty and the find string is that of the
  // family whose request was answered.
  EXPECT_EQ(log.found[0], (sUnit{kLoopback, QStringLiteral("KX-1"), QStringLiteral("KX Find"), QString()}));

  // Each period: the plain request and the version-2 request, to the loopback broadcast.
  ASSERT_TRUE(requestListener.WaitForDatagrams(4));
  // A set, since the same two requests repeat each period. Its equality also shows that nothing
  // was sent for "KP 6 Find", which was started with false.
  QSet<QByteArray> requests;
  for (const sDatagram& datagram : requestListener.Received()) requests.insert(datagram.bytes);
  EXPECT_EQ(requests, (QSet<QByteArray>{RAW("KX Find"), RAW("Durude Find\0V2\0")}));

  // Kept alive by its answers; lost once it stops.
  WaitFor([] { return false; }, 300);
  // The responder does not announce during the test, and five periods are 250 ms. Still being
  // listed after 300 ms therefore means that the replies renew the unit.
  EXPECT_TRUE(log.lost.isEmpty());
  finder.StopFindingUnits(QStringLiteral("KX Find"));
  ASSERT_EQ(log.lost.size(), 1);
  EXPECT_EQ(log.lost[0].unitName, QStringLiteral("KX-1"));
  EXPECT_TRUE(finder.GetFoundUnits().isEmpty());
}
