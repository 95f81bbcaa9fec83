// CExtractionContext: the state of one archive, from InitExtraction to
// EndExtraction.
#pragma once
#include "archive/archive_database.h"
#include "archive/archive_reader.h"
#include "base/unknown.h"
#include "crypto/password_provider.h"
#include "io/archive_source_stream.h"

struct CExtractionContext {
  // Members are destroyed in reverse order, which is the teardown order: the
  // database, the reader (dropping its reference to the stream), the stream, the
  // password provider.
  CRef<CPasswordProvider> PasswordProvider;
  CRef<CArchiveSourceStream> SourceStream;
  CArchiveReader Reader;
  ArchiveDatabase Database;
  // OpenArchive found the archive. A database that is not Filled after that is a
  // damaged one (InitExtraction returned 2); before it there is none at all.
  bool ArchiveFound = false;
};
