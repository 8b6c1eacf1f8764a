#pragma once
// AES-256 (FIPS-197) in CBC mode, in place on byte buffers. No padding: the caller pads.
// Only whole 16-byte blocks are processed; a trailing partial block is left untouched.
#include <cstddef>
#include <cstdint>

const size_t AES_KEY_LENGTH = 32;
const size_t AES_BLOCK_LENGTH = 16;

struct sAESContext {
  uint8_t roundKeys[240];
  uint8_t chain[AES_BLOCK_LENGTH];
};

void AESInitContext(sAESContext* context, const uint8_t* key);
void AESInitContextIV(sAESContext* context, const uint8_t* key, const uint8_t* iv);
void AESSetIV(sAESContext* context, const uint8_t* iv);
void AESCBCEncryptBuffer(sAESContext* context, uint8_t* buffer, size_t length);
void AESCBCDecryptBuffer(sAESContext* context, uint8_t* buffer, size_t length);
