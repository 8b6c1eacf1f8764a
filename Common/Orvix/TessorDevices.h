#pragma once
// The known expander boards of the expansion link, shared by the unit's link driver and
// the status manager of the unit programs and the PC application.
#include <cstddef>

#include "VIDurTypes.h"

enum eTessorProductType : ULONG {
  TESSOR_PRODUCT_QV32 = 0,
  TESSOR_PRODUCT_QV1608 = 1,
  TESSOR_PRODUCT_QV1604 = 2,
  TESSOR_PRODUCT_QV_HUB = 3,
  TESSOR_PRODUCT_TR2412 = 4,
  TESSOR_PRODUCT_TR84 = 5,
  TESSOR_PRODUCT_TB168 = 6,
  TESSOR_PRODUCT_ZA4816 = 7,
  TESSOR_PRODUCT_QV012 = 8,
  TESSOR_PRODUCT_QV88 = 9,
  TESSOR_PRODUCT_QW_DUAL_MASTER = 10,
  TESSOR_PRODUCT_QV_DUAL_MASTER = 11,
  TESSOR_PRODUCT_RELLIX_DUAL_MASTER = 12,
  TESSOR_PRODUCT_NONE = 13,
};

struct sTessorDevice {
  UBYTE mBoardId;
  char mName[32];
  UBYTE mCards;
  UBYTE mInputs;
  UBYTE mOutputs;
  eTessorProductType mProductType;
};

const size_t TESSOR_DEVICE_COUNT = 21;
extern const sTessorDevice TESSOR_DEVICES[TESSOR_DEVICE_COUNT];
