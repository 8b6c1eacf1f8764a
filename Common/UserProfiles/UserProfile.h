#pragma once
// One user of a unit: name, scrambled password, state flags, comment, a carried word and
// permissions. Profile 0 of a unit is the administrator. The record travels as a
// parameter message and is stored as a text file of one value per line; the unit and
// the PC application share both forms.
#include <QByteArray>
#include <QObject>
#include <QString>
#include <string>

#include "Encryption.h"
#include "VIDurTypes.h"

class QTextStream;
class cVIDurMessage;

// A password of no characters, padded with blanks to the 16 bytes the scramble reads.
constexpr char BLANK_PASSWORD[] = "                ";
static_assert(sizeof(BLANK_PASSWORD) == 17, "16 blanks");
// The stored password of every user without a password.
constexpr ULONG ENCRYPTED_BLANK_PASSWORD = cEncryption::EncryptPassword(BLANK_PASSWORD);

class cUserProfile {
  Q_GADGET
public:
  enum ePermission {
    ADMIN_PERMISSION,
    CONFIG_PERMISSION,
    INPUT_PROCESSING_PERMISSION,
    ZONE_PROCESSING_PERMISSION,
    XOVER_PROCESSING_PERMISSION,
    CONTROL_GROUP_PROCESSING_PERMISSION,
    IP_DIRECT_OUT_PROCESSING_PERMISSION,
    ASSIGN_IO_PERMISSION,
    ASSIGN_XPOINTS_PERMISSION,
    ASSIGN_CONTROL_GROUPS_PERMISSION,
    ROOMS_CONFIG_PERMISSION,
    ROOMS_CONTROL_PERMISSION,
    MONITORING_PERMISSION,
    PRESETS_RECALL_PERMISSION,
    PRESETS_MODIFY_PERMISSION,
    PLAYBACK_PERMISSION,
    EVENTS_PERMISSION,
    NUMBER_OF_PERMISSIONS
  };
  Q_ENUM(ePermission)

  static const char* const ADMIN_USERNAME;           // "Admin"
  static const char* const USER_PROFILE_BASE_NAME;   // "User %1"
  static const char* const USER_PROFILE_EXTENSION;   // "prof"
  static const int MAX_USER_NAME_LENGTH = 16;
  static const int MAX_COMMENT_LENGTH = 154;
  // Version written in messages and files; 1 to 3 are read.
  static const UBYTE VERSION = 3;
  // Message bytes besides the two texts: version, two NULs, password, two flags, the
  // word and the permissions.
  static const VX_NET_DATA_SCALE MESSAGE_FIXED_LENGTH = 28;

  // A new record: no name, blank password, inactive, needs a new password, no comment,
  // extraWord 0xFFFF, no permissions.
  cUserProfile();

  // Equal in the first 16 name characters, password, flags, extraWord and permissions;
  // the comment is not compared.
  bool operator==(const cUserProfile& other) const;
  bool operator!=(const cUserProfile& other) const { return !(*this == other); }

  void SetPermission(bool granted, ePermission permission);
  bool HasPermission(ePermission permission) const;
  void CopyPermissions(const cUserProfile& other);

  // The texts as 8-bit characters; setters cut to the field's length.
  QString GetUserName() const;
  void SetUserName(const QString& name);
  QString GetComment() const;
  void SetComment(const QString& text);

  // Sets the message's length and writes the profile message.
  static void PackVIDurMessage(cUserProfile profile, cVIDurMessage& message);
  // Reads a profile message: versions 1 to 3, texts cut to their fields, the later
  // fields after each text's NUL. A message with another version or without room for
  // its own texts gives a new record with valid false (one trace line).
  static cUserProfile UnpackVIDurMessage(const cVIDurMessage& message, bool* valid = nullptr);

  static cUserProfile CreateAdminProfile();
  // User index 1 to 31: a new record named "User %1" with index + 1.
  static cUserProfile CreateDefaultProfile(UWORD index);

  char userName[MAX_USER_NAME_LENGTH + 1];
  ULONG password;  // scrambled (cEncryption)
  bool isActive;
  bool needsNewPassword;
  char comment[MAX_COMMENT_LENGTH + 1];
  UWORD extraWord;  // carried, stored and compared; never interpreted
  bool permissions[NUMBER_OF_PERMISSIONS];
};

// Profile file lines: version 3, name, password, isActive, needsNewPassword, comment,
// extraWord, 17 permissions; CR and LF in the texts are written as blanks. The stream is
// to use Latin-1 (UseProfileFileEncoding).
QTextStream& operator<<(QTextStream& stream, const cUserProfile& profile);
// Reads profile file lines of version 1, 2 or 3 into profile; another version leaves
// profile as it was (one trace line). Missing or unparsable numbers read as 0.
QTextStream& operator>>(QTextStream& stream, cUserProfile& profile);
// Names and comments are 8-bit text in profile files.
void UseProfileFileEncoding(QTextStream& stream);
// A profile file's bytes, and a profile read from them (operator<< and operator>>).
QByteArray ProfileFileBytes(const cUserProfile& profile);
void ReadProfileFileBytes(QByteArray bytes, cUserProfile& profile);
// The first line of text as a scrambled password value in decimal, as a profile file
// holds it (trailing blanks and CR allowed). False, value untouched, for anything else.
bool ParseScrambledPasswordLine(const std::string& text, ULONG& value);
