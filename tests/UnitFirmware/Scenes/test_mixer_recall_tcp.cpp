// A status recall of "Mixer" from a client over a real TCP connection on 127.0.0.1: the
// audio core hands the mixers their recall filters when it is built, so method 14 with a
// changed send level and a crossfade time is applied from start-up, step by step.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QThread>
#include <cstring>
#include <functional>
#include <memory>

#include "Mixers/Mixer.h"
#include "NetworkConnection.h"
#include "Support/AudioCoreFixture.h"
#include "TraceCapture.h"
#include "UnitFinder.h"

namespace {

// Runs Qt events and the router's poll in turn until the condition holds. Both are needed: the
// sockets work in the Qt event loop, the messages in the router.
bool Spin(const std::function<bool()>& condition, int timeoutMs = 15000) {
  QElapsedTimer timer;
  timer.start();
  while (!condition()) {
    // At the time-out the condition gets one last try, so a result that came in during the final
    // turn still counts.
    if (timer.elapsed() > timeoutMs) return condition();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    gRegistryRouter->SyscallPoll();
    QThread::msleep(1);
  }
  return true;
}

class MixerRecallOverTCP : public ::testing::Test, public cRouterAndStorage {};

TEST_F(MixerRecallOverTCP, CrossfadedRecallFromStartUp) {
  cNetworkConnection* table = cNetworkConnection::InstanceIfExists();
  ASSERT_NE(nullptr, table);
  std::unique_ptr<cVIDurTCPServer> server(new cVIDurTCPServer(nullptr, 0, QHostAddress(QHostAddress::LocalHost)));
  ASSERT_TRUE(server->isListening());
  gMultiUnitFinder = new cMultiUnitFinder(nullptr, 0, 0);
  // The server's actual port is read back and handed to the finder as "port:" and the number, so
  // "SimUnit" leads to this very server.
  gMultiUnitFinder->AddOverrideUnit(sUnit{QHostAddress(QHostAddress::LocalHost), QStringLiteral("SimUnit"), QString(),
                                          QStringLiteral("port:") + QString::number(server->serverPort())});
  {
    // The unit lives in an inner block, so it is gone before the finder and the server are deleted
    // below.
    cUnitUnderTest unit(*mStorage, ZMX_64_VOSKER, 4);
    cMixer* mixer = unit.mCore->GetMixerDriver()->GetMixer();
    ASSERT_NE(mixer, nullptr);
    Send(mixer, cMixer::SEND_ON, Byte(1));  // input 1 into zone 1

    const char* path = "SimUnit/Mixer";
    // The extra byte is for the terminating NUL.
    cVIDurMessage find(VX_NET_DATA_SCALE(std::strlen(path) + 1));
    find.SetDataBufferString(path, 0);
    find.mConnectionId = LOCAL_CONNECTION_ID;
    find.mDestination = 0;
    find.mSource = Probe()->GetHandle();
    find.mMethod = M_REG_FIND_OBJECT;
    {
      cSyscallLocker lock;
      SyscallSendMessage(find);
    }
    ASSERT_TRUE(Spin([&] { return !Probe()->Received(M_REPLY_OK).empty(); }));
    const sRecordedMessage found = Probe()->Received(M_REPLY_OK).front();
    ASSERT_EQ(found.mPayload.size(), 4u);
    // The answer to the find carries the id of the new TCP connection. Later messages need this id
    // together with the mixer's handle.
    const UWORD connection = found.mConnectionId;
    ASSERT_NE(connection, LOCAL_CONNECTION_ID);
    // The payload is the remote handle, high byte first.
    const VX_NET_DATA_SCALE remoteMixer = (ULONG(found.mPayload[0]) << 24) | (ULONG(found.mPayload[1]) << 16) |
                                          (ULONG(found.mPayload[2]) << 8) | found.mPayload[3];
    auto sendRemote = [&](VX_NET_DATA_SCALE method, const tBytes& payload) {
      cVIDurMessage m = MakeMessage(connection, remoteMixer, Probe()->GetHandle(), method, payload);
      cSyscallLocker lock;
      SyscallSendMessage(m);
    };

    sendRemote(M_ALL_GET_CURRENT_STORE, {});
    // The first M_REPLY_OK answered the find, so the status is the second.
    ASSERT_TRUE(Spin([&] { return Probe()->Received(M_REPLY_OK).size() == 2; }));
    tBytes status = Probe()->Received(M_REPLY_OK).back().mPayload;
    const size_t xpoint00 = 3 + 38;
    ASSERT_GT(status.size(), xpoint00 + 4);
    // 0xF600 as a signed word is -2560, which is -10 * 256.
    status[xpoint00] = 0xF6;  // -10 dB
    status[xpoint00 + 1] = 0x00;
    status[xpoint00 + 3] = 40;  // crossfade time

    const GAIN start = mixer->GetInput(0).mSendGain[0].mCurrentGain;
    // The start must lie below the target, or the rising checks that follow would prove nothing.
    ASSERT_LT(start, -2560);
    cTraceCapture traces;
    sendRemote(M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED, status);
    ASSERT_TRUE(Spin([&] { return mixer->IsRamping(); }));
    EXPECT_FALSE(traces.Contains("No filters set!"));
    const GAIN first = mixer->GetInput(0).mSendGain[0].mCurrentGain;
    EXPECT_LT(first, -2560) << "not at once";
    // Four ticks must move the gain upwards without reaching -2560, which tells a ramp from a
    // jump.
    unit.Tick(4);
    const GAIN step = mixer->GetInput(0).mSendGain[0].mCurrentGain;
    EXPECT_GT(step, first);
    EXPECT_LT(step, -2560);
    // The guard ends the loop after 400 ticks if the ramp never stops; the exact end value is
    // checked next.
    for (int guard = 0; mixer->IsRamping() && guard < 400; ++guard) unit.Tick();
    EXPECT_EQ(mixer->GetInput(0).mSendGain[0].mCurrentGain, -2560);

    // The connection is closed and given time to leave the table while the unit still exists.
    table->DisconnectConnectionID(connection);
    Spin([&] { return table->GetNumberOfConnections() == 0; });
  }
  delete gMultiUnitFinder;
  // The finder is global, so it is nulled for the tests that follow.
  gMultiUnitFinder = nullptr;
  server.reset();
}

}  // namespace
