// The four exported functions. Until the extraction run lands they only answer
// as an empty archive would.
#include "api/extraction_params.h"

extern "C" {

__declspec(dllexport) int32_t __stdcall InitExtraction(ExtractionParams* params) {
  (void)params;
  return 1;
}

__declspec(dllexport) uint64_t __stdcall GetTotalFilesSize(ExtractionParams* params) {
  (void)params;
  return 0;
}

__declspec(dllexport) int32_t __stdcall ExtractAllFiles(ExtractionParams* params) {
  (void)params;
  return 3;
}

__declspec(dllexport) int32_t __stdcall EndExtraction(ExtractionParams* params) {
  if (params) params->Context = nullptr;
  return 0;
}

}  // extern "C"

// The entry point does nothing: what the module sets up at load lives in static
// initialisers that run before it.
BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
