// The process-wide store of drawn control artwork.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <atomic>
#include <thread>
#include <vector>

#include "GraphicsFactoryInterface.h"

namespace {

// An empty type that serves to instantiate the store's template; the tests need no members of it.
struct cTestFactory {};
using tCache = cGraphicsFactoryInterface<cTestFactory>;

// Elements that count their draws; each test uses its own so counts do not mix.
template <int N>
struct cCounted {
  // One counter for each N. It is atomic because ManyThreadsOnFiftyKeys draws from eight threads
  // at once.
  static std::atomic<int> sDraws;
  static QImage GetPixmap(QSize size, QString style) {
    ++sDraws;
    QImage image(size, QImage::Format_ARGB32);
    // N becomes the red channel, so a test can tell from a pixel which element drew an image.
    image.fill(QColor(N, style.size() % 256, 7));
    return image;
  }
};
template <int N>
std::atomic<int> cCounted<N>::sDraws{0};

struct cNullElement {
  static std::atomic<int> sDraws;
  static QImage GetPixmap(QSize, QString) {
    ++sDraws;
    return QImage();
  }
};
std::atomic<int> cNullElement::sDraws{0};

}  // namespace

TEST(GraphicsFactoryCache, SameKeyDrawsOnceAndSharesTheData) {
  using E = cCounted<1>;
  const QImage first = tCache::Instance().GetCachedImage<E>(QSize(10, 20), QStringLiteral("A"));
  const QImage second = tCache::Instance().GetCachedImage<E>(QSize(10, 20), QStringLiteral("A"));
  EXPECT_EQ(E::sDraws, 1);
  EXPECT_EQ(first.size(), QSize(10, 20));
  // Copies of a QImage share their data and their cacheKey, so equal keys show that the second
  // request returned the stored image.
  EXPECT_EQ(first.cacheKey(), second.cacheKey());

  // Other sizes and styles are entries of their own.
  const QImage wider = tCache::Instance().GetCachedImage<E>(QSize(11, 20), QStringLiteral("A"));
  const QImage other = tCache::Instance().GetCachedImage<E>(QSize(10, 20), QStringLiteral("B"));
  // One draw for the first key and one each for the new width and the new style; the repeated
  // request added none.
  EXPECT_EQ(E::sDraws, 3);
  EXPECT_EQ(wider.size(), QSize(11, 20));
  EXPECT_NE(other.cacheKey(), first.cacheKey());
}

TEST(GraphicsFactoryCache, ZeroSizeIsNullAndLeavesTheCacheAlone) {
  using E = cCounted<2>;
  // The store outlives each test and keeps what earlier ones put in, so counts are compared with a
  // starting value.
  const std::size_t before = tCache::Instance().Count();
  for (const QSize size : {QSize(0, 10), QSize(10, 0), QSize(0, 0)}) {
    EXPECT_TRUE(tCache::Instance().GetCachedImage<E>(size, QStringLiteral("A")).isNull());
  }
  // A size with a zero side is turned away before the element is asked to draw.
  EXPECT_EQ(E::sDraws, 0);
  EXPECT_EQ(tCache::Instance().Count(), before);
}

TEST(GraphicsFactoryCache, NullImageIsDrawnOnEveryRequest) {
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(tCache::Instance().GetCachedImage<cNullElement>(QSize(4, 4), QStringLiteral("N")).isNull());
  }
  // A null result is not kept, so each of the three requests draws again.
  EXPECT_EQ(cNullElement::sDraws, 3);
}

TEST(GraphicsFactoryCache, PaintingOnACopyLeavesTheCachedImage) {
  using E = cCounted<3>;
  QImage copy = tCache::Instance().GetCachedImage<E>(QSize(8, 8), QStringLiteral("P"));
  const QRgb original = copy.pixel(0, 0);
  {
    // QImage shares its data until someone writes. Opening a painter on the copy gives it data of
    // its own, so the white fill does not reach the stored image.
    QPainter painter(&copy);
    painter.fillRect(copy.rect(), Qt::white);
  }
  const QImage again = tCache::Instance().GetCachedImage<E>(QSize(8, 8), QStringLiteral("P"));
  EXPECT_EQ(again.pixel(0, 0), original);
  EXPECT_EQ(E::sDraws, 1);
}

TEST(GraphicsFactoryCache, BlankCanvasIsTransparentBlack) {
  const QImage canvas =
      tCache::Instance().GetCachedImage<tCache::cBlankCanvas>(QSize(16, 16), QStringLiteral("ICON"));
  ASSERT_EQ(canvas.size(), QSize(16, 16));
  EXPECT_EQ(canvas.format(), QImage::Format_ARGB32);
  // Zero in ARGB32 means that alpha is zero as well as the three colours.
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) ASSERT_EQ(canvas.pixel(x, y), 0u) << x << "," << y;
}

TEST(GraphicsFactoryCache, ElementsWithTheSameSizeAndStyleGetTheirOwnImages) {
  using E1 = cCounted<4>;
  using E2 = cCounted<5>;
  const QString style = QStringLiteral("METER_STYLE_DEFAULT");
  const QImage a = tCache::Instance().GetCachedImage<E1>(QSize(10, 200), style);
  const QImage b = tCache::Instance().GetCachedImage<E2>(QSize(10, 200), style);
  // Size and style are equal here, so the red values 4 and 5 show that the element type is part of
  // the key.
  EXPECT_EQ(qRed(a.pixel(0, 0)), 4);
  EXPECT_EQ(qRed(b.pixel(0, 0)), 5);
  EXPECT_EQ(E1::sDraws, 1);
  EXPECT_EQ(E2::sDraws, 1);
}

TEST(GraphicsFactoryCache, ManyThreadsOnFiftyKeys) {
  using E = cCounted<6>;
  constexpr int kThreads = 8, kRounds = 1000, kKeys = 50;
  const std::size_t before = tCache::Instance().Count();
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&wrong] {
      // 1000 rounds over 50 keys let each thread ask for each key 20 times. The height 4 + k ties
      // an image to its key, so a mixed-up entry shows as a wrong size.
      for (int r = 0; r < kRounds; ++r) {
        const int k = r % kKeys;
        const QImage image = tCache::Instance().GetCachedImage<E>(QSize(4, 4 + k), QString::number(k));
        if (image.size() != QSize(4, 4 + k)) ++wrong;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong, 0);
  // Threads may draw the same key at the same time, yet the store ends with one entry per key.
  EXPECT_EQ(tCache::Instance().Count(), before + kKeys);
  // A key is drawn at most once by each thread that missed it before the first store.
  EXPECT_GE(E::sDraws, kKeys);
  // The upper bound is 8 * 50 = 400 draws out of 8000 requests.
  EXPECT_LE(E::sDraws, kThreads * kKeys);
}
