#include "ZynqPSGPIODriver.h"

#include "Board/HardwareAccess.h"
#include "LinuxMemoryMapper.h"
#include "Trace.h"

const cZynqPSGPIODriver::sLine cZynqPSGPIODriver::LINES[NUMBER_OF_LINES] = {
    {0, 1, 5},   {1, 1, 6},   {2, 2, 13},  {3, 2, 10}, {4, 2, 11}, {5, 2, 9},  {6, 2, 28}, {7, 1, 7},
    {8, 0, 30},  {9, 0, 31},  {10, 1, 0},  {11, 1, 1}, {12, 0, 22}, {13, 0, 23}, {14, 2, 30}, {15, 2, 8},
    {23, 2, 0},  {24, 2, 1},  {25, 2, 2},  {26, 2, 3}, {27, 2, 4}, {28, 2, 5},
};

const cZynqPSGPIODriver::sLine* cZynqPSGPIODriver::Find(ULONG line) {
  for (const sLine& l : LINES)
    if (l.mLine == line) return &l;
  return nullptr;
}

bool cZynqPSGPIODriver::LineOfBit(int bank, int bit, ULONG& line) {
  for (const sLine& l : LINES)
    if (l.mBank == bank && l.mBit == bit) {
      line = l.mLine;
      return true;
    }
  return false;
}

cZynqPSGPIODriver::cZynqPSGPIODriver(cLinuxMemoryMapper& mapper)
    : mMemoryMapper(mapper), mRegisters(nullptr), mSize(ULONG(mapper.GetPageSize())) {
  mRegisters = mapper.MapMemory(REGISTERS, mSize);
  // Every line gets its value before its output is enabled.
  SetupGPODefaultStates();
  if (!mRegisters) return;
  for (ULONG line : {1, 0, 2}) SetupOutput(line);
  SetGPOState(eHWGPIOIdents(7), false);
  SetupOutput(7);
  SetGPOState(eHWGPIOIdents(10), false);
  SetGPOState(eHWGPIOIdents(11), false);
  for (ULONG line : {10, 11, 12, 13, 4, 3}) SetupOutput(line);
  SetGPOState(eHWGPIOIdents(6), false);
  SetupOutput(6);
  SetGPOState(eHWGPIOIdents(15), false);
  SetupOutput(15);
  SetupOutput(14);
  for (ULONG line = 23; line <= 28; ++line) {
    SetGPOState(eHWGPIOIdents(line), false);
    SetupOutput(line);
  }
}

cZynqPSGPIODriver::~cZynqPSGPIODriver() {
  if (mRegisters) mMemoryMapper.UnMapMemory(mRegisters, REGISTERS, mSize);
}

void cZynqPSGPIODriver::SetBit(ULONG offset, UBYTE bit, bool on) {
  volatile void* reg = HwAt(mRegisters, offset);
  const uint32_t word = HwRead32(reg);
  HwWrite32(reg, on ? (word | (1u << bit)) : (word & ~(1u << bit)));
}

void cZynqPSGPIODriver::SetupOutput(ULONG line) {
  const sLine* l = Find(line);
  if (!l || !mRegisters) return;
  // The mutex is not recursive, so a caller must not hold it already.
  std::lock_guard<std::mutex> lock(mLock);
  SetBit(Direction(l->mBank), l->mBit, true);
  SetBit(OutputEnable(l->mBank), l->mBit, true);
}

bool cZynqPSGPIODriver::GetGPIState(eHWGPIOIdents ident) {
  const sLine* l = Find(ident);
  if (!l) {
    ERR_TRACE("No GPO with that Ident");
    return false;
  }
  if (!mRegisters) return false;
  // A single read changes nothing, so it needs no lock.
  return (HwRead32(HwAt(mRegisters, InputData(l->mBank))) >> l->mBit) & 1;
}

void cZynqPSGPIODriver::SetGPOState(eHWGPIOIdents ident, bool state) {
  const sLine* l = Find(ident);
  if (!l) {
    ERR_TRACE("No GPO with that Ident");
    return;
  }
  if (!mRegisters) return;
  std::lock_guard<std::mutex> lock(mLock);
  SetBit(OutputData(l->mBank), l->mBit, state);
}

void cEthernetSwitchSetupBrindel::SetPortEnabledState(bool enabled) {
  cEthernetSwitchSetup::SetPortEnabledState(enabled);
  if (mGPIO) mGPIO->SetGPOState(eHWGPIOIdents(6), enabled);
}
