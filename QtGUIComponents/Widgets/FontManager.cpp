/*
 * Builds one shared table of fonts at start-up and hands it out through a global pointer. The
 * constructor walks FONT_TABLE, fills each named base font through its member pointer, and stores
 * a copy with a scaled point size at the same index. The text styles then point at entries of that
 * scaled array. Init must run before Instance, and font metrics are measured later, on the first
 * EnsureMetrics call for a font.
 */
#include "FontManager.h"

#include <QFontMetrics>
#include <QtGlobal>

namespace {

cFontManager* gFontManager = nullptr;

const QColor BLACK_TEXT(0, 0, 0);
const QColor WHITE_TEXT(255, 255, 255);
const QColor GREY_TEXT(130, 130, 130);

const int DEFAULT_WEIGHT = -1;

// The member pointer ties a table index to a named field, so the constructor and BaseFont reach
// the same font from the same row.
struct sFontRow {
  QFont cFontManager::*member;
  int size;
  int weight;
};

// Table order is the index order.
const sFontRow FONT_TABLE[cFontManager::NUMBER_OF_FONTS] = {
    {&cFontManager::mFont6, 6, DEFAULT_WEIGHT},      {&cFontManager::mFont6W75, 6, 75},
    {&cFontManager::mFont7, 7, DEFAULT_WEIGHT},      {&cFontManager::mFont7W75, 7, 75},
    {&cFontManager::mFont8, 8, DEFAULT_WEIGHT},      {&cFontManager::mFont8W700, 8, 700},
    {&cFontManager::mFont8W63, 8, 63},               {&cFontManager::mFont8W75, 8, 75},
    {&cFontManager::mFont9, 9, DEFAULT_WEIGHT},      {&cFontManager::mFont9W75, 9, 75},
    {&cFontManager::mFont10, 10, DEFAULT_WEIGHT},    {&cFontManager::mFont10W700, 10, 700},
    {&cFontManager::mFont10W75, 10, 75},             {&cFontManager::mFont10W87, 10, 87},
    {&cFontManager::mFont11, 11, DEFAULT_WEIGHT},    {&cFontManager::mFont12, 12, DEFAULT_WEIGHT},
    {&cFontManager::mFont12W700, 12, 700},           {&cFontManager::mFont12W75, 12, 75},
    {&cFontManager::mFont12W87, 12, 87},             {&cFontManager::mFont13, 13, DEFAULT_WEIGHT},
    {&cFontManager::mFont14, 14, DEFAULT_WEIGHT},    {&cFontManager::mFont14W75, 14, 75},
    {&cFontManager::mFont15, 15, DEFAULT_WEIGHT},    {&cFontManager::mFont16, 16, DEFAULT_WEIGHT},
    {&cFontManager::mFont16W700, 16, 700},           {&cFontManager::mFont18, 18, DEFAULT_WEIGHT},
    {&cFontManager::mFont20, 20, DEFAULT_WEIGHT},    {&cFontManager::mFont20W75, 20, 75},
    {&cFontManager::mFont24W75, 24, 75},             {&cFontManager::mFont24, 24, DEFAULT_WEIGHT},
};

// These are row positions in FONT_TABLE counted from 0. A row inserted before them shifts the
// fonts the styles use, so change both together.
enum { INDEX_FONT10 = 10, INDEX_FONT12 = 15, INDEX_FONT12W700 = 16 };

QFont MakeFont(int size, int weight) {
  QFont font(QString::fromLatin1(DEFAULT_FONT_FAMILY), size);
  // Weights are numbers of the 1..1000 scale, passed as listed.
  if (weight != DEFAULT_WEIGHT) font.setWeight(static_cast<QFont::Weight>(weight));
  font.setItalic(false);
  return font;
}

}  // namespace

void sScaledFont::EnsureMetrics() {
  std::call_once(mMetricsOnce, [this] {
    const QFontMetrics metrics(mFont);
    mAscent = metrics.ascent();
    mDescent = metrics.descent();
    mHeight = mAscent + mDescent + 1;
    // Stored last, so a thread that loads true also sees the three numbers written before it.
    mMetricsValid.store(true);
  });
}

cFontManager::cFontManager(float scale) : mScale(scale) {
  for (int index = 0; index < NUMBER_OF_FONTS; ++index) {
    const sFontRow& row = FONT_TABLE[index];
    QFont& base = this->*row.member;
    base = MakeFont(row.size, row.weight);
    sScaledFont& scaled = mScaledFonts[index];
    scaled.mFont = base;
    const double product = double(row.size) * double(scale);
    // The size is cut to a whole point and never goes below 4: size 10 at scale 1.25 gives 12.5
    // and becomes 12, while size 6 at 0.5 gives 3 and becomes 4.
    scaled.mFont.setPointSize(product > 4.0 ? int(product) : 4);
  }
  // The styles hold pointers into mScaledFonts, so they are valid only while this manager lives.
  mStyleSmall = {&mScaledFonts[INDEX_FONT10], &BLACK_TEXT};
  mStyleWhite = {&mScaledFonts[INDEX_FONT12], &WHITE_TEXT};
  mStyleGrey = {&mScaledFonts[INDEX_FONT12], &GREY_TEXT};
  mStyleDefault = {&mScaledFonts[INDEX_FONT12], &BLACK_TEXT};
  mStyleBold = {&mScaledFonts[INDEX_FONT12W700], &BLACK_TEXT};
}

cFontManager* cFontManager::Init(float scale) {
  if (gFontManager == nullptr) gFontManager = new cFontManager(scale);
  return gFontManager;
}

cFontManager* cFontManager::Instance() {
  if (gFontManager == nullptr) qFatal("%s:%d Cannot use fonts before Init in main e.g. globals", __FILE__, __LINE__);
  return gFontManager;
}

// Clearing the pointer lets a later Init build a new table, possibly with another scale. Fonts and
// styles taken from the old one must no longer be used.
void cFontManager::DeleteInstance() {
  delete gFontManager;
  gFontManager = nullptr;
}

const QFont& cFontManager::BaseFont(int index) const { return this->*FONT_TABLE[index].member; }
