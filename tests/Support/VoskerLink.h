#pragma once
// The 64-channel board's link for driver tests: either the board-controller model behind
// "/dev/vx_mix_rack" (from a board.json text) or a bare socket pair whose far end the
// test plays itself (silent controllers, short or late replies).
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QRecursiveMutex>
#include <QTemporaryDir>
#include <memory>
#include <vector>

#include "Board/HardwareDevice.h"
#include "Simulation/SimulatedVoskerBoard.h"
#include "USBManager.h"

class cVoskerLinkFixture : public ::testing::Test {
protected:
  typedef std::vector<UBYTE> tBytes;
  static constexpr const char* DEVICE = "/dev/vx_mix_rack";

  void TearDown() override { Stop(); }

  // The board-controller model with this profile, then the link manager on it.
  void StartBoard(const QByteArray& profileJson = "{}") {
    sSimulatedBoardProfile profile = sSimulatedBoardProfile::Defaults(ZMX_64_VOSKER, 1);
    ASSERT_TRUE(profile.Apply(profileJson));
    mBoard.reset(new cSimulatedVoskerBoard(profile, &mRecord, &mSPI, mRoot.path() + "/"));
    ASSERT_TRUE(mBoard->Open());
    mManager.reset(new cUSBManager(DEVICE, "Version 1.3", mLock));
  }
  // A bare socket pair behind the device; the test answers through Peer*.
  void StartPeer() {
    int pair[2];
    ASSERT_EQ(0, ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair));
    nHardwareDevice::BeginSimulation();
    ASSERT_TRUE(nHardwareDevice::AddSimulatedDevice(DEVICE, pair[0]));
    ::close(pair[0]);
    mPeer = pair[1];
    mPeerSimulating = true;
  }
  void Stop() {
    mManager.reset();
    if (mBoard) mBoard->Close();
    mBoard.reset();
    if (mPeer >= 0) ::close(mPeer);
    mPeer = -1;
    if (mPeerSimulating) nHardwareDevice::EndSimulation();
    mPeerSimulating = false;
  }

  void PeerWrite(const tBytes& bytes) { ASSERT_EQ(ssize_t(bytes.size()), ::write(mPeer, bytes.data(), bytes.size())); }
  // Everything the unit wrote so far (waits briefly for the first byte).
  tBytes PeerRead(int timeoutMs = 200) {
    tBytes got;
    pollfd fd{mPeer, POLLIN, 0};
    while (::poll(&fd, 1, got.empty() ? timeoutMs : 20) > 0) {
      UBYTE buffer[8192];
      const ssize_t n = ::read(mPeer, buffer, sizeof(buffer));
      if (n <= 0) break;
      got.insert(got.end(), buffer, buffer + n);
    }
    return got;
  }

  // Replies come in request order: once a pin read is answered, every earlier frame was
  // taken. The sequence of the next frame after that.
  void Sync() { mManager->USBGetPortPin(0); }
  ULONG Mark() {
    Sync();
    return mBoard->GetFrameCount() + 1;
  }
  // Frames the model took since sequence from (all commands), once it has taken count.
  std::vector<cSimulatedVoskerBoard::sFrame> WaitForFrames(ULONG from, size_t count, int timeoutMs = 5000) {
    std::vector<cSimulatedVoskerBoard::sFrame> frames;
    for (int waited = 0; waited <= timeoutMs; waited += 5) {
      frames = mBoard->GetFrames(cSimulatedVoskerBoard::ALL_COMMANDS, from, 100000);
      if (frames.size() >= count) break;
      ::usleep(5000);
    }
    return frames;
  }
  static std::vector<UWORD> Lengths(const std::vector<cSimulatedVoskerBoard::sFrame>& frames) {
    std::vector<UWORD> lengths;
    for (const auto& frame : frames) lengths.push_back(frame.mLength);
    return lengths;
  }
  static tBytes Head(const cSimulatedVoskerBoard::sFrame& frame, size_t count) {
    return tBytes(frame.mBytes, frame.mBytes + std::min<size_t>(count, frame.mCount));
  }

  QTemporaryDir mRoot;
  QRecursiveMutex mLock;
  cSimulatedDSPRecord mRecord{64, 64, 64};
  cSimulatedSPIMaster mSPI;
  std::unique_ptr<cSimulatedVoskerBoard> mBoard;
  std::unique_ptr<cUSBManager> mManager;
  int mPeer = -1;
  bool mPeerSimulating = false;
};
