#pragma once
// The checks and conversions QML asks of the application: addresses, names, channel
// colours, file names of URLs and date arithmetic.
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
 public:
  explicit cTextChecks(QObject* parent);

  Q_INVOKABLE bool isIPAddressValid(const QString& IPAddress, bool AllowDomainNames = false) const {
    return IsIPAddressText(IPAddress, AllowDomainNames);
  }
  // A dotted IPv4 address (the whole text, no blanks), or with AllowDomainNames a domain name.
  static bool IsIPAddressText(const QString& text, bool allowDomainNames = false);
  Q_INVOKABLE bool isUnitNameValid(const QString& text) const;
  Q_INVOKABLE bool isUserNameValid(const QString& text) const;
  // The eight channel colours; an index above 7 gives index 0's colour and a trace.
  Q_INVOKABLE static QColor colourForIndex(UBYTE index);
  Q_INVOKABLE static QColor contrastColourForIndex(UBYTE index);
  Q_INVOKABLE static QList<QColor> availableLEDColours();
  Q_INVOKABLE QString UnitLocationText(cUnitManager* unit) const;
  Q_INVOKABLE QString fileNameForQUrl(const QUrl& Url) const { return Url.toLocalFile(); }
  Q_INVOKABLE QDate addMonthsToDate(const QDate& Date, int Months) const { return Date.addMonths(Months); }
  Q_INVOKABLE QDate addYearsToDate(const QDate& Date, int Years) const { return Date.addYears(Years); }
};
