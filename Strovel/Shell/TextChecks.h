#pragma once
// The checks and conversions QML asks of the application: addresses, names, channel
// colours, file names of URLs and date arithmetic.
#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QDate>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include "VIDurTypes.h"

class cUnitManager;

class cTextChecks : public QObject {
  Q_OBJECT
  QML_ANONYMOUS
 public:
  explicit cTextChecks(QObject* parent);

  Q_INVOKABLE bool isIPAddressValid(const QString& IPAddress, bool AllowDomainNames = false) const {
    return IsIPAddressText(IPAddress, AllowDomainNames);
  }
  // A controller's name: 1 to 16 printable ASCII characters, no slash or backslash, untrimmed.
  Q_INVOKABLE bool isIPControllerNameValid(const QString& text) const;
  // A dotted IPv4 address (the whole text, no blanks), or with AllowDomainNames a domain name.
  static bool IsIPAddressText(const QString& text, bool allowDomainNames = false);
  Q_INVOKABLE bool isUnitNameValid(const QString& text) const;
  Q_INVOKABLE bool isUserNameValid(const QString& text) const;
  // The eight channel colours; an index above 7 gives index 0's colour and a trace.
  Q_INVOKABLE static QColor colourForIndex(UBYTE index);
  Q_INVOKABLE static QColor contrastColourForIndex(UBYTE index);
  Q_INVOKABLE static QList<QColor> availableLEDColours();
  // Byte lists written as number text: tokens split by blanks and commas, each a number in
  // Base. verify gives -1 when valid, minus the limit when there are too many values, else the
  // position of the last bad token's end; convert keeps one value per token (0 when bad).
  Q_INVOKABLE int verifyMIDIFromQString(const QString& text, int Base) const;
  Q_INVOKABLE int verifyCustomIPMessageFromQString(const QString& text, int Base) const;
  Q_INVOKABLE int verifyPresetCustomIPMessageFromQString(const QString& text, int Base) const;
  Q_INVOKABLE QList<int> convertMIDIFromQString(const QString& text, int Base) const;
  Q_INVOKABLE QList<int> convertCustomIPFromQString(const QString& text, int Base) const;
  Q_INVOKABLE QString convertMIDIOrCustomIPToQString(const QList<int>& values, int Base) const;
  // Byte lists written as Latin-1 text with backslash escapes (\0 \\ \a \b \f \n \r \t \v).
  Q_INVOKABLE bool verifyCustomIPPlainString(const QString& text) const;
  Q_INVOKABLE bool verifyPresetCustomIPPlainString(const QString& text) const;
  Q_INVOKABLE QList<int> convertPlainStringToList(const QString& text) const;
  Q_INVOKABLE QString convertCustomIPToPlainQString(const QList<int>& values) const;
  Q_INVOKABLE QString UnitLocationText(cUnitManager* unit) const;
  Q_INVOKABLE QString fileNameForQUrl(const QUrl& Url) const { return Url.toLocalFile(); }
  Q_INVOKABLE QDate addMonthsToDate(const QDate& Date, int Months) const { return Date.addMonths(Months); }
  Q_INVOKABLE QDate addYearsToDate(const QDate& Date, int Years) const { return Date.addYears(Years); }
};
