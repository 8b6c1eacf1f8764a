#pragma once
// What the controller slots and the holder's scene-header getter tell "IP Controller
// Holder". The holder implements it.
#include "VIDurTypes.h"

class cIPCtlrHolderEvents {
public:
  // A slot's connection state, error state or unit name changed.
  virtual void ConnectionStateChanged(int type, UBYTE index) = 0;
  virtual void ErrorStateChanged(int type, UBYTE index) = 0;
  virtual void UnitNameChanged(int type, UBYTE index) = 0;
  // A scene header arrived.
  virtual void NewSceneHeader(UWORD scene) = 0;

protected:
  ~cIPCtlrHolderEvents() = default;
};
