#pragma once
// "XOver %02d - Intermediate": the crossover of a zone with one to four ways. The crossover
// filters are computed into bands of each way's parametric EQ ("Parametric EQ, XOver Zone
// %02d Way %02d - %02d"), and of the second zone's ways for a stereo pair.
//
// Edges: e = 2 way + side; side 0 is the way's low edge (its high pass, bands 0 to 3),
// side 1 its high edge (its low pass, bands 4 to 7). Crossover point k lies between
// edges 2k + 1 and 2k + 2; its link flag keeps them equal.
//
//   4098 bypass of way 0's EQ (1)       4099 + w band messages to way w's EQ (29, sent)
//   4103 + w all bands of way w (225)   4107 + e edge type (1)    4115 + e edge code (2)
//   4123 crossover bypass (1)           4124 + k link flag of point k (1)
// Edges and link flags of ways the zone does not have are stored and passed on only.
// Until way w's EQ has handed over its bands (or way 0's EQ its bypass) a sync of 4103 + w
// (or 4098) sends nothing: the value reaches every subscriber when it arrives.
#include <string>
#include <vector>

#include "ParameterObject.h"
#include "VIDurTypes.h"

class cXOverIntermediate : public cParameterObject {
public:
  static constexpr int WAYS = 4;
  static constexpr int EDGES = 2 * WAYS;
  static constexpr int POINTS = WAYS - 1;
  static constexpr int BANDS = 8;
  enum eMethod : VX_NET_DATA_SCALE {
    METHOD_EQ_BYPASS = 4098,
    METHOD_BAND = 4099,       // + way
    METHOD_ALL_BANDS = 4103,  // + way
    METHOD_TYPE = 4107,       // + edge
    METHOD_FREQUENCY = 4115,  // + edge
    METHOD_BYPASS = 4123,
    METHOD_LINK = 4124,  // + point
  };
  static constexpr VX_NET_DATA_SCALE NUMBER_OF_PARAMETERS = 31;
  static constexpr VX_NET_DATA_SCALE ALL_BANDS_LENGTH = 225;
  // Where an all-bands message holds band 0's and band 6's frequency code and type.
  static constexpr VX_NET_DATA_SCALE LOW_EDGE_CODE_OFFSET = 22;
  static constexpr VX_NET_DATA_SCALE LOW_EDGE_TYPE_OFFSET = 26;
  static constexpr VX_NET_DATA_SCALE HIGH_EDGE_CODE_OFFSET = 190;
  static constexpr VX_NET_DATA_SCALE HIGH_EDGE_TYPE_OFFSET = 194;
  static constexpr UWORD DEFAULT_CODE = 30615;  // 400 Hz
  static constexpr UBYTE DEFAULT_TYPE = 8;      // 24 dB per octave low pass
  static constexpr UWORD BAND_Q_WORD = 512;

  // zone: from 0; stereo: the zone is the first of a stereo pair.
  cXOverIntermediate(const char* name, UBYTE zone, UBYTE ways, bool stereo);

  // The types an edge may be given.
  static bool IsValidEdgeType(UBYTE type);
  // The five words (b0, b1, b2, c3, c4) of band `band` of an edge of type and frequency
  // code; a flat section when bypassed, for bands 2 to 5 of types other than 19 and 20,
  // and (traced, naming objectName) for a type of no crossover filter.
  static void EdgeBandWords(const char* objectName, int band, UBYTE type, UWORD code, bool bypassed, ULONG words[5]);
  // The names of the way EQs of a zone (zone and way from 0).
  static std::string WayEQName(int zone, int way, int ways);

  UBYTE GetZone() const { return mZone; }
  UBYTE GetWays() const { return mWays; }
  bool IsStereo() const { return mStereo; }
  UWORD GetCode(int edge) const { return mCodes[edge]; }
  UBYTE GetType(int edge) const { return mTypes[edge]; }
  bool GetLink(int point) const { return mLinks[point]; }
  bool GetBypass() const { return mBypass; }
  const std::vector<UBYTE>& GetStoredMessage(int way) const { return mStored[way]; }

protected:
  eSetResult SetParameter(const sParameter& parameter, const sParameterValue& value, cVIDurMessage& message,
                          eParameterOrigin origin) override;
  bool GetParameter(const sParameter& parameter, cVIDurMessage& value) const override;
  void UpdateNewObject(UWORD connectionId, VX_NET_DATA_SCALE handle, VX_NET_DATA_SCALE method,
                       VX_NET_DATA_SCALE sourceMethod) override;

private:
  void CreateAssignments(bool stereo);
  bool EdgeExists(int edge) const { return edge < 2 * mWays; }
  bool PointExists(int point) const { return point + 1 < mWays; }

  void NewEQParametricSet(int way, const sParameterValue& value);
  void UpdateFrontEnd();
  void NewFreq(int edge, UWORD code);
  void NewSlope(int edge, UBYTE type);
  void NewWayLinkedFreqsActive(int point, bool linked);
  void NewBypass(bool bypass);
  void SanitiseSetup(int edge);
  void SanitiseSetupDown(int edge);
  void SanitiseSetupUp(int edge);
  void SetFreqAndInform(int edge, UWORD code);
  void RefreshAll();
  void RefreshBands(int edge);
  void RefreshBand(int way, int edge, int band);

  UBYTE mZone;
  UBYTE mWays;
  bool mStereo;
  UWORD mCodes[EDGES];
  UBYTE mTypes[EDGES];
  bool mBypass;
  bool mBypassArrived;
  bool mLinks[POINTS];
  std::vector<UBYTE> mStored[WAYS];
};
