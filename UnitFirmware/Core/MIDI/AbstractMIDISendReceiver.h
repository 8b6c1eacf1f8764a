#pragma once
// A MIDI link: bytes received since the last fetch, and bytes queued for output. The
// link guards its own buffers; both calls come from the syscall thread.
#include "VIDurTypes.h"

class cAbstractMIDISendReceiver {
public:
  static const UWORD MAX_FETCH = 1024;

  virtual ~cAbstractMIDISendReceiver() {}
  // Copies at most MAX_FETCH received bytes into destination, removes them from the
  // link and returns their number.
  virtual UWORD GetData(UBYTE* destination) = 0;
  virtual void SendData(UBYTE* data, UWORD length) = 0;
};
