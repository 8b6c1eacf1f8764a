#pragma once
// "Custom IP Send": holds one custom IP message of up to 1000 bytes, answers it as its
// status and sends it by TCP or UDP each time its status is set.
#include "CustomIPMessageSender/IPMessageSender.h"
#include "NetObject.h"
#include "SceneRows.h"

class cStatusCodec;

class cCustomIPSend : public cNetObject {
public:
  static const char* const OBJECT_NAME;
  static constexpr int SENDER_SLOTS = 10;
  static constexpr UBYTE STATUS_VERSION = 2;
  // A version-2 body without version byte, stored and not sent.
  static const VX_NET_DATA_SCALE M_SET_MESSAGE = sSceneObjectRows::METHOD_SET;

  explicit cCustomIPSend(const char* name = OBJECT_NAME);

  void EntrypointMessage(cVIDurMessage& message) override;

  const sCustomIPMessageLong& GetMessage() const { return mMessage; }
  int GetRunningSenders() const { return mSenders.GetRunningCount(); }

private:
  struct sStatus;
  static void Layout(cStatusCodec& codec, sStatus& status);
  UBYTE StatusMethods() const override { return STATUS_SET_GET_RECALL; }
  void SetStoredStatus(const cVIDurMessage& message, bool recall) override;
  void GetStoredStatus(const cVIDurMessage& request) override;
  void SetMessage(const cVIDurMessage& message);
  void SendMessage();

  sCustomIPMessageLong mMessage;
  tIPMessageSenderSlots<cIPMessageSenderLong, sCustomIPMessageLong, SENDER_SLOTS> mSenders;
};
