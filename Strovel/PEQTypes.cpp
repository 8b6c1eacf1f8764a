/*
 * Holds the fixed filter type lists for bands, high-pass and low-pass. Each function hands out a
 * reference to its own static list, which is built on the first call and stays valid afterwards.
 */
#include "PEQTypes.h"

namespace nPEQ {

const QList<eParametricEqType>& BandTypes() {
  // The order matters because positions serve as values: 0 is PEQ_BELL and 6 is PEQ_NOTCH, so an
  // entry inserted earlier would shift the meaning of those after it.
  static const QList<eParametricEqType> LIST = {PEQ_BELL,          PEQ_BELL_CONSTANT_Q, PEQ_LFSHELF, PEQ_HFSHELF,
                                                PEQ_LPASS_BUTT_12, PEQ_HPASS_BUTT_12,   PEQ_NOTCH};
  return LIST;
}

const QList<eParametricEqType>& HighPassTypes() {
  static const QList<eParametricEqType> LIST = {PEQ_HPASS_BUTT_12, PEQ_HPASS_BUTT_18, PEQ_HPASS_BUTT_24,
                                                PEQ_HPASS_BUTT_48, PEQ_HPASS_LWR_12,  PEQ_HPASS_LWR_24,
                                                PEQ_HPASS_1ST_ORDER};
  return LIST;
}

const QList<eParametricEqType>& LowPassTypes() {
  static const QList<eParametricEqType> LIST = {PEQ_LPASS_BUTT_12, PEQ_LPASS_BUTT_18, PEQ_LPASS_BUTT_24,
                                                PEQ_LPASS_BUTT_48, PEQ_LPASS_LWR_12,  PEQ_LPASS_LWR_24,
                                                PEQ_LPASS_1ST_ORDER};
  return LIST;
}

}  // namespace nPEQ
