// The Wine tests' host: recording callback objects, the record and the calls.
#include "tests/support/host_rig.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace rig {

// The thunk behind CallStdcall:
//   uint64_t RigCallStdcall(fn, arg, pad, int32_t* imbalance)
// aligns ESP down to 16, moves it down by `pad`, pushes the argument and calls.
// Afterwards *imbalance is how far ESP ended from where it was before the push
// (0 for a stdcall callee that popped its 4-byte argument). EAX:EDX pass through.
extern "C" uint64_t RigCallStdcall(const void* function, void* argument, uint32_t pad,
                                   int32_t* imbalance);
// After the prologue the arguments lie at 8, 12, 16 and 20(%ebp): function, argument, pad and
// imbalance. ESI keeps ESP from before the push, so a callee that leaves its argument on the stack
// yields 4. Only ECX and ESI are used after the call, which preserves the result in EAX:EDX. ESI
// and ESP are restored through EBP, so the thunk returns properly even when the callee left ESP
// wrong.
asm(R"(
  .text
  .globl _RigCallStdcall
  .def _RigCallStdcall; .scl 2; .type 32; .endef
_RigCallStdcall:
  pushl %ebp
  movl %esp, %ebp
  pushl %esi
  movl 8(%ebp), %eax
  movl 12(%ebp), %ecx
  movl 16(%ebp), %edx
  andl $-16, %esp
  subl %edx, %esp
  movl %esp, %esi
  pushl %ecx
  call *%eax
  subl %esp, %esi
  movl 20(%ebp), %ecx
  movl %esi, (%ecx)
  movl -4(%ebp), %esi
  movl %ebp, %esp
  popl %ebp
  ret
)");

// espMod16 is ESP modulo 16 once the argument is pushed, before the call pushes its return
// address. For 4 the pad is 8: ESP goes from 0 to 8 and, after the push, to 4 modulo 16.
uint64_t CallStdcall(const void* function, void* argument, uint32_t espMod16) {
  // After `and` ESP is 0 mod 16; pad + 4 (the pushed argument) must bring it to espMod16.
  const uint32_t pad = (16u + 12u - espMod16 % 16u) % 16u;
  int32_t imbalance = -1;
  const uint64_t result = RigCallStdcall(function, argument, pad, &imbalance);
  // A mismatch fails the test but does not stop it; the result is still returned.
  EXPECT_EQ(imbalance, 0) << "the export did not pop exactly its one argument";
  return result;
}

void CallLog::Add(Call call) {
  // Stamped here, on the calling thread, so tests can see which thread made each callback.
  call.thread = GetCurrentThreadId();
  std::lock_guard<std::mutex> hold(lock_);
  calls_.push_back(std::move(call));
}

// Returns a copy taken under the lock, so the caller can walk it while other threads go on
// logging.
std::vector<Call> CallLog::Calls() const {
  std::lock_guard<std::mutex> hold(lock_);
  return calls_;
}

// The matching calls keep the order in which they were logged.
std::vector<Call> CallLog::Of(CallKind kind) const {
  std::lock_guard<std::mutex> hold(lock_);
  std::vector<Call> out;
  for (const Call& c : calls_) {
    if (c.kind == kind) out.push_back(c);
  }
  return out;
}

size_t CallLog::Count(CallKind kind) const {
  std::lock_guard<std::mutex> hold(lock_);
  size_t n = 0;
  for (const Call& c : calls_) n += c.kind == kind;
  return n;
}

void CallLog::Clear() {
  std::lock_guard<std::mutex> hold(lock_);
  calls_.clear();
}

// These slots must not be called: each one fails the running test and names its number, which #n
// turns into text.
#define RIG_RESERVED_SLOT(n) \
  void Progress::Reserved##n() { ADD_FAILURE() << "the library called slot " #n " of the progress object"; }
RIG_RESERVED_SLOT(1)
RIG_RESERVED_SLOT(2)
RIG_RESERVED_SLOT(3)
RIG_RESERVED_SLOT(4)
RIG_RESERVED_SLOT(5)
RIG_RESERVED_SLOT(6)
RIG_RESERVED_SLOT(7)
#undef RIG_RESERVED_SLOT

void Progress::SetTotal(uint64_t totalBytes) {
  log_->Add(Call(CallKind::SetTotal, totalBytes));
}

uint32_t Progress::ReportCompleted(uint64_t bytes) {
  log_->Add(Call(CallKind::ReportCompleted, bytes));
  ++reports_;
  // Counting starts at 1: with stop_at_report 3, the first two reports return eax_when_false, the
  // third and later ones eax_when_true. 0 means never stop.
  return stop_at_report != 0 && reports_ >= stop_at_report ? eax_when_true : eax_when_false;
}

uint32_t Progress::ShouldStop() {
  log_->Add(Call(CallKind::ShouldStop));
  // Counted apart from the reports, so stop_at_query is not affected by calls to ReportCompleted.
  ++queries_;
  return stop_at_query != 0 && queries_ >= stop_at_query ? eax_when_true : eax_when_false;
}

int32_t DiskSpace::OnLowDiskSpace(const wchar_t* folder, uint64_t bytesNeeded) {
  Call c(CallKind::OnLowDiskSpace, bytesNeeded);
  // The pointer itself is logged too, so a null folder can be told from the text "(null)".
  c.data = folder;
  c.folder = folder ? folder : L"(null)";
  log_->Add(std::move(c));
  return answer;
}

void Observer::OnRead(const void* data, uint32_t count) {
  Call c(CallKind::OnRead, count);
  c.data = data;
  // The pointer and count are logged in any case; the bytes are copied only on request. With a
  // count of 0 the data pointer is not dereferenced.
  if (keep_bytes && count != 0) {
    const auto* p = static_cast<const uint8_t*>(data);
    c.bytes.assign(p, p + count);
  }
  log_->Add(std::move(c));
}

void Observer::OnSeek(uint32_t newPositionLow) {
  log_->Add(Call(CallKind::OnSeek, newPositionLow));
}

void Observer::OnStart() { log_->Add(Call(CallKind::OnStart)); }

Host::Host(host_abi::ExportLookup lookup) {
  module_ = LoadLibraryW(L"Decoder.dll");
  // The exports are looked up only if the library loaded. A failure just leaves loaded_ false, and
  // the record is filled in all the same.
  loaded_ = module_ != nullptr && host_abi::FindDecoderExports(module_, lookup, &exports_);
  record_->FileHandle = INVALID_HANDLE_VALUE;
  record_->Unused = 0xDEADBEEFu;  // never read by the library
  record_->Progress = &progress;
  record_->DiskSpaceHandler = &disk;
  record_->ReadObserver = &observer;
}

Host::~Host() {
  if (guardedPages_) VirtualFree(guardedPages_, 0, MEM_RELEASE);
  if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
  // The library is unloaded last, after the record's pages and the archive handle are released.
  if (module_) FreeLibrary(module_);
}

bool Host::PlaceRecordBeforeGuardPage() {
  constexpr size_t kPage = 4096;
  constexpr size_t kRecordBytes = 564;  // the bytes the library may read
  auto* pages = static_cast<uint8_t*>(VirtualAlloc(nullptr, 2 * kPage, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
  DWORD old = 0;
  if (pages == nullptr || !VirtualProtect(pages + kPage, kPage, PAGE_NOACCESS, &old)) return false;
  // The record ends exactly at the page boundary, starting at offset 4096 - 564 = 3532, so reading
  // even one byte past it hits the no-access page and faults.
  uint8_t* where = pages + kPage - kRecordBytes;
  std::memcpy(where, record_, kRecordBytes);
  // Freed only after the copy, because on a repeated call record_ still points into the old pages.
  // From here on the setters write to the new record.
  if (guardedPages_) VirtualFree(guardedPages_, 0, MEM_RELEASE);
  guardedPages_ = pages;
  record_ = reinterpret_cast<host_abi::ExtractionParams*>(where);
  return true;
}

bool Host::OpenArchive(const std::wstring& path) {
  if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
  // Others may open the archive for reading while it is held, but not for writing or deletion.
  file_ = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                      FILE_ATTRIBUTE_NORMAL, nullptr);
  // Stored before the check, so after a failed open the record holds INVALID_HANDLE_VALUE and not
  // the handle just closed.
  record_->FileHandle = file_;
  LARGE_INTEGER size{};
  if (file_ == INVALID_HANDLE_VALUE || !GetFileSizeEx(file_, &size)) return false;
  // The window covers the whole file. A test that wants another one must call SetWindow after
  // OpenArchive.
  SetWindow(0, static_cast<uint64_t>(size.QuadPart));
  return true;
}

void Host::SetWindow(uint64_t offset, uint64_t size) {
  record_->ArchiveOffset = offset;
  record_->ArchiveSize = size;
}

void Host::SetDestination(const std::wstring& folder) {
  // The zero fill removes the rest of a longer earlier path and supplies the terminator, which
  // copy does not write. Longer paths are cut to kDestinationChars - 1 characters.
  std::memset(record_->DestinationFolder, 0, sizeof record_->DestinationFolder);
  folder.copy(record_->DestinationFolder, host_abi::kDestinationChars - 1);
}

void Host::SetPassword(const wchar_t* password) {
  std::memset(password_, 0, sizeof password_);
  // Null means no password at all, while an empty string still gives the record a pointer, to an
  // empty text.
  if (password == nullptr) {
    record_->Password = nullptr;
    return;
  }
  // At most 255 characters are taken; wcsncpy adds no terminator when it reaches that limit, so
  // the zero fill above matters.
  std::wcsncpy(password_, password, 255);
  record_->Password = password_;
}

uint64_t Host::Call(const void* function) {
  // Successive calls cycle through these values of ESP modulo 16 and never use 0, so an export
  // that assumes a 16-byte aligned stack gets no such help.
  static const uint32_t kMisalignments[] = {4, 8, 12};
  return CallStdcall(function, record_, kMisalignments[calls_++ % 3]);
}

// The 32-bit results keep only EAX, as EDX holds nothing meaningful for them. Total needs both
// halves.
int32_t Host::Init() { return static_cast<int32_t>(Call(reinterpret_cast<const void*>(exports_.InitExtraction))); }
uint64_t Host::Total() { return Call(reinterpret_cast<const void*>(exports_.GetTotalFilesSize)); }
int32_t Host::Extract() { return static_cast<int32_t>(Call(reinterpret_cast<const void*>(exports_.ExtractAllFiles))); }
int32_t Host::End() { return static_cast<int32_t>(Call(reinterpret_cast<const void*>(exports_.EndExtraction))); }

std::wstring WindowsPath(const std::string& path) {
  std::wstring out;
  // Wine maps drive Z: to the Unix root, so /tmp/a.7z becomes Z:\tmp\a.7z. A relative path gets no
  // drive.
  if (!path.empty() && path[0] == '/') out = L"Z:";
  // Each byte becomes one character, without UTF-8 decoding. The unsigned cast stops bytes from
  // 0x80 up being sign-extended: 0xE9 gives U+00E9, not U+FFE9.
  for (char ch : path) out.push_back(ch == '/' ? L'\\' : static_cast<wchar_t>(static_cast<unsigned char>(ch)));
  return out;
}

namespace {

std::string EnvOrEmpty(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::wstring InEnvDir(const char* variable, const std::string& relative) {
  const std::string dir = EnvOrEmpty(variable);
  // An unset or empty variable gives an empty path, which callers can test for, rather than a path
  // from the root.
  return dir.empty() ? std::wstring() : WindowsPath(dir + "/" + relative);
}

}  // namespace

std::wstring FixturePath(const std::string& name) { return InEnvDir("DECODER_FIXTURE_DIR", name); }
std::wstring CorpusPath(const std::string& relative) { return InEnvDir("DECODER_CORPUS_DIR", relative); }
std::string CorpusDir() { return EnvOrEmpty("DECODER_CORPUS_DIR"); }

bool WriteWholeFile(const std::wstring& path, const std::vector<uint8_t>& bytes) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  // An empty file is complete once created, so nothing is written. Otherwise a short write counts
  // as failure.
  const bool ok = bytes.empty() ||
                  (WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                   written == bytes.size());
  CloseHandle(h);
  return ok;
}

bool ReadWholeFile(const std::wstring& path, std::vector<uint8_t>* bytes) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size{};
  bool ok = GetFileSizeEx(h, &size) != 0;
  if (ok) {
    bytes->resize(static_cast<size_t>(size.QuadPart));
    DWORD got = 0;
    // An empty file succeeds without a read; fewer bytes than the size counts as failure.
    ok = bytes->empty() || (ReadFile(h, bytes->data(), static_cast<DWORD>(bytes->size()), &got, nullptr) &&
                            got == bytes->size());
  }
  CloseHandle(h);
  return ok;
}

bool PathExists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool IsDirectory(const std::wstring& path) {
  const DWORD a = GetFileAttributesW(path.c_str());
  // The first test is needed because INVALID_FILE_ATTRIBUTES has every bit set, the directory bit
  // included.
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

ScopedThreadCount::ScopedThreadCount(uint32_t threads) {
  wchar_t saved[64];
  const DWORD length = GetEnvironmentVariableW(L"NUMBER_OF_PROCESSORS", saved, 64);
  // The API returns 0 when there is no value and the needed size when the buffer is too small, so
  // only lengths 1 to 63 mean that saved holds the text.
  had_ = length != 0 && length < 64;
  if (had_) saved_ = saved;
  SetEnvironmentVariableW(L"NUMBER_OF_PROCESSORS", std::to_wstring(threads).c_str());
}

ScopedThreadCount::~ScopedThreadCount() {
  // Passing null deletes the variable, which brings back the state in which it was not set.
  SetEnvironmentVariableW(L"NUMBER_OF_PROCESSORS", had_ ? saved_.c_str() : nullptr);
}

}  // namespace rig
