/*
 * Keeps the unit's identity (name, type and version texts, network addresses, TCP MIDI security
 * mode, TLS key and certificate) and answers the messages that read or change it. Construction
 * loads the stored files, replacing missing or damaged ones by defaults; afterwards HandleMethod
 * and SetParameter check a change, store it in the members and rewrite the file concerned. A TLS
 * pair arrives as two consecutive transfers from one sender, certificate first, and is installed
 * once both are there and match. The address fields are fixed-size texts that may carry trailing
 * blanks, so code comparing or writing them trims first.
 */
#include "JTIdentification.h"

#include <QtNetwork/qtnetworkglobal.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QNetworkInterface>
#if QT_CONFIG(ssl)
#include <QSslCertificate>
#include <QSslKey>
#endif
#include <cstring>
#include <vector>

#include "AtomicFile.h"
#include "Conversions.h"
#include "DiskUtilities.h"
#include "FileLocations.h"
#include "SoftControls/LinuxGPIO.h"
#include "StatusCodec.h"
#include "Syscall.h"
#include "SystemReboot.h"
#include "Trace.h"
#include "VIDurFileTransfer.h"

// These defaults are used when the network script is missing, unreadable or damaged, and until the
// first load.
const char* const cJTIdentification::VELTRO_DEFAULT_IP_ADDRESS = "192.168.1.90";
const char* const cJTIdentification::VELTRO_DEFAULT_SUBNET_MASK = "255.255.255.0";
const char* const cJTIdentification::VELTRO_DEFAULT_GATEWAY = "192.168.1.254";
const char* const cJTIdentification::VELTRO_DEFAULT_DNS1 = "";
const char* const cJTIdentification::VELTRO_DEFAULT_DNS2 = "";
// Compared case-sensitively with the start of GetMACAddress in the constructor, so the address has
// to come in upper-case hex. A mismatch is only logged.
const char* const cJTIdentification::MAKER_MAC_PREFIX = "00:0E:DD";

const char* const cJTIdentification::HEADER_COMMENT =
    "# This bash file resets your network configuration settings on boot up.\n";
const char* const cJTIdentification::SHELL_STRING = "#!/bin/bash \n\n";
// Reading looks for this shorter form, so a script line counts as DHCP with or without the
// --background option that DHCP_STRING writes.
const char* const cJTIdentification::DHCP_STRING_PREFIX = "/sbin/udhcpc eth0";
const char* const cJTIdentification::DHCP_STRING = "/sbin/udhcpc eth0 --background";
// This and the following command words serve both WriteNetworkSettingsToFile and the parser.
// Changing one means that scripts already stored on units are no longer understood and get
// replaced by defaults.
const char* const cJTIdentification::IFCONFIG_STRING = "ifconfig eth0";
const char* const cJTIdentification::ETH0_STRING = "eth0";
const char* const cJTIdentification::UP_STRING = "up";
const char* const cJTIdentification::ROUTE_DEFAULT_GW_STRING = "route add default gw";
const char* const cJTIdentification::NETMASK_STRING = "netmask";
const char* const cJTIdentification::DNS_STRING = "nameserver";
const char* const cJTIdentification::SECURITY_TAG = "<Network Security>";

namespace {

const char* const OBJECT_NAME = nObjectNames::BOX_IDENTIFICATION;
const char* const UNKNOWN_TEXT = "Unknown";
const char* const UPLOAD_CERTIFICATE_NAME = "cert.pem";
const char* const UPLOAD_KEY_NAME = "key.key";
// Subdirectory for the file being received. Keeping it apart from the fixed names means that a
// sender's key file called cert.pem cannot overwrite the certificate received before it.
const char* const UPLOAD_STAGING_NAME = "incoming";
// Usable characters of an address field, one less than its size for the final NUL. With 16-byte
// fields that is 15, just enough for 255.255.255.255.
const int FIELD_TEXT_LENGTH = cJTIdentification::ADDRESS_FIELD_SIZE - 1;

// The status row has no settable flag, which is why SetParameter can take its value as the
// security mode without looking at which parameter was addressed.
const sParameterRow IDENTITY_PARAMETERS[] = {
    ParameterRow(cJTIdentification::P_TCP_MIDI_SECURITY, 1, PARAMETER_UBYTE, PARAMETER_SETTABLE),
    ParameterRow(cJTIdentification::P_SECURITY_STATUS, cJTIdentification::SECURITY_STATUS_LENGTH, PARAMETER_BYTES, 0),
};
const cParameterTable IDENTITY_TABLE(IDENTITY_PARAMETERS);

QByteArray Local(const QString& text) { return text.toLocal8Bit(); }

const UBYTE* Bytes(const char* text) { return reinterpret_cast<const UBYTE*>(text); }

// A text line without its line end.
QByteArray Chomp(QByteArray line) {
  while (line.endsWith('\n') || line.endsWith('\r')) line.chop(1);
  return line;
}

// Copies at most 15 characters of the value that follows keyword in line (one
// character after it, up to the next blank or the end of the line) over the start
// of field, which keeps what lies behind a shorter value.
void ParseValueInto(const QByteArray& line, const char* keyword, char* field) {
  const int at = line.indexOf(keyword);
  if (at < 0) return;
  const int start = at + int(strlen(keyword)) + 1;
  // A keyword at the very end of the line has no value; the field then keeps what it had.
  if (start >= line.size()) return;
  int end = line.indexOf(' ', start);
  if (end < 0) end = line.size();
  const QByteArray value = line.mid(start, qMin(end - start, FIELD_TEXT_LENGTH));
  // No NUL is written here, so the caller must have prepared the field with FillWithBlanks or
  // SetField.
  memcpy(field, value.constData(), size_t(value.size()));
}

// Fifteen blanks and a NUL: a field that reads as empty once trimmed and stays terminated whatever
// ParseValueInto copies into it.
void FillWithBlanks(char* field) {
  memset(field, ' ', FIELD_TEXT_LENGTH);
  field[FIELD_TEXT_LENGTH] = 0;
}

// The field's text as written to the files: without the blanks a short value keeps
// behind it.
QByteArray FileText(const char* field) { return QByteArray(field).trimmed(); }

// One 16-byte field of a settings message: up to its first NUL, the 16th byte
// dropped, trailing blanks removed.
QByteArray ReceivedField(const char* field) {
  // strnlen keeps the read inside the field when the sender filled it without a NUL.
  QByteArray text(field, int(strnlen(field, FIELD_TEXT_LENGTH)));
  while (text.endsWith(' ')) text.chop(1);
  return text;
}

// --- RSA public numbers from DER (PKCS#1 and PKCS#8 private keys, PKCS#1 and X.509
// public keys), to tell whether a key belongs to a certificate.

struct sDerElement {
  // The whole identifier byte, class and constructed bits included, so a SEQUENCE is 0x30. The
  // content excludes the tag and length bytes.
  uchar tag;
  QByteArray content;
};

// Splits data into the elements of one nesting level; nested content is left unparsed for a
// further call. It returns false as soon as a header or length does not fit, and elements may then
// already hold the earlier ones. Empty data gives true and no elements.
bool ReadDerElements(const QByteArray& data, std::vector<sDerElement>& elements) {
  int pos = 0;
  while (pos < data.size()) {
    if (pos + 2 > data.size()) return false;
    const uchar tag = uchar(data[pos]);
    int i = pos + 1;
    const uchar first = uchar(data[i++]);
    qint64 length = first;
    // With the top bit set, the low seven bits give the number of length bytes that follow,
    // highest first. For 82 01 0A count is 2 and the length is 0x010A = 266. Count 0 is the
    // indefinite form, which DER does not allow.
    if (first & 0x80) {
      const int count = first & 0x7F;
      if (count == 0 || count > 4 || i + count > data.size()) return false;
      length = 0;
      for (int k = 0; k < count; ++k) length = (length << 8) | uchar(data[i++]);
    }
    // The length is 64 bits wide so that four length bytes cannot turn negative. Testing it
    // against the remaining bytes here makes the casts to int below lossless.
    if (length > data.size() - i) return false;
    elements.push_back(sDerElement{tag, data.mid(i, int(length))});
    pos = i + int(length);
  }
  return true;
}

// DER puts a zero byte before a positive integer whose top bit is set. Stripping it makes equal
// numbers equal as byte arrays; the last byte stays, so zero remains one byte.
QByteArray Unsigned(QByteArray integer) {
  while (integer.size() > 1 && integer[0] == '\0') integer.remove(0, 1);
  return integer;
}

// Finds modulus and exponent by the shape of the structure: it unwraps the outer containers by
// recursion until a plain RSA key is reached. The outputs are written only on success. Object
// identifiers are not compared, so a key of another kind is turned down because its inner
// structure does not fit.
bool RsaPublicNumbers(const QByteArray& der, QByteArray& modulus, QByteArray& exponent, int depth = 0) {
  enum { INTEGER = 0x02, BIT_STRING = 0x03, OCTET_STRING = 0x04, SEQUENCE = 0x30 };
  std::vector<sDerElement> outer;
  // The depth limit allows the first call and two unwrappings, which ends the recursion on deeply
  // nested input. Exactly one outer element is accepted, so trailing bytes make the key unusable.
  if (depth > 2 || !ReadDerElements(der, outer) || outer.size() != 1 || outer[0].tag != SEQUENCE) return false;
  std::vector<sDerElement> c;
  if (!ReadDerElements(outer[0].content, c) || c.size() < 2) return false;
  if (c.size() == 2 && c[0].tag == INTEGER && c[1].tag == INTEGER) {  // RSAPublicKey
    modulus = Unsigned(c[0].content);
    exponent = Unsigned(c[1].content);
    return true;
  }
  // The first byte of a BIT STRING counts its unused bits. It has to be 0 for a key made of whole
  // bytes, and mid(1) skips it.
  if (c[0].tag == SEQUENCE && c[1].tag == BIT_STRING && !c[1].content.isEmpty() && c[1].content[0] == '\0')
    return RsaPublicNumbers(c[1].content.mid(1), modulus, exponent, depth + 1);  // SubjectPublicKeyInfo
  if (c.size() >= 3 && c[0].tag == INTEGER && c[1].tag == SEQUENCE && c[2].tag == OCTET_STRING)
    return RsaPublicNumbers(c[2].content, modulus, exponent, depth + 1);                     // PKCS#8
  if (c.size() >= 3 && c[0].tag == INTEGER && c[1].tag == INTEGER && c[2].tag == INTEGER) {  // RSAPrivateKey
    // Element 0 is the version number, so the modulus and public exponent are the second and third
    // integers.
    modulus = Unsigned(c[1].content);
    exponent = Unsigned(c[2].content);
    return true;
  }
  return false;
}

// The file's whole content, or false when it cannot be read.
bool ReadWhole(const QString& path, QByteArray& content) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  content = file.readAll();
  return file.error() == QFileDevice::NoError;
}

// Text files written here end every line; one that does not was cut short.
bool EndsItsLastLine(const QByteArray& content) { return content.endsWith('\n'); }

// The value ParseValueInto left in a field, without its padding.
QByteArray FieldValue(const char* field) { return QByteArray(field).trimmed(); }

// The backup earlier firmware kept while it replaced the network script by two renames.
QString EarlierScriptBackupPath() { return cFileLocations::NetworkSettingsDirectory() + QStringLiteral("networking.old"); }

// The installed private key gets these permissions, so that only its owner can read it.
const QFileDevice::Permissions PRIVATE_FILE = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

}  // namespace

// --- Construction

cJTIdentification::cJTIdentification(cLinuxGPIO* gpio, eHardwareFailure hardwareFailure, eZMXUnitType unitType,
                                     const char* unitTypeText, const char* unitName)
    : cParameterObject(OBJECT_NAME, NUMBER_OF_PARAMETERS, IDENTITY_TABLE),
      mGPIO(gpio),
      mHardwareFailure(hardwareFailure),
      mExpansionModuleType(EXPANSION_MODULE_NONE),
      mExpansionModuleMode(0),
      mDHCP(false),
      mConfiguredSecurityMode(SECURITY_PLAIN),
      mUpload(nullptr),
      mUploadConnectionId(INVALID_CONNECTION_ID),
      mUploadHandle(INVALID_HANDLE),
      mActiveSecurityMode(SECURITY_PLAIN),
      mCertificateAndKeyValid(false),
      mUploadedCertificateInstalled(false) {
  // The text buffers are cleared whole because several replies send them at full length, including
  // what lies behind the terminator.
  memset(mLPCVersion, 0, sizeof(mLPCVersion));
  strcpy(mLPCVersion, UNKNOWN_TEXT);
  memset(mUnitName, 0, sizeof(mUnitName));
  memset(mUnitTypeText, 0, sizeof(mUnitTypeText));
  if (unitTypeText) strncpy(mUnitTypeText, unitTypeText, UNIT_TYPE_TEXT_SIZE - 1);
  memset(mIPAddress, 0, sizeof(mIPAddress));
  memset(mSubnetMask, 0, sizeof(mSubnetMask));
  memset(mDefaultGateway, 0, sizeof(mDefaultGateway));
  memset(mDNS1, 0, sizeof(mDNS1));
  memset(mDNS2, 0, sizeof(mDNS2));

  // A name handed in is used as it is and the name file is left alone; otherwise the stored name
  // or the default of the unit type applies.
  if (unitName) {
    strncpy(mUnitName, unitName, UNIT_NAME_LENGTH);
  } else {
    LoadUnitName(unitType);
  }

  // The defaults have to come before loading: a setting that the files do not give keeps the value
  // set here, for example the second DNS server when only one line is stored.
  InitialiseToDefaultNetworkSettings();
#ifndef ZMX_PC_BUILD
  LoadNetworkSettings();

  // A pair whose replacement a crash interrupted is finished before anything reads it.
  cAtomicFile::CompleteReplacement(QFileInfo(cFileLocations::TLSKeyFilePath()).absolutePath(),
                                   QLatin1String(TLS_PAIR_SET));
  // LoadSecuritySettings leaves this value standing, and writes it to the file, when no valid mode
  // is stored.
  mConfiguredSecurityMode = SECURITY_PLAIN;
  LoadSecuritySettings();
  // Checked after LoadSecuritySettings, since the security reset switch may have removed both
  // files there.
  mCertificateAndKeyValid =
      CheckSSLCertificateAndKeyValid(cFileLocations::TLSCertificateFilePath(), cFileLocations::TLSKeyFilePath());
  // TLS cannot run without a matching pair. The mode becomes off, not plain, so traffic meant to
  // be encrypted does not go out in clear; writing it makes the change last over the next start.
  if (!mCertificateAndKeyValid && mConfiguredSecurityMode == SECURITY_TLS) {
    ERR_TRACE("TCP MIDI SSL Certificate/key not valid, TCP MIDI has been disabled");
    mConfiguredSecurityMode = SECURITY_OFF;
    WriteSecuritySettings();
  }
  // The active mode is taken over here once. SetParameter changes only the configured mode, so the
  // two can differ until the object is constructed again.
  mActiveSecurityMode = mConfiguredSecurityMode;
#endif

  memset(mIPText, 0, sizeof(mIPText));
  memset(mMACText, 0, sizeof(mMACText));
  strcpy(mIPText, UNKNOWN_TEXT);
  strcpy(mMACText, UNKNOWN_TEXT);

#ifndef ZMX_PC_BUILD
  if (!GetMACAddress().startsWith(QLatin1String(MAKER_MAC_PREFIX), Qt::CaseSensitive))
    ERR_TRACE("Invalid MAC Address set");
#endif
}

cJTIdentification::~cJTIdentification() = default;

// Both values are kept in full, but the replies carry only their low byte.
void cJTIdentification::SetExpansionModuleInfo(ULONG type, ULONG mode) {
  mExpansionModuleType = type;
  mExpansionModuleMode = mode;
}

// A null text leaves the version empty, not "Unknown". Clearing first keeps remains of a longer
// version out of the reply, which sends the entire buffer.
void cJTIdentification::SetM4Version(const char* text) {
  memset(mLPCVersion, 0, sizeof(mLPCVersion));
  if (text) strncpy(mLPCVersion, text, LPC_VERSION_SIZE - 1);
}

// --- Unit name

bool cJTIdentification::IsValidUnitName(const QByteArray& name) {
  // Accepts 1 to UNIT_NAME_LENGTH characters of printable ASCII, without '/'. SetUnitName and
  // ReadUnitNameFromFile share this rule, so a name that was accepted once is also accepted when
  // it is read back.
  if (name.isEmpty() || name.size() > UNIT_NAME_LENGTH) return false;
  for (char c : name)
    if (uchar(c) < 0x20 || uchar(c) > 0x7E || c == '/') return false;
  return true;
}

bool cJTIdentification::SetUnitName(const char* text) {
  // A longer name is cut, not rejected, and null counts as empty, which is rejected. After a
  // rejection the old name stays in memory and in the file.
  const QByteArray name = QByteArray(text ? text : "").left(UNIT_NAME_LENGTH);
  if (!IsValidUnitName(name)) {
    // Percent encoding keeps control characters and line ends out of the log; blanks stay
    // readable.
    ERR_TRACE("Unit name rejected: '%s'", name.toPercentEncoding(" ").constData());
    return false;
  }
  memset(mUnitName, 0, sizeof(mUnitName));
  memcpy(mUnitName, name.constData(), size_t(name.size()));
  WriteUnitNameToFile();
  return true;
}

void cJTIdentification::LoadUnitName(eZMXUnitType unitType) {
  // The name of a unit that has none, by eZMXUnitType.
  static const char* const DEFAULT_NAMES[NUMBER_OF_ZMX_UNIT_TYPES] = {"ZMX-64", "ZMX-64", "ZMX-32", "ZMX-16"};
  // A type outside the table falls back to the entry of ZMX_REAL_HW.
  const char* defaultName = DEFAULT_NAMES[unitType < NUMBER_OF_ZMX_UNIT_TYPES ? unitType : ZMX_REAL_HW];
  // With the reset switch set the stored name is ignored and then overwritten by the default.
  // Without a GPIO object there is no reset.
  const bool reset = mGPIO && mGPIO->IsResetSwitchSet();
  const QString path = cFileLocations::UnitNameFilePath();
  const bool stored = QFile::exists(path) && !reset;
  if (!stored || !ReadUnitNameFromFile()) {
    // An empty or damaged file never leaves the unit without a name.
    if (stored) ERR_TRACE("Unit name file %s holds no valid name, the unit is named %s", Local(path).constData(), defaultName);
    memset(mUnitName, 0, sizeof(mUnitName));
    strncpy(mUnitName, defaultName, UNIT_NAME_LENGTH);
    WriteUnitNameToFile();
  }
  DEBUG_TRACE("Unit name- %s", mUnitName);
}

bool cJTIdentification::ReadUnitNameFromFile() {
  QFile file(cFileLocations::UnitNameFilePath());
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
    ERR_TRACE("Could not open file %s", Local(file.fileName()).constData());
    return false;
  }
  // The limit of 1024 bytes bounds what is read from a damaged file without line ends. Only the
  // first line counts, and a name file without a line end is normal, as WriteUnitNameToFile adds
  // none.
  const QByteArray name = Chomp(file.readLine(1024)).left(UNIT_NAME_LENGTH);
  if (!IsValidUnitName(name)) return false;
  memset(mUnitName, 0, sizeof(mUnitName));
  memcpy(mUnitName, name.constData(), size_t(name.size()));
  return true;
}

void cJTIdentification::WriteUnitNameToFile() {
  const QString path = cFileLocations::UnitNameFilePath();
  if (!cAtomicFile::Write(path, QByteArray(mUnitName))) ERR_TRACE("Could not open file %s", Local(path).constData());
}

// --- Network settings

void cJTIdentification::SetField(char* field, const char* text) {
  // Clearing the whole field and copying one character less than its size guarantees the
  // terminating NUL, which strncpy alone does not give for a long text.
  memset(field, 0, ADDRESS_FIELD_SIZE);
  strncpy(field, text, FIELD_TEXT_LENGTH);
}

void cJTIdentification::InitialiseToDefaultNetworkSettings() {
  mDHCP = false;
  SetField(mIPAddress, VELTRO_DEFAULT_IP_ADDRESS);
  SetField(mSubnetMask, VELTRO_DEFAULT_SUBNET_MASK);
  SetField(mDefaultGateway, VELTRO_DEFAULT_GATEWAY);
  SetField(mDNS1, VELTRO_DEFAULT_DNS1);
  SetField(mDNS2, VELTRO_DEFAULT_DNS2);
}

// The DNS part relies on mDNS2 having been initialised already, as it prepares only mDNS1 itself.
void cJTIdentification::LoadNetworkSettings() {
  ReadNetworkSettingsFromFile();
  ReadDNSSettingsFromFile();
}

void cJTIdentification::ReadNetworkSettingsFromFile() {
  const QString path = cFileLocations::NetworkSettingsFilePath();
  // Earlier firmware replaced the script by two renames; a crash between them left
  // only the backup.
  const QString backup = EarlierScriptBackupPath();
  // The backup is used only while the script itself is missing, so it can never replace a newer
  // script.
  if (!QFile::exists(path) && QFile::exists(backup) && QFile::rename(backup, path))
    ERR_TRACE("Network Settings file restored from %s", Local(backup).constData());
  if (!QFile::exists(path)) {
    ERR_TRACE("Cannot find Network Settings file. Will now create the file and write default settings to it...");
    InitialiseToDefaultNetworkSettings();
    WriteNetworkSettingsToFile();
    return;
  }
  QByteArray script;
  // A script that exists but cannot be read is left untouched; the defaults then apply to this run
  // only. A damaged one is overwritten further down.
  if (!ReadWhole(path, script)) {
    ERR_TRACE("Could not open Network Settings file %s. Going to use default settings...", Local(path).constData());
    InitialiseToDefaultNetworkSettings();
    return;
  }
  FillWithBlanks(mIPAddress);
  FillWithBlanks(mSubnetMask);
  FillWithBlanks(mDefaultGateway);
  QList<QByteArray> lines = script.split('\n');
  lines.removeLast();  // behind the last line end
  for (const QByteArray& text : lines) {
    const QByteArray line = Chomp(text);
    // In a static setup the DHCP line is still there but commented out, so the '#' decides the
    // mode.
    if (line.contains(DHCP_STRING_PREFIX) && !line.startsWith('#')) mDHCP = true;
    // Commented lines count too: the static address survives while DHCP is on.
    ParseValueInto(line, IFCONFIG_STRING, mIPAddress);
    ParseValueInto(line, NETMASK_STRING, mSubnetMask);
    ParseValueInto(line, ROUTE_DEFAULT_GW_STRING, mDefaultGateway);
  }
  // A script cut short, or one giving neither DHCP nor an address, is not taken.
  const QByteArray address = FieldValue(mIPAddress);
  const QByteArray mask = FieldValue(mSubnetMask);
  const QByteArray gateway = FieldValue(mDefaultGateway);
  // An empty value passes here, because under DHCP the script may lack static addresses. The next
  // test demands address and mask when DHCP is off; a missing gateway is accepted in either mode.
  const bool addressesSound = (address.isEmpty() || IsStrictIPv4Address(address)) &&
                              (mask.isEmpty() || IsContiguousSubnetMask(mask)) &&
                              (gateway.isEmpty() || IsStrictIPv4Address(gateway));
  if (!EndsItsLastLine(script) || !addressesSound || (!mDHCP && (address.isEmpty() || mask.isEmpty()))) {
    ERR_TRACE("Network Settings file %s is empty or damaged. Going to use default settings...",
              Local(path).constData());
    // This also sets mDHCP back to false, which a damaged script may have turned on during the
    // loop.
    InitialiseToDefaultNetworkSettings();
    WriteNetworkSettingsToFile();
  }
}

void cJTIdentification::ReadDNSSettingsFromFile() {
  // A file without servers must come out as an empty first server, and the blanks give that once
  // trimmed.
  FillWithBlanks(mDNS1);
  const QString path = cFileLocations::DNSSettingsFilePath();
  if (!QFile::exists(path)) {
    WriteDNSSettingsToFile();
    return;
  }
  QByteArray content;
  if (!ReadWhole(path, content)) {
    ERR_TRACE("Could not open DNS Settings file %s. Going to use default settings...", Local(path).constData());
    return;
  }
  // No line at all is no DNS server; a last line without its end was cut short.
  if (!content.isEmpty() && !EndsItsLastLine(content)) {
    ERR_TRACE("DNS Settings file %s is damaged. Going to use default settings...", Local(path).constData());
    // Both fields are set again, then the file is rewritten so that the next start finds it
    // complete.
    SetField(mDNS1, VELTRO_DEFAULT_DNS1);
    SetField(mDNS2, VELTRO_DEFAULT_DNS2);
    WriteDNSSettingsToFile();
    return;
  }
  const QList<QByteArray> lines = content.split('\n');
  const QByteArray first = Chomp(lines.value(0));
  if (first.contains(DNS_STRING)) ParseValueInto(first, DNS_STRING, mDNS1);
  if (lines.size() < 3) return;  // one line and what follows its end
  const QByteArray second = Chomp(lines.value(1));
  if (second.contains(DNS_STRING)) ParseValueInto(second, DNS_STRING, mDNS2);
}

void cJTIdentification::WriteNetworkSettingsToFile() {
  const QString directory = cFileLocations::NetworkSettingsDirectory();
  // Both variants are written each time and the inactive one is commented out. With DHCP on, the
  // udhcpc line is live and the ifconfig, route and cp lines start with '#'; with DHCP off it is
  // the other way round. ReadNetworkSettingsFromFile can thus recover the static addresses in
  // either mode.
  const QByteArray markA = mDHCP ? "" : "#";
  const QByteArray markB = mDHCP ? "#" : "";
  QByteArray script;
  script += HEADER_COMMENT;
  script += SHELL_STRING;
  script += markA + DHCP_STRING + "\n";
  script += markB + IFCONFIG_STRING + " " + FileText(mIPAddress) + " " + NETMASK_STRING + " " + FileText(mSubnetMask) +
            " " + UP_STRING + "\n";
  script += markB + ROUTE_DEFAULT_GW_STRING + " " + FileText(mDefaultGateway) + " " + ETH0_STRING + "\n";
  // Only a static setup copies the DNS file to resolv.conf; under DHCP this line is commented out.
  script += markB + "cp " + Local(directory) + "DNSSettings /etc/resolv.conf\n";
  const QString path = cFileLocations::NetworkSettingsFilePath();
  // On failure the function returns before the clean-up, so a backup that may still be needed is
  // kept.
  if (!cAtomicFile::Write(path, script)) {
    ERR_TRACE("Could not open file, %s, for writing", Local(path).constData());
    return;
  }
  // What an interrupted replace of earlier firmware left beside the script is stale now.
  QFile::remove(EarlierScriptBackupPath());
  QFile::remove(cFileLocations::TempNetworkSettingsFilePath());
}

void cJTIdentification::WriteDNSSettingsToFile() {
  QByteArray content;
  for (const char* server : {mDNS1, mDNS2}) {
    const QByteArray text = FileText(server);
    // Empty or malformed servers are skipped, so the file may end up empty, which
    // ReadDNSSettingsFromFile accepts as no server. A lone second server becomes line one and is
    // read back as the first.
    if (IsStringADottedIPAddress(QString::fromLatin1(text))) content += QByteArray(DNS_STRING) + " " + text + "\n";
  }
  const QString path = cFileLocations::DNSSettingsFilePath();
  if (!cAtomicFile::Write(path, content)) ERR_TRACE("Could not open file, %s, for writing", Local(path).constData());
}

bool cJTIdentification::IsStringADottedIPAddress(const QString& text) {
  if (text.count(QLatin1Char('.')) != 3) return false;
  QHostAddress address;
  return address.setAddress(text);
}

bool cJTIdentification::IsStrictIPv4Address(const QByteArray& text) {
  if (text.isEmpty() || text.count('.') != 3) return false;
  // Only digits and dots are let through, which rules out signs, blanks and IPv6 notation before
  // QHostAddress checks the number ranges.
  for (char c : text)
    if (c != '.' && (c < '0' || c > '9')) return false;
  QHostAddress address;
  return address.setAddress(QString::fromLatin1(text)) && address.protocol() == QAbstractSocket::IPv4Protocol;
}

bool cJTIdentification::IsContiguousSubnetMask(const QByteArray& text) {
  if (!IsStrictIPv4Address(text)) return false;
  const quint32 inverted = ~QHostAddress(QString::fromLatin1(text)).toIPv4Address();
  return (inverted & (inverted + 1)) == 0;
}

// The settings as they travel in a message: address, mask, gateway and two DNS servers, in this
// order. Each field has one byte more than on the wire, zeroed so that the text stays terminated.
struct cJTIdentification::sNetworkSettings {
  bool mDHCP = false;
  char mFields[5][ADDRESS_FIELD_SIZE + 1] = {};
};

// Reading and writing both run through this one function, so request and reply cannot drift apart.
// Changing the order here changes the message format.
void cJTIdentification::Layout(cStatusCodec& codec, sNetworkSettings& settings) {
  codec.Flag(settings.mDHCP);
  for (char* field : settings.mFields) codec.Name(field, ADDRESS_FIELD_SIZE);
}

// Takes over all settings or none: every field is checked before the first one is stored. Only the
// members and the two files change here, not the running interface.
void cJTIdentification::SetNetworkSettings(const cVIDurMessage& message) {
  if (!HasPayload(message, NETWORK_SETTINGS_LENGTH)) return;
  sNetworkSettings received;
  cStatusCodec codec = cStatusCodec::Reader(message, GetName());
  Layout(codec, received);
  const bool dhcp = received.mDHCP;
  // Switching DHCP on ignores the addresses in the message, so the static ones stay stored and are
  // there when DHCP is turned off again.
  if (!dhcp) {
    QByteArray fields[5];
    for (int i = 0; i < 5; ++i) fields[i] = ReceivedField(received.mFields[i]);
    // Stays null when all fields are good; otherwise it names the first bad one for the log. The
    // DNS servers may be empty, the other three may not.
    const char* fault = nullptr;
    if (!IsStrictIPv4Address(fields[0]))
      fault = "IP address";
    else if (!IsContiguousSubnetMask(fields[1]))
      fault = "subnet mask";
    else if (!IsStrictIPv4Address(fields[2]))
      fault = "default gateway";
    else if (!fields[3].isEmpty() && !IsStrictIPv4Address(fields[3]))
      fault = "first DNS server";
    else if (!fields[4].isEmpty() && !IsStrictIPv4Address(fields[4]))
      fault = "second DNS server";
    if (fault) {
      ERR_TRACE("Network settings rejected: invalid %s", fault);
      return;
    }
    SetField(mIPAddress, fields[0].constData());
    SetField(mSubnetMask, fields[1].constData());
    SetField(mDefaultGateway, fields[2].constData());
    SetField(mDNS1, fields[3].constData());
    SetField(mDNS2, fields[4].constData());
  }
  mDHCP = dhcp;
  WriteNetworkSettingsToFile();
  WriteDNSSettingsToFile();
}

void cJTIdentification::ReplyNetworkSettings(const cVIDurMessage& request) const {
  // Every field goes out blank-padded, its NULs as blanks.
  sNetworkSettings settings;
  settings.mDHCP = mDHCP;
  const char* fields[5] = {mIPAddress, mSubnetMask, mDefaultGateway, mDNS1, mDNS2};
  // The loop covers the last byte of each field as well, so a receiver gets 16 characters and no
  // terminator.
  for (int i = 0; i < 5; ++i)
    for (int k = 0; k < ADDRESS_FIELD_SIZE; ++k) settings.mFields[i][k] = fields[i][k] != 0 ? fields[i][k] : ' ';
  cVIDurMessage reply;
  cStatusCodec::Write(reply, Layout, settings, NETWORK_SETTINGS_LENGTH);
  ReplyMessage(request, reply, M_REPLY_OK);
}

// --- Security settings

void cJTIdentification::LoadSecuritySettings() {
  // The security reset switch removes the mode file together with the key and certificate. The
  // missing file is then created again just below with the mode the constructor set.
  if (mGPIO && mGPIO->IsSecurityResetSwitchSet()) {
    for (const QString& path : {cFileLocations::NetworkSecuritySettingsFilePath(), cFileLocations::TLSKeyFilePath(),
                                cFileLocations::TLSCertificateFilePath()}) {
      if (QFile::exists(path) && !QFile::remove(path)) ERR_TRACE("Failed to remove file");
    }
  }
  const QString path = cFileLocations::NetworkSecuritySettingsFilePath();
  if (!QFile::exists(path)) {
    WriteSecuritySettings();
    return;
  }
  QByteArray content;
  const bool read = ReadWhole(path, content);
  if (!read) ERR_TRACE("Failed to open file - %s", Local(path).constData());
  const QList<QByteArray> lines = content.split('\n');
  bool number = false;
  // value(1) gives an empty array if there is no second line, and number then stays false.
  const int mode = lines.value(1).trimmed().toInt(&number);
  // A complete file is the tag line and the mode line, both ended, which split gives as three
  // pieces. The line end test catches a file cut off within the number.
  if (read && EndsItsLastLine(content) && lines.size() >= 3 && lines[0].contains(SECURITY_TAG) && number &&
      mode >= SECURITY_PLAIN && mode <= SECURITY_OFF) {
    mConfiguredSecurityMode = mode;
    return;
  }
  // What the unit does without the file, and an error event that says so.
  ERR_TRACE("Network security file %s is unreadable or damaged: TCP MIDI security mode set to %d (no TLS)",
            Local(path).constData(), int(mConfiguredSecurityMode));
  WriteSecuritySettings();
}

void cJTIdentification::WriteSecuritySettings() {
  const QString path = cFileLocations::NetworkSecuritySettingsFilePath();
  const QByteArray content = QByteArray(SECURITY_TAG) + "\n" + QByteArray::number(mConfiguredSecurityMode) + "\n";
  if (!cAtomicFile::Write(path, content)) ERR_TRACE("Failed to open file - %s", Local(path).constData());
}

// Valid here means that both files parse as PEM, hold RSA keys and share modulus and exponent. The
// same test serves the installed pair at start-up and an uploaded pair before its installation.
bool cJTIdentification::CheckSSLCertificateAndKeyValid(const QString& certificatePath, const QString& keyPath) {
#if QT_CONFIG(ssl)
  QFile keyFile(keyPath);
  if (!keyFile.open(QIODevice::ReadOnly)) return false;
  // The empty passphrase means that an encrypted key file is not supported; the key comes out null
  // and the check fails.
  const QSslKey key(keyFile.readAll(), QSsl::Rsa, QSsl::Pem, QSsl::PrivateKey, QByteArray());
  if (key.isNull()) return false;
  QFile certificateFile(certificatePath);
  if (!certificateFile.open(QIODevice::ReadOnly)) return false;
  const QSslCertificate certificate(certificateFile.readAll(), QSsl::Pem);
  if (certificate.isNull()) return false;
  QByteArray keyModulus, keyExponent, certificateModulus, certificateExponent;
  if (!RsaPublicNumbers(key.toDer(), keyModulus, keyExponent) ||
      !RsaPublicNumbers(certificate.publicKey().toDer(), certificateModulus, certificateExponent)) {
    ERR_TRACE("TLS key or certificate is not an RSA key");
    return false;
  }
  if (keyModulus != certificateModulus || keyExponent != certificateExponent) {
    ERR_TRACE("TLS key does not belong to the certificate");
    return false;
  }
  return true;
#else
  (void)certificatePath;
  (void)keyPath;
  return false;
#endif
}

// --- Certificate upload

QString cJTIdentification::TemporaryUploadDirectory() {
  return cFileLocations::RootedPath(QDir::homePath() + QStringLiteral("/tempSSL"));
}

// Returns to the idle state: no transfer, no owner, no temporary files. It is called before a new
// upload as well as after success, failure, cancelling or a lost connection, and calling it again
// does no harm.
void cJTIdentification::ClearUpload() {
  // The transfer object goes first, before the directory it has been receiving into is deleted.
  mUpload.reset();
  mReceivedCertificateName.clear();
  mReceivedKeyName.clear();
  mStagedName.clear();
  mUploadConnectionId = INVALID_CONNECTION_ID;
  mUploadHandle = INVALID_HANDLE;
  const QString directory = TemporaryUploadDirectory();
  // exists() follows links and is false for a dangling one, hence the separate isSymLink test.
  if (QFileInfo(directory).exists() || QFileInfo(directory).isSymLink()) RecursivelyRemoveDirectory(directory);
}

// Called for every packet of both files. The first completed transfer is taken as the certificate
// and the second as the key, whatever the sender calls them; completing the second starts the
// installation.
void cJTIdentification::UploadSSLCert(const cVIDurMessage& message) {
  // Between the two files there is no transfer object, but the certificate name is set, so the
  // sender keeps its claim on the upload.
  const bool pending = mUpload || !mReceivedCertificateName.isEmpty();
  if (pending && (message.mConnectionId != mUploadConnectionId || message.mSource != mUploadHandle)) {
    ERR_TRACE("Certificate upload refused from connection %d: another upload is in progress",
              int(message.mConnectionId));
    Reply(message, M_REPLY_FAIL);
    return;
  }
  const QString directory = TemporaryUploadDirectory();
  const QString staging = directory + QLatin1Char('/') + QLatin1String(UPLOAD_STAGING_NAME);
  if (!pending) {
    ClearUpload();
    // mkpath creates the upload directory and the staging directory in one go. Restricting the
    // outer one to its owner also closes the inner one, which matters as a private key will lie
    // there.
    const bool made =
        QDir().mkpath(staging) &&
        QFile::setPermissions(directory, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (!made) {
      ERR_TRACE("Could not create directory %s", Local(directory).constData());
      Reply(message, M_REPLY_FAIL);
      return;
    }
    mUploadConnectionId = message.mConnectionId;
    mUploadHandle = message.mSource;
  }

  // Remembered before the object is created, because the first packet of each file also settles
  // the file's name further down.
  const bool newFile = mUpload == nullptr;
  if (newFile) {
    mUpload.reset(cVIDurFileTransfer::Construct());
    // Set before the first packet is unpacked, so that the limit holds for the whole transfer.
    mUpload->SetMaximumFileSize(MAX_UPLOAD_FILE_SIZE);
  }
  // The sender's file name only names the staged copy; the pair is kept under fixed names.
  QString receivedName;
  const bool stored = mUpload->UnpackMessage(message, QDir(staging), QString(), &receivedName);
  // Each packet is answered before any clean-up. Failures after this point reach the client
  // through InformFailure, since the reply has already gone out.
  Reply(message, stored ? M_REPLY_OK : M_REPLY_FAIL);
  if (!stored || mUpload->IsFailed()) {
    ClearUpload();
    return;
  }
  if (newFile) {
    mStagedName = receivedName;
    if (mReceivedCertificateName.isEmpty()) {
      mReceivedCertificateName = QString::fromLatin1(UPLOAD_CERTIFICATE_NAME);
    } else {
      mReceivedKeyName = QString::fromLatin1(UPLOAD_KEY_NAME);
    }
  }
  if (!mUpload->IsFinished()) return;

  mUpload.reset();
  // The key name is set only during the second transfer, so it tells which of the two files has
  // just finished.
  const QString fixedName = mReceivedKeyName.isEmpty() ? mReceivedCertificateName : mReceivedKeyName;
  const QString fixedPath = directory + QLatin1Char('/') + fixedName;
  // QFile::rename does not overwrite an existing file, so an old one has to go first.
  QFile::remove(fixedPath);
  const QString stagedPath = staging + QLatin1Char('/') + mStagedName;
  // An empty staged name would make the path point at the staging directory itself. The isFile
  // test also stops a directory from being moved into place as a certificate or key.
  if (mStagedName.isEmpty() || !QFileInfo(stagedPath).isFile() || !QFile::rename(stagedPath, fixedPath)) {
    ERR_TRACE("Could not store uploaded file %s", Local(fixedPath).constData());
    InformFailure("Failed to install uploaded files");
    ClearUpload();
    return;
  }
  if (!mReceivedKeyName.isEmpty()) {
    InstallUploadedSSLCert();
    ClearUpload();
  }
}

// Needs both received files under their fixed names. The installed pair is not touched until the
// new one has passed the check.
void cJTIdentification::InstallUploadedSSLCert() {
  const QString directory = TemporaryUploadDirectory() + QLatin1Char('/');
  const QString certificate = directory + mReceivedCertificateName;
  const QString key = directory + mReceivedKeyName;
  if (!CheckSSLCertificateAndKeyValid(certificate, key)) {
    InformFailure("Credentials invalid");
    return;
  }
  // Key and certificate are replaced as a pair: a crash leaves both old or both new.
  const QFileInfo keyPath(cFileLocations::TLSKeyFilePath());
  const QFileInfo certificatePath(cFileLocations::TLSCertificateFilePath());
  std::vector<cAtomicFile::sMember> pair(2);
  pair[0].mName = keyPath.fileName();
  pair[0].mPermissions = PRIVATE_FILE;
  pair[1].mName = certificatePath.fileName();
  // Both target files must share a directory, because ReplaceTogether takes one directory for the
  // whole set. The && chain means that nothing is replaced unless both files were read completely.
  bool ok = keyPath.absolutePath() == certificatePath.absolutePath() && ReadWhole(key, pair[0].mContent) &&
            ReadWhole(certificate, pair[1].mContent) &&
            cAtomicFile::ReplaceTogether(keyPath.absolutePath(), QLatin1String(TLS_PAIR_SET), pair);
  if (ok) {
    InformOwnBytes(P_UPLOAD_INSTALLED, nullptr, 0);
  } else {
    InformFailure("Failed to install uploaded files");
  }
  mUploadedCertificateInstalled = true;
  InformParameter(P_SECURITY_STATUS);
}

// Clients are told even if no upload was running.
void cJTIdentification::CancelUploadSSLCert() {
  ClearUpload();
  InformFailure("Upload Cancelled");
}

void cJTIdentification::ConnectionTerminated(UWORD connectionId, bool lostComms) {
  // The end of another connection leaves the upload alone. Without this clean-up a vanished client
  // would block all later uploads, as UploadSSLCert refuses other senders while one is pending.
  if ((mUpload || !mReceivedCertificateName.isEmpty()) && connectionId == mUploadConnectionId) {
    DIAG_TRACE("Certificate upload dropped: connection %d ended", int(connectionId));
    ClearUpload();
  }
  cParameterObject::ConnectionTerminated(connectionId, lostComms);
}

// --- Addresses

namespace {
// Empty until SetBoardMACAddress is called; GetMACAddress then falls back to the network
// interfaces. It lies outside the class, so all objects share it.
QString gBoardMACAddress;
}  // namespace

void cJTIdentification::SetBoardMACAddress(const QString& mac) { gBoardMACAddress = mac; }

QString cJTIdentification::GetMACAddress() {
  if (!gBoardMACAddress.isEmpty()) return gBoardMACAddress;
  // The first interface that is not the loopback wins, even if its hardware address is empty.
  for (const QNetworkInterface& entry : QNetworkInterface::allInterfaces())
    if (!(entry.flags() & QNetworkInterface::IsLoopBack)) return entry.hardwareAddress();
  return QString();
}

QString cJTIdentification::GetDHCPIPAddress() {
  for (const QNetworkInterface& entry : QNetworkInterface::allInterfaces()) {
    if (entry.flags() & QNetworkInterface::IsLoopBack) continue;
    const QList<QNetworkAddressEntry> addresses = entry.addressEntries();
    if (!addresses.isEmpty()) return QHostAddress(addresses.first().ip().toIPv4Address()).toString();
  }
  return QString();
}

void cJTIdentification::GetIPAndMACAddresses() {
  // Only the first interface other than the loopback is used. If it has no address, mIPText keeps
  // its previous text, and with no such interface both texts stay as they were, "Unknown" at the
  // start.
  for (const QNetworkInterface& entry : QNetworkInterface::allInterfaces()) {
    if (entry.flags() & QNetworkInterface::IsLoopBack) continue;
    const QByteArray mac = GetMACAddress().toLatin1().left(MAC_TEXT_SIZE - 1);
    memset(mMACText, 0, sizeof(mMACText));
    memcpy(mMACText, mac.constData(), size_t(mac.size()));
    const QList<QNetworkAddressEntry> addresses = entry.addressEntries();
    if (!addresses.isEmpty()) {
      const QByteArray ip = QHostAddress(addresses.first().ip().toIPv4Address()).toString().toLatin1();
      memset(mIPText, 0, sizeof(mIPText));
      memcpy(mIPText, ip.constData(), size_t(qMin(int(ip.size()), IP_TEXT_SIZE - 1)));
    }
    return;
  }
}

// --- Messages

bool cJTIdentification::HandleMethod(cVIDurMessage& message) {
  // True means that the message was dealt with, even if its content was rejected; false leaves an
  // unknown method to the caller.
  switch (message.mMethod) {
    case M_GET_BOX_TYPE: {
      const QByteArray text = QByteArray(mUnitTypeText) + " " + ZMX_VERSION_TEXT;
      // The length includes the terminating NUL, unlike size().
      Reply(message, M_REPLY_OK, Bytes(text.constData()), VX_NET_DATA_SCALE(text.size() + 1));
      return true;
    }
    case M_GET_BOOT_STATUS:
      SendUBYTE(message.mConnectionId, message.mSource, M_REPLY_OK, UBYTE(mHardwareFailure));
      return true;
    case M_GET_VERSION_STRING: {
      // The reply has a fixed length: a short version is padded with zeros and a long one is cut
      // so that a NUL remains at the end.
      char text[VERSION_REPLY_LENGTH] = {};
      memcpy(text, ZMX_VERSION_TEXT, qMin(strlen(ZMX_VERSION_TEXT), size_t(VERSION_REPLY_LENGTH - 1)));
      Reply(message, M_REPLY_OK, Bytes(text), VERSION_REPLY_LENGTH);
      return true;
    }
    case M_GET_UNIT_NAME:
      Reply(message, M_REPLY_OK, Bytes(mUnitName), UNIT_NAME_LENGTH + 1);
      return true;
    case M_SET_UNIT_NAME:
      // The name is read as a C string, so a missing terminator would let the read run past the
      // data. Setting the name sends no reply, whether it succeeds or fails.
      if (!message.HasTerminatedString(0)) {
        ERR_TRACE("Unit name message without a terminated name");
        return true;
      }
      SetUnitName(message.GetDataBufferString(0));
      return true;
    case M_GET_NETWORK_SETTINGS:
      ReplyNetworkSettings(message);
      return true;
    case M_SET_NETWORK_SETTINGS:
      SetNetworkSettings(message);
      return true;
    case M_GET_LPC_VERSION:
      Reply(message, M_REPLY_OK, Bytes(mLPCVersion), LPC_VERSION_SIZE);
      return true;
    case M_SYNC:
#ifndef ZMX_PC_BUILD
      SyncFS();
#endif
      return true;
    case M_GET_DIP_SWITCH_SETTINGS: {
      UBYTE switches[cLinuxGPIO::NUMBER_OF_SWITCHES];
      // Without a GPIO object all switches are reported as off.
      for (int i = 0; i < cLinuxGPIO::NUMBER_OF_SWITCHES; ++i) switches[i] = mGPIO && mGPIO->GetSwitchState(i) ? 1 : 0;
      Reply(message, M_REPLY_OK, switches, cLinuxGPIO::NUMBER_OF_SWITCHES);
      return true;
    }
    case M_REBOOT:
      cSystemReboot::Reboot();
      return true;
    case M_GET_EXPANSION_MODULE_TYPE:
      SendUBYTE(message.mConnectionId, message.mSource, M_REPLY_OK, UBYTE(mExpansionModuleType));
      return true;
    case M_GET_IP_AND_MAC_ADDRESSES: {
      // Refreshed for each request, since the address may have changed through DHCP. The reply is
      // the IP text followed by the MAC text, each at its full buffer size.
      GetIPAndMACAddresses();
      UBYTE addresses[IP_TEXT_SIZE + MAC_TEXT_SIZE];
      memcpy(addresses, mIPText, IP_TEXT_SIZE);
      memcpy(addresses + IP_TEXT_SIZE, mMACText, MAC_TEXT_SIZE);
      Reply(message, M_REPLY_OK, addresses, IP_TEXT_SIZE + MAC_TEXT_SIZE);
      return true;
    }
    case M_GET_EXPANSION_MODULE_MODE:
      SendUBYTE(message.mConnectionId, message.mSource, M_REPLY_OK, UBYTE(mExpansionModuleMode));
      return true;
    case P_UPLOAD_SSL_CERT:
      UploadSSLCert(message);
      return true;
    case P_CANCEL_UPLOAD_SSL_CERT:
      CancelUploadSSLCert();
      return true;
    default:
      return false;
  }
}

cParameterObject::eSetResult cJTIdentification::SetParameter(const sParameter&, const sParameterValue& value,
                                                             cVIDurMessage&, eParameterOrigin) {
  // The security mode is the one settable parameter.
  const UBYTE mode = value.Byte();
  // The byte is unsigned, so this one comparison covers the whole range from SECURITY_PLAIN to
  // SECURITY_OFF.
  if (mode > SECURITY_OFF) {
    ERR_TRACE("Security mode %d rejected", int(mode));
    return PARAMETER_HANDLED;
  }
  // This is saved for the next start; the active mode reported in P_SECURITY_STATUS does not move.
  mConfiguredSecurityMode = mode;
#ifndef ZMX_PC_BUILD
  WriteSecuritySettings();
#endif
  return PARAMETER_INFORM;
}

bool cJTIdentification::GetParameter(const sParameter& parameter, cVIDurMessage& value) const {
  switch (parameter.Kind()) {
    case P_TCP_MIDI_SECURITY:
      nParameterValue::SetUBYTE(value, UBYTE(mConfiguredSecurityMode));
      return true;
    case P_SECURITY_STATUS: {
      // Active mode first, then the result of the pair check made during construction. The order
      // is part of the message format.
      const UBYTE status[SECURITY_STATUS_LENGTH] = {UBYTE(mActiveSecurityMode), BoolToUBYTE(mCertificateAndKeyValid),
                                                    BoolToUBYTE(mUploadedCertificateInstalled)};
      nParameterValue::SetBytes(value, status, SECURITY_STATUS_LENGTH);
      return true;
    }
  }
  return false;
}

void cJTIdentification::InformFailure(const char* text) {
  // The NUL is sent along, so the receiver can use the data as a C string.
  InformOwnBytes(P_UPLOAD_FAILED, Bytes(text), VX_NET_DATA_SCALE(strlen(text) + 1));
}
