/*
 * Constructs the registered object with its recall filter flag initially off.
 */
#include "BlockServiceStandIns.h"

#include "Syscall.h"

cServiceObjectStandIn::cServiceObjectStandIn(const char* name, VX_NET_DATA_SCALE parameters, bool tick)
    : cNoStatusStandIn(name, parameters, tick), mRecallFilter(false) {}
