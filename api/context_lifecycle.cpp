// Opening an archive into a CExtractionContext, answering the total, and tearing
// the context down.
#include "api/context_lifecycle.h"

#include "api/extraction_context.h"

namespace {

// The signature header must start within this many bytes of the window start.
constexpr uint64_t kSignatureSearchLimit = 0x100000;

}  // namespace

int32_t OpenExtraction(ExtractionParams& params, int32_t* resultIfRaised) {
  *resultIfRaised = kInitNoArchive;
  CExtractionContext* context = new CExtractionContext();
  params.Context = context;

  context->PasswordProvider = new CPasswordProvider(reinterpret_cast<const char16_t*>(params.Password));
  context->SourceStream = CArchiveSourceStream::Create(params.FileHandle, params.ArchiveOffset,
                                                       params.ArchiveSize, params.ReadObserver);

  const HRESULT opened = context->Reader.OpenArchive(context->SourceStream.Get(), kSignatureSearchLimit);
  *resultIfRaised = kInitBadHeader;
  if (opened != S_OK) return kInitNoArchive;
  context->ArchiveFound = true;

  if (context->Reader.ReadDatabase(context->Database, context->PasswordProvider.Get()) != S_OK) {
    return kInitBadHeader;
  }
  if (FillDatabase(context->Database) != S_OK) return kInitBadHeader;
  return kInitOpened;
}

uint64_t TotalFilesSize(const ExtractionParams& params) {
  const CExtractionContext* context = params.Context;
  if (context == nullptr || !context->Database.Filled) return 0;
  uint64_t total = 0;
  for (const ArchiveFile& file : context->Database.FileList) {
    if (!file.IsDirectory) total += file.Size;
  }
  return total;
}

void CloseExtraction(ExtractionParams& params) {
  delete params.Context;
  params.Context = nullptr;
}
