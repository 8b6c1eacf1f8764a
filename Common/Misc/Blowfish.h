#pragma once
// Obscuring of stored passwords with the Blowfish block cipher (64-bit blocks, 16
// rounds, big-endian words). Byte arrays travel as 256-byte chunks, each carrying at
// most 128 plain bytes with random filler.
//
// The key is a setting: SetBlowfishKeyFile names a file holding the key as hex text
// (the unit keeps it in its configuration folder), SetBlowfishProgramKey sets it
// directly (the PC application from its settings). The file is read once, at the
// first use after it was named; without either the built-in default key is used, so
// files obscured before stay readable.
//
// Thread safety: the free functions below keep their key schedule per thread, and
// BlowfishByteArray / BlowfishByteArray128 use a schedule of their own per call, so
// operations on different threads never share state.
#include <QByteArray>
#include <QString>

#include "VIDurTypes.h"

// One key schedule: P-array of 18 words and four S-boxes of 256 words.
class cBlowfish {
 public:
  static const int BLOCK_SIZE = 8;
  static const int MIN_KEY_LENGTH = 1;
  static const int MAX_KEY_LENGTH = 56;

  cBlowfish();  // the initial constants, no key applied
  cBlowfish(const UBYTE* key, int keyLength);

  // Resets to the initial constants and applies key (1 to 56 bytes; others are refused
  // with a trace line and leave the initial constants).
  bool SetKey(const UBYTE* key, int keyLength);

  void EncipherWords(ULONG& left, ULONG& right) const;
  void DecipherWords(ULONG& left, ULONG& right) const;
  // One 8-byte block; source and destination may be the same.
  void ECB(const UBYTE* source, UBYTE* destination, bool encipher) const;
  // 32 consecutive blocks (256 bytes).
  void ECB256(const UBYTE* source, UBYTE* destination, bool encipher) const;

 private:
  ULONG F(ULONG x) const;

  ULONG mP[18];
  ULONG mS[4][256];
};

// Key setting.
static const int BLOWFISH_DEFAULT_KEY_LENGTH = 16;
extern const UBYTE BLOWFISH_DEFAULT_KEY[BLOWFISH_DEFAULT_KEY_LENGTH];
// The key file: hex digits of 1 to 56 bytes (white space ignored). Read once, at the
// next use; an unreadable or malformed file leaves the default key, with a trace line.
void SetBlowfishKeyFile(const QString& path);
// Sets the key directly (1 to 56 bytes); an empty array returns to the default.
void SetBlowfishProgramKey(const QByteArray& key);
// The key in use.
QByteArray BlowfishProgramKey();

// Key schedule of the calling thread.
void InitialiseBlowfish(const UBYTE* key, int keyLength);
void InitBlowfish();  // InitialiseBlowfish with the program key
void Blowfish_ECB(const UBYTE* source, UBYTE* destination, bool encipher);
void Blowfish_ECB256(const UBYTE* source, UBYTE* destination, bool encipher);

// One chunk: enciphering takes at most 128 bytes and gives 256, deciphering takes
// exactly 256 and gives the plain bytes back; anything else gives an empty array.
QByteArray BlowfishByteArray128(const QByteArray& data, bool encipher);
// Any length: chunks of 128 bytes (enciphering) or 256 bytes (deciphering), joined.
QByteArray BlowfishByteArray(const QByteArray& data, bool encipher);
