/*
 * Forwards a link request to the system builder's queue, passing false for the one argument
 * callers of QueueLink cannot choose.
 */
#include "ObjectMessages.h"

#include "SystemBuilder.h"

namespace nChannelObjects {

void QueueLink(const char* sourcePath, VX_NET_DATA_SCALE sourceMethod, const char* destinationPath,
               VX_NET_DATA_SCALE destinationMethod, bool sync, bool bidirect, bool remove) {
  QueueParameterLink(sourcePath, sourceMethod, destinationPath, destinationMethod, sync, bidirect, false, remove);
}

}  // namespace nChannelObjects
