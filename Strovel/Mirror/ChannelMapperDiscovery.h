#pragma once
// The PC's mirror of a unit's "Channel Mapper": one table of audio sources per kind of
// patch point, each linked to the same parameter of the unit object. Every source that a
// message changes is reported through SourceChanged.
#include <vector>

#include "ChannelMapperRows.h"
#include "NetObject.h"
#include "VIDurTypes.h"

class cChannelMapperDiscovery : public cNetObject {
 public:
  enum ePatchType {
    PATCH_INPUT_CHANNEL = 0,
    PATCH_INSERT_A_RETURN = 1,
    PATCH_INSERT_B_RETURN = 2,
    PATCH_ZONE_INSERT_RETURN = 3,
    PATCH_LOCAL_OUTPUT = 4,
    PATCH_IMX6_CHANNEL = 5,
    PATCH_ORVIX_OUTPUT = 6,
    PATCH_IO_PORT_OUTPUT = 7,
    PATCH_AEC_CHANNEL = 8,
    PATCH_FBS_CHANNEL = 9,
  };
  static const int NUMBER_OF_PATCH_TYPES = 10;
  static const VX_NET_DATA_SCALE NUMBER_OF_PARAMETERS = sChannelMapperRows::NUMBER_OF_PARAMETERS;
  // Bytes of one table entry on the wire: type, then number big-endian.
  static const VX_NET_DATA_SCALE ENTRY_BYTES = sChannelMapperRows::WIRE_SOURCE_BYTES;

  // Registers localName and queues the ten links to remotePath (sync, both ways).
  cChannelMapperDiscovery(const char* localName, const char* remotePath, UBYTE inputs, UBYTE mixes);
  ~cChannelMapperDiscovery() override;
  cChannelMapperDiscovery(const cChannelMapperDiscovery&) = delete;
  cChannelMapperDiscovery& operator=(const cChannelMapperDiscovery&) = delete;

  void EntrypointMessage(cVIDurMessage& message) override;

  // Any thread: the source of one patch point, none (1, 0) outside the table.
  sAudioSource GetSourceForPatch(ePatchType type, UWORD index) const;

  // The parameter that carries a patch type's table, 0 for an unknown type.
  static VX_NET_DATA_SCALE ParameterForPatchType(int type);
  // The patch type a parameter carries, -1 for none.
  static int PatchTypeForParameter(VX_NET_DATA_SCALE parameter);
  int TableSize(int type) const;
  UBYTE NumberOfInputs() const { return mNumberOfInputs; }
  UBYTE NumberOfMixes() const { return mNumberOfMixes; }

 protected:
  // Called on the syscall thread for each entry a message changed, the table already
  // holding the new source.
  virtual void SourceChanged(ePatchType type, UWORD index, sAudioSource source, sAudioSource prior);
  // Sends the whole table of a patch type to the unit; the caller holds the registry lock.
  void SendPatchTable(ePatchType type);
  // The entry to write; null outside the table.
  sAudioSource* Entry(int type, int index);

 private:
  void ReceiveTable(int type, const cVIDurMessage& message);

  UBYTE mNumberOfInputs;
  UBYTE mNumberOfMixes;
  std::vector<sAudioSource> mTables[NUMBER_OF_PATCH_TYPES];
};
