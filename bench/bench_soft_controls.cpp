// Soft-control settings and custom IP messages: pack and read of one setting block per
// function and of a 24-block status; the start cost of a sender thread and the time from
// a "Custom IP Send" status to its datagram on loopback.
#include <QCoreApplication>
#include <QUdpSocket>
#include <benchmark/benchmark.h>

#include <cstring>

#include "CustomIPSend.h"
#include "RegistryRouter.h"
#include "SoftControlSetting.h"
#include "SoftControlStatusFields.h"
#include "Syscall.h"

namespace {

typedef cSoftControlSetting S;

// A typical block of each function code 1-40.
cVIDurMessage Block(int code) {
  S setting;
  UBYTE record[S::RECORD_SIZE] = {};
  record[0] = UBYTE(code);
  record[4] = 3;  // a length of 3 for the counted functions, a channel for the others
  if (code == S::CUSTOM_IP) memcpy(record + 8, "127.0.0.1", 9);
  if (code == S::UNUSED) memcpy(record + 4, "Key", 3);
  setting.FromRecord(record);
  cVIDurMessage message;
  setting.SetLengthAndPackMessage(message);
  return message;
}

void PackBlock(benchmark::State& state) {
  const int code = int(state.range(0));
  const cVIDurMessage block = Block(code);
  S setting;
  int offset = 0;
  setting.FromMessage(block, offset, false);
  cVIDurMessage message;
  for (auto _ : state) {
    setting.SetLengthAndPackMessage(message);
    benchmark::DoNotOptimize(message.GetDataBuffer());
  }
}
BENCHMARK(PackBlock)->DenseRange(1, 40);

void ReadBlock(benchmark::State& state) {
  const cVIDurMessage block = Block(int(state.range(0)));
  S setting;
  for (auto _ : state) {
    int offset = 0;
    benchmark::DoNotOptimize(setting.FromMessage(block, offset, true));
  }
}
BENCHMARK(ReadBlock)->DenseRange(1, 40);

struct sStatus {
  UBYTE mVersion = 1;
  S mKeys[24];
};
void Layout(cStatusCodec& codec, sStatus& status) {
  codec.Version(status.mVersion, {1});
  SoftControlSettingRun(codec, status.mKeys, 24, false);
}

sStatus TwentyFourKeys() {
  sStatus status;
  for (int i = 0; i < 24; ++i) {
    const cVIDurMessage block = Block(1 + i % 40);
    int offset = 0;
    status.mKeys[i].FromMessage(block, offset, false);
  }
  return status;
}

void PackStatus(benchmark::State& state) {
  sStatus status = TwentyFourKeys();
  cVIDurMessage message;
  for (auto _ : state) {
    cStatusCodec writer = cStatusCodec::Writer(message);
    Layout(writer, status);
    writer.Finish();
    benchmark::DoNotOptimize(message.GetDataBuffer());
  }
}
BENCHMARK(PackStatus);

void ReadStatus(benchmark::State& state) {
  sStatus status = TwentyFourKeys();
  cVIDurMessage message;
  cStatusCodec writer = cStatusCodec::Writer(message);
  Layout(writer, status);
  writer.Finish();
  for (auto _ : state) {
    sStatus read;
    benchmark::DoNotOptimize(cStatusCodec::Read(message, "Bench", &Layout, read));
  }
}
BENCHMARK(ReadStatus);

sCustomIPMessageLong UdpMessage(UWORD port) {
  sCustomIPMessageLong message;
  memset(&message, 0, sizeof(message));
  message.mSendType = CUSTOM_IP_UDP;
  strcpy(message.mIPAddress, "127.0.0.1");
  message.mPort = port;
  message.mLength = 16;
  return message;
}

// Creating and starting one sender thread, and joining it.
void SenderStart(benchmark::State& state) {
  QUdpSocket sink;
  sink.bind(QHostAddress(QHostAddress::LocalHost), 0);
  const sCustomIPMessageLong message = UdpMessage(sink.localPort());
  for (auto _ : state) {
    cIPMessageSenderLong sender(message);
    sender.start(QThread::InheritPriority);
    sender.wait();
    state.PauseTiming();
    while (sink.hasPendingDatagrams() || sink.waitForReadyRead(0)) {
      QByteArray datagram(int(sink.pendingDatagramSize()), 0);
      sink.readDatagram(datagram.data(), datagram.size());
    }
    state.ResumeTiming();
  }
}
BENCHMARK(SenderStart)->UseRealTime();

// A status set on "Custom IP Send" until its datagram arrives.
void StatusToDatagram(benchmark::State& state) {
  InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, false);
  {
    QUdpSocket sink;
    sink.bind(QHostAddress(QHostAddress::LocalHost), 0);
    tOwned<cCustomIPSend> send(new cCustomIPSend());
    const sCustomIPMessageLong body = UdpMessage(sink.localPort());
    cVIDurMessage status(VX_NET_DATA_SCALE(1 + nCustomIPMessage::BodyLength(body)));
    status.SetDataBufferUBYTE(2, 0);
    int offset = 1;
    nCustomIPMessage::PackMessage(status, offset, body);
    status.mConnectionId = LOCAL_CONNECTION_ID;
    status.mDestination = send->GetHandle();
    status.mMethod = M_ALL_SET_CURRENT_STORE;
    for (auto _ : state) {
      gRegistryRouter->PostLocalMessage(status);
      gRegistryRouter->SyscallPoll();
      sink.waitForReadyRead(5000);
      while (sink.hasPendingDatagrams()) {
        QByteArray datagram(int(sink.pendingDatagramSize()), 0);
        sink.readDatagram(datagram.data(), datagram.size());
      }
      // The slot is free once the thread ended.
      state.PauseTiming();
      while (send->GetRunningSenders() > 0) QThread::usleep(50);
      state.ResumeTiming();
    }
    send.reset();
  }
  cIPMessageSenderReaper::Instance().Shutdown();
  UninitialiseSyscall();
}
BENCHMARK(StatusToDatagram)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
