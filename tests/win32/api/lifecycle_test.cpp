// InitExtraction, GetTotalFilesSize and EndExtraction through the DLL: the three
// results, the archive window inside a larger file, what the read observer sees,
// the host's handle and password buffer, and 64-bit totals.
#include <gtest/gtest.h>

#include <functional>

#include "tests/support/extracted_tree.h"
#include "tests/support/host_rig.h"

namespace {

using Bytes = std::vector<uint8_t>;
using rig::CallKind;

const uint8_t kSignature[6] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};

Bytes Fixture(const std::string& name) {
  Bytes bytes;
  EXPECT_TRUE(rig::ReadWholeFile(rig::FixturePath(name), &bytes)) << name << " (run make-fixtures)";
  return bytes;
}

uint64_t SignatureOffset(const Bytes& file) {
  for (size_t i = 0; i + sizeof kSignature <= file.size(); ++i) {
    if (std::equal(kSignature, kSignature + sizeof kSignature, file.begin() + static_cast<ptrdiff_t>(i))) return i;
  }
  return UINT64_MAX;
}

uint64_t ReadU64(const Bytes& b, size_t at) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | b[at + static_cast<size_t>(i)];
  return v;
}


struct OpenCase {
  const char* label;
  std::function<Bytes()> make;
  const wchar_t* password;
  int32_t result;
};

// Every failed open leaves a context that EndExtraction clears; the failed state
// answers 0, and ExtractAllFiles writes nothing (0 after a 1, 3 after a 2).
TEST(InitExtraction, ResultsAndTheStateTheyLeave) {
  const OpenCase cases[] = {
      {"good archive", [] { return Fixture("basic_solid_lzma2.7z"); }, nullptr, 0},
      {"good archive, empty password", [] { return Fixture("basic_solid_lzma2.7z"); }, L"", 0},
      {"good archive, needless password", [] { return Fixture("basic_multi_folder.7z"); }, L"pw", 0},
      {"no archive at all", [] { return Bytes(300000, 'x'); }, nullptr, 1},
      {"empty file", [] { return Bytes(); }, nullptr, 1},
      {"signature only past the first MiB",
       [] {
         Bytes b(2u << 20, 0);
         const Bytes a = Fixture("basic_solid_lzma2.7z");
         b.insert(b.end(), a.begin(), a.end());
         return b;
       },
       nullptr, 1},
      {"damaged header",
       [] {
         Bytes b = Fixture("basic_solid_lzma2.7z");
         b[32 + ReadU64(b, 12) + 3] ^= 0x40;  // inside the next header: its CRC fails
         return b;
       },
       nullptr, 2},
      {"header cut short",
       [] {
         Bytes b = Fixture("basic_solid_lzma2.7z");
         b.resize(b.size() - 5);
         return b;
       },
       nullptr, 2},
      {"unsupported major version",
       [] {
         Bytes b = Fixture("basic_solid_lzma2.7z");
         b[6] = 1;
         return b;
       },
       nullptr, 2},
      {"encrypted header, no password", [] { return Fixture("basic_aes_header.7z"); }, nullptr, 2},
      {"encrypted header, wrong password", [] { return Fixture("basic_aes_header.7z"); }, L"Secret", 2},
      {"encrypted header, right password", [] { return Fixture("basic_aes_header.7z"); }, L"secret", 0},
  };
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(c.label);
    rig::TempDir dir;
    ASSERT_TRUE(rig::WriteWholeFile(dir / L"archive.bin", c.make()));
    rig::Host host;
    ASSERT_TRUE(host.OpenArchive(dir / L"archive.bin"));
    host.SetDestination(dir / L"out");
    host.SetPassword(c.password);
    EXPECT_EQ(host.Init(), c.result);
    EXPECT_NE(host.record().Context, nullptr);
    const std::vector<rig::Call> calls = host.log.Calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls[0].kind, CallKind::OnStart);
    EXPECT_EQ(host.log.Count(CallKind::OnStart), 1u);
    if (c.result != 0) {
      EXPECT_EQ(host.Total(), 0u);
      EXPECT_EQ(host.Extract(), c.result == 1 ? 0 : 3);
      EXPECT_FALSE(rig::PathExists(dir / L"out"));
      EXPECT_EQ(host.log.Count(CallKind::SetTotal), 0u);
    } else {
      EXPECT_GT(host.Total(), 0u);
    }
    EXPECT_EQ(host.End(), 0);
    EXPECT_EQ(host.record().Context, nullptr);
    EXPECT_EQ(host.End(), 0);
  }
}

// The archive behind a stub with bytes after it: a window from its first byte, and
// a window over the whole file, which the signature search finds it in.
TEST(InitExtraction, ArchiveInsideALargerFile) {
  const Bytes file = Fixture("api_stub.7z");
  const uint64_t at = SignatureOffset(file);
  ASSERT_GT(at, 0u);
  ASSERT_LT(at, file.size());
  rig::TempDir dir;
  ASSERT_TRUE(rig::WriteWholeFile(dir / L"setup.exe", file));
  std::vector<rig::ListingEntry> listing;
  ASSERT_TRUE(rig::ReadListing(rig::FixturePath("api_stub.7z.tsv"), &listing));

  struct Window {
    uint64_t offset, size;
  };
  for (const Window w : {Window{at, file.size() - at}, Window{at, file.size() - at - 5000}, Window{0, file.size()}}) {
    SCOPED_TRACE(w.offset);
    rig::TempDir out;
    rig::Host host;
    ASSERT_TRUE(host.OpenArchive(dir / L"setup.exe"));
    host.SetWindow(w.offset, w.size);
    host.SetDestination(out.path());
    ASSERT_EQ(host.Init(), 0);
    EXPECT_EQ(host.Total(), rig::TotalFileSize(listing));
    EXPECT_EQ(host.Extract(), 0);
    EXPECT_EQ(rig::CompareTree(out.path(), listing), std::vector<std::string>());
    EXPECT_EQ(host.End(), 0);
  }
}

// Replays what the observer saw against the file: every seek names a position in
// the window, every read shows exactly the bytes found there. Returns the reads.
size_t ReplayReads(const std::vector<rig::Call>& calls, const Bytes& file, uint64_t windowStart) {
  uint64_t position = 0;  // the stream starts at the window start
  size_t reads = 0;
  for (const rig::Call& c : calls) {
    if (c.kind == CallKind::OnSeek) position = c.value;
    if (c.kind != CallKind::OnRead) continue;
    ++reads;
    const uint64_t at = windowStart + position;
    EXPECT_LE(at + c.value, file.size());
    if (at + c.value > file.size()) break;
    EXPECT_TRUE(std::equal(c.bytes.begin(), c.bytes.end(), file.begin() + static_cast<ptrdiff_t>(at)))
        << "read of " << c.value << " at window position " << position;
    position += c.value;
  }
  return reads;
}

TEST(ReadObserver, SeesEverySeekAndReadRelativeToTheWindow) {
  const Bytes file = Fixture("api_stub.7z");
  const uint64_t at = SignatureOffset(file);
  rig::TempDir dir, out;
  ASSERT_TRUE(rig::WriteWholeFile(dir / L"setup.exe", file));
  rig::Host host;
  host.observer.keep_bytes = true;
  ASSERT_TRUE(host.OpenArchive(dir / L"setup.exe"));
  host.SetWindow(at, file.size() - at);
  host.SetDestination(out.path());
  ASSERT_EQ(host.Init(), 0);
  const std::vector<rig::Call> opening = host.log.Calls();
  ASSERT_FALSE(opening.empty());
  EXPECT_EQ(opening[0].kind, CallKind::OnStart);
  // The signature search reads from the window start.
  const auto firstRead = std::find_if(opening.begin(), opening.end(),
                                      [](const rig::Call& c) { return c.kind == CallKind::OnRead; });
  ASSERT_NE(firstRead, opening.end());
  ASSERT_GE(firstRead->bytes.size(), 6u);
  EXPECT_TRUE(std::equal(kSignature, kSignature + 6, firstRead->bytes.begin()));
  EXPECT_GT(ReplayReads(opening, file, at), 0u);

  // Changing the observer after InitExtraction has no effect. With one thread
  // the folder is read on the caller's thread.
  host.record().ReadObserver = nullptr;
  host.log.Clear();
  const rig::ScopedThreadCount oneThread(1);
  ASSERT_EQ(host.Extract(), 0);
  const std::vector<rig::Call> run = host.log.Calls();
  EXPECT_GT(ReplayReads(run, file, at), 0u);
  // Packed data is read as a seek to its position, then one read.
  std::vector<rig::Call> observed;
  for (const rig::Call& c : run) {
    if (c.kind == CallKind::OnRead || c.kind == CallKind::OnSeek) observed.push_back(c);
  }
  for (size_t i = 0; i < observed.size(); ++i) {
    if (observed[i].kind == CallKind::OnRead) {
      EXPECT_TRUE(i > 0 && observed[i - 1].kind == CallKind::OnSeek) << "read " << i << " without its seek";
    }
  }
  for (const rig::Call& c : run) EXPECT_EQ(c.thread, GetCurrentThreadId());
  EXPECT_EQ(host.End(), 0);
}

// The record's layout ends at byte 564: a whole run with the bytes after it in a
// page that may not be touched.
TEST(Record, NothingAtOrPastByte564IsTouched) {
  const std::vector<rig::ListingEntry> listing = [] {
    std::vector<rig::ListingEntry> entries;
    EXPECT_TRUE(rig::ReadListing(rig::FixturePath("basic_multi_folder.7z.tsv"), &entries));
    return entries;
  }();
  rig::TempDir out;
  rig::Host host;
  ASSERT_TRUE(host.OpenArchive(rig::FixturePath("basic_multi_folder.7z")));
  host.SetDestination(out.path());
  host.SetPassword(L"unused");
  ASSERT_TRUE(host.PlaceRecordBeforeGuardPage());
  EXPECT_EQ(host.Init(), 0);
  EXPECT_EQ(host.Total(), rig::TotalFileSize(listing));
  EXPECT_EQ(host.Extract(), 0);
  EXPECT_EQ(rig::CompareTree(out.path(), listing), std::vector<std::string>());
  EXPECT_EQ(host.End(), 0);
  EXPECT_EQ(host.record().Context, nullptr);
}

TEST(EndExtraction, LeavesTheHostsHandleOpenAndUsable) {
  rig::TempDir out;
  rig::Host host;
  ASSERT_TRUE(host.OpenArchive(rig::FixturePath("api_stub.7z")));
  host.SetDestination(out.path());
  ASSERT_EQ(host.Init(), 0);
  ASSERT_EQ(host.Extract(), 0);
  ASSERT_EQ(host.End(), 0);
  ASSERT_EQ(SetFilePointer(host.file(), 0, nullptr, FILE_BEGIN), 0u);
  char head[2] = {};
  DWORD got = 0;
  ASSERT_TRUE(ReadFile(host.file(), head, 2, &got, nullptr));
  EXPECT_EQ(got, 2u);
  EXPECT_EQ(head[0], 'M');
  EXPECT_EQ(head[1], 'Z');
}

// The password is copied at InitExtraction: what the host does with its buffer
// afterwards changes nothing. A wrong or missing one fails the encrypted folder.
TEST(Password, CopiedAtInitAndCheckedByTheData) {
  std::vector<rig::ListingEntry> listing;
  ASSERT_TRUE(rig::ReadListing(rig::FixturePath("basic_aes_data.7z.tsv"), &listing));
  struct Case {
    const wchar_t* password;
    const wchar_t* overwrite;  // written into the host's buffer after InitExtraction
    bool clearPointer;
    int32_t result;
  };
  for (const Case& c : {Case{L"secret", L"wrong!", false, 0}, Case{L"secret", L"", true, 0},
                        Case{L"Secret", nullptr, false, 3}, Case{nullptr, nullptr, false, 3}}) {
    SCOPED_TRACE(c.password ? rig::Narrow(c.password) : "(null)");
    const rig::ScopedThreadCount oneThread(1);
    rig::TempDir out;
    rig::Host host;
    ASSERT_TRUE(host.OpenArchive(rig::FixturePath("basic_aes_data.7z")));
    host.SetDestination(out.path());
    host.SetPassword(c.password);
    ASSERT_EQ(host.Init(), 0);
    if (c.overwrite) std::wcscpy(host.PasswordBuffer(), c.overwrite);
    if (c.clearPointer) host.record().Password = nullptr;
    EXPECT_EQ(host.Extract(), c.result);
    if (c.result == 0) {
      EXPECT_EQ(rig::CompareTree(out.path(), listing), std::vector<std::string>());
    }
    // The AES stage converts on the thread of the coder that reads it: with one
    // thread ours, so every call, the reads included, comes on our thread.
    for (const rig::Call& call : host.log.Calls()) EXPECT_EQ(call.thread, GetCurrentThreadId());
    EXPECT_EQ(host.End(), 0);
  }
}

TEST(GetTotalFilesSize, SumsClaimedSizesIn64Bits) {
  rig::Host host;
  ASSERT_TRUE(host.OpenArchive(rig::FixturePath("api_claims_3gib.7z")));
  ASSERT_EQ(host.Init(), 0);
  EXPECT_EQ(host.Total(), 6ull << 30);
  host.log.Clear();
  EXPECT_EQ(host.Total(), 6ull << 30);  // asked again: the same, and nothing is read
  EXPECT_TRUE(host.log.Calls().empty());
  EXPECT_EQ(host.End(), 0);
  EXPECT_EQ(host.Total(), 0u);
}

}  // namespace
