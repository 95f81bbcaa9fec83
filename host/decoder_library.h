// Finding Decoder.dll's four exports in a loaded module, by name or by ordinal.
#pragma once
#include <windows.h>

#include "host/decoder_abi.h"

namespace host_abi {

struct DecoderExports {
  InitExtractionFn InitExtraction = nullptr;
  GetTotalFilesSizeFn GetTotalFilesSize = nullptr;
  ExtractAllFilesFn ExtractAllFiles = nullptr;
  EndExtractionFn EndExtraction = nullptr;
};

enum class ExportLookup { ByName, ByOrdinal };

// Fills `exports` from `module` with GetProcAddress; false when any is missing.
bool FindDecoderExports(HMODULE module, ExportLookup lookup, DecoderExports* exports);

}  // namespace host_abi
