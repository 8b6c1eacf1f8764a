#pragma once
// The pictures of a switch: for each state a normal, a pressed and a disabled image, and
// the process-wide cache that shares one set among all switches of a size and style.
#include <QHash>
#include <QImage>
#include <QSize>
#include <QString>
#include <array>
#include <atomic>
#include <mutex>
#include <vector>

#include "VIDurTypes.h"

class QWidget;

class cSwitchImages {
 public:
  enum eDisplayState { DISPLAY_STATE_NORMAL = 0, DISPLAY_STATE_PRESSED = 1, DISPLAY_STATE_DISABLED = 2 };

  explicit cSwitchImages(UBYTE numberOfStates);
  virtual ~cSwitchImages();

  UBYTE GetNumberOfStates() const { return mNumberOfStates; }

  // A slot outside the set traces and stores nothing.
  void SetPixmap(UBYTE state, eDisplayState displayState, QImage image);
  // From a resource path or a file (UTF-8 name); an unreadable file stores a null image.
  void SetPixmap(UBYTE state, eDisplayState displayState, const char* fileName);
  void SetPixmap(UBYTE state, eDisplayState displayState, const QString& fileName);

  // Copies; null outside the set.
  QImage GetNormalImage(UBYTE state) const;
  QImage GetPressedImage(UBYTE state) const;
  QImage GetDisabledImage(UBYTE state) const;

  // Draws the slot's image into the widget less the margins, turned a quarter turn
  // clockwise when rotated. Call from the widget's paint event.
  void Paint(QWidget* widget, UBYTE state, eDisplayState displayState, int top, int right, int bottom, int left,
             bool rotated) const;

 private:
  QImage Get(UBYTE state, int displayState) const;

  const UBYTE mNumberOfStates;
  std::vector<std::array<QImage, 3>> mImages;
};

class cSwitchImageFactoryInterface {
 public:
  virtual ~cSwitchImageFactoryInterface() = default;
  virtual UBYTE GetDefaultNumberOfSwitchStates(QString style) const = 0;
  // A new set, or a shared one of the cache below.
  virtual cSwitchImages* GetSwitchImages(QSize size, QString style) = 0;
};

// The drawing implementation, installed at start-up and never replaced.
extern cSwitchImageFactoryInterface* gSwitchImageFactory;

// Hands out one set per size and style, made once by gSwitchImageFactory and kept until
// DeleteInstance. GUI thread only, except for Instance and DeleteInstance.
class cSwitchImageFactory : public cSwitchImageFactoryInterface {
 public:
  static cSwitchImageFactory* Instance();
  // Frees the cache and every set in it; a later Instance starts empty.
  static void DeleteInstance();

  UBYTE GetDefaultNumberOfSwitchStates(QString style) const override;
  cSwitchImages* GetSwitchImages(QSize size, QString style) override;

  int CachedSets() const { return mCache.size(); }

 private:
  cSwitchImageFactory() = default;
  ~cSwitchImageFactory() override;

  struct sKey {
    QSize size;
    QString style;
    bool operator==(const sKey& other) const {
      return size.width() == other.size.width() && size.height() == other.size.height() && style == other.style;
    }
  };
  friend size_t qHash(const sKey& key, size_t seed) {
    return qHash(key.style, seed) ^ size_t(uint(key.size.width())) ^ size_t(uint(key.size.height()));
  }

  QHash<sKey, cSwitchImages*> mCache;

  static std::atomic<cSwitchImageFactory*> sInstance;
  static std::mutex sMutex;
};
