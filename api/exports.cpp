// The four exported functions: the boundary where every exception stops.
#include <iterator>

#include "api/context_lifecycle.h"
#include "api/extraction_params.h"
#include "api/extraction_run.h"
#include "crypto/aes.h"
#include "crypto/key_cache.h"
#include "io/item_path.h"

extern "C" {

__declspec(dllexport) int32_t __stdcall InitExtraction(ExtractionParams* params) {
  if (IsContextInUse(*params)) return kInitNoArchive;
  int32_t resultIfRaised = kInitNoArchive;
  try {
    return OpenExtraction(*params, &resultIfRaised);
  } catch (...) {
    return resultIfRaised;
  }
}

__declspec(dllexport) uint64_t __stdcall GetTotalFilesSize(ExtractionParams* params) {
  return TotalFilesSize(*params);
}

__declspec(dllexport) int32_t __stdcall ExtractAllFiles(ExtractionParams* params) {
  // An empty destination would leave item paths relative to the current folder,
  // and absolute item names would land where they point.
  if (IsContextInUse(*params)) return kExtractFailed;
  if (IsBlankFolder(params->DestinationFolder, std::size(params->DestinationFolder))) return kExtractFailed;
  const CExportScope scope(*params, params->Context);
  try {
    return RunExtraction(*params);
  } catch (...) {
    return kExtractFailed;
  }
}

__declspec(dllexport) int32_t __stdcall EndExtraction(ExtractionParams* params) {
  CloseExtraction(*params);
  return 0;
}

}  // extern "C"

namespace {

// The state shared by every archive of the process is made when the module loads,
// before any export can run, and freed when it unloads: the AES routine chosen
// once and the empty key cache with its lock (the AES tables and the method table
// are constant data). The core keeps both behind first-use statics; asking for
// them here makes that first use the load.
const bool g_sharedStateMade = (ProcessKeyCache(), SelectedAesCbcDecrypt() != nullptr);

}  // namespace

// The entry point does nothing for any notification.
BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
