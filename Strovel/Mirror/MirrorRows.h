#pragma once
// The table of a unit mirror: the rows made after a login, in order, each with what it
// needs made before it. A row makes its objects into its parts (cMirrorParts), which own
// them and release them, newest row first, when the mirror tears down. Later pages add
// their rows here.
#include "UnitMirror.h"

class cMirrorRows {
 public:
  struct sRow {
    const char* mName;
    void (*mMake)(cUnitMirror& mirror, cMirrorParts& parts);
    const char* mNeeds[3];
  };
  static const sRow ROWS[];
  static const int ROW_COUNT;

 private:
  static void MakeMeterRepeater(cUnitMirror& mirror, cMirrorParts& parts);
  static void MakeMixerHubs(cUnitMirror& mirror, cMirrorParts& parts);
  static void MakeAssignsHub(cUnitMirror& mirror, cMirrorParts& parts);
  static void MakeNameHubs(cUnitMirror& mirror, cMirrorParts& parts);
  static void MakeOptionCard(cUnitMirror& mirror, cMirrorParts& parts);
  static void MakeInputs(cUnitMirror& mirror, cMirrorParts& parts);
  static void MakeZones(cUnitMirror& mirror, cMirrorParts& parts);
  static void LinkHubs(cUnitMirror& mirror, cMirrorParts& parts);
  static void MakeSockets(cUnitMirror& mirror, cMirrorParts& parts);
  static void MakeDirectOutForm(cUnitMirror& mirror, cMirrorParts& parts);
  static void MakeChannelMapper(cUnitMirror& mirror, cMirrorParts& parts);
  static void MakeIOGrid(cUnitMirror& mirror, cMirrorParts& parts);
  static void MakePSUStatus(cUnitMirror& mirror, cMirrorParts& parts);
  static void MakePlayback(cUnitMirror& mirror, cMirrorParts& parts);
  static void MakeControllers(cUnitMirror& mirror, cMirrorParts& parts);
  static void MakeClock(cUnitMirror& mirror, cMirrorParts& parts);
  static void MakeTools(cUnitMirror& mirror, cMirrorParts& parts);
  static void MakeDevices(cUnitMirror& mirror, cMirrorParts& parts);
  static void MakeScenes(cUnitMirror& mirror, cMirrorParts& parts);
  static void MakeClockSource(cUnitMirror& mirror, cMirrorParts& parts);
  static void MakeDelaySettings(cUnitMirror& mirror, cMirrorParts& parts);
  static void MakeExpanderMode(cUnitMirror& mirror, cMirrorParts& parts);
  static void MakeUnitEventLogClient(cUnitMirror& mirror, cMirrorParts& parts);
  static void MakeConfigTransfer(cUnitMirror& mirror, cMirrorParts& parts);
  // A hub of the mirror's hub table, owned by the row's parts.
  static cParamHub* NewHub(cUnitMirror& mirror, cMirrorParts& parts, cUnitMirror::eHub hub, const char* name,
                           const char* unitObject, int parameters);
  // The same, unlinked, for an object of the whole unit: it answers for the object's keys
  // while the row lasts.
  static cParamHub* NewKeyedHub(cUnitMirror& mirror, cMirrorParts& parts, cUnitMirror::eHub hub, const char* name,
                                const sObjectContract& object);
};
