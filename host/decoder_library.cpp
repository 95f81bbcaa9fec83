// Finding Decoder.dll's four exports in a loaded module, by name or by ordinal.
#include "host/decoder_library.h"

namespace host_abi {

namespace {

// Resolves the exports into typed pointers through GetProcAddress. Find passes either the name or
// the ordinal packed into the pointer argument. Take casts the answer into its field and reports
// whether it was found.
FARPROC Find(HMODULE module, ExportLookup lookup, const char* name, WORD ordinal) {
  return GetProcAddress(module, lookup == ExportLookup::ByName ? name : MAKEINTRESOURCEA(ordinal));
}

template <class Fn>
bool Take(FARPROC proc, Fn* out) {
  *out = reinterpret_cast<Fn>(reinterpret_cast<void*>(proc));
  return proc != nullptr;
}

}  // namespace

bool FindDecoderExports(HMODULE module, ExportLookup lookup, DecoderExports* exports) {
  bool ok = Take(Find(module, lookup, "InitExtraction", kOrdinalInitExtraction), &exports->InitExtraction);
  // The &= does not short-circuit, so every field is written even when an earlier export is
  // missing.
  ok &= Take(Find(module, lookup, "GetTotalFilesSize", kOrdinalGetTotalFilesSize),
             &exports->GetTotalFilesSize);
  ok &= Take(Find(module, lookup, "ExtractAllFiles", kOrdinalExtractAllFiles), &exports->ExtractAllFiles);
  ok &= Take(Find(module, lookup, "EndExtraction", kOrdinalEndExtraction), &exports->EndExtraction);
  return ok;
}

}  // namespace host_abi
