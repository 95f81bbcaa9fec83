// The one-time choice of the AES CBC routine.
#include "base/cpu_features.h"
#include "crypto/aes.h"

AesCbcDecryptFn SelectedAesCbcDecrypt() {
#ifdef DECODER_X86
  static const AesCbcDecryptFn routine =
      GetCpuFeatures().aesni ? AesCbcDecryptAesNi : AesCbcDecryptPortable;
  return routine;
#else
  return AesCbcDecryptPortable;
#endif
}
