// What the exports do, without the boundary's exception guard: opening an archive
// into a CExtractionContext, answering the total, and tearing the context down.
#pragma once
#include <cstdint>

#include "api/extraction_params.h"

// Results of InitExtraction.
enum : int32_t { kInitOpened = 0, kInitNoArchive = 1, kInitBadHeader = 2 };

// Stores a new context in params.Context before anything can fail, then opens the
// archive window and reads the header. Raises whatever its parts raise (a failed
// allocation); *resultIfRaised then says what InitExtraction answers: 1 until
// OpenArchive has returned, 2 after.
int32_t OpenExtraction(ExtractionParams& params, int32_t* resultIfRaised);

// The sum of Size over the items that are not directories; 0 without a complete
// database.
uint64_t TotalFilesSize(const ExtractionParams& params);

// Frees the context, if any, and clears params.Context.
void CloseExtraction(ExtractionParams& params);
