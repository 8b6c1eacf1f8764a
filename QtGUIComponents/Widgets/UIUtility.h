#pragma once
// Helpers shared by the widgets: repaint requests from any thread, keyboard key labels,
// mouse events made from touch events and object name paths.
#include <QString>
#include <memory>

class QMouseEvent;
class QRect;
class cTextDisplay;
class QObject;
class QTouchEvent;
class QWidget;

class cUIUtility {
 public:
  // Placement of two text displays: 0 and 1 centre them, 2 aligns them right.
  enum eAlignment { eAlignCentre = 0, eAlignCentred = 1, eAlignRight = 2 };

  // Places two displays (the second may be null) with their baselines lined up, side by side
  // or stacked.
  static void LayoutTwinTextDisplays(const QRect& rect, cTextDisplay* first, cTextDisplay* second,
                                     int alignment, bool alignTops, bool stacked);
  // Asks a visible, update-enabled widget of valid size to repaint; queued from other threads.
  static void RequestUpdate(QWidget* widget);
  // The label of an on-screen keyboard key; empty (with a trace) for an unknown key.
  static QString GetKeyboardButtonLabel(uint key);
  // The mouse event a touch begin, update or end stands for; null for other events.
  static std::unique_ptr<QMouseEvent> SynthesiseMouseEvent(QTouchEvent* event);
  // The object names from the outermost ancestor down to the object, joined by ".".
  static QString PrintObjectParentPath(QObject* object);
};
