#pragma once
// The SPI bridge of an expansion link with scripted expanders behind it. Transactions:
// 00 poll (the 4th byte back is the size of the waiting message, 0 when none), 01 register
// write (01, n-1, address low, high, n bytes), 02 read (of the message window: 02, count,
// address low, high, then the message from byte 4; of any other address: the registers)
// and 03 block write (a message to the expanders). Expanders answer discovery, "Assign ID",
// "Get Device Status" and "Soft Reset" as scripted, confirm card and update messages, and
// report a new version after an update's end; tests may queue any reply bytes.
#include <QMutex>
#include <deque>
#include <functional>
#include <map>
#include <vector>

#include "Simulation/SimulatedBoardDrivers.h"

class cSimulatedTerrixBridge : public cSimulatedSPIDevice {
public:
  struct sExpander {
    ULONG mMacLow = 0;
    UWORD mMacHigh = 0;
    UBYTE mBoardId = 4;
    UBYTE mVersion[2] = {0x31, 0x32};
    UBYTE mLink = 0;
    UBYTE mCards[4] = {};
    bool mConfirms = true;       // confirms "Assign ID", "Soft Reset" and card messages
    bool mAnswersStatus = true;  // answers "Get Device Status"
    bool mAnswersDiscovery = true;
    UBYTE mStatusFlags = 0x13;  // locked, links A and B
    UBYTE mReconfigureMask = 0;
    UBYTE mThru = 0;
    UBYTE mAdditionalStatus = 0;
    int mAssignedId = -1;
    // Firmware update: which enter messages are confirmed, an "Update Data" address left
    // unanswered (-1: none), and the version the expander reports once an update ended.
    bool mConfirmsEnter = true;
    bool mConfirmsEnter48k = true;
    long mUnansweredDataAddress = -1;
    UBYTE mVersionAfterUpdate[2] = {0, 0};
  };

  void Transfer(const sSimulatedSPIRequest& request, std::vector<UBYTE>& in) override;

  // Returns the expander's index.
  size_t AddExpander(const sExpander& expander);
  void ChangeExpander(size_t index, const sExpander& expander);
  // Changes an expander in place, under the model's lock; false for an unknown index.
  bool EditExpander(size_t index, const std::function<void(sExpander&)>& edit);
  sExpander GetExpander(size_t index);
  void RemoveExpander(size_t index);
  size_t ExpanderCount();
  bool IsRemoved(size_t index);
  // Reply bytes for the unit, waiting behind those already queued.
  void QueueReply(const std::vector<UBYTE>& message);
  // The next poll answers this size whatever waits (0xFF announces an error).
  void ForcePollSize(UBYTE size);
  // Messages written by the unit, oldest first.
  std::vector<std::vector<UBYTE>> WrittenMessages();
  size_t CountWritten(UBYTE type, int device = -1);
  std::map<UWORD, UBYTE> Registers();
  size_t WaitingReplies();

private:
  void HandleMessage(const std::vector<UBYTE>& message);
  void Reply(UBYTE device, UBYTE id, UBYTE type, const std::vector<UBYTE>& payload);

  QMutex mMutex;
  std::vector<sExpander> mExpanders;
  std::vector<bool> mRemoved;
  std::deque<std::vector<UBYTE>> mReplies;
  std::vector<std::vector<UBYTE>> mWritten;
  std::map<UWORD, UBYTE> mRegisters;
  int mForcedPollSize = -1;
  UWORD mMessageReadAddress = 0xFFFF;
  int mAnnouncedSize = -1;
};
