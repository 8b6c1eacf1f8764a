#pragma once
// Video block of the 32/16-channel front panel: pixels go from a frame memory
// (0x20400200, 128 rows of 256 words, columns 0-159 used) to the 160 x 128 LCD through
// one of two transfer slots (registers at 0x80140000, 64-bit). Without the register
// window it does nothing.
#include <QRect>

#include "VIDurTypes.h"

class QImage;
class cLinuxMemoryMapper;

class cAXIToSPIVideoController {
public:
  static const ULONG REGISTERS = 0x80140000;
  static const ULONG REGISTERS_SIZE = 104;
  static const ULONG FRAME_MEMORY = 0x20400200;
  static const ULONG FRAME_SIZE = 0x20000;
  static const int WIDTH = 160;
  static const int HEIGHT = 128;
  static const int ROW_WORDS = 256;
  enum eRegister : ULONG {
    ENABLE = 0x00,
    GO_A = 0x08,
    GO_B = 0x10,
    FRAME_ADDRESS = 0x18,
    SLOT_A = 0x20,  // left, right, top, bottom
    SLOT_B = 0x40,
    FRAME_ADDRESS_2 = 0x60,
  };
  // Longest wait for slot A before it is taken regardless.
  static constexpr int SLOT_WAIT_MS = 100;

  explicit cAXIToSPIVideoController(cLinuxMemoryMapper& mapper);
  virtual ~cAXIToSPIVideoController();
  cAXIToSPIVideoController(const cAXIToSPIVideoController&) = delete;
  cAXIToSPIVideoController& operator=(const cAXIToSPIVideoController&) = delete;

  // Copies rect of a 160 x 128 image (clipped to the screen) into the frame memory and
  // starts its transfer.
  void UpdateScreen(const QImage& image, QRect rect);

private:
  void Write(ULONG offset, uint64_t value);
  uint64_t Read(ULONG offset) const;

  cLinuxMemoryMapper& mMemoryMapper;
  volatile void* mRegisterPage;
  volatile void* mFramePage;
  volatile void* mRegisters;
  volatile void* mFrame;
};
