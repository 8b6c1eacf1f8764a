// Discovery datagrams of arbitrary bytes: the find request as a unit answers it, the
// announcement and the direct reply as the PC application reads them, and the port a
// unit's announcement text gives.
#include <QByteArray>
#include <QString>

#include "FindMe.h"
#include "FuzzInput.h"
#include "UnitFinder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray datagram(reinterpret_cast<const char*>(data), int(size));

  cFindMe::IsPlainRequest(datagram, QString::fromLatin1(UNIT_FIND_STRING));

  QString findString, unitName, infoJSON;
  if (ParseAnnouncementDatagram(datagram, findString, unitName, infoJSON)) {
    quint16 port = 0;
    ParseUnitPort(infoJSON, port);
  }

  int position = 0;
  QString name;
  TakeStringFromDatagram(datagram, position, name);
  if (position < 0 || position > datagram.size()) abort();
  return 0;
}
