// What the exports do, without the boundary's exception guard: opening an archive
// into a CExtractionContext, answering the total, and tearing the context down.
#pragma once
#include <cstdint>

#include "api/extraction_params.h"

// Results of InitExtraction.
enum : int32_t { kInitOpened = 0, kInitNoArchive = 1, kInitBadHeader = 2 };

// Stores a new context in params.Context before anything can fail and marks it in
// use, then opens the archive window and reads the header. Raises whatever its parts raise (a failed
// allocation); *resultIfRaised then says what InitExtraction answers: 1 until
// OpenArchive has returned, 2 after.
int32_t OpenExtraction(ExtractionParams& params, int32_t* resultIfRaised);

// The sum of Size over the items that are not directories (only files with data
// have one); 0 without a complete database.
uint64_t TotalFilesSize(const ExtractionParams& params);

// Frees the context, if any, and clears params.Context; while an export runs on
// the context, only asks that export to do so when it returns.
void CloseExtraction(ExtractionParams& params);

// true while an export runs on params.Context. A call from inside one of the
// host's callbacks breaks the host's contract, and is turned away instead of
// changing the context under the running export. Compares the pointer only:
// InitExtraction may find anything in the field.
bool IsContextInUse(const ExtractionParams& params);

// Marks `context` (null: none) in use by the running export for the scope's life.
// At its end, when EndExtraction came meanwhile, the scope tears the context down
// as that call would have (clearing params.Context if it still names it). The
// scopes of the running exports form a list under one lock: exports for other
// records may run on other threads.
class CExportScope {
 public:
  CExportScope(ExtractionParams& params, CExtractionContext* context);
  ~CExportScope();
  CExportScope(const CExportScope&) = delete;
  CExportScope& operator=(const CExportScope&) = delete;

 private:
  friend void CloseExtraction(ExtractionParams& params);
  friend bool IsContextInUse(const ExtractionParams& params);
  static CExportScope* Find(const CExtractionContext* context);

  ExtractionParams& params_;
  CExtractionContext* context_;
  bool closeRequested_ = false;
  CExportScope* next_ = nullptr;
};
