#pragma once
// What the embedded-recall form and the loop searcher share: the unit objects they talk
// to, one scene fetched by a "Unit Scene Manager" 261 request (header, recall filters,
// data length, data chunks), and the walk over the "Embedded Scene Recall" records of a
// scene's data.
#include <QByteArray>
#include <functional>

#include "Scene.h"
#include "SceneRows.h"
#include "VIDurMessage.h"
#include "VIDurTypes.h"

namespace nEmbeddedRecallScene {

constexpr const char* EMBEDDED_SCENE_RECALL = nObjectNames::EMBEDDED_SCENE_RECALL;
constexpr const char* UNIT_SCENE_MANAGER = sSceneManagerRows::OBJECT_NAME;
constexpr const char* LOCAL_UNIT = sEmbeddedRecallRows::LOCAL_UNIT;
constexpr VX_NET_DATA_SCALE M_ADD_OBJECT = sSceneManagerRows::METHOD_ADD_OBJECT;
constexpr VX_NET_DATA_SCALE M_DOWNLOAD = sSceneManagerRows::METHOD_DOWNLOAD;
constexpr VX_NET_DATA_SCALE M_REMOVE_EMBEDDED_RECALL = sSceneManagerRows::METHOD_REMOVE_EMBEDDED_RECALL;
constexpr VX_NET_DATA_SCALE M_SET_SETTINGS = sSceneObjectRows::METHOD_SET;
constexpr UBYTE RECORD_VERSION = 1;
// Characters of a target unit text.
constexpr int UNIT_TEXT_LENGTH = 16;

// One scene arriving as the replies to a 261 request.
class cSceneFetch {
 public:
  enum eResult { MORE = 0, COMPLETE = 1, REFUSED = 2 };

  // Empties the scene and waits for its header.
  void Begin();
  // One M_REPLY_OK payload. A header that does not unpack, a short length reply, a length
  // above the scene buffer or a chunk past the announced length refuses the fetch (traced);
  // the data then holds only what was received before.
  eResult Reply(const cVIDurMessage& message);
  cScene& Scene() { return mScene; }
  const cScene& Scene() const { return mScene; }
  ULONG Received() const { return mReceived; }
  ULONG Announced() const { return mLength; }

 private:
  cScene mScene;
  UBYTE mStage = 0;
  ULONG mLength = 0;
  ULONG mReceived = 0;
};

struct sRecall {
  UBYTE mVersion = 0;
  UWORD mScene = 0;
  UWORD mDelay = 0;
  QByteArray mUnit;
};

// Calls visit for every "Embedded Scene Recall" record of data in record order while it
// returns true. A status too short for version 1 is handed over with version 0. A record
// that runs past the data or has no NUL in its name ends the walk (traced); the records
// before it count.
void ForEachRecall(const cSceneData& data, const std::function<bool(const sRecall&)>& visit);

}  // namespace nEmbeddedRecallScene
