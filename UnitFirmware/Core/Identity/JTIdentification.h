#pragma once
// "Box Identification": the unit's identity and network settings. Answers the unit
// type, firmware version, boot status, name, network settings, DIP switches and
// addresses; keeps the unit name, the network script, the DNS file and the network
// security mode with its TLS key and certificate. Settings written here take effect at
// the next boot. Each file is replaced whole (the key and certificate together), and
// one that reads empty or damaged gives way to the default. Runs on the syscall thread.
#include <memory>
#include <QByteArray>
#include <QString>

#include "BoxIdentificationRows.h"
#include "HardwareFailure.h"
#include "ParameterObject.h"
#include "UnitType.h"
#include "VIDurTypes.h"

class cLinuxGPIO;
class cStatusCodec;
class cVIDurFileTransfer;

class cJTIdentification : public cParameterObject {
 public:
  enum eMethods : VX_NET_DATA_SCALE {
    M_GET_BOX_TYPE = sBoxIdentificationRows::M_GET_BOX_TYPE,
    M_GET_BOOT_STATUS = sBoxIdentificationRows::M_GET_BOOT_STATUS,
    M_GET_VERSION_STRING = sBoxIdentificationRows::M_GET_VERSION_STRING,
    M_GET_UNIT_NAME = sBoxIdentificationRows::M_GET_UNIT_NAME,
    M_SET_UNIT_NAME = sBoxIdentificationRows::M_SET_UNIT_NAME,
    M_GET_NETWORK_SETTINGS = sBoxIdentificationRows::M_GET_NETWORK_SETTINGS,
    M_SET_NETWORK_SETTINGS = sBoxIdentificationRows::M_SET_NETWORK_SETTINGS,
    M_GET_LPC_VERSION = sBoxIdentificationRows::M_GET_LPC_VERSION,
    M_SYNC = sBoxIdentificationRows::M_SYNC,
    M_GET_DIP_SWITCH_SETTINGS = sBoxIdentificationRows::M_GET_DIP_SWITCH_SETTINGS,
    M_REBOOT = sBoxIdentificationRows::M_REBOOT,
    M_GET_EXPANSION_MODULE_TYPE = sBoxIdentificationRows::M_GET_EXPANSION_MODULE_TYPE,
    M_GET_IP_AND_MAC_ADDRESSES = sBoxIdentificationRows::M_GET_IP_AND_MAC_ADDRESSES,
    M_GET_EXPANSION_MODULE_MODE = sBoxIdentificationRows::M_GET_EXPANSION_MODULE_MODE,
    P_TCP_MIDI_SECURITY = 4098,
    P_SECURITY_STATUS = 4099,
    P_UPLOAD_INSTALLED = 4100,
    P_UPLOAD_FAILED = 4101,
    P_UPLOAD_SSL_CERT = 4102,
    P_CANCEL_UPLOAD_SSL_CERT = 4103,
  };
  enum {
    NUMBER_OF_PARAMETERS = 8,
    UNIT_NAME_LENGTH = 16,
    ADDRESS_FIELD_SIZE = 16,
    NETWORK_SETTINGS_LENGTH = 1 + 5 * ADDRESS_FIELD_SIZE,  // 81
    VERSION_REPLY_LENGTH = 19,
    LPC_VERSION_SIZE = 13,
    UNIT_TYPE_TEXT_SIZE = 17,
    IP_TEXT_SIZE = 16,
    MAC_TEXT_SIZE = 18,
    SECURITY_STATUS_LENGTH = 3,
    EXPANSION_MODULE_NONE = 63,
  };
  enum eSecurityMode { SECURITY_PLAIN = 0, SECURITY_TLS = 1, SECURITY_OFF = 2 };
  // Uploaded credential files are refused above this size.
  static const quint64 MAX_UPLOAD_FILE_SIZE = 64 * 1024;

  // The set name of the key and certificate, replaced together in the settings folder.
  static constexpr const char* TLS_PAIR_SET = "tls";
  static const char* const VELTRO_DEFAULT_IP_ADDRESS;
  static const char* const VELTRO_DEFAULT_SUBNET_MASK;
  static const char* const VELTRO_DEFAULT_GATEWAY;
  static const char* const VELTRO_DEFAULT_DNS1;
  static const char* const VELTRO_DEFAULT_DNS2;
  // Organisationally unique identifier the unit's hardware address must begin with.
  static const char* const MAKER_MAC_PREFIX;

  static const char* const HEADER_COMMENT;
  static const char* const SHELL_STRING;
  static const char* const DHCP_STRING_PREFIX;
  static const char* const DHCP_STRING;
  static const char* const IFCONFIG_STRING;
  static const char* const ETH0_STRING;
  static const char* const UP_STRING;
  static const char* const ROUTE_DEFAULT_GW_STRING;
  static const char* const NETMASK_STRING;
  static const char* const DNS_STRING;
  static const char* const SECURITY_TAG;

  // unitName: taken instead of the stored name when given (offline units).
  cJTIdentification(cLinuxGPIO* gpio, eHardwareFailure hardwareFailure, eZMXUnitType unitType,
                    const char* unitTypeText, const char* unitName = nullptr);
  ~cJTIdentification() override;

  void ConnectionTerminated(UWORD connectionId, bool lostComms) override;

  void SetExpansionModuleInfo(ULONG type, ULONG mode);
  void SetM4Version(const char* text);
  // Keeps the first 16 characters and rewrites the unit-name file; false (nothing
  // changed) when they are not a valid unit name.
  bool SetUnitName(const char* text);

  const char* GetUnitName() const { return mUnitName; }
  int GetConfiguredSecurityMode() const { return mConfiguredSecurityMode; }
  int GetActiveSecurityMode() const { return mActiveSecurityMode; }
  bool IsCertificateAndKeyValid() const { return mCertificateAndKeyValid; }
  bool IsUploadedCertificateInstalled() const { return mUploadedCertificateInstalled; }
  bool IsDHCP() const { return mDHCP; }
  const char* GetIPAddress() const { return mIPAddress; }
  const char* GetSubnetMask() const { return mSubnetMask; }
  const char* GetDefaultGateway() const { return mDefaultGateway; }
  const char* GetDNS1() const { return mDNS1; }
  const char* GetDNS2() const { return mDNS2; }

  static QString GetMACAddress();
  // The MAC address of the board the program runs on, installed by start-up; empty (the
  // default) asks the operating system.
  static void SetBoardMACAddress(const QString& mac);
  static QString GetDHCPIPAddress();
  // Exactly three dots and a host address.
  static bool IsStringADottedIPAddress(const QString& text);
  // Digits and exactly three dots only, parsing as an IPv4 address.
  static bool IsStrictIPv4Address(const QByteArray& text);
  static bool IsContiguousSubnetMask(const QByteArray& text);
  // Printable ASCII without '/', 1 to 16 characters.
  static bool IsValidUnitName(const QByteArray& name);
  // An RSA private key in PEM without pass phrase, a PEM certificate, and the key
  // belongs to the certificate.
  static bool CheckSSLCertificateAndKeyValid(const QString& certificatePath, const QString& keyPath);
  // The upload folder: "tempSSL" in the home directory (under the data root).
  static QString TemporaryUploadDirectory();

  void InitialiseToDefaultNetworkSettings();
  void LoadNetworkSettings();
  void LoadUnitName(eZMXUnitType unitType);
  void LoadSecuritySettings();
  void WriteSecuritySettings();
  void WriteNetworkSettingsToFile();
  void WriteDNSSettingsToFile();
  void ReadNetworkSettingsFromFile();
  void ReadDNSSettingsFromFile();
  // False (the name unchanged) when the file cannot be read or holds no valid name.
  bool ReadUnitNameFromFile();
  void WriteUnitNameToFile();

 protected:
  bool HandleMethod(cVIDurMessage& message) override;
  eSetResult SetParameter(const sParameter& parameter, const sParameterValue& value, cVIDurMessage& message,
                          eParameterOrigin origin) override;
  bool GetParameter(const sParameter& parameter, cVIDurMessage& value) const override;

 private:
  // The settings block of 261 and 262: [UBYTE DHCP, five 16-byte address fields].
  struct sNetworkSettings;
  static void Layout(cStatusCodec& codec, sNetworkSettings& settings);

  void SetNetworkSettings(const cVIDurMessage& message);
  void ReplyNetworkSettings(const cVIDurMessage& request) const;
  void UploadSSLCert(const cVIDurMessage& message);
  void CancelUploadSSLCert();
  void InstallUploadedSSLCert();
  // Drops the transfer, the stored names and the temporary folder.
  void ClearUpload();
  void GetIPAndMACAddresses();
  void InformFailure(const char* text);
  void SetField(char* field, const char* text);

  cLinuxGPIO* mGPIO;
  char mLPCVersion[16];
  eHardwareFailure mHardwareFailure;
  char mUnitName[UNIT_NAME_LENGTH + 1];
  ULONG mExpansionModuleType;
  ULONG mExpansionModuleMode;
  bool mDHCP;
  char mIPAddress[ADDRESS_FIELD_SIZE];
  char mSubnetMask[ADDRESS_FIELD_SIZE];
  char mDefaultGateway[ADDRESS_FIELD_SIZE];
  char mDNS1[ADDRESS_FIELD_SIZE];
  char mDNS2[ADDRESS_FIELD_SIZE];
  int mConfiguredSecurityMode;
  std::unique_ptr<cVIDurFileTransfer> mUpload;
  QString mReceivedCertificateName;
  QString mReceivedKeyName;
  // Name the file in transit has in the staging folder (the sender's, made safe).
  QString mStagedName;
  // The client whose pair is pending.
  UWORD mUploadConnectionId;
  VX_NET_DATA_SCALE mUploadHandle;
  int mActiveSecurityMode;
  bool mCertificateAndKeyValid;
  bool mUploadedCertificateInstalled;
  char mUnitTypeText[UNIT_TYPE_TEXT_SIZE];
  char mIPText[IP_TEXT_SIZE];
  char mMACText[MAC_TEXT_SIZE];
};
