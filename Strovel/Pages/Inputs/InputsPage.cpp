/*
 * Keeps the input channels in one list whose position is the channel number counted from 0, and
 * answers the page's queries from it. SetChannels fills the list and Clear empties it; in between,
 * stereo and patch reports are passed to the channels they concern. Stereo pairs written by the
 * page go out to the mixer configuration and leave the list untouched until StereoChanged reports
 * them.
 */
#include "InputsPage.h"

#include "ChannelMapperRows.h"
#include "ChannelMapperDiscovery.h"
#include "InputChannelBackend.h"
#include "StrovelMixerConfigurationDiscovery.h"
#include "UnitMirror.h"

cInputsPage::cInputsPage(cUnitMirror* mirror)
    : cQObjectCppOwned(mirror), mMirror(mirror), mChannels(new QQmlObjectListModel<cInputChannelBackend>(this)) {}

QList<QObject*> cInputsPage::inputChannelBackendsNoRHS() const {
  QList<QObject*> list;
  if (!mMirror->Connected()) return list;
  for (cInputChannelBackend* backend : mChannels->toList())
    if (!backend->isStereoRHS()) list.append(backend);
  return list;
}

cInputChannelBackend* cInputsPage::At(int channel) const {
  return channel >= 0 && channel < mChannels->count() ? mChannels->at(channel) : nullptr;
}

QObject* cInputsPage::inputChannelBackend(int InputChannel) const { return At(InputChannel); }

QList<bool> cInputsPage::inputsStereoConfig() const {
  const cStrovelMixerConfigurationDiscovery* configuration = mMirror->MixerConfiguration();
  return configuration ? configuration->InputStereoPairList() : QList<bool>();
}

void cInputsPage::setInputsStereoConfig(QList<bool> StereoPairs) {
  if (cStrovelMixerConfigurationDiscovery* configuration = mMirror->MixerConfiguration())
    configuration->SetInputStereoPairs(StereoPairs);
}

void cInputsPage::SetChannels(const QList<cInputChannelBackend*>& channels) {
  // Appends and does not replace: a second call without Clear would put the new channels after the
  // old ones and shift their numbers.
  mChannels->append(channels);
  for (cInputChannelBackend* backend : channels) {
    connect(backend, &cInputChannelBackend::nameChanged, this, &cInputsPage::inputChannelBackendsNoRHSChanged);
    connect(backend, &cInputChannelBackend::nameChanged, mMirror, &cUnitMirror::ChannelRenamed);
    connect(backend, &cInputChannelBackend::colourChanged, mMirror, &cUnitMirror::ChannelRenamed);
  }
}

void cInputsPage::Clear() {
  // The row owns the channels and deletes them after the page has gone: the list lets go only.
  for (cInputChannelBackend* backend : mChannels->toList()) {
    // Cuts only the connections that end at this page; those to the mirror last as long as the
    // channel.
    disconnect(backend, nullptr, this, nullptr);
    // A channel still parented to the list would be deleted along with it, so it is released
    // first.
    if (backend->parent() == mChannels) backend->setParent(nullptr);
  }
  mChannels->clear();
  emit inputChannelBackendsNoRHSChanged();
}

void cInputsPage::StereoChanged(int pair, bool stereo) {
  if (mChannels->count() == 0) return;
  // Pair 3 is channels 6 and 7; At gives null for a half past the end of the list, which is then
  // skipped.
  if (cInputChannelBackend* left = At(2 * pair)) left->SetStereoLHS(stereo);
  if (cInputChannelBackend* right = At(2 * pair + 1)) right->SetStereoRHS(stereo);
  emit inputStereosChanged();
  emit inputChannelBackendsNoRHSChanged();
}

void cInputsPage::PatchSourceChanged(int patchType, int index, int sourceType, int sourceNumber,
                                     int priorSourceType, int priorSourceNumber) {
  auto isInsertSend = [](int type) { return type == AUDIO_SOURCE_INSERT_SEND_1 || type == AUDIO_SOURCE_INSERT_SEND_2; };
  if (patchType == cChannelMapperDiscovery::PATCH_INPUT_CHANNEL)
    if (cInputChannelBackend* backend = At(index)) backend->SetSource(sourceType, sourceNumber);
  // The echo-canceller and feedback-suppressor backends refresh here once they exist.
  if (patchType == cChannelMapperDiscovery::PATCH_INSERT_A_RETURN ||
      patchType == cChannelMapperDiscovery::PATCH_INSERT_B_RETURN)
    if (cInputChannelBackend* backend = At(index)) backend->NotifyInsertsChanged();
  // For an insert send the source number is an input channel. Moving a return from channel 2's
  // send to channel 5's refreshes 5 here and 2 below.
  if (isInsertSend(sourceType))
    if (cInputChannelBackend* backend = At(sourceNumber)) backend->NotifyInsertsChanged();
  if (isInsertSend(priorSourceType))
    if (cInputChannelBackend* backend = At(priorSourceNumber)) backend->NotifyInsertsChanged();
}

void cInputsPage::LinkAll() {
  for (cInputChannelBackend* backend : mChannels->toList()) backend->becameVisible(false);
}
