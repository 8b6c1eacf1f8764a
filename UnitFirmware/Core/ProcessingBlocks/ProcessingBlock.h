#pragma once
// What every processing block is built from: a DSP object that keeps the block's state in
// non-volatile storage and applies it through its driver, the driver a channel strip
// creates with the block's hardware addresses (it creates and owns the DSP object), and an
// intermediate that holds the user's parameters in plain memory and is linked by name to
// the DSP object, or to the two DSP objects of a stereo pair.
//
// DSP object methods (cProcessingBlock):
//   10 set status                      11 get status, M_REPLY_OK to the requester
//   12 load the defaults               14 set status, ignored while the object is safe
//   4096 on: one parameter each (the block's parameter table); a change goes on to every
//   subscriber of the parameter but its sender; a sync answers the parameter's value.
// Status messages start with a version byte; their layout is one cStatusCodec function.
// After a status or the defaults the object informs its subscribers of the new settings
// through InformParameter (its own value: no subscriber is left out).
//
// Stored state: a start sentinel, the block's items in the order it reserves them, an end
// sentinel. A wrong pair (or a creator that asks for defaults) brings back the defaults.
//
// The recall-filter flag is the object's scene safe: set, method 14 is ignored (method 10
// always applies). Each block sets it at construction as its kind requires; the channel
// strip gives it its value from the scene's recall filter through the driver.
//
// Threads: the syscall thread only, under the registry lock; no block takes a lock.
#include <initializer_list>
#include <string>

#include "NetObject.h"
#include "ParameterObject.h"
#include "VIDurTypes.h"

class cNonVolatileStorageManager;

class cProcessingBlock : public cParameterObject {
public:
  // Scene safe: while set, method 14 is ignored.
  void SetRecallFilter(bool safe) { mSceneSafe = safe; }
  bool GetRecallFilter() const { return mSceneSafe; }
  // The defaults, by the block's rule (a block may also clear its flag).
  virtual void Reset();

protected:
  // storage: where the block keeps its state, starting with startSentinel here.
  cProcessingBlock(const char* name, VX_NET_DATA_SCALE numberOfParameters, const cParameterTable& table,
                   cNonVolatileStorageManager& storage, UWORD startSentinel, UWORD endSentinel, bool safe,
                   bool tickScan = false);
  // A block whose stored state is kept by an engine of its own (with its own sentinels):
  // Reserve and StartFromStorage are not used.
  cProcessingBlock(const char* name, VX_NET_DATA_SCALE numberOfParameters, const cParameterTable& table, bool safe,
                   bool tickScan = false);

  // The next item of the stored state.
  UBYTE* Reserve(size_t bytes);
  // Ends the stored state with the end sentinel, then loads the defaults (and marks the
  // state valid) when the sentinels are wrong or forceDefaults is set, else applies the
  // stored state. The derived constructor calls it once its items are reserved.
  void StartFromStorage(bool forceDefaults);

  // 10 and 14: apply a status message.
  virtual void SetStatus(const cVIDurMessage& status) = 0;
  // 11: the status message (payload only).
  virtual void WriteStatus(cVIDurMessage& status) = 0;
  // 12, Reset and invalid storage.
  virtual void LoadDefaults() = 0;
  // Start-up with valid storage.
  virtual void ApplyStoredState() = 0;
  // Methods of the block's own (256 to 4095); true when handled.
  virtual bool HandleBlockMethod(cVIDurMessage& message);

  // Informs the subscribers of each parameter, in order, of its current value.
  void InformParameters(std::initializer_list<VX_NET_DATA_SCALE> methods);

  bool HandleMethod(cVIDurMessage& message) override;
  UBYTE StatusMethods() const override { return STATUS_ALL; }
  void SetStoredStatus(const cVIDurMessage& message, bool) override { SetStatus(message); }
  void GetStoredStatus(const cVIDurMessage& request) override;
  void LoadStatusDefaults() override { LoadDefaults(); }
  bool IsRecallSafe() const override { return mSceneSafe; }

private:
  cNonVolatileStorageManager* mStorage;
  UWORD mStartValue;
  UWORD mEndValue;
  UBYTE* mStartSentinel;
  bool mSceneSafe;
};

// Driver of one block: the channel strip's handle on it. The derived constructor creates
// the DSP object (passing itself) and hands it to Own; the driver deletes it with itself.
template <class tObject>
class tProcessingBlockDriver : public cAudioDriver {
public:
  ~tProcessingBlockDriver() override { DestroyAudioObject(); }

  tObject* GetObject() const { return static_cast<tObject*>(mAudioObject.get()); }
  void Reset() {
    if (tObject* object = GetObject()) object->Reset();
  }
  void SetRecallFilter(bool safe) {
    if (tObject* object = GetObject()) object->SetRecallFilter(safe);
  }
  bool GetRecallFilter() const { return GetObject() && GetObject()->GetRecallFilter(); }

protected:
  tProcessingBlockDriver() = default;
  void Own(tOwned<tObject> object) { mAudioObject = std::move(object); }
};

// Intermediate of one block: the user's parameters, linked by name to the first DSP object
// and, for a stereo pair, to the second.
class cBlockIntermediate : public cParameterObject {
public:
  const std::string& GetFirstDSPObject() const { return mFirstDSPObject; }
  // Empty for a mono channel.
  const std::string& GetSecondDSPObject() const { return mSecondDSPObject; }
  bool IsPair() const { return !mSecondDSPObject.empty(); }

protected:
  // One link of a parameter with the same parameter of a DSP object.
  struct sDSPLink {
    VX_NET_DATA_SCALE mMethod;
    bool mBidirectional;
    bool mSync;
  };

  // secondDSPObject: null or empty for a mono channel.
  cBlockIntermediate(const char* name, VX_NET_DATA_SCALE numberOfParameters, const cParameterTable& table,
                     const char* firstDSPObject, const char* secondDSPObject);

  // Queues the block's links with the system builder, in order: each of fromFirst from the
  // first DSP object to this object, then, for a pair, each of toSecond from this object to
  // the second DSP object.
  void LinkDSPObjects(std::initializer_list<sDSPLink> fromFirst, std::initializer_list<sDSPLink> toSecond);
  // One link step, for blocks whose links go in another order.
  void LinkFromFirst(const sDSPLink& link);
  void LinkToFirst(const sDSPLink& link);
  // Nothing for a mono channel.
  void LinkToSecond(const sDSPLink& link);

private:
  std::string mFirstDSPObject;
  std::string mSecondDSPObject;
};
