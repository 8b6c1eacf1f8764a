#pragma once
// "NTP Servers": the three NTP server slots, kept as "server <name>" lines in the NTP
// configuration file. Runs on the syscall thread.
#include <QList>
#include <QString>

#include "ClockRows.h"
#include "ParameterObject.h"
#include "VIDurTypes.h"

class cStatusCodec;

class cNTPServers : public cParameterObject {
 public:
  enum {
    NUMBER_OF_PARAMETERS = sNtpServersRows::NUMBER_OF_PARAMETERS,
    NUMBER_OF_SERVERS = 3,
    STATUS_LENGTH = sNtpServersRows::SERVERS_LENGTH,
    MAX_SERVER_NAME_LENGTH = 253
  };
  enum eMethods : VX_NET_DATA_SCALE { P_SERVERS = sNtpServersRows::PARAMETER_SERVERS };
  static const char* const SERVER_TAG;

  // Creates the file with three empty lines when it does not exist.
  cNTPServers();

  // The three names; none when the file cannot be opened. A file cut short (fewer than
  // three lines) is traced and replaced by three empty slots, which are returned.
  QList<QString> ReadServersFromFile() const;
  // Replaces the file whole: three lines, one per slot.
  void WriteServersToFile(const QList<QString>& servers);
  // Three NUL-terminated names from offset 0, written to the file; false (nothing
  // written) when the message does not hold them or a name is not a host name or address.
  bool SetNewServers(const cVIDurMessage& message);

  // Empty, or 1 to 253 characters of letters, digits, '.', ':' and '-'.
  static bool IsValidServerName(const QByteArray& name);

 protected:
  UBYTE StatusMethods() const override { return STATUS_SET | STATUS_GET; }
  void SetStoredStatus(const cVIDurMessage& message, bool recall) override;
  void GetStoredStatus(const cVIDurMessage& request) override;
  eSetResult SetParameter(const sParameter& parameter, const sParameterValue& value, cVIDurMessage& message,
                          eParameterOrigin origin) override;
  bool GetParameter(const sParameter& parameter, cVIDurMessage& value) const override;

 private:
  struct sStatus;
  static void Layout(cStatusCodec& codec, sStatus& status);
  // The 768-byte list read from the file.
  void FillStatus(cVIDurMessage& message) const;
};
