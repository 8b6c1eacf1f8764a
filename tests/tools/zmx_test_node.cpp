// zmx_test_node: a small VIDur program for tests between processes.
//
// Options (any number of --object, --link, --find):
//   --listen PORT                 accept VIDur connections on 127.0.0.1:PORT (0: any free
//                                 port); prints "LISTEN <port>"
//   --listen-address ADDRESS      listen (and take datagrams) on this 127.x.x.x address
//                                 instead of 127.0.0.1
//   --object NAME,NPARAMS         a store object: keeps the raw bytes of each parameter
//                                 (initially 00 00), prints every message it receives,
//                                 passes parameter changes on to its other subscribers
//                                 and answers a sync with the stored bytes
//   --link SRC,SRCMETHOD,DST,DSTMETHOD[,sync][,bidi][,dgram][,remove]
//                                 a link made by the system builder once started; paths
//                                 may name a host ("host/object"); a method below 256 is
//                                 taken as a parameter index (4096 + n)
//   --responder FINDSTRING,NAME,JSON   announce this unit and answer find requests
//   --find FINDSTRING[,requests]  look for units of this family (with find requests)
//   --discovery-targets ADDRESS   broadcast address of discovery (a 127.x.x.x address)
//   --keepalive-period MS         period of keep-alive sending and supervision (1000)
//   --udp-port-base N             first datagram port of accepted connections (51324)
//   --unit NAME,PORT              a unit on 127.0.0.1:PORT known by NAME, without discovery
//   --also-listen ADDRESS         one more 127.x.x.x address accepting connections on the
//                                 same port (several controllers served by one node)
//   --announce FINDSTRING,NAME    announce this unit with "port:<listening port>"
//   --ip-controller UNITTYPE,VERSION,FADERTYPE,NAME
//                                 an "IP Controller Identity" answering a controller slot:
//                                 4096 unit type, 4097 version, 4100 name, 4102 network
//                                 settings (DHCP off, the listen address, 255.0.0.0,
//                                 127.0.0.1, HTTP on), 4105 fader type; 4098 and 4099
//                                 build an image (printed when complete); 4101 and 4103
//                                 take effect, 4104 is only printed
//   --ip-controller-objects MODEL the objects a slot of MODEL (KP6, KP8, KP1, KP4, KPGPIO)
//                                 links, numbered from 01
//
// Standard output, one line per event, flushed:
//   LISTEN <port>, READY,
//   CONN <id> <host>, DISC <id> <host>, LOST <id> <host>, LOWTTL <id> <0|1>,
//   RECV <object> <conn> <source> <method> <hex payload or ->,
//   FOUND <findstring> <name> <address>, UNITLOST <findstring> <name> <address>,
//   FINDREPLY <path> OK <conn> <handle>, FINDREPLY <path> FAIL,
//   IMAGE <size> <checksum> <announced size> <announced checksum>,
//   SENDFILE OK, SENDFILE ERROR, LINKS <links the builder has dealt with so far>,
//   and every trace line unchanged.
//
// Standard input, one command a line:
//   set <object> <index> <hex>    store a parameter and inform its subscribers (the name may
//                                 hold blanks)
//   find <path>                   find an object ("name" or "host/name")
//   link <as for --link>          queue a link with the system builder
//   send <object> <conn> <handle> <method> <hex>
//                                 a message from a store object (answers show as RECV; the
//                                 name may hold blanks)
//   send-file <path> <method> <file>   a whole file by file transfer to an object path
//   ipc fail|silent|drop|answer <method>   how the identity treats a request from now on
//                                 (drop: the connection is closed instead of answering)
//   ipc delay <method> <ms>       answer that request late
//   ipc hold <method>             keep that request unanswered until released
//   ipc release <method>          answer the requests held and answer from now on
//   ipc version|name <text>, ipc unittype|fader <n>   what it reports from now on
//   quit
#include <QCoreApplication>
#include <QHostAddress>
#include <QSocketNotifier>
#include <QStringList>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ActionTickDriver.h"
#include "FindMe.h"
#include "InterfaceProvider.h"
#include "NetObject.h"
#include "NetworkConfinement.h"
#include "NetworkConnection.h"
#include "RegistryRouter.h"
#include "Syscall.h"
#include "SyscallThread.h"
#include "SystemBuilder.h"
#include "Trace.h"
#include "UDPConnection.h"
#include "UnitFinder.h"
#include "VIDurFileTransfer.h"

namespace {

void EmitLine(const std::string& line) {
  TraceCriticalSection.Lock();
  fputs(line.c_str(), stdout);
  fputc('\n', stdout);
  fflush(stdout);
  TraceCriticalSection.Unlock();
}

std::string Hex(const UBYTE* data, VX_NET_DATA_SCALE length) {
  if (length == 0) return "-";
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (VX_NET_DATA_SCALE i = 0; i < length; ++i) {
    text += digits[data[i] >> 4];
    text += digits[data[i] & 15];
  }
  return text;
}

bool ParseHex(const std::string& text, std::vector<UBYTE>& bytes) {
  bytes.clear();
  if (text == "-") return true;
  if (text.size() % 2 != 0) return false;
  for (size_t i = 0; i < text.size(); i += 2) {
    unsigned value = 0;
    if (sscanf(text.c_str() + i, "%2x", &value) != 1) return false;
    bytes.push_back(UBYTE(value));
  }
  return true;
}

// Diagnostics go to the event log when one takes them; this node prints them as lines,
// so that every trace stays on a line of its own. Other kinds already reach the console.
bool PrintDiagnostics(eTraceEvent kind, const char* text) {
  if (kind == TRACE_EVENT_DIAGNOSTIC) EmitLine(text);
  return true;
}

class cStoreObject : public cNetObject {
public:
  cStoreObject(const char* name, VX_NET_DATA_SCALE parameters)
      : cNetObject(name, parameters), mValues(parameters, std::vector<UBYTE>{0, 0}) {}
  ~cStoreObject() override { Unregister(); }

  void EntrypointMessage(cVIDurMessage& message) override {
    EmitLine("RECV " + std::string(GetName()) + " " + std::to_string(message.mConnectionId) + " " +
             std::to_string(message.mSource) + " " + std::to_string(message.mMethod) + " " +
             Hex(message.GetDataBuffer(), message.GetLength()));
    if (message.mMethod >= PARAMETER_BASE && message.mMethod - PARAMETER_BASE < mValues.size()) {
      std::vector<UBYTE>& value = mValues[message.mMethod - PARAMETER_BASE];
      value.assign(message.GetDataBuffer(), message.GetDataBuffer() + message.GetLength());
      InformOtherObjects(message);
      return;
    }
    cNetObject::EntrypointMessage(message);
  }

  void UpdateNewObject(UWORD connectionId, VX_NET_DATA_SCALE handle, VX_NET_DATA_SCALE method,
                       VX_NET_DATA_SCALE sourceMethod) override {
    if (sourceMethod < PARAMETER_BASE || sourceMethod - PARAMETER_BASE >= mValues.size()) return;
    cVIDurMessage message = Message(connectionId, handle, method, mValues[sourceMethod - PARAMETER_BASE]);
    SyscallSendMessage(message);
  }

  // Under the registry lock.
  void Send(UWORD connectionId, VX_NET_DATA_SCALE handle, VX_NET_DATA_SCALE method, const std::vector<UBYTE>& bytes) {
    cVIDurMessage message = Message(connectionId, handle, method, bytes);
    SyscallSendMessage(message);
  }

  // Under the registry lock.
  bool Set(VX_NET_DATA_SCALE index, const std::vector<UBYTE>& bytes) {
    if (index >= mValues.size()) return false;
    mValues[index] = bytes;
    InformOtherObjects(Message(LOCAL_CONNECTION_ID, GetHandle(), PARAMETER_BASE + index, bytes));
    return true;
  }

private:
  cVIDurMessage Message(UWORD connectionId, VX_NET_DATA_SCALE destination, VX_NET_DATA_SCALE method,
                        const std::vector<UBYTE>& bytes) const {
    cVIDurMessage message(VX_NET_DATA_SCALE(bytes.size()));
    if (!bytes.empty()) memcpy(message.GetDataBuffer(), bytes.data(), bytes.size());
    message.mConnectionId = connectionId;
    message.mDestination = destination;
    message.mSource = GetHandle();
    message.mMethod = method;
    return message;
  }

  std::vector<std::vector<UBYTE>> mValues;
};

// Sends finds for the "find" command and prints the answers in order.
class cFinderObject : public cNetObject {
public:
  cFinderObject() : cNetObject("Test Node Finder", 0) {}
  ~cFinderObject() override { Unregister(); }

  // Under the registry lock.
  void Find(const std::string& path) {
    mPending.push_back(path);
    cVIDurMessage message(VX_NET_DATA_SCALE(path.size() + 1));
    message.SetDataBufferString(path.c_str(), 0);
    message.mConnectionId = LOCAL_CONNECTION_ID;
    message.mDestination = 0;
    message.mSource = GetHandle();
    message.mMethod = M_REG_FIND_OBJECT;
    SyscallSendMessage(message);
  }

  void EntrypointMessage(cVIDurMessage& message) override {
    if (message.mMethod != M_REPLY_OK && message.mMethod != M_REPLY_FAIL) return;
    std::string path = mPending.empty() ? "?" : mPending.front();
    if (!mPending.empty()) mPending.pop_front();
    if (message.mMethod == M_REPLY_FAIL) {
      EmitLine("FINDREPLY " + path + " FAIL");
      return;
    }
    ULONG handle = 0;
    if (message.GetLength() >= 4)
      handle = message.GetDataBufferULONG(0);
    else if (message.GetLength() >= 2)
      handle = message.GetDataBufferUWORD(0);
    EmitLine("FINDREPLY " + path + " OK " + std::to_string(message.mConnectionId) + " " + std::to_string(handle));
  }

private:
  std::deque<std::string> mPending;
};


// A controller's identity object, scripted from the options and from standard input.
class cIdentityObject : public cNetObject {
public:
  enum eTreatment { ANSWER, FAIL, SILENT, DROP, DELAY, HOLD };
  struct sTreatment {
    eTreatment mKind = ANSWER;
    int mDelay = 0;
  };

  cIdentityObject(UBYTE unitType, const std::string& version, UBYTE faderType, const std::string& name,
                  ULONG address)
      : cNetObject("IP Controller Identity", 10),
        mUnitType(unitType),
        mVersion(version),
        mFaderType(faderType),
        mName(name),
        mSettings{0, UBYTE(address >> 24), UBYTE(address >> 16), UBYTE(address >> 8), UBYTE(address), 255, 0, 0, 0,
                  127, 0, 0, 1, 1} {}
  ~cIdentityObject() override { Unregister(); }

  void EntrypointMessage(cVIDurMessage& message) override {
    const std::vector<UBYTE> payload(message.GetDataBuffer(), message.GetDataBuffer() + message.GetLength());
    EmitLine("RECV " + std::string(GetName()) + " " + std::to_string(message.mConnectionId) + " " +
             std::to_string(message.mSource) + " " + std::to_string(message.mMethod) + " " +
             Hex(message.GetDataBuffer(), message.GetLength()));
    if (message.mMethod < 4096 || message.mMethod > 4105) {
      cNetObject::EntrypointMessage(message);
      return;
    }
    const VX_NET_DATA_SCALE method = message.mMethod;
    const UWORD connection = message.mConnectionId;
    const VX_NET_DATA_SCALE slot = message.mSource;
    switch (method) {
      case 4098:
        mImage.clear();
        mAnnouncedChecksum = mAnnouncedSize = 0;
        if (payload.size() >= 8) {
          mAnnouncedChecksum = Long(payload, 0);
          mAnnouncedSize = Long(payload, 4);
        }
        break;
      case 4099: {
        mImage.insert(mImage.end(), payload.begin(), payload.end());
        if (mImage.size() >= mAnnouncedSize) {
          ULONG sum = 0;
          for (UBYTE b : mImage) sum += b;
          EmitLine("IMAGE " + std::to_string(mImage.size()) + " " + std::to_string(sum) + " " +
                   std::to_string(mAnnouncedSize) + " " + std::to_string(mAnnouncedChecksum));
        }
        break;
      }
      case 4101:
        mName.assign(payload.begin(), std::find(payload.begin(), payload.end(), UBYTE(0)));
        return;
      case 4103:
        if (payload.size() >= mSettings.size()) mSettings.assign(payload.begin(), payload.begin() + 14);
        return;
      case 4104:
        return;
      default:
        break;
    }
    const sTreatment treatment = mTreatments.count(method) ? mTreatments[method] : sTreatment();
    switch (treatment.mKind) {
      case SILENT:
        return;
      case HOLD:
        mHeld.push_back({connection, slot, method});
        return;
      case DROP:
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [connection]() {
              if (cNetworkConnection* table = cNetworkConnection::InstanceIfExists())
                table->DisconnectConnectionID(connection);
            },
            Qt::QueuedConnection);
        return;
      case DELAY: {
        const std::vector<UBYTE> answer = Answer(method);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [this, connection, slot, answer, treatment]() {
              QTimer::singleShot(treatment.mDelay, QCoreApplication::instance(), [this, connection, slot, answer]() {
                cSyscallLocker locker;
                Reply(connection, slot, M_REPLY_OK, answer);
              });
            },
            Qt::QueuedConnection);
        return;
      }
      case FAIL:
        Reply(connection, slot, M_REPLY_FAIL, {});
        return;
      case ANSWER:
        Reply(connection, slot, M_REPLY_OK, Answer(method));
        return;
    }
  }

  // Under the registry lock.
  bool Command(const QStringList& words) {
    const QString what = words.value(1);
    if (what == "version" && words.size() >= 3) {
      mVersion = words[2].toStdString();
    } else if (what == "name" && words.size() >= 3) {
      mName = QStringList(words.mid(2)).join(' ').toStdString();
    } else if (what == "unittype" && words.size() == 3) {
      mUnitType = UBYTE(words[2].toUInt());
    } else if (what == "fader" && words.size() == 3) {
      mFaderType = UBYTE(words[2].toUInt());
    } else if (words.size() >= 3) {
      sTreatment treatment;
      if (what == "fail")
        treatment.mKind = FAIL;
      else if (what == "silent")
        treatment.mKind = SILENT;
      else if (what == "drop")
        treatment.mKind = DROP;
      else if (what == "delay" && words.size() == 4)
        treatment = sTreatment{DELAY, words[3].toInt()};
      else if (what == "hold")
        treatment.mKind = HOLD;
      else if (what != "answer" && what != "release")
        return false;
      const VX_NET_DATA_SCALE method = words[2].toUInt();
      mTreatments[method] = treatment;
      if (what == "release") {
        for (auto it = mHeld.begin(); it != mHeld.end();) {
          if (it->mMethod != method) {
            ++it;
            continue;
          }
          Reply(it->mConnection, it->mSlot, M_REPLY_OK, Answer(method));
          it = mHeld.erase(it);
        }
      }
    } else {
      return false;
    }
    return true;
  }

private:
  static ULONG Long(const std::vector<UBYTE>& b, size_t at) {
    return ULONG(b[at]) << 24 | ULONG(b[at + 1]) << 16 | ULONG(b[at + 2]) << 8 | b[at + 3];
  }
  static std::vector<UBYTE> Text(const std::string& text) {
    std::vector<UBYTE> bytes(text.begin(), text.end());
    bytes.push_back(0);
    return bytes;
  }
  std::vector<UBYTE> Answer(VX_NET_DATA_SCALE method) const {
    switch (method) {
      case 4096:
        return {mUnitType};
      case 4097:
        return Text(mVersion);
      case 4100:
        return Text(mName);
      case 4102:
        return mSettings;
      case 4105:
        return {mFaderType};
      default:
        return {};
    }
  }
  void Reply(UWORD connection, VX_NET_DATA_SCALE destination, VX_NET_DATA_SCALE method,
             const std::vector<UBYTE>& bytes) {
    cVIDurMessage message(VX_NET_DATA_SCALE(bytes.size()));
    if (!bytes.empty()) memcpy(message.GetDataBuffer(), bytes.data(), bytes.size());
    message.mConnectionId = connection;
    message.mDestination = destination;
    message.mSource = GetHandle();
    message.mMethod = method;
    SyscallSendMessage(message);
  }

  UBYTE mUnitType;
  std::string mVersion;
  UBYTE mFaderType;
  std::string mName;
  std::vector<UBYTE> mSettings;
  std::map<VX_NET_DATA_SCALE, sTreatment> mTreatments;
  // Requests kept by "hold": who asked, for what.
  struct sHeld {
    UWORD mConnection;
    VX_NET_DATA_SCALE mSlot;
    VX_NET_DATA_SCALE mMethod;
  };
  std::vector<sHeld> mHeld;
  std::vector<UBYTE> mImage;
  ULONG mAnnouncedChecksum = 0;
  ULONG mAnnouncedSize = 0;
};

// The objects a controller slot of a model links: name, count, parameters.
struct sControllerObjects {
  const char* mName;
  int mCount;
  int mParameters;
};
std::vector<sControllerObjects> ControllerObjects(const std::string& model) {
  // keys (and LEDs), push switches (and latching controls), continuous controllers, screens
  int keys = 0, push = 0, continuous = 0, screens = 0;
  bool brightness = true, brightnessSwitch = false;
  if (model == "KP6") {
    keys = 19, push = 6, continuous = 12, screens = 6, brightnessSwitch = true;
  } else if (model == "KP8") {
    keys = 23, continuous = 8, screens = 8, brightnessSwitch = true;
  } else if (model == "KP1") {
    push = 1, continuous = 2, screens = 1;
  } else if (model == "KP4") {
    keys = 4;
  } else if (model == "KPGPIO") {
    keys = 8, brightness = false;
  } else {
    return {};
  }
  std::vector<sControllerObjects> out{{"IP Controller Soft Switch %02d", keys, 1},
                                      {"IP Controller Soft LED %02d", keys, 1},
                                      {"IP Controller Multi CC Switch %02d", push, 1},
                                      {"IP Controller Latching Switch Control %02d", push, 1},
                                      {"IP Controller Continuous Ctlr %02d", continuous, 3},
                                      {"IP Controller LCD Screen %02d", screens, 13}};
  if (brightness) out.push_back({"IP Controller Brightness Object", 0, 1});
  if (brightnessSwitch) out.push_back({"IP Controller Brightness Switch", 0, 1});
  return out;
}

class cTargetsProvider : public cInterfaceProvider {
public:
  explicit cTargetsProvider(const QHostAddress& target) : mTarget(target) {}
  QList<sInterfaceAddress> AnnouncementEntries() const override {
    return {sInterfaceAddress{QHostAddress(QHostAddress::LocalHost), mTarget}};
  }
  QList<QHostAddress> RequestSourceAddresses() const override { return {QHostAddress(QHostAddress::LocalHost)}; }
  QHostAddress RequestDestination() const override { return mTarget; }
  QHostAddress ListenAddress() const override { return mTarget; }

private:
  QHostAddress mTarget;
};

class cNoTicks : public cActionTickParent {
public:
  void TickEvent() override {}
};

struct sOptions {
  bool listen = false;
  int listenPort = 0;
  QHostAddress listenAddress{QHostAddress::LocalHost};
  std::vector<std::pair<std::string, int>> objects;
  std::vector<std::string> links;
  std::vector<QStringList> responders;
  std::vector<std::pair<QString, bool>> finds;
  QString discoveryTarget;
  int keepAlivePeriod = 1000;
  int udpPortBase = -1;
  std::vector<std::pair<QString, int>> units;
  std::vector<QHostAddress> alsoListen;
  std::vector<std::pair<QString, QString>> announcements;
  QStringList ipController;
  std::string controllerModel;
};

int Usage(const char* message) {
  fprintf(stderr, "zmx_test_node: %s\n", message);
  return 2;
}

VX_NET_DATA_SCALE LinkMethod(const QString& text, bool& ok) {
  const VX_NET_DATA_SCALE value = text.toUInt(&ok);
  return value < NON_PARAMETER_BASE ? PARAMETER_BASE + value : value;
}

bool QueueLink(const std::string& text) {
  const QStringList parts = QString::fromStdString(text).split(',');
  if (parts.size() < 4) return false;
  sParameterLinkingCommand command;
  bool ok1 = false, ok2 = false;
  command.mSourceParameter = LinkMethod(parts[1], ok1);
  command.mDestinationParameter = LinkMethod(parts[3], ok2);
  if (!ok1 || !ok2) return false;
  command.SetSourcePath(parts[0].toLatin1().constData());
  command.SetDestinationPath(parts[2].toLatin1().constData());
  command.mSync = command.mBidirect = command.mDataGram = command.mRemove = false;
  for (int i = 4; i < parts.size(); ++i) {
    if (parts[i] == "sync")
      command.mSync = true;
    else if (parts[i] == "bidi")
      command.mBidirect = true;
    else if (parts[i] == "dgram")
      command.mDataGram = true;
    else if (parts[i] == "remove")
      command.mRemove = true;
    else
      return false;
  }
  cSyscallLocker locker;
  if (!gSystemBuilder) return false;
  gSystemBuilder->AddLinkCommandToList(command, command.mBidirect);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  sOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (i + 1 >= argc) return Usage(("missing value for " + option).c_str());
    const std::string value = argv[++i];
    if (option == "--listen") {
      options.listen = true;
      options.listenPort = atoi(value.c_str());
    } else if (option == "--listen-address") {
      options.listenAddress = QHostAddress(QString::fromStdString(value));
      // Datagrams of accepted connections use the same address.
      if (!nNetworkConfinement::SetLoopbackListenAddress(options.listenAddress))
        return Usage("--listen-address needs a 127.x.x.x address");
    } else if (option == "--object") {
      const size_t comma = value.rfind(',');
      if (comma == std::string::npos) return Usage("--object NAME,NPARAMS");
      options.objects.emplace_back(value.substr(0, comma), atoi(value.c_str() + comma + 1));
    } else if (option == "--link") {
      options.links.push_back(value);
    } else if (option == "--responder") {
      QStringList parts = QString::fromStdString(value).split(',');
      if (parts.size() < 3) return Usage("--responder FINDSTRING,NAME,JSON");
      const QString json = QStringList(parts.mid(2)).join(',');
      options.responders.push_back({parts[0], parts[1], json});
    } else if (option == "--find") {
      const QStringList parts = QString::fromStdString(value).split(',');
      options.finds.emplace_back(parts[0], parts.size() > 1 && parts[1] == "requests");
    } else if (option == "--discovery-targets") {
      options.discoveryTarget = QString::fromStdString(value);
    } else if (option == "--keepalive-period") {
      options.keepAlivePeriod = atoi(value.c_str());
    } else if (option == "--udp-port-base") {
      options.udpPortBase = atoi(value.c_str());
    } else if (option == "--unit") {
      const size_t comma = value.rfind(',');
      if (comma == std::string::npos) return Usage("--unit NAME,PORT");
      options.units.emplace_back(QString::fromStdString(value.substr(0, comma)), atoi(value.c_str() + comma + 1));
    } else if (option == "--also-listen") {
      options.alsoListen.emplace_back(QString::fromStdString(value));
    } else if (option == "--announce") {
      const QStringList parts = QString::fromStdString(value).split(',');
      if (parts.size() != 2) return Usage("--announce FINDSTRING,NAME");
      options.announcements.emplace_back(parts[0], parts[1]);
    } else if (option == "--ip-controller") {
      options.ipController = QString::fromStdString(value).split(',');
      if (options.ipController.size() < 4) return Usage("--ip-controller UNITTYPE,VERSION,FADERTYPE,NAME");
    } else if (option == "--ip-controller-objects") {
      options.controllerModel = value;
      if (ControllerObjects(value).empty()) return Usage("--ip-controller-objects KP6|KP8|KP1|KP4|KPGPIO");
    } else {
      return Usage(("unknown option " + option).c_str());
    }
  }

  SetTraceEventHook(&PrintDiagnostics);
  if (options.udpPortBase > 0) cUDPConnection::SetServerPortBase(UWORD(options.udpPortBase));
  if (!options.discoveryTarget.isEmpty()) {
    QHostAddress target(options.discoveryTarget);
    if (target.isNull()) return Usage("--discovery-targets needs an IPv4 address");
    nInterfaceProvider::SetCurrent(std::make_shared<cTargetsProvider>(target));
  }

  InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, true);
  cNetworkConnection* table = cNetworkConnection::Instance();
  if (!table) return Usage("no connection table");
  QObject::connect(table, &cNetworkConnection::ConnectionMade, [](UWORD id, std::string host) {
    EmitLine("CONN " + std::to_string(id) + " " + host);
  });
  QObject::connect(table, &cNetworkConnection::ConnectionDisconnected,
                   [](UWORD id, std::string host, bool, QAbstractSocket::SocketError) {
                     EmitLine("DISC " + std::to_string(id) + " " + host);
                   });
  QObject::connect(table, &cNetworkConnection::LostComms, [](UWORD id, std::string host) {
    EmitLine("LOST " + std::to_string(id) + " " + host);
  });
  QObject::connect(table, &cNetworkConnection::UnitLowTTLWarning, [](UWORD id, bool low) {
    EmitLine("LOWTTL " + std::to_string(id) + " " + (low ? "1" : "0"));
  });
  table->InitialiseLostComms(options.keepAlivePeriod);

  std::unique_ptr<cVIDurTCPServer> server;
  if (options.listen) {
    server.reset(new cVIDurTCPServer(nullptr, UWORD(options.listenPort), options.listenAddress));
    if (!server->isListening()) {
      EmitLine("ERROR listen " + std::to_string(options.listenPort) + " " +
               server->errorString().toStdString());
      server.reset();
      table->UninitialiseLostComms();
      cNetworkConnection::DeleteInstance();
      UninitialiseSyscall();
      return 3;
    }
    EmitLine("LISTEN " + std::to_string(server->serverPort()));
  }
  std::vector<std::unique_ptr<cVIDurTCPServer>> extraServers;
  for (const QHostAddress& address : options.alsoListen) {
    if (!server) return Usage("--also-listen needs --listen");
    extraServers.emplace_back(new cVIDurTCPServer(nullptr, server->serverPort(), address));
    if (!extraServers.back()->isListening())
      EmitLine("ERROR listen " + address.toString().toStdString() + " " +
               extraServers.back()->errorString().toStdString());
  }

  std::vector<std::unique_ptr<cStoreObject>> objects;
  std::unique_ptr<cFinderObject> finder;
  std::unique_ptr<cIdentityObject> identity;
  {
    cSyscallLocker locker;
    for (const auto& object : options.objects)
      objects.emplace_back(new cStoreObject(object.first.c_str(), VX_NET_DATA_SCALE(object.second)));
    for (const sControllerObjects& kind : ControllerObjects(options.controllerModel)) {
      for (int n = 1; n <= std::max(kind.mCount, 1); ++n) {
        if (kind.mCount == 0 && std::strstr(kind.mName, "%02d")) break;
        char name[64];
        std::snprintf(name, sizeof(name), kind.mName, n);
        objects.emplace_back(new cStoreObject(name, VX_NET_DATA_SCALE(kind.mParameters)));
      }
    }
    if (!options.ipController.isEmpty())
      identity.reset(new cIdentityObject(UBYTE(options.ipController[0].toUInt()), options.ipController[1].toStdString(),
                                         UBYTE(options.ipController[2].toUInt()),
                                         QStringList(options.ipController.mid(3)).join(',').toStdString(),
                                         options.listenAddress.toIPv4Address()));
    finder.reset(new cFinderObject());
  }

  gMultiUnitFinder = new cMultiUnitFinder();
  QObject::connect(gMultiUnitFinder, &cMultiUnitFinder::UnitFound, [](sUnit unit) {
    EmitLine("FOUND " + unit.findString.toStdString() + " " + unit.unitName.toStdString() + " " +
             unit.address.toString().toStdString());
  });
  QObject::connect(gMultiUnitFinder, &cMultiUnitFinder::UnitLost, [](sUnit unit) {
    EmitLine("UNITLOST " + unit.findString.toStdString() + " " + unit.unitName.toStdString() + " " +
             unit.address.toString().toStdString());
  });
  for (const auto& find : options.finds) gMultiUnitFinder->StartFindingUnits(find.first, find.second);
  for (const auto& unit : options.units)
    gMultiUnitFinder->AddOverrideUnit(sUnit{QHostAddress(QHostAddress::LocalHost), unit.first, QString(),
                                            QStringLiteral("port:") + QString::number(unit.second)});
  std::vector<std::unique_ptr<cFindMe>> responders;
  for (const QStringList& r : options.responders) responders.emplace_back(new cFindMe(r[0], r[1], r[2]));
  for (const auto& a : options.announcements) {
    if (!server) return Usage("--announce needs --listen");
    responders.emplace_back(new cFindMe(a.first, a.second, QStringLiteral("port:%1").arg(server->serverPort())));
  }

  cSyscallThread syscallThread;
  syscallThread.StartSyscall();
  cNoTicks noTicks;
  std::unique_ptr<cActionTickDriver> ticks(new cActionTickDriver(&noTicks));
  ticks->StartTimer();
  SyscallSetStartTicks(true);

  for (const std::string& link : options.links) {
    if (!QueueLink(link)) EmitLine("ERROR link " + link);
  }
  // Each link the builder has dealt with (made, or given up) is counted on a line; what is
  // sent after "LINKS n" reaches a linked unit after the link's request.
  QTimer linksMade;
  ULONG linksReported = 0;
  QObject::connect(&linksMade, &QTimer::timeout, [&linksReported]() {
    const ULONG made = gSystemBuilder ? gSystemBuilder->GetMadeCount() : 0;
    if (made == linksReported) return;
    linksReported = made;
    EmitLine("LINKS " + std::to_string(made));
  });
  linksMade.start(5);

  // Commands on standard input.
  std::string pending;
  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, [&]() {
    char buffer[512];
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof(buffer));
    if (n <= 0) {
      input.setEnabled(false);  // end of input: keep running until killed
      return;
    }
    pending.append(buffer, size_t(n));
    size_t end;
    while ((end = pending.find('\n')) != std::string::npos) {
      const QStringList words = QString::fromStdString(pending.substr(0, end)).simplified().split(' ');
      pending.erase(0, end + 1);
      const QString command = words.value(0);
      if (command == "quit") {
        app.quit();
      } else if (command == "find" && words.size() >= 2) {
        const std::string path = QStringList(words.mid(1)).join(' ').toStdString();
        cSyscallLocker locker;
        finder->Find(path);
      } else if (command == "link" && words.size() >= 2) {
        const std::string link = QStringList(words.mid(1)).join(' ').toStdString();
        if (!QueueLink(link)) EmitLine("ERROR link " + link);
      } else if (command == "send" && words.size() >= 6) {
        // The name may hold blanks; connection, handle, method and bytes are the last four words.
        const int n = words.size();
        const std::string name = QStringList(words.mid(1, n - 5)).join(' ').toStdString();
        std::vector<UBYTE> bytes;
        cStoreObject* from = nullptr;
        for (auto& object : objects)
          if (name == object->GetName()) from = object.get();
        if (!from || !ParseHex(words[n - 1].toStdString(), bytes)) {
          EmitLine("ERROR send");
        } else {
          cSyscallLocker locker;
          from->Send(UWORD(words[n - 4].toUInt()), words[n - 3].toUInt(), words[n - 2].toUInt(), bytes);
        }
      } else if (command == "send-file" && words.size() >= 4) {
        // The path may hold blanks; the method and file are the last two words.
        const std::string path = QStringList(words.mid(1, words.size() - 3)).join(' ').toStdString();
        const UWORD method = UWORD(words[words.size() - 2].toUInt());
        const QString file = words.last();
        cVIDurFileSender* sender;
        {
          cSyscallLocker locker;
          sender = new cVIDurFileSender("Test Node File Sender", path.c_str(), method);
        }
        QObject::connect(sender, &cVIDurFileSenderBase::Finished, [sender]() {
          EmitLine("SENDFILE OK");
          cSyscallLocker locker;
          sender->UnregisterAndDeleteLater();
        });
        QObject::connect(sender, &cVIDurFileSenderBase::errorEncountered, [sender]() {
          EmitLine("SENDFILE ERROR");
          cSyscallLocker locker;
          sender->UnregisterAndDeleteLater();
        });
        sender->SendFiles({file});
      } else if (command == "set" && words.size() >= 4) {
        // The object's name may hold blanks; the index and value are the last two words.
        const std::string name = QStringList(words.mid(1, words.size() - 3)).join(' ').toStdString();
        std::vector<UBYTE> bytes;
        cStoreObject* target = nullptr;
        for (auto& object : objects)
          if (name == object->GetName()) target = object.get();
        bool ok = ParseHex(words.last().toStdString(), bytes) && target;
        if (ok) {
          cSyscallLocker locker;
          ok = target->Set(words[words.size() - 2].toUInt(), bytes);
        }
        if (!ok) EmitLine("ERROR set");
      } else if (command == "ipc") {
        bool ok = identity != nullptr;
        if (ok) {
          cSyscallLocker locker;
          ok = identity->Command(words);
        }
        if (!ok) EmitLine("ERROR ipc");
      } else if (!command.isEmpty()) {
        EmitLine("ERROR unknown command " + command.toStdString());
      }
    }
  });

  EmitLine("READY");
  const int result = app.exec();

  SyscallSetStartTicks(false);
  ticks.reset();
  syscallThread.QuitSyscallAndWait();
  responders.clear();
  delete gMultiUnitFinder;
  gMultiUnitFinder = nullptr;
  extraServers.clear();
  server.reset();
  table->UninitialiseLostComms();
  cNetworkConnection::DeleteInstance();
  {
    cSyscallLocker locker;
    objects.clear();
    identity.reset();
    finder.reset();
  }
  UninitialiseSyscall();
  SetTraceEventHook(nullptr);
  return result;
}
