#pragma once
// A controller's "IP Controller Identity" inside the test program: it takes the finds
// and requests a controller slot sends (a send interceptor), answers them as a scripted
// controller would over a connection of its own, and keeps what it was sent. Also a
// recording event logger and a listener that makes a dotted address reachable.
#include <QHostAddress>
#include <QMutex>
#include <QMutexLocker>
#include <QTcpServer>
#include <QtGlobal>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "EventLogger.h"
#include "Support/RecordingObject.h"
#include "Syscall.h"

class cFakeIPController : public cSyscallSendMessageCallback {
public:
  static const UWORD CONNECTION = 7;
  static const VX_NET_DATA_SCALE HANDLE = 0x00012345;

  cFakeIPController() { SetSyscallSendMessageCallback(this); }
  ~cFakeIPController() override { SetSyscallSendMessageCallback(nullptr); }

  // What the controller reports.
  UBYTE mUnitType = 17;
  std::string mVersion = "V1.50";
  UBYTE mFaderType = 0;
  std::string mUnitName = "Lobby Panel";
  tBytes mNetworkSettings = {0, 192, 168, 1, 20, 255, 255, 255, 0, 192, 168, 1, 1, 1};
  bool mAnswerFind = true;
  // Requests answered with M_REPLY_FAIL, and requests not answered at all.
  std::set<VX_NET_DATA_SCALE> mFail;
  std::set<VX_NET_DATA_SCALE> mSilent;
  // The data block (counted from 1) answered with a failure; 0 for none.
  int mFailDataBlock = 0;

  // Everything the slot sent it: the finds as method 4 with the path as payload.
  std::vector<sRecordedMessage> mReceived;
  ULONG mHeaderChecksum = 0;
  ULONG mHeaderSize = 0;
  tBytes mImage;
  std::vector<size_t> mBlockSizes;

  std::vector<VX_NET_DATA_SCALE> Methods() const {
    std::vector<VX_NET_DATA_SCALE> out;
    for (const sRecordedMessage& m : mReceived) out.push_back(m.mMethod);
    return out;
  }
  size_t Count(VX_NET_DATA_SCALE method) const {
    size_t n = 0;
    for (const sRecordedMessage& m : mReceived) n += m.mMethod == method;
    return n;
  }
  // Sends a reply to the slot as the controller does (a test's own, unrequested one too).
  static void ReplyTo(VX_NET_DATA_SCALE slot, VX_NET_DATA_SCALE method, const tBytes& payload = {},
                      UWORD connection = CONNECTION, VX_NET_DATA_SCALE source = HANDLE) {
    gRegistryRouter->PostLocalMessage(MakeMessage(connection, slot, source, method, payload));
  }

  bool SendMessageHandler(cVIDurMessage& message) override {
    if (message.mMethod == M_REG_FIND_OBJECT && message.mConnectionId == LOCAL_CONNECTION_ID &&
        message.mDestination == 0 && IsIdentityFind(message)) {
      mReceived.push_back(sRecordedMessage::From(message));
      if (mAnswerFind)
        ReplyTo(message.mSource, M_REPLY_OK,
                {UBYTE(HANDLE >> 24), UBYTE(HANDLE >> 16), UBYTE(HANDLE >> 8), UBYTE(HANDLE)}, CONNECTION, 0);
      else
        ReplyTo(message.mSource, M_REPLY_FAIL, {}, LOCAL_CONNECTION_ID, 0);
      return true;
    }
    if (message.mConnectionId != CONNECTION) return false;
    const sRecordedMessage m = sRecordedMessage::From(message);
    mReceived.push_back(m);
    if (message.mDestination != HANDLE || mSilent.count(m.mMethod)) return true;
    if (mFail.count(m.mMethod)) {
      ReplyTo(message.mSource, M_REPLY_FAIL);
      return true;
    }
    switch (m.mMethod) {
      case 4096:
        ReplyTo(message.mSource, M_REPLY_OK, {mUnitType});
        break;
      case 4097:
        ReplyTo(message.mSource, M_REPLY_OK, Text(mVersion));
        break;
      case 4098:
        if (m.mPayload.size() >= 8) {
          mHeaderChecksum = Long(m.mPayload, 0);
          mHeaderSize = Long(m.mPayload, 4);
        }
        mImage.clear();
        mBlockSizes.clear();
        ReplyTo(message.mSource, M_REPLY_OK);
        break;
      case 4099:
        mImage.insert(mImage.end(), m.mPayload.begin(), m.mPayload.end());
        mBlockSizes.push_back(m.mPayload.size());
        ReplyTo(message.mSource, int(mBlockSizes.size()) == mFailDataBlock ? M_REPLY_FAIL : M_REPLY_OK);
        break;
      case 4100:
        ReplyTo(message.mSource, M_REPLY_OK, Text(mUnitName));
        break;
      case 4102:
        ReplyTo(message.mSource, M_REPLY_OK, mNetworkSettings);
        break;
      case 4105:
        ReplyTo(message.mSource, M_REPLY_OK, {mFaderType});
        break;
      default:  // 4101, 4103, 4104: kept, not answered
        break;
    }
    return true;
  }

  static bool IsIdentityFind(const cVIDurMessage& message) {
    const std::string path = sRecordedMessage::From(message).Text();
    const std::string identity = "/IP Controller Identity";
    return path.size() > identity.size() && path.compare(path.size() - identity.size(), identity.size(), identity) == 0;
  }
  static tBytes Text(const std::string& text) {
    tBytes bytes(text.begin(), text.end());
    bytes.push_back(0);
    return bytes;
  }
  static ULONG Long(const tBytes& bytes, size_t at) {
    return (ULONG(bytes[at]) << 24) | (ULONG(bytes[at + 1]) << 16) | (ULONG(bytes[at + 2]) << 8) | ULONG(bytes[at + 3]);
  }
};

// Keeps every event reported while alive.
class cRecordingEventLogger : public cEventLogger {
public:
  cRecordingEventLogger() { cEventLogger::SetInstance(this); }
  ~cRecordingEventLogger() override { cEventLogger::SetInstance(nullptr); }

  void EventLoggerReportEvent(const char* text) override { Add("event: ", text); }
  void EventLoggerReportNotification(const char* text) override { Add("notification: ", text); }
  void EventLoggerReportErrorEvent(const char* text) override { Add("error: ", text); }
  void EventLoggerReportExplicitErrorEvent(const char* text) override { Add("explicit: ", text); }
  void EventLoggerReportHistory(const char* text) override { Add("history: ", text); }
  bool HaveErrorsOccurred() override { return false; }
  void PermanentlyRemoveAllLogs() override {}
  void CopyEventLogs() override {}
  void ArchiveEventLogs(const char*) override {}

  int Count(const std::string& line) {
    QMutexLocker locker(&mMutex);
    int n = 0;
    for (const std::string& e : mEvents) n += e == line;
    return n;
  }
  void Clear() {
    QMutexLocker locker(&mMutex);
    mEvents.clear();
  }
  std::vector<std::string> Events() {
    QMutexLocker locker(&mMutex);
    return mEvents;
  }

private:
  void Add(const char* kind, const char* text) {
    QMutexLocker locker(&mMutex);
    mEvents.push_back(kind + std::string(text));
  }
  QMutex mMutex;
  std::vector<std::string> mEvents;
};

// A TCP listener on address:port, enough for a reachability test to succeed.
class cReachableAddress {
public:
  cReachableAddress(const std::string& address, quint16 port) {
    mServer.listen(QHostAddress(QString::fromStdString(address)), port);
  }
  bool IsListening() const { return mServer.isListening(); }

private:
  QTcpServer mServer;
};
