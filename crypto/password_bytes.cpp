// UTF-16 password text to the bytes of the key derivation.
#include "crypto/password_bytes.h"

CByteBuffer PasswordBytes(BStr password) {
  const size_t units = PlatformStringLength(password);
  CByteBuffer bytes;
  bytes.Allocate(units * 2);
  for (size_t i = 0; i < units; ++i) {
    bytes.Data()[2 * i] = static_cast<uint8_t>(password[i]);
    bytes.Data()[2 * i + 1] = static_cast<uint8_t>(password[i] >> 8);
  }
  return bytes;
}
