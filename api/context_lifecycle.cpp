// Opening an archive into a CExtractionContext, answering the total, and tearing
// the context down.
#include "api/context_lifecycle.h"

#include <mutex>

#include "api/extraction_context.h"

namespace {

// The signature header must start within this many bytes of the window start.
constexpr uint64_t kSignatureSearchLimit = 0x100000;

}  // namespace

// A failed open leaves the context in params.Context, so CloseExtraction still has to free it;
// ArchiveFound and Database.Filled then tell how far it got.
int32_t OpenExtraction(ExtractionParams& params, int32_t* resultIfRaised) {
  *resultIfRaised = kInitNoArchive;
  CExtractionContext* context = new CExtractionContext();
  params.Context = context;
  // Declared after the context is stored, so that a CloseExtraction arriving while the archive is
  // read finds this scope and only leaves a request; the context then outlives every step below.
  const CExportScope scope(params, context);

  context->PasswordProvider = new CPasswordProvider(reinterpret_cast<const char16_t*>(params.Password));
  context->SourceStream = CArchiveSourceStream::Create(params.FileHandle, params.ArchiveOffset,
                                                       params.ArchiveSize, params.ReadObserver);

  const HRESULT opened = context->Reader.OpenArchive(context->SourceStream.Get(), kSignatureSearchLimit);
  *resultIfRaised = kInitBadHeader;
  if (opened != S_OK) return kInitNoArchive;
  // Set before the header is read: if that fails, RunExtraction sees it true with Database not
  // Filled and answers kExtractFailed instead of kExtractDone.
  context->ArchiveFound = true;

  if (context->Reader.ReadDatabase(context->Database, context->PasswordProvider.Get()) != S_OK) {
    return kInitBadHeader;
  }
  if (FillDatabase(context->Database, params.ArchiveSize) != S_OK) return kInitBadHeader;
  return kInitOpened;
}

uint64_t TotalFilesSize(const ExtractionParams& params) {
  const CExtractionContext* context = params.Context;
  if (context == nullptr || !context->Database.Filled) return 0;
  return context->Database.TotalFileSize;
}

namespace {

// The running exports' scopes, newest first.
std::mutex g_scopesLock;
CExportScope* g_scopes = nullptr;

}  // namespace

void CloseExtraction(ExtractionParams& params) {
  CExtractionContext* context = params.Context;
  {
    // Lookup and request share one hold of the lock, so the scope found cannot unlink itself and
    // end in between.
    const std::lock_guard<std::mutex> hold(g_scopesLock);
    if (CExportScope* running = CExportScope::Find(context)) {
      running->closeRequested_ = true;
      return;
    }
  }
  delete context;
  params.Context = nullptr;
}

bool IsContextInUse(const ExtractionParams& params) {
  const std::lock_guard<std::mutex> hold(g_scopesLock);
  return CExportScope::Find(params.Context) != nullptr;
}

// The caller must hold g_scopesLock; the walk does not take it.
CExportScope* CExportScope::Find(const CExtractionContext* context) {
  if (context == nullptr) return nullptr;
  for (CExportScope* scope = g_scopes; scope != nullptr; scope = scope->next_) {
    if (scope->context_ == context) return scope;
  }
  return nullptr;
}

CExportScope::CExportScope(ExtractionParams& params, CExtractionContext* context)
    : params_(params), context_(context) {
  // A null context is never listed, and the destructor skips it by the same test; searching for an
  // unlisted scope would run off the list's end.
  if (context_ == nullptr) return;
  const std::lock_guard<std::mutex> hold(g_scopesLock);
  next_ = g_scopes;
  g_scopes = this;
}

CExportScope::~CExportScope() {
  if (context_ == nullptr) return;
  {
    const std::lock_guard<std::mutex> hold(g_scopesLock);
    // Scopes on several threads may end in any order, so this one can be anywhere. With C, B, A
    // listed and B ending, link stops at C's next_, which then receives A.
    CExportScope** link = &g_scopes;
    while (*link != this) link = &(*link)->next_;
    *link = next_;
  }
  // Needs no lock: once unlinked, the scope cannot be found, so no other thread can still set the
  // flag.
  if (!closeRequested_) return;
  if (params_.Context == context_) params_.Context = nullptr;
  delete context_;
}
