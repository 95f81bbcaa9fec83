// The four exported functions: the boundary where every exception stops.
#include "api/context_lifecycle.h"
#include "api/extraction_params.h"
#include "api/extraction_run.h"

extern "C" {

__declspec(dllexport) int32_t __stdcall InitExtraction(ExtractionParams* params) {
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

// The entry point does nothing: what the module sets up at load (the AES tables
// and routine, the key cache and its lock, the method table) lives in static
// initialisers of the core, and is torn down by their destructors at unload.
BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
