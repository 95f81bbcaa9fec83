// OpenSSL's libcrypto as the reference for AES and SHA-256 (native tests only).
#pragma once
#include "crypto_test_support.h"

Bytes ReferenceSha256(const Bytes& data);
// The AES method's key, computed by building the whole feed (2^cycles repetitions
// of salt, password and 64-bit little-endian counter) and hashing it with OpenSSL.
Bytes ReferenceKey(int cyclesPower, const Bytes& salt, const Bytes& password);
// CBC without padding; key of 16, 24 or 32 bytes; data a multiple of 16 bytes.
Bytes ReferenceCbcEncrypt(const Bytes& key, const Bytes& iv, const Bytes& plain);
Bytes ReferenceCbcDecrypt(const Bytes& key, const Bytes& iv, const Bytes& cipher);
