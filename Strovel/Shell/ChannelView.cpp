/*
 * Builds a channel view whose name is set at construction.
 */
#include "ChannelView.h"

cChannelView::cChannelView(QObject* parent, const QString& name) : cQObjectCppOwned(parent), mName(name) {}

cChannelView::~cChannelView() = default;
