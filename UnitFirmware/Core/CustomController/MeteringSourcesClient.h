#pragma once
// PC side of a unit's meters for custom-control layouts: collects the describer's groups,
// links the unit's level arrays to a local repeater, and maps meter keys to its parameters.
#include <QObject>
#include <QString>
#include <atomic>
#include <map>
#include <string>
#include <vector>

#include "MeteringDescriberBase.h"
#include "NetObject.h"
#include "WidgetClientInterface.h"

namespace CustomController {

// The describer's fields as read here: mParameter the source parameter, mChannelCount the
// count, mSecondCount the first element, mFlag two per channel, mValuesPerChannel the stride.
inline int RepeatedValues(const sMeterDescription& d) { return d.mFlag ? 2 * d.mChannelCount : d.mChannelCount; }

// Picks described levels out of the unit's arrays and sends each, smoothed, as its own
// parameter every action tick.
class cMeterRepeater : public cNetObject {
public:
  static const SWORD ATTACK_STEP = 10240;
  static const SWORD DECAY_STEP = -384;

  cMeterRepeater(const char* name, VX_NET_DATA_SCALE parameterCount);

  // GUI thread, only while inactive.
  void Reset();
  void AddSource(const sMeterDescription& description);
  VX_NET_DATA_SCALE GetRepeatedParameter(const std::string& name, int channel, bool rightHandSide) const;
  void SetActive(bool active) { mActive = active; }

  void EntrypointMessage(cVIDurMessage& message) override;
  void ActionTick() override;

  struct sGroup {
    sMeterDescription mDescription;
    VX_NET_DATA_SCALE mFirstParameter = 0;
  };
  std::vector<std::pair<SWORD, SWORD>> mValues;  // raw, displayed
  SWORD mAttackStep = ATTACK_STEP;
  SWORD mDecayStep = DECAY_STEP;

private:
  std::map<std::string, sGroup> mGroups;
  std::multimap<ULONG, std::string> mSources;
  int mNextParameter = PARAMETER_BASE;
  std::atomic<bool> mActive{false};
};

class cMeteringSourcesClient : public QObject, public cNetObject, public cVIDurWidgetClientInterface {
  Q_OBJECT
public:
  explicit cMeteringSourcesClient(const char* name);
  ~cMeteringSourcesClient() override;

  void NameAndParamReceived(UWORD kind, const tNameParameterList& pairs) override;
  bool GetRepeatedMeterNameAndParameter(const QString& key, QString& name, UWORD& parameter);
  void EntrypointMessage(cVIDurMessage& message) override;

  bool Ready() const { return mReady; }
  bool HasRepeater() const { return mRepeater != nullptr; }
  cMeterRepeater* Repeater() const { return mRepeater.get(); }

signals:
  void AllDescriptionsReceivedSignal();
  void SetupCompleteSignal(bool RepeaterConnected);
  void ReLinkRequiredSignal();

private slots:
  void AllDescriptionsReceivedSlot();

private:
  void ReceiveDescription(const cVIDurMessage& message);

  std::string mName;
  std::string mMeteringSourcesPath;
  UWORD mRepeatedCount = 0;
  UBYTE mExpectedDescriptions = 0;
  std::vector<sMeterDescription> mDescriptions;
  std::atomic<bool> mReady{false};
  std::atomic<bool> mReLinkRequired{false};
  tOwned<cMeterRepeater> mRepeater;
};

}  // namespace CustomController
