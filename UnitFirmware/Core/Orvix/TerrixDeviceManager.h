#pragma once
// Protocol of one expansion-link port: discovery, positions, status polling, link
// supervision, and the send queue, identifier pool and awaiting-reply list with their
// time-outs and retries. Driven by the port driver's 20 ms tick.
#include <atomic>
#include <deque>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "Orvix/RankedMutex.h"
#include "Orvix/TerrixFirmware.h"
#include "Orvix/TerrixLink.h"

class cAudioCoreEvents;
class cTerrixDriverBase;

const UBYTE ZOZER_POSITIONS = 10;

struct sDiscoveredZozerDevice {
  enum eState : ULONG { EMPTY = 0, DISCOVERED = 1, PRESENT = 2 };
  cMacAddress mMacAddress;
  const sTessorDevice* mBoard = nullptr;
  ULONG mState = EMPTY;
  UBYTE mDeviceId = 0;
  UBYTE mLink = 0;
  UBYTE mSlotTag = 0xFF;
  ULONG mSilenceTimer = 0;
  ULONG mUpdateState = 0;  // 0 none, 1 waiting, 2 started, 3 complete, 4 failed
  bool mLocked = false;
  bool mPSU1Good = false;
  bool mPSU2Good = false;
  bool mPQActive = false;
  bool mLinkFlags[4] = {};
  UBYTE mCardTypes[4] = {};
  bool mHubPortUp[4] = {};
  bool mUpdating = false;
  bool mThruMode = false;
  bool mUpdateNeeded = false;
  bool mHubReCheck = false;
  UBYTE mStatusCount = 0;
  bool mRellixDevice = false;
  bool mUpdateFailedOnce = false;
  UBYTE mFirstInputPort = 0;
  UBYTE mFirstOutputPort = 0;
  UBYTE mRellixCardBase = 0;
  UBYTE mAdditionalStatus = 0;

  eTessorProductType ProductType() const { return mBoard ? mBoard->mProductType : TESSOR_PRODUCT_NONE; }
};

class cTerrixDeviceManager {
public:
  static constexpr size_t MAX_MESSAGE_LENGTH = 25;
  static constexpr size_t QUEUE_LIMIT = 8192;
  static constexpr size_t AWAITING_LIMIT = 16384;
  static constexpr UBYTE NO_MESSAGE_ID = 0xFF;
  static constexpr ULONG TICK_MS = 20;
  static constexpr int TRANSACTIONS_PER_TICK = 100;
  static constexpr int BYTES_PER_TICK = 256;

  // One message on the link and its bookkeeping through the queue and retries.
  struct sTerrixMessage {
    UBYTE mBytes[MAX_MESSAGE_LENGTH] = {};
    UBYTE mLength = 0;
    bool mExpectsReply = true;
    bool mNeedsMessageId = true;
    ULONG mElapsed = 0;
    UBYTE mRetries = 0;
    ULONG mTimeout = 400;
    UBYTE mMaxRetries = 7;

    sTerrixMessage() { mBytes[2] = NO_MESSAGE_ID; }
    // A message of the given length, type and device; byte 0 holds length - 1.
    sTerrixMessage(UBYTE length, UBYTE type, UBYTE device);
    UBYTE Type() const { return mBytes[3]; }
    UBYTE Device() const { return mBytes[1]; }
    UBYTE MessageId() const { return mBytes[2]; }
  };

  enum eDisconnectReason : ULONG {
    LOST_LINK = 0,
    LOST_REDUNDANT_LINK = 1,
    CASCADED_DEVICE = 2,
    TIMED_OUT = 3,
    SOFT_RESET = 4,
    UPDATE_COMPLETE = 5,
    REDUNDANT_MODE_ENABLED = 6,
    LOST_UPSTREAM_HUB = 7,
    LOST_LINK_ON_HUB = 8,
    UPDATE_TIMED_OUT = 9,
    LOST_LINK_TO_HUB = 10,
    ASSIGN_ID_TIMED_OUT = 11,
    SAME_MAC_ADDRESS = 12,
  };

  // Without a firmware table the compiled records are used, their images read from the
  // expander firmware folder.
  explicit cTerrixDeviceManager(cAudioCoreEvents* audioCore, std::shared_ptr<cTerrixFirmwareTable> firmware = nullptr);
  virtual ~cTerrixDeviceManager();
  cTerrixDeviceManager(const cTerrixDeviceManager&) = delete;
  cTerrixDeviceManager& operator=(const cTerrixDeviceManager&) = delete;

  void SetParent(cTerrixDriverBase* parent);
  // One link transaction per true result; called with true once per tick, then with
  // false while it returns true. The caller holds the driver's lock.
  bool SetupUSBMessageIfRequired(bool tick);
  void LinkDown();
  void ProcessTerrixReturnBytes(const UBYTE* bytes, size_t length);

  void AddMessageToQueue(const sTerrixMessage& message, bool atFront);
  void AddOrReplaceCardMessage(const sTerrixMessage& message, bool atFront);
  UBYTE TakeMessageID();
  void ReturnMessageID(UBYTE id);

  void AddDiscoveryMessage();
  void AddAssignIDMessage(const cMacAddress& mac, UBYTE identifier);
  void AddGetDeviceStatusMessage(UBYTE position);
  void AddDeviceResetMessage(UBYTE position);
  void AddPollForReceivedMessage(bool atFront);

  // Card messages: the message of the card that holds the input or output port.
  void AddTerrixMicPreMessage(UBYTE input);
  void AddRellixMicPreMessage(UBYTE input);
  // False (traced) when the packing would read an input beyond 127.
  bool PackTerrixMicPreMessage(sTerrixMessage& message, UBYTE input, UBYTE card, UBYTE inputsPerCard) const;
  bool PackTerrixDeluxeMicPreMessage(sTerrixMessage& message, UBYTE input, UBYTE card) const;
  void AddLineOutMessage(UBYTE output);
  void AddSRCBypassMessage(UBYTE input);
  void AddDigitalOutputConfigMessage(UBYTE output);
  void AddIOCardTypeMessage(UBYTE position, bool flag);
  void AddConfigMessage(UBYTE position, UBYTE item, UBYTE value);
  void ConfigureNewCard(UBYTE position, UBYTE card, UBYTE cardType);
  void SetupDeviceAtPosition(UBYTE position);
  bool ValidateUnitCardConfiguration(UBYTE position) const;
  // A hub needs no set-up: the text that describes the hub at a position (empty for a
  // position without a hub). Nothing is sent or logged.
  std::string SetupQVHubAtPosition(UBYTE position) const;
  static UBYTE GetDigitalOutputRateUBYTEFromEnum(ULONG rate);
  static UBYTE GetDigitalOutputModeUBYTEFromEnum(ULONG mode);

  bool GetDevicePresent(UBYTE position) const;
  bool AreAnyDevicesPresent() const;
  sDiscoveredZozerDevice GetDeviceDetails(UBYTE position) const;
  // The first non-empty position whose port range holds the port; false without one.
  bool GetDeviceForInputPortNumber(UBYTE port, sDiscoveredZozerDevice& device) const;
  bool GetDeviceForOutputPortNumber(UBYTE port, sDiscoveredZozerDevice& device) const;
  UBYTE GetStartInputPortNumberForDeviceID(UBYTE position) const;
  UBYTE GetStartOutputPortNumberForDeviceID(UBYTE position) const;
  static UBYTE GetNumberOfInputsPerCard(eTessorProductType type);
  static UBYTE GetNumberOfOutputsPerCard(eTessorProductType type);
  UBYTE GetRellixCardNumber(UBYTE port) const;
  bool IsAnalogueInput(UBYTE port) const;
  bool PortHasDigitalAssistance(UBYTE port) const;
  bool IsDeluxeMicPre(UBYTE port) const;

  static bool IsTerrixDevice(eTessorProductType type);
  static bool IsRellixDevice(eTessorProductType type);
  static bool IsHubDevice(eTessorProductType type);
  static bool IsCascadableDevice(eTessorProductType type);
  static bool HasLocalIO(eTessorProductType type);
  static bool IsDualMasterDevice(eTessorProductType type);
  static bool DeviceUsesTerrixMicPrePack(eTessorProductType type);
  static bool DeviceUsesQWMicPrePack(eTessorProductType type);
  bool NewTerrixDeviceAllowed() const;
  bool NewRellixDeviceAllowed() const;
  // Which kind of link the port runs (set while the Mirrox protocol is applied).
  void SetMirroxLinkKind(bool mirrox) { mMirroxLinkKind = mirrox; }
  bool IsMirroxLinkKind() const { return mMirroxLinkKind.load(); }

  // The firmware record of a board with its image, or null.
  const sTerrixFirmware* GetFirmware(const sTessorDevice* board) const;
  static void GetCommandString(UBYTE command, char* out);
  static void GetCardDescriptionString(UBYTE card, char* out);
  static void GetDisconnectReasonString(eDisconnectReason reason, char* out);

  void DisconnectDevice(int position, eDisconnectReason reason, bool sendReset);

  // Firmware update of one expander at a time (tick thread).
  static constexpr ULONG UPDATE_TIMEOUT_WITHOUT_RECORD_MS = 360000;
  static constexpr size_t UPDATE_CHUNK = 16;
  enum eUpdateState : ULONG { UPDATE_IDLE = 0, UPDATE_ENTERING = 1, UPDATE_SENDING = 2, UPDATE_ALL_QUEUED = 3 };
  void AddEnterUpdateMessage(UBYTE position, bool at48k);
  void AddUpdateDataMessage(bool atFront);
  void CancelUpdate();
  // A published "complete" state (3) returns to 0.
  void ResetUpdateState(UBYTE position);
  ULONG GetUpdateState() const { return mUpdateState; }
  size_t AcknowledgedChunks() const;

  cAudioCoreEvents* GetAudioCore() const { return mAudioCore; }
  bool GetSendPQNames() const { return mSendPQNames; }

  // For tests and benchmarks.
  size_t QueueSize() const;
  size_t AwaitingSize() const;
  size_t FreeMessageIDs() const;
  std::deque<sTerrixMessage> QueueCopy() const;
  std::list<sTerrixMessage> AwaitingCopy() const;

private:
  bool UpdateInProgress() const { return mUpdateState != UPDATE_IDLE; }
  void StartWaitingUpdate();
  void CheckUpdateTimeout();
  void ProcessUpdateConfirmation(const sTerrixMessage& confirmed);
  void UpdateMessageFailed(UBYTE device);

  void TimeOutAwaitingMessages();
  void DiscoveryTick();
  void SuperviseLinks();
  void PollStatus();
  bool PerformTransaction();
  void ProcessMessage(const sTerrixMessage& message);
  void ProcessDiscoveryReply(const sTerrixMessage& message);
  void ProcessDiscoveryCommand(const sTerrixMessage& message);
  void ProcessConfirmation(const sTerrixMessage& confirmed);
  void ProcessDeviceStatus(const sTerrixMessage& message);
  void ProcessQVHubStatus(const sTerrixMessage& message);
  void ProcessQWStatus(const sTerrixMessage& message);
  void MarkChanged(UBYTE position);
  bool IsLinkUp(int link) const;
  bool PositionEmpty(int position) const;
  void SetPortRanges(sDiscoveredZozerDevice& device, UBYTE position);
  eZozerProtocol Protocol() const;
  void UpdateMicPreData();
  int FindDeviceForPort(UBYTE port, bool input, sDiscoveredZozerDevice& device) const;

  cTerrixDriverBase* mParent = nullptr;
  cAudioCoreEvents* mAudioCore;
  std::shared_ptr<cTerrixFirmwareTable> mFirmware;

  ULONG mUpdateState = UPDATE_IDLE;
  UBYTE mUpdatePosition = 0;
  ULONG mUpdateElapsed = 0;
  ULONG mUpdateTimeout = UPDATE_TIMEOUT_WITHOUT_RECORD_MS;
  std::shared_ptr<const std::vector<UBYTE>> mImage;
  ULONG mImageSize = 0;
  ULONG mStartAddress = 0;
  ULONG mBytesNotQueued = 0;
  std::vector<bool> mAcknowledgedChunks;

  std::deque<sTerrixMessage> mTerrixMessageQueue;
  std::deque<UBYTE> mMessageIds;
  std::list<sTerrixMessage> mTerrixMessagesAwaitingReply;
  sDiscoveredZozerDevice mPositions[ZOZER_POSITIONS];
  bool mUpdateCompleteMarker[ZOZER_POSITIONS] = {};

  int mDiscoveryCounter = 1;
  int mPollCounter = 2;
  int mPollInterval = 5;
  int mStatusPollStep = 0;
  int mStatusPollPosition = 0;

  UBYTE mWaitingSize = 0;
  bool mReadInProgress = false;
  bool mMoreToRead = false;
  bool mErrorRead = false;

  bool mRedundantMode = false;
  bool mSendPQNames = true;
  bool mPellornPort = false;
  std::atomic<bool> mMirroxLinkKind{false};

  cMacAddress mRecentMacs[ZOZER_POSITIONS];
  UBYTE mFrontQueued = 0;
  int mTransactions = 0;
  int mBytesThisTick = 0;

  mutable cRankedMutex mQueueLock{LINK_RANK_QUEUE};
  mutable cRankedMutex mTransactionLock{LINK_RANK_TRANSACTION};
  mutable cRankedMutex mAwaitingLock{LINK_RANK_AWAITING};
  mutable cRankedMutex mIdPoolLock{LINK_RANK_ID_POOL};
  mutable cRankedMutex mFrontCountLock{LINK_RANK_FRONT_COUNT};
  mutable cRankedMutex mPositionsLock{LINK_RANK_POSITIONS};
};
