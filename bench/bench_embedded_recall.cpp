// Walking the embedded recalls of a full scene: 600000 bytes holding 2000 records, every
// tenth of them an "Embedded Scene Recall".
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "EmbeddedRecallScene.h"

namespace {

void FillScene(cSceneData& data) {
  const ULONG records = 2000;
  const ULONG size = cSceneData::BUFFER_SIZE / records;
  data.len = 0;
  for (ULONG k = 0; k < records; ++k) {
    UBYTE* record = data.Buffer() + data.len;
    const bool recall = k % 10 == 0;
    const char* name = recall ? nEmbeddedRecallScene::EMBEDDED_SCENE_RECALL : "Parametric EQ, Input Channel 01";
    const ULONG body = size - 2;
    std::memset(record, 0, size);
    record[0] = UBYTE(body >> 8);
    record[1] = UBYTE(body);
    std::strcpy(reinterpret_cast<char*>(record + 2), name);
    UBYTE* status = record + 2 + std::strlen(name) + 1;
    if (recall) {
      status[0] = nEmbeddedRecallScene::RECORD_VERSION;
      status[2] = UBYTE(k % 500);
      std::strcpy(reinterpret_cast<char*>(status + 5), "Local Unit");
    }
    data.len += size;
  }
}

void BM_WalkFullScene(benchmark::State& state) {
  cSceneData data;
  FillScene(data);
  for (auto _ : state) {
    int recalls = 0;
    nEmbeddedRecallScene::ForEachRecall(data, [&](const nEmbeddedRecallScene::sRecall& recall) {
      recalls += recall.mVersion;
      return true;
    });
    benchmark::DoNotOptimize(recalls);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.len));
}
BENCHMARK(BM_WalkFullScene);

}  // namespace

BENCHMARK_MAIN();
