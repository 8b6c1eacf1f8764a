/*
 * A common base owns the DSP object names, and thin classes derived from it stand for the
 * individual blocks. A derived class passes its parameter count and names up on construction and
 * adds at most a few values, which are then only read through getters. None of them overrides
 * message handling, so their messages all take the base's EntrypointMessage.
 */
#pragma once
// User-parameter ("intermediate") objects of the processing blocks, as far as the audio
// core builds them: each registers its name and keeps the names of the DSP objects it
// belongs to. Their parameters and links come with the blocks' processing.
#include <string>

#include "NetObject.h"
#include "VIDurTypes.h"

class cBlockIntermediate : public cNetObject {
public:
  // Either DSP name may be null and is then kept as an empty string. The texts are copied, so the
  // caller's buffers need not outlive the call.
  cBlockIntermediate(const char* name, VX_NET_DATA_SCALE parameters, const char* firstDSPObject,
                     const char* secondDSPObject);
  // Takes the syscall lock itself before unregistering.
  ~cBlockIntermediate() override;

  // Adds nothing to the inherited handling; a block with its own messages overrides it.
  void EntrypointMessage(cVIDurMessage& message) override;

  // The reference points into this object and ends with it; copy the string to keep it longer.
  const std::string& GetFirstDSPObject() const { return mFirstDSPObject; }
  // Empty when the block has one DSP object.
  const std::string& GetSecondDSPObject() const { return mSecondDSPObject; }

private:
  std::string mFirstDSPObject;
  std::string mSecondDSPObject;
};

// The values after the DSP names are carried for whoever reads the getters; no calculation is made
// with them here.
class cParametricEqIntermediate : public cBlockIntermediate {
public:
  cParametricEqIntermediate(const char* name, UBYTE bands, const char* firstDSPObject, const char* secondDSPObject,
                            double gainScale, bool first, bool second, double rate, double period, ULONG scale);
  UBYTE GetBands() const { return mBands; }
  double GetGainScale() const { return mGainScale; }
  bool GetFirstFlag() const { return mFirstFlag; }
  bool GetSecondFlag() const { return mSecondFlag; }
  double GetRate() const { return mRate; }
  double GetPeriod() const { return mPeriod; }
  ULONG GetScale() const { return mScale; }

private:
  UBYTE mBands;
  double mGainScale;
  bool mFirstFlag;
  bool mSecondFlag;
  double mRate;
  double mPeriod;
  ULONG mScale;
};

class cSideChainPEQIntermediate : public cBlockIntermediate {
public:
  cSideChainPEQIntermediate(const char* name, UBYTE bands, const char* firstDSPObject, const char* secondDSPObject);
  UBYTE GetBands() const { return mBands; }

private:
  UBYTE mBands;
};

class cGateIntermediate : public cBlockIntermediate {
public:
  // Handed to the base by value as the parameter count, so it must match the parameters the gate
  // really offers.
  static const VX_NET_DATA_SCALE NUMBER_OF_PARAMETERS = 7;
  cGateIntermediate(const char* name, const char* firstDSPObject, const char* secondDSPObject);
};

class cCompressorIntermediate : public cBlockIntermediate {
public:
  cCompressorIntermediate(const char* name, const char* firstDSPObject, const char* secondDSPObject);
};

class cSideChainSelectIntermediate : public cBlockIntermediate {
public:
  cSideChainSelectIntermediate(const char* name, const char* firstDSPObject, const char* secondDSPObject);
};

class cDelayIntermediate : public cBlockIntermediate {
public:
  cDelayIntermediate(const char* name, const char* firstDSPObject, const char* secondDSPObject);
};

class cLimiterIntermediate : public cBlockIntermediate {
public:
  cLimiterIntermediate(const char* name, const char* firstDSPObject, const char* secondDSPObject);
};

class cGraphicEqIntermediate : public cBlockIntermediate {
public:
  cGraphicEqIntermediate(const char* name, const char* firstDSPObject, const char* secondDSPObject);
};

class cAllPassEqIntermediate : public cBlockIntermediate {
public:
  cAllPassEqIntermediate(const char* name, const char* firstDSPObject, const char* secondDSPObject);
};

// Has no DSP object names, so both base getters return empty strings.
class cStereoImageIntermediate : public cBlockIntermediate {
public:
  cStereoImageIntermediate(const char* name, UBYTE input);
  UBYTE GetInput() const { return mInput; }

private:
  UBYTE mInput;
};

// Like the stereo image it leaves both DSP names empty; zone, ways and the stereo flag describe it
// instead.
class cXOverIntermediate : public cBlockIntermediate {
public:
  cXOverIntermediate(const char* name, UBYTE zone, UBYTE ways, bool stereo);
  UBYTE GetZone() const { return mZone; }
  UBYTE GetWays() const { return mWays; }
  bool IsStereo() const { return mStereo; }

private:
  UBYTE mZone;
  UBYTE mWays;
  bool mStereo;
};
