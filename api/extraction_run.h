// ExtractAllFiles' work: the folder pass, the item pass and the folder loop.
#pragma once
#include <cstdint>

#include "api/extraction_params.h"

// Results of ExtractAllFiles.
enum : int32_t { kExtractDone = 0, kExtractFailed = 3, kExtractStopped = 5 };

// Writes the whole archive of params.Context below params.DestinationFolder.
// Raises CNewException (or a standard allocation failure) when memory runs out;
// every object it made is released by then.
int32_t RunExtraction(ExtractionParams& params);
