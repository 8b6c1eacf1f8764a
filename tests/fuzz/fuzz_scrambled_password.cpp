// Feeds arbitrary bytes to the reader of a scrambled password value (the unit's
// default administrator password file) and through the bit mixing and its inverse.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Encryption.h"
#include "UserProfile.h"

namespace {
void Require(bool condition) {
  if (!condition) abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  ULONG value = 0x12345678;
  if (ParseScrambledPasswordLine(text, value)) {
    // An accepted value reads back from its own decimal form, as a profile file holds it.
    ULONG again = 0;
    Require(ParseScrambledPasswordLine(std::to_string(value), again) && again == value);
    cUserProfile profile;
    profile.password = value;
    cUserProfile back;
    ReadProfileFileBytes(ProfileFileBytes(profile), back);
    Require(back.password == value);
  } else {
    Require(value == 0x12345678);
  }

  if (size >= 4) {
    ULONG word = 0;
    std::memcpy(&word, data, 4);
    word &= ~cEncryption::FREE_BIT;
    Require(cEncryption::Disentangle(cEncryption::Entangle(word)) == word);
  }
  if (size >= 16) Require(cEncryption::EncryptPassword(text.data()) == cEncryption::EncryptPassword(text.substr(0, 16).data()));
  return 0;
}
