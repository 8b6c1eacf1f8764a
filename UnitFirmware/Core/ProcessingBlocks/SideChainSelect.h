#pragma once
// Key source of a dynamics block (a gate or compressor): its own channel (self-keyed) or
// another input or zone patched to its side-chain input through the channel mapper.
//
// "Gate side chain, Input Channel %02d", "Compressor side chain, Input Channel %02d" and
// "Compressor side chain, %s" (a mix channel) are cSideChainSelect objects, each owned by
// a cSideChainSelectDriver that sets the block's stereo and self-keyed bits in the
// processor's flag memory. Clients edit "SC Select ... - Intermediate"
// (cSideChainSelectIntermediate), linked to one select or both selects of a pair.
//
// Methods:
//   4096 source (2 bytes: channel type 0 input / 1 zone, channel number from 0)
//   10, 14 status (version 1: [1, type, number]); 11 status to the requester; 12 defaults
// Stored: 0x0113, source type (4 bytes), source number (1 byte), 0x1430.
// A source the select cannot use (a type or number out of range, a patch the mapper
// refuses) brings back the own channel, informed to every subscriber.
#include "ChannelMapper/ChannelMapper.h"
#include "DynamicsRows.h"
#include "ProcessingBlock.h"

class cChannelMapper;
class cStatusCodec;
class cFPGAAudioProc;
class cSideChainSelectDriver;

class cSideChainSelect : public cProcessingBlock {
public:
  static constexpr UWORD START_SENTINEL = 0x0113;
  static constexpr UWORD END_SENTINEL = 0x1430;
  static constexpr VX_NET_DATA_SCALE METHOD_SOURCE = sSideChainSelectRows::METHOD_SOURCE;
  static constexpr UBYTE STATUS_VERSION = 1;

  struct sStatus {
    UBYTE mVersion = STATUS_VERSION;
    UBYTE mType = 0;
    UBYTE mNumber = 0;
  };
  static void StatusLayout(cStatusCodec& codec, sStatus& status);

  // ownChannel: from 0; compressor: a compressor's key (else a gate's); reset: the
  // defaults whatever is stored.
  cSideChainSelect(const char* name, cSideChainSelectDriver* driver, cChannelMapper* mapper,
                   eAudioChannelType ownType, UWORD ownChannel, bool stereo, bool compressor,
                   cNonVolatileStorageManager& storage, bool reset);

  // The own channel (the pair's first when stereo), applied and informed.
  void LoadDefaults() override;
  void SetStereo(bool stereo);
  void SetSource(eAudioChannelType type, UBYTE number);
  // Back to the defaults when the source is not a channel of this unit.
  void ValidateSource();
  // Applies the source: the self-keyed flag for the own channel, else the mapper's patch.
  void RefreshSource();

  ULONG GetSourceType() const;
  UBYTE GetSourceNumber() const;
  bool IsStereo() const { return mStereo; }
  bool IsCompressor() const { return mCompressor; }
  eAudioChannelType GetOwnType() const { return mOwnType; }
  UWORD GetOwnChannel() const { return mOwnChannel; }

protected:
  void SetStatus(const cVIDurMessage& status) override;
  void WriteStatus(cVIDurMessage& status) override;
  void ApplyStoredState() override { RefreshSource(); }
  eSetResult SetParameter(const sParameter& parameter, const sParameterValue& value, cVIDurMessage& message,
                          eParameterOrigin origin) override;
  bool GetParameter(const sParameter& parameter, cVIDurMessage& value) const override;

private:
  bool IsSelfKeyed() const;
  // The mapper's patch of a foreign source; refused: the defaults. True when patched.
  bool SetChannelMapperForSource();
  UBYTE ChannelCount() const;

  cSideChainSelectDriver* mDriver;
  cChannelMapper* mMapper;
  eAudioChannelType mOwnType;
  UWORD mOwnChannel;
  bool mStereo;
  bool mCompressor;
  UBYTE* mSourceType;
  UBYTE* mSourceNumber;
};

class cSideChainSelectDriver : public tProcessingBlockDriver<cSideChainSelect> {
public:
  // processor: null writes nothing; stereoFlag, selfKeyedFlag: bits of the channel's word
  // of the processor's flag memory.
  cSideChainSelectDriver(const char* name, cChannelMapper* mapper, eAudioChannelType ownType, UWORD ownChannel,
                         bool stereo, bool compressor, cNonVolatileStorageManager& storage,
                         cFPGAAudioProc* processor, UWORD stereoFlag, UWORD selfKeyedFlag, bool reset);

  // The self-keyed bit, then the stereo bit.
  void SetSource(bool stereo, bool selfKeyed);
  void SetStereo(bool stereo);
  void RefreshSource();

  cSideChainSelect* GetSideChainSelect() const { return GetObject(); }
  cFPGAAudioProc* GetProcessor() const { return mProcessor; }
  UWORD GetChannel() const { return mChannel; }
  UWORD GetStereoFlag() const { return mStereoFlag; }
  UWORD GetSelfKeyedFlag() const { return mSelfKeyedFlag; }

private:
  cFPGAAudioProc* mProcessor;
  UWORD mChannel;
  UWORD mStereoFlag;
  UWORD mSelfKeyedFlag;
};

class cSideChainSelectIntermediate : public cBlockIntermediate {
public:
  // second: null for a mono channel.
  cSideChainSelectIntermediate(const char* name, const char* first, const char* second);

  // The copy of the source [type, number].
  const UBYTE* GetCopy() const { return mCopy; }

protected:
  eSetResult SetParameter(const sParameter& parameter, const sParameterValue& value, cVIDurMessage& message,
                          eParameterOrigin origin) override;
  bool GetParameter(const sParameter& parameter, cVIDurMessage& value) const override;

private:
  void CreateAssignments();

  UBYTE mCopy[2];
};
