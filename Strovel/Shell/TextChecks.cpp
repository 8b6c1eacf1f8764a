#include "TextChecks.h"

#include <QRegularExpression>

#include "Trace.h"
#include "UnitIdentity.h"
#include "UnitManager.h"

namespace {
const QRgb CHANNEL_COLOURS[] = {qRgb(50, 50, 50),   qRgb(116, 0, 0),    qRgb(0, 78, 0),     qRgb(110, 110, 0),
                                qRgb(0, 99, 150),   qRgb(61, 34, 134),  qRgb(22, 114, 114), qRgb(220, 220, 220)};
const int NUMBER_OF_CHANNEL_COLOURS = 8;
const int LIGHT_CHANNEL_COLOUR = 7;
}  // namespace

cTextChecks::cTextChecks(QObject* parent) : QObject(parent) {}

bool cTextChecks::IsIPAddressText(const QString& IPAddress, bool AllowDomainNames) {
  static const QRegularExpression ipv4(QStringLiteral(
      "^((25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\\.){3}(25[0-4]|2[0-4][0-9]|[01]?[0-9][0-9]?)$"));
  static const QRegularExpression domain(QStringLiteral("^((?!-)[A-Za-z0-9-]{1,63}(?<!-)\\.)+([A-Za-z]{2,6})$"));
  if (ipv4.match(IPAddress).hasMatch()) return true;
  return AllowDomainNames && domain.match(IPAddress).hasMatch();
}

bool cTextChecks::isUnitNameValid(const QString& text) const {
  const QString name = text.trimmed();
  return !name.isEmpty() && name.size() <= 16 && !name.contains(QLatin1Char('/')) &&
         !name.contains(QLatin1Char('\\'));
}

bool cTextChecks::isUserNameValid(const QString& text) const {
  const QString name = text.trimmed();
  return !name.isEmpty() && name.size() <= 16;
}

QColor cTextChecks::colourForIndex(UBYTE index) {
  if (index >= NUMBER_OF_CHANNEL_COLOURS) {
    ERR_TRACE("Invalid colour index requested");
    return QColor(CHANNEL_COLOURS[0]);
  }
  return QColor(CHANNEL_COLOURS[index]);
}

QColor cTextChecks::contrastColourForIndex(UBYTE index) {
  if (index >= NUMBER_OF_CHANNEL_COLOURS) {
    ERR_TRACE("Invalid colour index requested");
    return QColor(Qt::white);
  }
  return index == LIGHT_CHANNEL_COLOUR ? QColor(Qt::black) : QColor(Qt::white);
}

QList<QColor> cTextChecks::availableLEDColours() {
  QList<QColor> colours;
  for (QRgb colour : CHANNEL_COLOURS) colours.append(QColor(colour));
  return colours;
}

QString cTextChecks::UnitLocationText(cUnitManager* unit) const {
  if (unit == nullptr || !unit->connectedToUnit()) return QStringLiteral("N/A");
  if (unit->isConnectedOffline()) return QStringLiteral("(Simulated)");
  return QStringLiteral("at %1").arg(unit->identity()->connectedUnitIPAddressActual());
}
