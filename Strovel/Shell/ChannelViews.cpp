/*
 * Creates the four view lists, empty, and announces channel changes for both windows.
 */
#include "ChannelViews.h"

cChannelViews::cChannelViews(QObject* parent) : QObject(parent) {
  // Parented to this object, which deletes them with itself.
  for (auto& list : mViews) list = new QQmlObjectListModel<cChannelView>(this);
}

void cChannelViews::FilteredChannelsChanged() {
  emit primaryWindowFilteredInputChannelsChanged();
  emit secondaryWindowFilteredInputChannelsChanged();
  emit primaryWindowFilteredZoneChannelsChanged();
  emit secondaryWindowFilteredZoneChannelsChanged();
}
