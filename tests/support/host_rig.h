// The Wine tests' host: callback objects that record every call (arguments and
// thread) and answer as scripted, a record filled the way a separately built host
// fills it, and the exports called by name or by ordinal on a stack aligned to
// 4 bytes only.
//
//   rig::Host host;                        // loads Decoder.dll, attaches the objects
//   ASSERT_TRUE(host.OpenArchive(rig::FixturePath("basic_solid_lzma2.7z")));
//   host.SetDestination(dir.path());
//   EXPECT_EQ(host.Init(), 0);
//   EXPECT_EQ(host.Extract(), 0);
//   host.log.Of(rig::CallKind::ReportCompleted) ...
//   EXPECT_EQ(host.End(), 0);
#pragma once
#include <windows.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "host/decoder_abi.h"
#include "host/decoder_library.h"
#include "tests/support/temp_dir.h"

namespace rig {

enum class CallKind { SetTotal, ReportCompleted, ShouldStop, OnLowDiskSpace, OnRead, OnSeek, OnStart };

struct Call {
  explicit Call(CallKind k, uint64_t v = 0) : kind(k), value(v) {}
  CallKind kind;
  // SetTotal, ReportCompleted, OnLowDiskSpace: the bytes; OnRead: the count;
  // OnSeek: the position.
  uint64_t value;
  std::wstring folder;         // OnLowDiskSpace
  const void* data = nullptr;  // OnRead: the bytes; OnLowDiskSpace: the folder
  std::vector<uint8_t> bytes;  // OnRead, when the observer keeps them
  DWORD thread = 0;
};

// Every call of the three objects, in order. OnRead and OnSeek may come from a
// worker thread while the others come from the test's.
class CallLog {
 public:
  void Add(Call call);
  std::vector<Call> Calls() const;
  std::vector<Call> Of(CallKind kind) const;
  size_t Count(CallKind kind) const;
  void Clear();

 private:
  mutable std::mutex lock_;
  std::vector<Call> calls_;
};

class Progress final : public host_abi::IExtractionProgress {
 public:
  explicit Progress(CallLog* log) : log_(log) {}
  // Slots the library must never call: each fails the running test.
  void Reserved1() override;
  void Reserved2() override;
  void Reserved3() override;
  void Reserved4() override;
  void Reserved5() override;
  void Reserved6() override;
  void Reserved7() override;
  void SetTotal(uint64_t totalBytes) override;
  uint32_t ReportCompleted(uint64_t bytes) override;
  uint32_t ShouldStop() override;

  // Scripted stops: answer true at the n-th call of that slot (1-based) and at
  // every later one; 0 never stops.
  uint32_t stop_at_report = 0;
  uint32_t stop_at_query = 0;
  // The whole EAX of each answer, as another compiler may leave it: the bool in
  // AL (any non-zero byte is true), junk above.
  uint32_t eax_when_true = 0x7E5A3C01u;
  uint32_t eax_when_false = 0x12345600u;
  void ResetCounts() { reports_ = queries_ = 0; }

 private:
  CallLog* log_;
  uint32_t reports_ = 0;
  uint32_t queries_ = 0;
};

class DiskSpace final : public host_abi::IDiskSpaceHandler {
 public:
  explicit DiskSpace(CallLog* log) : log_(log) {}
  int32_t OnLowDiskSpace(const wchar_t* folder, uint64_t bytesNeeded) override;

  // The whole register is the answer: 0x100 has AL = 0 and still means "go on".
  int32_t answer = 0x100;

 private:
  CallLog* log_;
};

class Observer final : public host_abi::IArchiveReadObserver {
 public:
  explicit Observer(CallLog* log) : log_(log) {}
  void OnRead(const void* data, uint32_t count) override;
  void OnSeek(uint32_t newPositionLow) override;
  void OnStart() override;

  bool keep_bytes = false;  // copy what each OnRead shows

 private:
  CallLog* log_;
};

// Calls a one-argument stdcall function with ESP at `espMod16` (4, 8, 12 or 0)
// modulo 16 at the call, and checks that the callee popped exactly its argument.
uint64_t CallStdcall(const void* function, void* argument, uint32_t espMod16);

// One host: Decoder.dll loaded from the test's folder, the exports found by name
// or ordinal, a record with the three objects attached, and the archive file.
class Host {
 public:
  explicit Host(host_abi::ExportLookup lookup = host_abi::ExportLookup::ByName);
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  bool Loaded() const { return loaded_; }
  const host_abi::DecoderExports& exports() const { return exports_; }

  // Opens `path` for reading; the window is the whole file unless set otherwise.
  bool OpenArchive(const std::wstring& path);
  void SetWindow(uint64_t offset, uint64_t size);
  void SetDestination(const std::wstring& folder);
  // Copies `password` into the rig's own buffer and points the record at it; null
  // leaves the record's pointer null.
  void SetPassword(const wchar_t* password);
  wchar_t* PasswordBuffer() { return password_; }

  // The exports, each called with a different stack misalignment in turn.
  int32_t Init();
  uint64_t Total();
  int32_t Extract();
  int32_t End();

  host_abi::ExtractionParams& record() { return *record_; }
  // Moves the record so that byte 564, the first one the library must not touch,
  // starts a page the process may not access (the record is then only 4-byte
  // aligned, which the x86 does not mind). Calls afterwards pass the moved record.
  bool PlaceRecordBeforeGuardPage();
  HANDLE file() const { return file_; }

  CallLog log;
  Progress progress{&log};
  DiskSpace disk{&log};
  Observer observer{&log};

 private:
  uint64_t Call(const void* function);

  HMODULE module_ = nullptr;
  bool loaded_ = false;
  host_abi::DecoderExports exports_;
  host_abi::ExtractionParams ownRecord_{};
  host_abi::ExtractionParams* record_ = &ownRecord_;
  void* guardedPages_ = nullptr;
  HANDLE file_ = INVALID_HANDLE_VALUE;
  wchar_t password_[256] = {};
  uint32_t calls_ = 0;
};

// A Windows path for a path given by the Linux side (an absolute Linux path maps
// to drive Z:); Windows paths pass unchanged.
std::wstring WindowsPath(const std::string& path);
// Files named by the environment the tests run in; empty when the variable is
// not set.
std::wstring FixturePath(const std::string& name);  // in DECODER_FIXTURE_DIR
std::wstring CorpusPath(const std::string& relative);  // in DECODER_CORPUS_DIR
std::string CorpusDir();  // as the environment gives it

// Small file helpers for the tests.
bool WriteWholeFile(const std::wstring& path, const std::vector<uint8_t>& bytes);
bool ReadWholeFile(const std::wstring& path, std::vector<uint8_t>* bytes);
bool PathExists(const std::wstring& path);
bool IsDirectory(const std::wstring& path);

// Sets the library's thread count (this process's NUMBER_OF_PROCESSORS, which
// ExtractAllFiles reads at each run) while it lives, and restores the one before.
class ScopedThreadCount {
 public:
  explicit ScopedThreadCount(uint32_t threads);
  ~ScopedThreadCount();
  ScopedThreadCount(const ScopedThreadCount&) = delete;
  ScopedThreadCount& operator=(const ScopedThreadCount&) = delete;

 private:
  std::wstring saved_;
  bool had_ = false;
};

}  // namespace rig
