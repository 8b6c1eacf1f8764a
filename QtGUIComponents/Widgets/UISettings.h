#pragma once
// UI settings shared by the widgets and QML ("UISettings" of "UISettingsSingleton" 1.0).
#include <QColor>
#include <QObject>

class cUISettings : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool enableDisplayAsConnected READ enableDisplayAsConnected CONSTANT)
  Q_PROPERTY(QColor listboxBackGroundColour READ listboxBackGroundColour CONSTANT)

 public:
  explicit cUISettings(QObject* parent = nullptr);
  ~cUISettings() override;

  // gUISettings; traces "gUISettings is NULL" when there is none.
  static cUISettings* Instance();

  bool enableDisplayAsConnected() const { return true; }
  QColor listboxBackGroundColour() const { return QColor(0, 0, 0); }
};

extern cUISettings* gUISettings;

// The UI scale factor the widgets size themselves by.
extern double gUIScaleFactor;
