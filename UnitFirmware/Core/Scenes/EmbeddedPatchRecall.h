#pragma once
// "Embedded Scene Recall": a scene record that recalls a scene on this unit, on another
// unit found by name or address, or on a stage-box device, after a delay. Each recalled
// record starts a worker ("Embedded Scene Recall Worker %02d") that finds the target's
// scene manager, waits out the delay, sends one recall request and is deleted.
//
//   status (methods 10, 11, 14): UBYTE version 1, UWORD scene, UWORD delay (1/256 s),
//                                target text and NUL (at most 16 characters)
//   method 256 (settings):       UWORD scene, UWORD delay, target text
//
// Recall loops (a scene recalling itself, or a cycle across units) are not checked here;
// the PC application checks them when it edits a scene.
#include <memory>
#include <vector>

#include "NetObject.h"
#include "SceneRows.h"
#include "SeekObject.h"

class cJTIdentification;
class cStatusCodec;
class cTestDottedIPAddress;

class cEmbeddedPatchRecallWorker : public cSeekObject {
public:
  static const int TARGET_LENGTH = 16;
  static const UWORD TICKS_PER_SECOND = 50;
  // Ticks a worker waits for its scene manager once its countdown has ended.
  static const UWORD FIND_LIMIT_TICKS = 30 * TICKS_PER_SECOND;
  // Sent to a stage-box scene manager; a unit's takes its own recall without undo capture.
  static const VX_NET_DATA_SCALE M_STAGE_BOX_RECALL = 4102;

  cEmbeddedPatchRecallWorker(const char* name, const char* target, UBYTE boxType, UWORD scene, UWORD delay);
  ~cEmbeddedPatchRecallWorker() override;

  void ActionTick() override;
  void FoundObject(const char* path, UWORD connectionId, VX_NET_DATA_SCALE handle) override;

  // A delay in 1/256 s as 20 ms ticks, the fraction dropped.
  static UWORD DelayToTicks(UWORD delay);

  bool IsFinished() const { return mFinished; }
  UWORD GetCountdown() const { return mCountdown; }
  const char* GetTarget() const { return mTarget; }
  UBYTE GetBoxType() const { return mBoxType; }

private:
  char mTarget[TARGET_LENGTH + 1];
  UBYTE mBoxType;
  UWORD mScene;
  UWORD mCountdown;
  UWORD mWaitTicks;
  bool mFinished;
  UWORD mConnectionId;
  ULONG mHandle;
};

class cEmbeddedPatchRecall : public cNetObject {
public:
  static const char* const OBJECT_NAME;  // "Embedded Scene Recall"
  static const char* const LOCAL_UNIT;   // "Local Unit"
  static const char* const WORKER_NAME;  // "Embedded Scene Recall Worker %02d"
  static const UBYTE STATUS_VERSION = 1;
  static const VX_NET_DATA_SCALE M_SET_SETTINGS = sSceneObjectRows::METHOD_SET;
  static const UWORD VIDUR_PORT = 51321;
  static const int TARGET_LENGTH = cEmbeddedPatchRecallWorker::TARGET_LENGTH;

  enum eBoxType : UBYTE {
    LOCAL_BOX = 0,
    FAMILY_UNIT = 1,
    DOTTED_ADDRESS = 2,
    QMR_DEVICE = 3,
    DURUDE_DEVICE = 4,
    NOT_FOUND = 5,
  };

  struct sStatus {
    UBYTE mVersion = STATUS_VERSION;
    UWORD mScene = 0;
    UWORD mDelay = 0;
    char mTarget[TARGET_LENGTH + 1] = {};
  };
  static void Layout(cStatusCodec& codec, sStatus& status);

  explicit cEmbeddedPatchRecall(cJTIdentification* identity);
  ~cEmbeddedPatchRecall() override;

  void EntrypointMessage(cVIDurMessage& message) override;
  void ActionTick() override;

  // The kind of target; a dotted address without a connection needs a reachability
  // test first (DOTTED_ADDRESS with testNeeded set).
  eBoxType GetBoxTypeFromAddress(const char* target, bool& testNeeded) const;
  static bool IsDottedIPAddress(const char* text);

  const sStatus& GetSettings() const { return mSettings; }
  size_t GetNumberOfWorkerEntries() const { return mWorkers.size(); }
  cEmbeddedPatchRecallWorker* GetWorker(size_t index) const {
    return index < mWorkers.size() ? mWorkers[index].get() : nullptr;
  }
  size_t GetNumberOfTestsRunning() const { return mTests.size(); }

private:
  // A dotted-address record waiting for its reachability test.
  struct sPendingTest {
    std::unique_ptr<cTestDottedIPAddress> mTest;
    sStatus mStatus;
  };

  UBYTE StatusMethods() const override { return STATUS_SET_GET_RECALL; }
  void SetStoredStatus(const cVIDurMessage& message, bool recall) override;
  void GetStoredStatus(const cVIDurMessage& request) override;
  void SetSettings(const cVIDurMessage& message);
  void StartWorker(const sStatus& status, UBYTE boxType);
  void PollTests();

  cJTIdentification* mIdentity;
  sStatus mSettings;
  std::vector<tOwned<cEmbeddedPatchRecallWorker>> mWorkers;
  std::vector<sPendingTest> mTests;
};
