// The password as the AES method's key derivation takes it.
#pragma once
#include "base/platform.h"
#include "crypto/byte_buffer.h"

// Every UTF-16 code unit of `password` as two bytes, low byte first, without a
// terminator (surrogates pass through unchanged). Raises CNewException.
CByteBuffer PasswordBytes(BStr password);
