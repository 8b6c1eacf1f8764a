#pragma once
// One process-wide store of drawn control artwork: each element is drawn once per size
// and style and every later request gets an implicitly shared copy. Safe from any
// thread; the lock guards only lookups and stores, drawing runs outside it.
#include <QColor>
#include <QImage>
#include <QSize>
#include <QString>
#include <cstddef>
#include <functional>
#include <mutex>
#include <unordered_map>

template <class Factory>
class cGraphicsFactoryInterface {
 public:
  // The cache's own element: a transparent canvas of the requested size.
  struct cBlankCanvas {
    static QImage GetPixmap(QSize size, QString) {
      QImage image(size, QImage::Format_ARGB32);
      image.fill(Qt::transparent);
      return image;
    }
  };

  // Created on first use, destroyed with its contents when the process ends.
  static cGraphicsFactoryInterface& Instance() {
    static cGraphicsFactoryInterface instance;
    return instance;
  }

  template <class Element>
  QImage GetCachedImage(QSize size, const QString& style) {
    if (size.width() == 0 || size.height() == 0) return QImage();
    const sKey key{Tag<Element>(), size, style};
    {
      std::lock_guard<std::mutex> lock(mMutex);
      if (mRequestHook != nullptr) mRequestHook(mRequestHookContext, size, style);
      const auto found = mImages.find(key);
      if (found != mImages.end() && !found->second.isNull()) return found->second;
    }
    QImage drawn = Element::GetPixmap(size, style);
    {
      std::lock_guard<std::mutex> lock(mMutex);
      mImages[key] = drawn;
    }
    return drawn;
  }

  // How many entries are stored.
  std::size_t Count() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mImages.size();
  }

  // Called, under the cache's lock, with every request that reaches the lookup; null to stop.
  using tRequestHook = void (*)(void* context, QSize size, const QString& style);
  void SetRequestHook(tRequestHook hook, void* context) {
    std::lock_guard<std::mutex> lock(mMutex);
    mRequestHook = hook;
    mRequestHookContext = context;
  }

  cGraphicsFactoryInterface(const cGraphicsFactoryInterface&) = delete;
  cGraphicsFactoryInterface& operator=(const cGraphicsFactoryInterface&) = delete;

 private:
  cGraphicsFactoryInterface() = default;

  // One distinct address per element type, so two elements never share an entry.
  template <class Element>
  static const void* Tag() {
    static const char tag = 0;
    return &tag;
  }

  struct sKey {
    const void* element;
    QSize size;
    QString style;
    bool operator==(const sKey& other) const {
      return element == other.element && size == other.size && style == other.style;
    }
  };
  struct sKeyHash {
    std::size_t operator()(const sKey& key) const {
      std::size_t h = std::hash<const void*>()(key.element);
      const auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
      mix(std::hash<int>()(key.size.width()));
      mix(std::hash<int>()(key.size.height()));
      mix(static_cast<std::size_t>(qHash(key.style)));
      return h;
    }
  };

  mutable std::mutex mMutex;
  std::unordered_map<sKey, QImage, sKeyHash> mImages;
  tRequestHook mRequestHook = nullptr;
  void* mRequestHookContext = nullptr;
};
