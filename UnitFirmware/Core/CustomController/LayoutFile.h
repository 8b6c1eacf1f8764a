#pragma once
// The custom-control layout file, read line by line: the prelude before the layouts
// section, the layouts with their options and resource references, the resource lines,
// and the pieces of the reduced copy a runner receives. The file is never parsed or
// loaded as a whole; only single lines and each layout's start tag go through a reader.
// Every function here expects the caller to hold the file's lock.
#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QStringList>
#include <QVector>
#include <set>

#include "VIDurTypes.h"

namespace CustomController {

struct sLayoutInfo {
  int mIndex = -1;
  bool mAllUsers = true;
  QStringList mUsers;
  bool mDesktop = true;
  bool mPhone = true;
  bool mTablet = true;
  quint32 mOrientation = 0;
  qint32 mPriority = 1;
  bool mScreensaver = false;
  bool mAllScenes = true;
  QString mScenes;
  std::set<qint32> mResourceIds;
};

// Where the sections of an open file start.
struct sLayoutFilePositions {
  qint64 mLayoutsLine = -1;    // start of the "<Layouts>" or "<Layouts/>" line; -1: none
  qint64 mAfterLayouts = -1;   // just after the "</Layouts>" line; -1: none
};

// A resource line found for a copy.
struct sResourceLine {
  qint32 mId;
  qint64 mPosition;
  qint64 mLength;  // line end included
};

// Options of a layout from the first start tag of its text; defaults when it cannot be read.
void ParseLayoutOptions(const QByteArray& text, sLayoutInfo& layout);
// Resource ids referenced by one widget line.
void ScanWidgetLine(const QString& line, std::set<qint32>& ids);
// The layouts of an open file (read from its start). The file's position afterwards is
// unspecified.
QVector<sLayoutInfo> ReadLayouts(QIODevice& file, sLayoutFilePositions* positions = nullptr);
// True when a scene string names the scene (internal number from 0) or its name.
bool SceneInSceneString(const QString& scenes, UWORD scene, const QString& sceneName);

// The name of the root element (rewinds the file); empty with ok false when unreadable.
QString GetTopLevelTag(QIODevice& file, bool* ok);
// The prelude bytes of an open file, read from its start.
QByteArray GetDataUpToLayouts(QIODevice& file);
// The prelude with each "Unit" line's password dropped and the unit finder's address of
// that unit added when it is known.
QByteArray AddUnitIpAddressesAndRemovePasswords(const QByteArray& prelude);
// The text of the wanted layouts, in file order, from the layouts line on.
QByteArray GetLayoutInfoFromStartOfLayouts(QIODevice& file, qint64 layoutsLine, const std::set<int>& wanted);
// The lines of the required resources after the layouts section, in file order, and
// their total length.
QVector<sResourceLine> GetResourceSeekPositionsAndLength(QIODevice& file, qint64 afterLayouts,
                                                         std::set<qint32> required, qint64& totalLength);

// The fixed lines of a runner copy.
extern const char* const LAYOUTS_OPEN;
extern const char* const LAYOUTS_CLOSE;
extern const char* const RESOURCES_OPEN;
extern const char* const RESOURCES_CLOSE;

}  // namespace CustomController
