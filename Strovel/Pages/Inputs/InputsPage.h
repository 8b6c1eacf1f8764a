#pragma once
// The inputs page of a unit: its input channel backends, the list without right halves
// that the page shows, and the input stereo pairs.
#include <QtQml/qqmlregistration.h>
#include <QList>
#include <QObject>

#include "QObjectCppOwned.h"
#include "QQmlObjectListModel.h"

class cInputChannelBackend;
class cUnitMirror;

class cInputsPage : public cQObjectCppOwned {
  Q_OBJECT
  QML_NAMED_ELEMENT(InputsPage)
  QML_UNCREATABLE("Made by the program")
  Q_PROPERTY(QQmlObjectListModel<cInputChannelBackend>* inputChannelBackends READ inputChannelBackends CONSTANT)
  Q_PROPERTY(QList<QObject*> inputChannelBackendsNoRHS READ inputChannelBackendsNoRHS NOTIFY
                 inputChannelBackendsNoRHSChanged)

 public:
  explicit cInputsPage(cUnitMirror* mirror);

  QQmlObjectListModel<cInputChannelBackend>* inputChannelBackends() const { return mChannels; }
  // While connected: the channels without right halves.
  QList<QObject*> inputChannelBackendsNoRHS() const;
  // Null out of range.
  Q_INVOKABLE QObject* inputChannelBackend(int InputChannel) const;
  cInputChannelBackend* At(int channel) const;
  Q_INVOKABLE QList<bool> inputsStereoConfig() const;
  // Sends the input pairs to the unit; the answer comes back as StereoChanged.
  Q_INVOKABLE void setInputsStereoConfig(QList<bool> StereoPairs);

  // The mirror's rows: the channels shown, and the list emptied before they go.
  void SetChannels(const QList<cInputChannelBackend*>& channels);
  void Clear();
  // The unit's report of a changed pair: both halves follow, then the page.
  void StereoChanged(int pair, bool stereo);
  // A patch point's source or inserts changed.
  void PatchSourceChanged(int patchType, int index, int sourceType, int sourceNumber, int priorSourceType,
                          int priorSourceNumber);
  // Every channel links its objects once the unit has answered.
  void LinkAll();

 signals:
  void inputChannelBackendsNoRHSChanged();
  void inputStereosChanged();

 private:
  cUnitMirror* mMirror;
  QQmlObjectListModel<cInputChannelBackend>* mChannels;
};
