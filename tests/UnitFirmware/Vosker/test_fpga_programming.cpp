// Both FPGAs programmed at start-up through the controller's SPI, and the board-variant
// write of the mic-pre driver.
#include <gtest/gtest.h>

#include "Support/VoskerLink.h"
#include "TraceCapture.h"
#include "USBSPIMaster.h"
#include "VeltroFPGAProgramming.h"
#include "VoskerUnitMicPreInputDriver.h"

namespace {

// Runs the real programming and mic-pre driver code over a controller link to a simulated board,
// then checks the result codes and traces against the frames the board recorded. The frame order
// shows which FPGA was tried and how far programming got.
class FPGAProgramming : public cVoskerLinkFixture {
protected:
  // Frames on one controller pin since sequence from.
  std::vector<cSimulatedVoskerBoard::sFrame> OnPin(ULONG from, UBYTE pin) {
    // Byte 7 of an SPI frame holds the controller pin. The count test comes first so that a frame
    // with fewer captured bytes is not read past its end.
    std::vector<cSimulatedVoskerBoard::sFrame> frames;
    for (const auto& frame : mBoard->GetFrames(2, from, 1000000))
      if (frame.mCount > 7 && frame.mBytes[7] == pin) frames.push_back(frame);
    return frames;
  }
};

TEST_F(FPGAProgramming, ResultFollowsTheDoneLines) {
  const struct {
    const char* mProfile;
    UBYTE mResult;
    const char* mTrace;
    // True where a pin 9 transaction is expected. A mix failure ends programming before the QW
    // image is sent, while a QW failure shows up only after it.
    bool mExpanderTried;
  } cases[] = {
      {"{}", cVeltroFPGAProgramming::PROGRAMMED, nullptr, true},
      {R"({"failDone":[true,false]})", cVeltroFPGAProgramming::MIX_FPGA_FAILED, "Mix FPGA Programming failed", false},
      {R"({"failDone":[false,true]})", cVeltroFPGAProgramming::QW_FPGA_FAILED, "QW FPGA Programming failed", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mProfile);
    StartBoard(c.mProfile);
    cUSBSPIMaster spi(mManager->mFile.get());
    cTraceCapture traces;
    // Counting starts after the frames that StartBoard itself caused, so the indexes below begin
    // at the first programming frame.
    const ULONG from = mBoard->GetFrameCount() + 1;
    EXPECT_EQ(c.mResult, cVeltroFPGAProgramming(&spi).GetResult());
    EXPECT_TRUE(c.mTrace == nullptr || traces.Contains(c.mTrace));
    // The mix FPGA is programmed first, so it is also done when the QW FPGA fails.
    EXPECT_EQ(c.mResult == cVeltroFPGAProgramming::PROGRAMMED || c.mResult == cVeltroFPGAProgramming::QW_FPGA_FAILED,
              mBoard->IsFPGADone(0));
    EXPECT_EQ(c.mResult == cVeltroFPGAProgramming::PROGRAMMED, mBoard->IsFPGADone(1));

    // PROG_B low then high on pin 34 (3000 kHz, write-only), then INIT polls FF 00 on pin 15.
    const auto control = OnPin(from, 34);
    ASSERT_GE(control.size(), 2u);
    // The frame length in bytes 0-1 is the 10-byte header plus the data, here 10 + 1 = 11. Bytes
    // 3-6 give the data length and byte 10 is the first data byte.
    EXPECT_EQ((tBytes{0, 11, 2, 0, 0, 0, 1, 34, 0x15, 0x00, 0xFE}), Head(control[0], 11));
    EXPECT_EQ((tBytes{0, 11, 2, 0, 0, 0, 1, 34, 0x15, 0x00, 0xFF}), Head(control[1], 11));
    const auto status = OnPin(from, 15);
    ASSERT_GE(status.size(), 2u);
    EXPECT_EQ((tBytes{0, 12, 2, 0, 0, 0, 2, 15, 0x14, 0x00, 0xFF, 0x00}), Head(status[0], 12));
    // The whole mix image in one transaction at 32000 kHz.
    const auto mix = OnPin(from, 14);
    ASSERT_EQ(1u, mix.size());
    const ULONG size = cVeltroFPGAProgramming::VELTRO_FPGA_IMAGE_SIZE;
    // The frame length is 0x020A = 522, so this frame holds 512 data bytes, while the four-byte
    // length field announces the whole image.
    EXPECT_EQ((tBytes{0x02, 0x0A, 2, UBYTE(size >> 24), UBYTE(size >> 16), UBYTE(size >> 8), UBYTE(size), 14, 0x05,
                      0x00}),
              Head(mix[0], 10));
    const auto expander = OnPin(from, 9);
    EXPECT_EQ(c.mExpanderTried ? 1u : 0u, expander.size());
    if (!expander.empty()) {
      EXPECT_EQ(0x09, expander[0].mBytes[8]);  // 16000 kHz, write-only
      EXPECT_EQ(4u, control.size());  // 0xFD, 0xFF for the expander port
      EXPECT_EQ(0xFD, control[2].mBytes[10]);
    } else {
      EXPECT_EQ(2u, control.size());
    }
    Stop();
  }
}

TEST_F(FPGAProgramming, BoardVariantWrite) {
  for (const UBYTE board : {UBYTE(1), UBYTE(2)}) {
    SCOPED_TRACE(int(board));
    StartBoard(QByteArray(R"({"boardId":)") + QByteArray::number(board) + "}");
    cUSBSPIMaster spi(mManager->mFile.get());
    cUSBHWGPIODriver gpio(mManager.get());
    cVoskerUnitMicPreInputDriver micPre(&spi, &gpio, ZMX_REAL_HW);
    EXPECT_EQ(board, micPre.GetBoardIdentity());
    // Taken after the driver is built and its identity checked, so that only the variant write is
    // counted.
    const ULONG from = mBoard->GetFrameCount() + 1;
    micPre.SetBoardVariant();
    const auto frames = WaitForFrames(from, 1);
    ASSERT_EQ(1u, frames.size());
    // The five data bytes end in address 0x0003 and the value, which is the board identity less
    // one: board 1 writes 0 and board 2 writes 1.
    EXPECT_EQ((tBytes{0, 15, 2, 0, 0, 0, 5, 95, 0x01, 0x00, 0xE1, 0x00, 0x00, 0x03, UBYTE(board == 1 ? 0 : 1)}),
              Head(frames[0], 15));
    EXPECT_EQ(board == 1 ? 0 : 1, mBoard->GetRegisterWrites()[0x0003]);
    Stop();
  }
}

}  // namespace
