/*
 * Assembles one scene from the unit's consecutive replies and reads the embedded recalls out of
 * its data. Begin resets the fetch, and each Reply call then treats its message by the stage
 * reached: header, a reply that is passed over, data length, data chunks. Once Reply returns
 * COMPLETE, ForEachRecall can walk the scene's data.
 */
#include "EmbeddedRecallScene.h"

#include <cstring>

#include "Trace.h"

namespace nEmbeddedRecallScene {

void cSceneFetch::Begin() {
  mScene.Reset();
  mScene.mData.Reset();
  mStage = 0;
  mLength = 0;
  mReceived = 0;
}

cSceneFetch::eResult cSceneFetch::Reply(const cVIDurMessage& message) {
  switch (mStage) {
    case 0:
      if (!mScene.mHeader.UnpackVIDurMessage(message)) {
        ERR_TRACE("Scene header reply of %u bytes refused", unsigned(message.GetLength()));
        return REFUSED;
      }
      mReceived = 0;
      mStage = 1;
      return MORE;
    // Only the arrival of this reply matters: its content is not read, but it must be counted so
    // that the next one is taken as the length.
    case 1:
      mStage = 2;
      return MORE;
    case 2:
      if (message.GetLength() < 4) {
        ERR_TRACE("Scene length reply of %u bytes refused", unsigned(message.GetLength()));
        return REFUSED;
      }
      mLength = message.GetDataBufferULONG(0);
      if (mLength > cSceneData::BUFFER_SIZE) {
        ERR_TRACE("Scene of %u bytes refused: more than %u", unsigned(mLength), unsigned(cSceneData::BUFFER_SIZE));
        mLength = 0;
        return REFUSED;
      }
      mStage = 3;
      // An empty scene has no chunks to follow, so it is complete here.
      return mLength == 0 ? COMPLETE : MORE;
    default:
      if (!mScene.mData.UnpackVIDurMessage(message, mReceived, mLength)) return REFUSED;
      mScene.mData.len = mReceived;
      return mReceived == mLength ? COMPLETE : MORE;
  }
}

void ForEachRecall(const cSceneData& data, const std::function<bool(const sRecall&)>& visit) {
  ULONG offset = 0;
  while (offset < data.len) {
    ULONG recordLength = 0, statusLength = 0;
    const char* name = nullptr;
    const UBYTE* status = nullptr;
    if (!data.RecordAt(offset, recordLength, name, status, statusLength)) {
      ERR_TRACE("Malformed scene record at %u of %u", unsigned(offset), unsigned(data.len));
      return;
    }
    // Moved on before the name test, so a record of another kind is stepped over.
    offset += recordLength;
    if (std::strcmp(name, EMBEDDED_SCENE_RECALL) != 0) continue;
    sRecall recall;
    if (statusLength >= 5) {
      recall.mVersion = status[0];
      // High byte first: status bytes 1 to 4 of 00 0C 01 00 give scene 12 and delay 256.
      recall.mScene = UWORD((status[1] << 8) | status[2]);
      recall.mDelay = UWORD((status[3] << 8) | status[4]);
      const char* text = reinterpret_cast<const char*>(status + 5);
      const ULONG room = std::min<ULONG>(statusLength - 5, UNIT_TEXT_LENGTH);
      recall.mUnit = QByteArray(text, int(strnlen(text, room)));
      // Version 1 carries its text's NUL inside the status.
      if (recall.mVersion == RECORD_VERSION && std::memchr(text, 0, statusLength - 5) == nullptr) recall.mVersion = 0;
    }
    if (!visit(recall)) return;
  }
}

}  // namespace nEmbeddedRecallScene
