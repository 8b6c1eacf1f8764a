#pragma once
// Model of the port B option-card slot behind chip selects 5 (the slot's control
// register), 6 (the card select: identifier exchange, the card's control register and
// its FPGA handshake) and 7 (the message select: the FPGA image). The identifier reads
// 0xC0 | identifier once the slot is powered (0xFF before, an empty slot). The Waves
// card (33, 35) and the Orvix card (40, 41) report DONE after an image of their size,
// unless told the load fails; other cards never do. The Orvix card also answers on the
// message select: register writes (01 a_lo a_hi v), reads (02 n-1 a_lo a_hi,
// n bytes back; 0x0800 reads 08 00 00 while ready, 0x0404 the PHY value, low byte
// first), the MAC read (03 + 8 bytes, the MAC in bytes 3-8), the PHY request and the two
// Ethernet headers (03 ..., kept). Behind the Orvix card sits the expansion link's bridge
// model: polls (00), reads of a message window (02 at 0x0A01 or 0x1801) and message writes
// (03 at 0x0900 or 0x1700) go to it.
// A Dante card (21, 22, 36-39) answers the status read on the card select (00, shadow ->
// 00, 0x20 while it has bytes to send), gives its queued bytes 4 at a time on the message
// select (zeros when none) and keeps every 16-byte frame written there. A card told to
// stay "stuck" reports data for ever and sends zeros (no header).
//
// Profile section "portB" (all keys optional):
//   "cardId"       number 0-63: the fitted card (default 63, none)
//   "backplane"    bool: the backplane bit (GPIO input 5)
//   "loaderFails"  bool: the card's FPGA never reports DONE
//   "mac"          string "aa:bb:cc:dd:ee:ff": the Orvix card's MAC
//   "phy"          number 0-65535: the Orvix card's PHY register value
//   "expanders"    array of {"board": identifier, "cards": [up to 4 card types], "mac":
//                  number}: expanders on the Orvix card's link, in discovery order
//
// Requests ("DSP Simulator" 269 on chip select 5, 6 or 7), first byte:
//   0 -> [UBYTE card id, UBYTE backplane, UBYTE powered, UBYTE control register byte 0,
//         UBYTE byte 1, UBYTE card control register, UBYTE DONE, ULONG image bytes]
//   1 command data... -> [] a Dante card queues one message of that command and data
//   2 -> [16-byte frames the Dante card received, oldest first]
//   3 link hi lo -> [] the MADI card's status word of a link
//   4 -> [7-byte control messages the MADI card received, oldest first]
//   5 board card0 card1 card2 card3 ULONG mac-low -> [UBYTE index] adds an expander on the
//     Orvix card's link (it answers discovery from the next one on)
//   6 index -> [] removes it: it answers nothing any more
//   7 index board card0 card1 card2 card3 status-flags reconfigure-mask confirms answers-status
//     -> [] changes it (cards and re-configure bits show in its next status reply)
//   8 -> per expander added, in order: [UBYTE removed, UBYTE identifier assigned (255: none),
//        UBYTE board, 4 x UBYTE card]
#include <QJsonObject>
#include <QMutex>
#include <map>
#include <vector>

#include "SimulatedBoardDrivers.h"
#include "SimulatedTerrixBridge.h"

struct sSimulatedOptionCardSettings {
  UBYTE mCardId = 63;
  bool mBackplane = false;
  bool mLoaderFails = false;
  UBYTE mMAC[6] = {0x02, 0x4F, 0x52, 0x00, 0x00, 0x01};
  UWORD mPHY = 0;
  std::vector<cSimulatedTerrixBridge::sExpander> mExpanders;

  static sSimulatedOptionCardSettings FromJson(const QJsonObject& section);
};

class cSimulatedOptionCardSlot : public cSimulatedSPIDevice {
public:
  struct sState {
    UBYTE mCardId = 63;
    bool mBackplane = false;
    bool mPowered = false;
    UBYTE mControl[2] = {0, 0};
    UBYTE mCardControl = 0;
    bool mDone = false;
    ULONG mImageBytes = 0;
  };

  void Configure(const sSimulatedOptionCardSettings& settings);
  void Transfer(const sSimulatedSPIRequest& request, std::vector<UBYTE>& in) override;
  bool Request(const std::vector<UBYTE>& request, std::vector<UBYTE>& reply) override;
  sState GetState();
  // The Orvix card: the PHY value it reports, whether its status register is ready, the
  // registers written, the headers and PHY requests received (oldest first).
  void SetPHY(UWORD value);
  void SetStatusReady(bool ready);
  std::map<UWORD, UBYTE> GetRegisters();
  std::vector<std::vector<UBYTE>> GetOrvixCommands();
  // The expanders on the Orvix card's link.
  cSimulatedTerrixBridge& GetTerrixBridge() { return mBridge; }

  // The Dante card: a message it will send (framed here), raw bytes it will send, the
  // frames it received (oldest first).
  void QueueDanteMessage(UBYTE command, const std::vector<UBYTE>& data);
  void QueueDanteBytes(const std::vector<UBYTE>& bytes);
  void SetDanteStuck(bool stuck);
  std::vector<std::vector<UBYTE>> GetDanteFrames();
  size_t GetDanteBytesLeft();
  static bool IsDante(UBYTE cardId);
  // The MADI card: a link's status word, the control messages received (oldest first).
  void SetMADIStatus(UBYTE link, UWORD status);
  std::vector<std::vector<UBYTE>> GetMADIMessages();

  // The image size a card takes (0: the card has no model of its FPGA).
  static ULONG ImageSizeOf(UBYTE cardId);

private:
  void OrvixTransfer(const sSimulatedSPIRequest& request, std::vector<UBYTE>& in);

  void DanteTransfer(const sSimulatedSPIRequest& request, std::vector<UBYTE>& in);

  QMutex mMutex;
  std::vector<UBYTE> mDanteOut;
  size_t mDanteAt = 0;
  bool mDanteStuck = false;
  std::vector<std::vector<UBYTE>> mDanteFrames;
  UWORD mMADIStatus[2] = {0, 0};
  std::vector<std::vector<UBYTE>> mMADIMessages;
  std::map<UWORD, UBYTE> mRegisters;
  std::vector<std::vector<UBYTE>> mOrvixCommands;
  bool mStatusReady = true;
  bool mCardControlWritten = false;  // the identifier is read before
  sSimulatedOptionCardSettings mSettings;
  sState mState;
  cSimulatedTerrixBridge mBridge;
};
