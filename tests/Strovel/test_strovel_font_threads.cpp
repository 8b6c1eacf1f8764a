// The font table's metrics asked for from many threads at once. A program of its own so
// that the thread sanitizer run (scripts/tsan-tests) builds only the GUI components for it.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <atomic>
#include <thread>
#include <vector>

#include "FontManager.h"

// Painters on several threads ask the same scaled font at once: one fill, the same values.
TEST(FontManager, MetricsFilledOnceFromManyThreads) {
  cFontManager::DeleteInstance();
  sScaledFont& scaled = cFontManager::Init(1.0f)->ScaledFont(16);
  struct sSeen {
    int ascent = -1, descent = -1, height = -1;
  };
  enum { THREADS = 8 };
  sSeen seen[THREADS];
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int index = 0; index < THREADS; ++index) {
    threads.emplace_back([&, index] {
      ready.fetch_add(1);
      while (ready.load() < THREADS) std::this_thread::yield();
      scaled.EnsureMetrics();
      seen[index] = {scaled.mAscent, scaled.mDescent, scaled.mHeight};
    });
  }
  for (std::thread& thread : threads) thread.join();
  const QFontMetrics applied(scaled.mFont);
  for (const sSeen& one : seen) {
    EXPECT_EQ(one.ascent, applied.ascent());
    EXPECT_EQ(one.descent, applied.descent());
    EXPECT_EQ(one.height, applied.ascent() + applied.descent() + 1);
  }
  cFontManager::DeleteInstance();
}
