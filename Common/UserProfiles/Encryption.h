#pragma once
// The password scramble: 16 password bytes to the 32-bit value that user profiles store
// and every password check compares. Each group of four bytes becomes residues modulo
// five coprime moduli packed into one word, the four packed groups are multiplied field
// by field, and the product goes through a fixed bit mixing.
//
// The value is a password equivalent, not protection: it is never turned back into a
// password, but whoever reads it can log in with it. Never trace it.
//
// The constants below are shared by the unit programs and the PC application; stored
// profiles only verify with the same constants, so they never change.
#include "VIDurTypes.h"

class cEncryption {
public:
  // A 48-bit number, s0 the most significant word.
  struct sSextet {
    UWORD s0;
    UWORD s1;
    UWORD s2;
  };

  static constexpr int NUMBER_OF_MODULI = 5;
  // The moduli of the packed fields, most significant field first.
  static constexpr ULONG MODULI[NUMBER_OF_MODULI] = {4093, 509, 31, 7, 3};
  // Where each field starts and how wide it is. Field 2's residues use only 9 of its 10
  // bits; bit 19 is free for the parity bit of the mixing.
  static constexpr int FIELD_SHIFT[NUMBER_OF_MODULI] = {20, 10, 5, 2, 0};
  static constexpr ULONG FIELD_MASK[NUMBER_OF_MODULI] = {0xFFF, 0x1FF, 0x1F, 0x7, 0x3};
  static constexpr ULONG FREE_BIT = ULONG(1) << 19;

  // Bit mixing: two delta swaps (mask of the lower bits, distance to the upper ones).
  static constexpr ULONG FIRST_SWAP_MASK = 0x013444D9;
  static constexpr int FIRST_SWAP_DISTANCE = 5;
  static constexpr ULONG SECOND_SWAP_MASK = 0x0019AC4A;
  static constexpr int SECOND_SWAP_DISTANCE = 11;
  // Odd parity here swaps the 16-bit halves (the selection maps onto itself).
  static constexpr ULONG HALVES_SELECTION = 0x0F000F00;
  // Odd parity here swaps GROUP_SWAP_MASK with the group 16 bits above (both outside
  // the selection).
  static constexpr ULONG GROUP_SELECTION = 0x001E001E;
  static constexpr ULONG GROUP_SWAP_MASK = 0x0000F000;

  // Reads exactly 16 bytes; callers pad with blanks or cut.
  static constexpr ULONG EncryptPassword(const char* password) {
    ULONG packed[4] = {};
    for (int k = 0; k < 4; ++k) {
      const char* group = password + 4 * k;
      const sSextet sextet{UWORD(Byte(group[0]) + 256 * Byte(group[1])), UWORD(Byte(group[2]) + 256 * Byte(group[3])),
                           0};
      packed[k] = Encryption(sextet);
    }
    return Entangle(Multiply(Multiply(packed[0], packed[1]), Multiply(packed[2], packed[3])));
  }

  // The packed residues of one 48-bit number.
  static constexpr ULONG Encryption(const sSextet& sextet) {
    ULONG packed = 0;
    for (int i = 0; i < NUMBER_OF_MODULI; ++i) packed |= SingleEncryptionStage(sextet, MODULI[i]) << FIELD_SHIFT[i];
    return packed;
  }

  // The 48-bit number modulo modulus, in 32-bit arithmetic.
  static constexpr ULONG SingleEncryptionStage(const sSextet& sextet, ULONG modulus) {
    const ULONG r = 65536 % modulus;
    return ((sextet.s0 * (r * r % modulus)) % modulus + (sextet.s2 + (r * sextet.s1) % modulus) % modulus) % modulus;
  }

  // Field-by-field product of two packed words (field 2 read without bit 19).
  static constexpr ULONG Multiply(ULONG a, ULONG b) {
    ULONG packed = 0;
    for (int i = 0; i < NUMBER_OF_MODULI; ++i) {
      const ULONG product = ((a >> FIELD_SHIFT[i]) & FIELD_MASK[i]) * ((b >> FIELD_SHIFT[i]) & FIELD_MASK[i]);
      packed |= (product % MODULI[i]) << FIELD_SHIFT[i];
    }
    return packed;
  }

  static constexpr ULONG Entangle(ULONG x) {
    x |= Parity(x & 0x000FFFFE) ? FREE_BIT : 0;
    x = SwapNeighbours(x);
    x = DeltaSwap(x, FIRST_SWAP_MASK, FIRST_SWAP_DISTANCE);
    x = DeltaSwap(x, SECOND_SWAP_MASK, SECOND_SWAP_DISTANCE);
    if (Parity(x & HALVES_SELECTION)) x = SwapHalves(x);
    if (Parity(x & GROUP_SELECTION)) x = DeltaSwap(x, GROUP_SWAP_MASK, 16);
    return x;
  }

  // The inverse of Entangle for values whose bit 19 is clear.
  static constexpr ULONG Disentangle(ULONG y) {
    if (Parity(y & GROUP_SELECTION)) y = DeltaSwap(y, GROUP_SWAP_MASK, 16);
    if (Parity(y & HALVES_SELECTION)) y = SwapHalves(y);
    y = DeltaSwap(y, SECOND_SWAP_MASK, SECOND_SWAP_DISTANCE);
    y = DeltaSwap(y, FIRST_SWAP_MASK, FIRST_SWAP_DISTANCE);
    y = SwapNeighbours(y);
    return y & ~FREE_BIT;
  }

private:
  static constexpr ULONG Byte(char c) { return ULONG(UBYTE(c)); }
  static constexpr bool Parity(ULONG x) {
    bool odd = false;
    for (; x != 0; x &= x - 1) odd = !odd;
    return odd;
  }
  static constexpr ULONG SwapNeighbours(ULONG x) { return ((x & 0x55555555u) << 1) | ((x >> 1) & 0x55555555u); }
  static constexpr ULONG SwapHalves(ULONG x) { return (x << 16) | (x >> 16); }
  // Exchanges the bits of mask with the bits distance above them.
  static constexpr ULONG DeltaSwap(ULONG x, ULONG mask, int distance) {
    const ULONG t = ((x >> distance) ^ x) & mask;
    return x ^ t ^ (t << distance);
  }

  static constexpr bool Coprime(ULONG a, ULONG b) { return b == 0 ? a == 1 : Coprime(b, a % b); }

public:
  // The rules the constants obey: moduli pairwise coprime with residues that fit their
  // fields; swap masks disjoint from their shifted copies; the halves selection maps onto
  // itself; the swapped groups lie outside the group selection.
  static constexpr bool ConstantsAreSound() {
    for (int i = 0; i < NUMBER_OF_MODULI; ++i) {
      if (MODULI[i] - 1 > FIELD_MASK[i]) return false;
      for (int j = i + 1; j < NUMBER_OF_MODULI; ++j)
        if (!Coprime(MODULI[i], MODULI[j])) return false;
    }
    const ULONG firstUpper = FIRST_SWAP_MASK << FIRST_SWAP_DISTANCE;
    const ULONG secondUpper = SECOND_SWAP_MASK << SECOND_SWAP_DISTANCE;
    return (firstUpper >> FIRST_SWAP_DISTANCE) == FIRST_SWAP_MASK && (FIRST_SWAP_MASK & firstUpper) == 0 &&
           (secondUpper >> SECOND_SWAP_DISTANCE) == SECOND_SWAP_MASK && (SECOND_SWAP_MASK & secondUpper) == 0 &&
           SwapHalves(HALVES_SELECTION) == HALVES_SELECTION &&
           ((GROUP_SWAP_MASK | (GROUP_SWAP_MASK << 16)) & GROUP_SELECTION) == 0;
  }
};

static_assert(cEncryption::ConstantsAreSound(), "scramble constants break their rules");
