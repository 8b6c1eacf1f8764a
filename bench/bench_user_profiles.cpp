// The PC's user profiles of a 64-channel unit (32 profiles): packing and unpacking the
// profile messages, and writing and restoring the profile files of a configuration
// archive. Figures per profile: items_per_second counts profiles.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <memory>

#include "Strovel.h"
#include "Syscall.h"
#include "UIUserProfileManager.h"
#include "VIDurMessage.h"

namespace {

const int PROFILES = 32;

// Ties the syscall layer to a scope. Benchmarks declare it before the manager, so it is destroyed
// after it.
struct sRouter {
  sRouter() { InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, true); }
  ~sRouter() { UninitialiseSyscall(); }
};

// The same index gives the same input, with permissions spread by a step of 1 + i % 3: profile 1
// sets 1, 3, 5 and so on, profile 2 sets 1, 4, 7. Permission 0 keeps its default.
cUserProfile Profile(int i) {
  cUserProfile profile = cUserProfile::CreateDefaultProfile(UWORD(i));
  profile.SetComment(QStringLiteral("Comment of user %1, who plays on Sundays and rehearses on Thursdays").arg(i));
  profile.password = cStrovel::HashPassword(QStringLiteral("password %1").arg(i));
  profile.isActive = i % 2 == 0;
  for (int p = 1; p < cUserProfile::NUMBER_OF_PERMISSIONS; p += 1 + i % 3) profile.permissions[p] = true;
  return profile;
}

void BM_PackAndUnpack32Profiles(benchmark::State& state) {
  std::vector<cUserProfile> profiles;
  // Built ahead of the loop, so password hashing is not part of the figure.
  for (int i = 0; i < PROFILES; ++i) profiles.push_back(Profile(i));
  // One message serves all profiles; each is unpacked before the next is packed into it.
  cVIDurMessage message;
  for (auto _ : state) {
    for (const cUserProfile& profile : profiles) {
      cUserProfile::PackVIDurMessage(profile, message);
      bool valid = false;
      benchmark::DoNotOptimize(cUserProfile::UnpackVIDurMessage(message, &valid));
    }
  }
  state.SetItemsProcessed(state.iterations() * PROFILES);
}
BENCHMARK(BM_PackAndUnpack32Profiles);

// The manager's links find no unit; a restore's message goes nowhere.
class cManager {
 public:
  // The manager is created under the syscall lock, which is held only until the constructor ends.
  cManager() {
    cSyscallLocker lock;
    mManager.reset(new cUIUserProfileManager("SV Bench User Profile Manager", 1, QStringLiteral("No Unit")));
  }
  // No event loop runs here, so a deferred delete would stay pending. Sending those events now
  // completes it while the router still exists.
  ~cManager() {
    mManager.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  cUIUserProfileManager* operator->() const { return mManager.get(); }

 private:
  std::unique_ptr<cUIUserProfileManager, sRegistryDeleteLater> mManager;
};

// Files are numbered from 1 with three digits: index 0 gives User001.dat, index 31 User032.dat.
QString FileOf(const QTemporaryDir& folder, int i) {
  return folder.path() + QStringLiteral("/UserProfiles/User%1.dat").arg(i + 1, 3, 10, QLatin1Char('0'));
}

// Each file is synced to storage before it replaces the last: the figure is the storage's.
void BM_Write32ProfileFiles(benchmark::State& state) {
  sRouter router;
  cManager manager;
  // Fills the manager through the slot for received profiles, as no unit is there to send them.
  for (int i = 0; i < PROFILES; ++i) manager->UserProfileReceivedSlot(UWORD(i), Profile(i));
  QTemporaryDir folder;
  for (auto _ : state)
    for (int i = 0; i < PROFILES; ++i) benchmark::DoNotOptimize(manager->writeUserProfile(i, FileOf(folder, i)));
  state.SetItemsProcessed(state.iterations() * PROFILES);
}
BENCHMARK(BM_Write32ProfileFiles)->Unit(benchmark::kMillisecond);

void BM_Restore32ProfileFiles(benchmark::State& state) {
  sRouter router;
  cManager manager;
  for (int i = 0; i < PROFILES; ++i) manager->UserProfileReceivedSlot(UWORD(i), Profile(i));
  QTemporaryDir folder;
  // The files are written before the timed loop, so only restoring them is measured.
  for (int i = 0; i < PROFILES; ++i) manager->writeUserProfile(i, FileOf(folder, i));
  for (auto _ : state)
    for (int i = 0; i < PROFILES; ++i) manager->restoreUserProfile(i, FileOf(folder, i));
  state.SetItemsProcessed(state.iterations() * PROFILES);
}
BENCHMARK(BM_Restore32ProfileFiles)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
