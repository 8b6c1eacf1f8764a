/*
 * Copies a changed rectangle of the front-panel image into memory-mapped frame memory and has the
 * video block send it to the LCD. The constructor maps both windows, blanks the pixels and then
 * enables the block; the destructor disables it before unmapping. An update stores the pixels
 * first, then picks a slot, writes its bounds and sets its go register last.
 */
#include "AXIToSPIVideoController.h"

#include <QImage>
#include <chrono>
#include <thread>

#include "Board/HardwareAccess.h"
#include "FrontPanelDrawing.h"
#include "LinuxMemoryMapper.h"
#include "Trace.h"

cAXIToSPIVideoController::cAXIToSPIVideoController(cLinuxMemoryMapper& mapper)
    : mMemoryMapper(mapper), mRegisterPage(nullptr), mFramePage(nullptr), mRegisters(nullptr), mFrame(nullptr) {
  mRegisterPage = mapper.MapMemory(REGISTERS, REGISTERS_SIZE);
  mFramePage = mapper.MapMemory(FRAME_MEMORY, FRAME_SIZE);
  // Leaves mRegisters null, which UpdateScreen and the destructor test, because Write and Read do
  // not check it themselves.
  if (!mRegisterPage) return;
  mRegisters = HwAt(mRegisterPage, REGISTERS & ULONG(mapper.GetPageMask()));
  if (mFramePage) mFrame = HwAt(mFramePage, FRAME_MEMORY & ULONG(mapper.GetPageMask()));
  Write(FRAME_ADDRESS, FRAME_MEMORY);
  Write(FRAME_ADDRESS_2, FRAME_MEMORY);
  if (mFrame) {
    for (int y = 0; y < HEIGHT; ++y)
      for (int x = 0; x < WIDTH; ++x) HwWrite32(HwAt(mFrame, size_t(y * ROW_WORDS + x) * 4), 0);
  }
  Write(ENABLE, 1);
}

cAXIToSPIVideoController::~cAXIToSPIVideoController() {
  if (mRegisters) Write(ENABLE, 0);
  mMemoryMapper.UnMapMemory(mRegisterPage, REGISTERS, REGISTERS_SIZE);
  mMemoryMapper.UnMapMemory(mFramePage, FRAME_MEMORY, FRAME_SIZE);
}

void cAXIToSPIVideoController::Write(ULONG offset, uint64_t value) { HwWrite64(HwAt(mRegisters, offset), value); }

uint64_t cAXIToSPIVideoController::Read(ULONG offset) const { return HwRead64(HwAt(mRegisters, offset)); }

void cAXIToSPIVideoController::UpdateScreen(const QImage& image, QRect rect) {
  if (!mRegisters || !mFrame) return;
  if (image.width() != WIDTH || image.height() != HEIGHT) {
    ERR_TRACE("Image is the wrong size (%d, %d)", image.width(), image.height());
    return;
  }
  rect = cFrontPanelDrawing::ClipToScreen(rect);
  if (rect.isEmpty()) return;
  // The row stride is 256 words, not the visible 160: pixel x = 5, y = 2 is word 517, byte 2068.
  for (int x = rect.left(); x <= rect.right(); ++x)
    for (int y = rect.top(); y <= rect.bottom(); ++y)
      HwWrite32(HwAt(mFrame, size_t(y * ROW_WORDS + x) * 4), image.pixel(x, y));
  ULONG slot = SLOT_A;
  ULONG go = GO_A;
  // Slot B is taken only when A is busy and B is free. With both busy the wait is for A.
  if (Read(GO_A) != 0 && Read(GO_B) == 0) {
    slot = SLOT_B;
    go = GO_B;
  } else {
    // The block clears go when its transfer is done; one that never does must not hold
    // the syscall thread.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(int(SLOT_WAIT_MS));
    while (Read(GO_A) != 0) {
      if (std::chrono::steady_clock::now() >= deadline) {
        ERR_TRACE("Screen transfer time-out");
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  // Bounds are inclusive, as QRect gives them: a full screen is 0, 159, 0, 127.
  Write(slot + 0x00, uint64_t(int64_t(rect.left())));
  Write(slot + 0x08, uint64_t(int64_t(rect.right())));
  Write(slot + 0x10, uint64_t(int64_t(rect.top())));
  Write(slot + 0x18, uint64_t(int64_t(rect.bottom())));
  Write(go, 1);
}
