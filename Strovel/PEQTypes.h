#pragma once
// The seven-entry band type lists the editors offer; the types are the unit's own.
#include <QList>

#include "DSP/BiquadFunctions.h"

namespace nPEQ {

// Built once; the index into the band list is a band's peqTypeValue.
const QList<eParametricEqType>& BandTypes();
const QList<eParametricEqType>& HighPassTypes();
const QList<eParametricEqType>& LowPassTypes();

}  // namespace nPEQ
