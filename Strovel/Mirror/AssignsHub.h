#pragma once
// Every assign switch of a unit's three mixers (input to zone, zone to zone, expander
// return to zone, input and zone to control group) as bool drivers of the mixer hubs, each
// change turned into one typed signal with its row and column; and the only copy on the
// PC of the control-group list of every input-to-zone crosspoint, kept by this network
// object, which is linked crosspoint by crosspoint to the unit's "Mixer".
#include <QList>
#include <QObject>
#include <array>
#include <functional>
#include <vector>

#include "MixerRows.h"
#include "NetObject.h"
#include "QObjectCppOwned.h"

class cParamHub;
class cParamHubBoolDriver;
class cUnitMirror;

class cAssignsHub : public cQObjectCppOwned, public cNetObject {
  Q_OBJECT
 public:
  static const char* const LOCAL_NAME;  // "SV Assigns Hub"
  static const int GROUPS = 32;
  // Its own layout: the run-length form of the whole matrix, then crosspoint (i, z) at
  // CROSSPOINT_ID + i * 64 + z, each linked to the mixer's groups of that crosspoint.
  static const int MATRIX_CROSSPOINTS = sMixerRows::MAX_INPUTS * sMixerRows::MAX_ZONES;
  static const VX_NET_DATA_SCALE NUMBER_OF_PARAMETERS = 1 + MATRIX_CROSSPOINTS;
  static const VX_NET_DATA_SCALE RUN_LENGTH_ID = PARAMETER_BASE;
  static const VX_NET_DATA_SCALE CROSSPOINT_ID = PARAMETER_BASE + 1;
  static const int RECORD_BYTES = 10;  // five tagged UBYTEs

  struct sCounts {
    int mInputs;
    int mMixes;
    int mExpanderReturns;
  };
  struct sHubs {
    cParamHub* mMixer;
    cParamHub* mMixMixer;
    cParamHub* mExpanderReturnMixer;
  };

  // Counts, hubs and the unit's "Mixer" from the unit manager, which is the parent and
  // hears of every changed crosspoint list (AssignsHubOfUnit.cpp).
  explicit cAssignsHub(cUnitMirror* unitManager);
  // A hub of its own: mixerPath null or empty queues no links.
  cAssignsHub(const char* localName, const char* mixerPath, const sCounts& counts, const sHubs& hubs,
              QObject* parent = nullptr);
  ~cAssignsHub() override;

  int NumberOfInputs() const { return mInputs; }
  int NumberOfMixes() const { return mMixes; }
  int NumberOfExpanderReturns() const { return mExpanderReturns; }

  bool InputToZone(int input, int zone) const;
  void SetInputToZone(int input, int zone, bool value);
  bool ZoneToZone(int from, int to) const;
  void SetZoneToZone(int from, int to, bool value);
  bool InputToGroup(int input, int group) const;
  void SetInputToGroup(int input, int group, bool value);
  bool ZoneToGroup(int zone, int group) const;
  void SetZoneToGroup(int zone, int group, bool value);
  bool ExpanderToZone(int expanderReturn, int zone) const;
  void SetExpanderToZone(int expanderReturn, int zone, bool value);
  cParamHubBoolDriver* ExpanderToZoneDriver(int expanderReturn, int zone) const;

  // Group 0..31, or -1 for "in any group".
  bool CrosspointInGroup(int input, int zone, int group) const;
  QList<bool> CrosspointGroups(int input, int zone) const;
  void SetCrosspointGroup(int input, int zone, int group, bool value);
  // A list of other than 32 flags is refused.
  void SetCrosspointGroups(int input, int zone, const QList<bool>& list);

  void EntrypointMessage(cVIDurMessage& message) override;

 signals:
  void inputToZoneChanged(int Input, int Zone);
  void expanderToZoneChanged(int Input, int Zone);
  void zoneToZoneChanged(int ZoneFrom, int ZoneTo);
  void inputToGroupChanged(int Input, int Group);
  void zoneToGroupChanged(int Zone, int Group);
  void crosspointToGroupsChanged(int Input, int Zone);
  void InternalCrosspointGroupsChangedSignal(int Input, int Zone, QList<bool> List);

 public slots:
  void InternalCrosspointGroupsChangedSlot(int Input, int Zone, QList<bool> List);

 private:
  typedef std::array<bool, GROUPS> tGroups;

  void Build(const sHubs& hubs);
  void LinkToMixer(const char* mixerPath);
  void ReceiveRunLength(const cVIDurMessage& message);
  void ReceiveCrosspoint(const cVIDurMessage& message);
  // Stores a changed list and tells the listeners; false when it was already stored.
  bool StoreGroups(int input, int zone, const tGroups& groups);
  void SendCrosspointGroups(int input, int zone);
  bool IsCrosspoint(int input, int zone) const;
  static QList<bool> ToList(const tGroups& groups);

  // Tells the unit manager that a crosspoint's list changed.
  std::function<void(int, int)> mCrosspointChanged;
  int mInputs;
  int mMixes;
  int mExpanderReturns;
  std::vector<cParamHubBoolDriver*> mInputToZone;     // input * M + zone
  std::vector<cParamHubBoolDriver*> mZoneToZone;      // from * M + to
  std::vector<cParamHubBoolDriver*> mInputToGroup;    // input * 32 + group
  std::vector<cParamHubBoolDriver*> mZoneToGroup;     // zone * 32 + group
  std::vector<cParamHubBoolDriver*> mExpanderToZone;  // return * M + zone
  std::vector<tGroups> mCrosspointGroups;             // input * M + zone
  std::vector<UBYTE> mCrosspointHasGroup;
};
