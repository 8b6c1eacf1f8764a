// The password scramble: the frozen values every program must agree on, and the
// properties of its stages. Built into the unit (Qt 5) and PC (Qt 6) test programs.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <string>
#include <vector>

#include "Encryption.h"
#include "UserProfile.h"

namespace {

// A password padded with blanks (or cut) to the 16 bytes the scramble reads.
std::string Padded(const std::string& password) {
  std::string padded = password.substr(0, 16);
  padded.resize(16, ' ');
  return padded;
}

ULONG Scramble(const std::string& sixteen) { return cEncryption::EncryptPassword(sixteen.data()); }

ULONG Field(ULONG packed, int i) { return (packed >> cEncryption::FIELD_SHIFT[i]) & cEncryption::FIELD_MASK[i]; }

// The 48-bit number of a sextet modulo m, in 64-bit arithmetic.
ULONG Residue(const cEncryption::sSextet& s, ULONG m) {
  const unsigned long long n = (static_cast<unsigned long long>(s.s0) << 32) | (ULONG(s.s1) << 16) | s.s2;
  return ULONG(n % m);
}

}  // namespace

// Computed once by an implementation written apart from this one. A change here means
// stored profiles, the PC application and units of another build no longer agree.
TEST(Encryption, GoldenValuesAreFrozen) {
  struct sCase {
    std::string bytes;
    ULONG value;
  } const cases[] = {
      {std::string(16, ' '), 0x90E51588},
      {"password        ", 0x7E8A6E92},
      {"Admin           ", 0x777D627C},
      {"1234            ", 0xE07617FB},
      {"secret!!secret!!", 0xCEC11410},
      {"abcdefghijklmnop", 0xCA803780},
      {"ZMX-64 unit pass", 0xAA2B8C40},
      {std::string(16, '\xFF'), 0x67D8398D},
      {std::string(16, '\0'), 0x00000000},
  };
  for (const sCase& c : cases) EXPECT_EQ(Scramble(c.bytes), c.value) << '"' << c.bytes << '"';
  EXPECT_EQ(ENCRYPTED_BLANK_PASSWORD, 0x90E51588u);
  EXPECT_EQ(cEncryption::EncryptPassword(BLANK_PASSWORD), ENCRYPTED_BLANK_PASSWORD);
}

TEST(Encryption, OnlySixteenBytesInGroupsOfFourCount) {
  std::mt19937 random(2307);
  for (int n = 0; n < 200; ++n) {
    std::array<char, 17> bytes;
    for (char& b : bytes) b = char(random());
    const ULONG value = cEncryption::EncryptPassword(bytes.data());

    // The 17th byte is never read.
    std::array<char, 17> other = bytes;
    other[16] = char(other[16] + 1);
    EXPECT_EQ(cEncryption::EncryptPassword(other.data()), value);

    // Reordered groups of four give the same value.
    std::array<int, 4> order{0, 1, 2, 3};
    std::shuffle(order.begin(), order.end(), random);
    std::array<char, 16> shuffled;
    for (int k = 0; k < 4; ++k) std::copy_n(bytes.data() + 4 * order[k], 4, shuffled.data() + 4 * k);
    EXPECT_EQ(cEncryption::EncryptPassword(shuffled.data()), value);
  }
  // Blank padding: trailing blanks do not count, and the empty password is the blank one.
  EXPECT_EQ(Scramble(Padded("abc")), Scramble(Padded("abc ")));
  EXPECT_EQ(Scramble(Padded("")), ENCRYPTED_BLANK_PASSWORD);
  EXPECT_NE(Scramble(Padded("abc")), Scramble(Padded("abd")));
  EXPECT_EQ(Scramble(Padded("0123456789abcdefXYZ")), Scramble(Padded("0123456789abcdef")));
}

TEST(Encryption, StagesComputeResiduesAndTheirProducts) {
  std::mt19937 random(95000);
  for (int n = 0; n < 2000; ++n) {
    cEncryption::sSextet s{UWORD(random()), UWORD(random()), UWORD(random())};
    if (n == 0) s = {0xFFFF, 0xFFFF, 0xFFFF};
    const ULONG packed = cEncryption::Encryption(s);
    EXPECT_EQ(packed & cEncryption::FREE_BIT, 0u);
    for (int i = 0; i < cEncryption::NUMBER_OF_MODULI; ++i) {
      EXPECT_EQ(cEncryption::SingleEncryptionStage(s, cEncryption::MODULI[i]), Residue(s, cEncryption::MODULI[i]));
      EXPECT_EQ(Field(packed, i), Residue(s, cEncryption::MODULI[i]));
    }
    // The packed product holds the residues of the product of the two numbers.
    const cEncryption::sSextet t{UWORD(random()), UWORD(random()), 0};
    const ULONG product = cEncryption::Multiply(packed, cEncryption::Encryption(t));
    for (int i = 0; i < cEncryption::NUMBER_OF_MODULI; ++i) {
      const ULONG m = cEncryption::MODULI[i];
      EXPECT_EQ(Field(product, i), Residue(s, m) * Residue(t, m) % m);
      EXPECT_LT(Field(product, i), m);
    }
  }
  // Bit 19 of a factor is not part of field 2.
  const ULONG a = cEncryption::Encryption({1, 2, 3});
  const ULONG b = cEncryption::Encryption({4, 5, 6});
  EXPECT_EQ(cEncryption::Multiply(a | cEncryption::FREE_BIT, b), cEncryption::Multiply(a, b));
}

TEST(Encryption, DisentangleUndoesEntangle) {
  std::mt19937 random(16);
  std::vector<ULONG> values{0, 1, 0xFFF7FFFF, 0x80000000, 0x0007FFFF, 0xFFF00000};
  for (int n = 0; n < 20000; ++n) values.push_back(ULONG(random()) & ~cEncryption::FREE_BIT);
  for (ULONG x : values) {
    const ULONG y = cEncryption::Entangle(x);
    ASSERT_EQ(cEncryption::Disentangle(y), x) << std::hex << x;
  }
}
