// The PC's reader of a saved mixer configuration ("MixerConfigV2") fed arbitrary files on
// a 16-input, 16-mix mirror and on a 64-mix one. Whatever the file holds, the configuration
// sent is in the unit's layout and its mix channels fit the unit.
#include <QCoreApplication>
#include <QFile>
#include <cstdlib>

#include "FuzzInput.h"
#include "ParamHub.h"
#include "StrovelMixerConfigurationDiscovery.h"
#include "Syscall.h"

namespace {

void Check(cStrovelMixerConfigurationDiscovery& mirror, int mixes, const QString& path) {
  bool changed = false;
  if (!mirror.RestoreConfig(path, &changed)) abort();
  auto* set = qobject_cast<cParamHubMultiValDriver*>(mirror.Hub()->Driver(0));
  if (set == nullptr) abort();
  const QList<int> payload = set->value();
  if (!changed) return;
  if (payload.size() != 2 * mixes + 2) abort();
  const int zones = payload.at(0);
  if (zones < 0 || zones > mixes) abort();
  QList<int> ways;
  for (int z = 0; z < mixes; ++z) {
    if (payload.at(1 + z) < 0 || payload.at(1 + z) > 4) abort();
    ways.append(payload.at(1 + z));
  }
  if (cStrovelMixerConfigurationDiscovery::MixChannelsUsed(zones, ways) > mixes) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static int argc = 1;
  static char name[] = "fuzz_mixer_config_file";
  static char* argv[] = {name, nullptr};
  static QCoreApplication application(argc, argv);
  static cStrovelMixerConfigurationDiscovery* small =
      new cStrovelMixerConfigurationDiscovery(nullptr, "Fuzz Small Config Hub", QString(), 16, 16);
  static cStrovelMixerConfigurationDiscovery* large =
      new cStrovelMixerConfigurationDiscovery(nullptr, "Fuzz Large Config Hub", QString(), 64, 64);
  static const QString path = FuzzFolder("mixer_config_file") + QStringLiteral("/Mixer.cfg");
  {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
    file.write(reinterpret_cast<const char*>(data), qint64(size));
  }
  Check(*small, 16, path);
  Check(*large, 64, path);
  QCoreApplication::processEvents();
  return 0;
}
