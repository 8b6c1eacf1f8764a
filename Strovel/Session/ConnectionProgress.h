#pragma once
// How far a connection has come, in percent: parameter messages from the unit fill the
// first 68 (counted on the syscall thread, against the number a unit sends), the input
// channels' first answers the rest.
#include <QObject>
#include <atomic>

#include "ParamHub.h"

class cConnectionProgress : public QObject, public cParamHubUpdateCallback {
  Q_OBJECT
 public:
  explicit cConnectionProgress(QObject* parent);
  ~cConnectionProgress() override;

  int Percent() const { return mPercent; }
  // A new attempt: back to 0, the hubs count for this object (registry lock taken).
  void Begin();
  // The hubs stop counting for this object.
  void Stop();
  void Complete();
  // Input channel `channel` of `inputs` has its first answers.
  void ChannelLinked(int channel, int inputs);
  // Syscall thread: one more parameter message.
  void ParameterUpdated() override;

 signals:
  void percentChanged();
  void countedSignal();

 private:
  void UpdateFromCount();
  void Raise(int percent);

  int mPercent = 0;
  bool mCounting = false;
  std::atomic<int> mReceived{0};
};
