#pragma once
// Value, pan, rotary, cell and panel pictures of the QML screens. Each painter draws a new
// image of the requested size from the whole image id, looking for keywords anywhere in
// it; none keeps state, so any thread may call them.
#include <QImage>
#include <QSize>
#include <QString>

struct ValueImage {
  static QImage GetPixmap(QSize size, QString style);
};

struct PanImage {
  static QImage GetPixmap(QSize size, QString style);
};

struct RotaryImage {
  static QImage GetPixmap(QSize size, QString style);
};

struct CellImage {
  static QImage GetPixmap(QSize size, QString style);
};

// A framed panel, with a title strip when the id contains "TITLE". One colour section
// between two "|" may set the colours: "-BGCOLOUR:#...-" and "-FGCOLOUR:#...-".
struct PanelImage {
  static QImage GetPixmap(QSize size, QString style);
};

struct PanelBackground {
  static QImage GetPixmap(QSize size, QString style);
};

// W x 40 whatever height is asked.
struct PanelTitle {
  static QImage GetPixmap(QSize size, QString style);
};
