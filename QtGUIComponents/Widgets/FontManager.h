#pragma once
// The font table: 30 fixed fonts, their scaled copies and five text styles, created once
// at start-up by Init.
#include <QColor>
#include <QFont>
#include <atomic>
#include <mutex>

static const char* const DEFAULT_FONT_FAMILY = "Liberation Sans";

struct sScaledFont {
  QFont mFont;
  std::atomic<bool> mMetricsValid{false};
  int mAscent = 0;
  int mDescent = 0;
  int mHeight = 0;

  // Fills ascent, descent and height (ascent + descent + 1) exactly once, on first use from
  // any thread; painters on image-loading threads read them too.
  void EnsureMetrics();

 private:
  std::once_flag mMetricsOnce;
};

struct sTextStyle {
  sScaledFont* mFont = nullptr;
  const QColor* mColour = nullptr;
};

class cFontManager {
 public:
  enum { NUMBER_OF_FONTS = 30 };

  // Creates the table once; a second call returns the existing one.
  static cFontManager* Init(float scale);
  // The table. Before Init the program stops with a fatal error.
  static cFontManager* Instance();
  static void DeleteInstance();

  // Base font and scaled font by table index (0 to 29).
  const QFont& BaseFont(int index) const;
  sScaledFont& ScaledFont(int index) { return mScaledFonts[index]; }
  float Scale() const { return mScale; }

  QFont mFont6;
  QFont mFont6W75;
  QFont mFont7;
  QFont mFont7W75;
  QFont mFont8;
  QFont mFont8W700;
  QFont mFont8W63;
  QFont mFont8W75;
  QFont mFont9;
  QFont mFont9W75;
  QFont mFont10;
  QFont mFont10W700;
  QFont mFont10W75;
  QFont mFont10W87;
  QFont mFont11;
  QFont mFont12;
  QFont mFont12W700;
  QFont mFont12W75;
  QFont mFont12W87;
  QFont mFont13;
  QFont mFont14;
  QFont mFont14W75;
  QFont mFont15;
  QFont mFont16;
  QFont mFont16W700;
  QFont mFont18;
  QFont mFont20;
  QFont mFont20W75;
  QFont mFont24W75;
  QFont mFont24;

  sScaledFont mScaledFonts[NUMBER_OF_FONTS];

  sTextStyle mStyleSmall;
  sTextStyle mStyleWhite;
  sTextStyle mStyleGrey;
  sTextStyle mStyleDefault;
  sTextStyle mStyleBold;

 private:
  explicit cFontManager(float scale);
  cFontManager(const cFontManager&) = delete;
  cFontManager& operator=(const cFontManager&) = delete;

  float mScale;
};
