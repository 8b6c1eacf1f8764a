#pragma once
// The unit's socket names and output polarities, and the display texts of patch points,
// sources and default socket names. Numbers count from 0 and show from 1.
#include <QString>
#include <QStringList>

#include "ChannelMapperRows.h"
#include "OwnedLater.h"

class cParamHub;
class cParamHubBoolDriver;
class cParamHubStringDriver;
class cUnitMirror;

class cSocketHubs {
 public:
  static const int SOCKET_NAME_BYTES = 17;

  // Under the registry lock; the hubs link to the unit's "Output Socket Polarity" and
  // "Socket Name Manager".
  explicit cSocketHubs(cUnitMirror& mirror);
  ~cSocketHubs();

  static QString PatchName(int patchType, int index);
  static QString DisabledPatchName(int patchType, int index);
  // Default names are cut to fit with their NUL; other types leave name untouched.
  static void DefaultOutputSocketName(int patchType, int index, char (&name)[SOCKET_NAME_BYTES]);
  static void DefaultInputSocketName(const sAudioSource& source, char (&name)[SOCKET_NAME_BYTES]);
  static int NumberOfOutputSockets(int patchType);
  static int NumberOfInputSockets(int sourceType);
  // A source's name; zone outputs name their crossover ways from the zones page.
  static QString SourceName(const cUnitMirror* mirror, const sAudioSource& source);

  cParamHubBoolDriver* OutputPolarityDriver(int patchType, int index) const;
  cParamHubStringDriver* OutputSocketNameDriver(int patchType, int index) const;
  cParamHubStringDriver* InputSocketNameDriver(const sAudioSource& source) const;
  // A patch point without an output socket takes the socket name of its source.
  cParamHubStringDriver* SocketNameDriver(int patchType, int index, const sAudioSource& source) const;

 private:
  cUnitMirror& mMirror;
  tOwnedLater<cParamHub> mOutputPolarityHub;
  tOwnedLater<cParamHub> mSocketNameHub;
};
