#pragma once
// The graphic EQ object clients edit: the 28 fader words, the band words (for the graph),
// the bypass and the EQ type, in plain memory. A fader move goes to the DSP object, which
// answers on its next tick with the graph data of every band it rewrote; each answer is
// passed on and followed by a graph invalidate. For a stereo pair the second DSP object
// copies the first one's band messages, bypass, type and settings.
//
//   4096 bypass (UBYTE)    4097 settings (618 bytes)    4098 EQ type (UBYTE)
//   4099 graph data (21 bytes: band, five words)        4100 graph invalidate (sent only, 0)
//   4101 + b band message of the first DSP object, passed on (pairs)
//   4129 + b fader word of band b
#include "GraphicEQ.h"
#include "ProcessingBlock.h"

class cGraphicEqIntermediate : public cBlockIntermediate {
public:
  static constexpr VX_NET_DATA_SCALE NUMBER_OF_PARAMETERS = 61;
  enum eMethod : VX_NET_DATA_SCALE {
    METHOD_BYPASS = 4096,
    METHOD_SETTINGS = 4097,
    METHOD_TYPE = 4098,
    METHOD_GRAPH_DATA = 4099,
    METHOD_GRAPH_INVALIDATE = 4100,
    METHOD_BAND = 4101,   // + band
    METHOD_FADER = 4129,  // + band
  };

  // secondDSPObject: null for a mono zone or way.
  cGraphicEqIntermediate(const char* name, const char* firstDSPObject, const char* secondDSPObject);

  const cGraphicEQUnit::sBand& GetBand(UBYTE band) const {
    return mBand[band < nGraphicEQ::NUMBER_OF_BANDS ? band : 0];
  }
  UBYTE GetBypass() const { return mBypass; }
  UBYTE GetType() const { return mType; }

protected:
  eSetResult SetParameter(const sParameter& parameter, const sParameterValue& value, cVIDurMessage& message,
                          eParameterOrigin origin) override;
  bool GetParameter(const sParameter& parameter, cVIDurMessage& value) const override;
  void UpdateNewObject(UWORD connectionId, VX_NET_DATA_SCALE handle, VX_NET_DATA_SCALE method,
                       VX_NET_DATA_SCALE sourceMethod) override;

private:
  void CreateAssignments();
  void GraphicSet(const cGraphicEQUnit::sSettings& settings);
  // False when the band number is out of range (traced).
  bool NewBandCoeffData(cVIDurMessage& message);
  void SendGraphData(UBYTE band);
  void SendGraphInvalidate();
  // The graph data of every band, to one subscriber.
  void FlushAllGraphData(UWORD connectionId, VX_NET_DATA_SCALE handle, VX_NET_DATA_SCALE method) const;

  cGraphicEQUnit::sBand mBand[nGraphicEQ::NUMBER_OF_BANDS];
  UBYTE mBypass;
  UBYTE mType;
};
