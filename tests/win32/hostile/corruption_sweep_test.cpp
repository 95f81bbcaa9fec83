// The corruption sweep: real archives of other tools and the test-side writer's,
// cut at every length of the header region and damaged by seeded bit flips and byte
// changes (also inside the header with its CRCs made right again, so that the
// header grammar sees the damage), all through one loaded DLL in one process. Each
// case must end with a defined code within a time bound, write nothing outside its
// own destination folder, and leave the DLL fit for the next archive.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <map>
#include <random>

#include "codec/crc32.h"
#include "tests/support/extracted_tree.h"
#include "tests/support/host_rig.h"
#include "tests/support/remove_tree.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A case that takes longer than this is reported as a hang; one that has not ended
// after kWatchdogSeconds ends the process, naming the case.
constexpr ULONGLONG kCaseBoundMs = 20000;
constexpr ULONGLONG kWatchdogSeconds = 60;
constexpr size_t kStartHeaderSize = 32;
// Seeded damage per source archive.
constexpr int kBitFlips = 30;
constexpr int kByteChanges = 15;
constexpr int kHeaderChanges = 30;

struct Source {
  std::string label;
  std::wstring path;
  const wchar_t* password;
};

std::vector<Source> Sources() {
  struct Named {
    const char* file;
    const wchar_t* password;
    bool corpus;
  };
  const Named names[] = {
      {"la_lzma1.7z", nullptr, true},                    // plain header, LZMA
      {"la_copy.7z", nullptr, true},                     // plain header, Copy
      {"la_encryption.7z", L"12345678", true},           // plain header, AES data
      {"la_encryption_header.7z", L"12345678", true},    // AES-encrypted header
      {"py_lzma2_1.7z", nullptr, true},                  // encoded header, LZMA2
      {"py_encrypted_3.7z", L"secret", true},            // AES + LZMA
      {"la_bcj2_lzma1_2.7z", nullptr, true},             // BCJ2 graph: three LZMA coders, four packed streams
      {"la_bcj_lzma2.7z", nullptr, true},                // LZMA2 + x86 filter
      {"hostile_sweep_mixed.7z", nullptr, false},        // Copy, LZMA, LZMA2, encoded header
      {"hostile_sweep_aes.7z", L"secret", false},        // AES data and header
      {"hostile_huge_dictionaries.7z", nullptr, false},  // 1.5 GiB and 4 GiB - 1 dictionaries
      {"folder_crc_intact.7z", nullptr, false},          // one folder CRC for three files
      {"keys_header_two_levels.7z", L"secret", false},   // a header encrypted at two levels
  };
  std::vector<Source> out;
  for (const Named& n : names) {
    out.push_back({n.file, n.corpus ? rig::CorpusPath("archives/" + std::string(n.file)) : rig::FixturePath(n.file),
                   n.password});
  }
  return out;
}

struct Case {
  std::string what;
  Bytes bytes;
};

uint64_t LoadLe64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

void StoreLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The next header's place, when the start header names one inside the file.
bool NextHeader(const Bytes& a, size_t* start, size_t* size) {
  if (a.size() < kStartHeaderSize) return false;
  const uint64_t offset = LoadLe64(&a[12]), length = LoadLe64(&a[20]);
  if (length == 0 || offset > a.size() || length > a.size() - kStartHeaderSize - offset) return false;
  *start = kStartHeaderSize + static_cast<size_t>(offset);
  *size = static_cast<size_t>(length);
  return true;
}

// Makes both header CRCs right again after a change inside the next header.
void FixHeaderCrcs(Bytes& a, size_t start, size_t size) {
  StoreLe32(&a[28], Crc32(&a[start], size));
  StoreLe32(&a[8], Crc32(&a[12], 20));
}

std::vector<Case> CasesOf(const Source& source, const Bytes& a, uint32_t seed) {
  std::vector<Case> cases;
  auto add = [&](std::string what, Bytes bytes) { cases.push_back({source.label + ": " + what, std::move(bytes)}); };
  size_t start = 0, size = 0;
  const bool haveHeader = NextHeader(a, &start, &size);

  // Every cut inside the start header and inside the next header.
  for (size_t n = 0; n < kStartHeaderSize && n < a.size(); ++n) add("cut to " + std::to_string(n), Bytes(a.begin(), a.begin() + n));
  if (haveHeader) {
    for (size_t n = start; n < start + size; ++n) add("cut to " + std::to_string(n), Bytes(a.begin(), a.begin() + n));
  }

  std::mt19937 rng(seed);
  auto at = [&](size_t lo, size_t hi) { return lo + rng() % (hi - lo); };  // [lo, hi)
  for (int i = 0; i < kBitFlips; ++i) {
    Bytes b = a;
    const size_t pos = at(0, b.size());
    const int bit = static_cast<int>(rng() % 8);
    b[pos] ^= static_cast<uint8_t>(1u << bit);
    add("bit " + std::to_string(bit) + " of byte " + std::to_string(pos) + " flipped", std::move(b));
  }
  for (int i = 0; i < kByteChanges; ++i) {
    Bytes b = a;
    const size_t pos = at(0, b.size());
    const uint8_t value = static_cast<uint8_t>(rng());
    if (b[pos] == value) continue;
    b[pos] = value;
    add("byte " + std::to_string(pos) + " set to " + std::to_string(value), std::move(b));
  }
  if (haveHeader) {
    for (int i = 0; i < kHeaderChanges; ++i) {
      Bytes b = a;
      const size_t pos = at(start, start + size);
      // Small numbers and ids are the interesting values of a header byte.
      const uint8_t choices[] = {0x00, 0x01, 0x7F, 0x80, 0xFF, static_cast<uint8_t>(b[pos] + 1),
                                 static_cast<uint8_t>(b[pos] - 1), static_cast<uint8_t>(rng())};
      const uint8_t value = choices[rng() % 8];
      if (b[pos] == value) continue;
      b[pos] = value;
      FixHeaderCrcs(b, start, size);
      add("header byte " + std::to_string(pos) + " set to " + std::to_string(value) + ", CRCs fixed", std::move(b));
    }
  }
  return cases;
}

// ---- what the process does when a case crashes or hangs ----

char g_currentCase[512] = "(none)";
volatile LONG64 g_caseStartTick = 0;  // 0 while no case runs

void ReportAndEnd(const char* what, unsigned code) {
  std::fprintf(stderr, "\nSWEEP FAILURE: %s in case [%s]\n", what, g_currentCase);
  std::fflush(stderr);
  TerminateProcess(GetCurrentProcess(), code);
}

LONG WINAPI OnUnhandledException(EXCEPTION_POINTERS* info) {
  char what[64];
  std::snprintf(what, sizeof what, "crash (exception 0x%08lX)", info->ExceptionRecord->ExceptionCode);
  ReportAndEnd(what, 98);
  return EXCEPTION_EXECUTE_HANDLER;
}

void OnAbort(int) { ReportAndEnd("abort", 97); }

DWORD WINAPI Watchdog(void*) {
  for (;;) {
    Sleep(1000);
    const LONG64 started = g_caseStartTick;
    if (started != 0 && GetTickCount64() - static_cast<ULONGLONG>(started) > kWatchdogSeconds * 1000) {
      ReportAndEnd("hang", 96);
    }
  }
}

// ---- the sandbox ----

std::vector<std::wstring> TopLevel(const std::wstring& folder) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW data;
  HANDLE h = FindFirstFileW((folder + L"\\*").c_str(), &data);
  if (h == INVALID_HANDLE_VALUE) return names;
  do {
    const std::wstring name = data.cFileName;
    if (name != L"." && name != L"..") names.push_back(name);
  } while (FindNextFileW(h, &data));
  FindClose(h);
  return names;
}

struct Totals {
  size_t cases = 0, crashes = 0, hangs = 0, writesOutside = 0, writesAfterFailedInit = 0, undefinedCodes = 0;
  std::map<std::string, size_t> byCode;
  ULONGLONG slowestMs = 0;
  std::string slowest;
};

class Sweep {
 public:
  Sweep() : sandbox_(root_ / L"sandbox") {
    CreateDirectoryW(sandbox_.c_str(), nullptr);
  }

  // Runs one case in its own destination folder and checks what it left behind.
  void Run(const Case& c, const wchar_t* password) {
    std::snprintf(g_currentCase, sizeof g_currentCase, "%s", c.what.c_str());
    SCOPED_TRACE(c.what);
    const std::wstring dest = sandbox_ + L"\\case-" + std::to_wstring(totals.cases);
    // The rig keeps the last archive open until the next one is opened: cases
    // take turns between two input files.
    const std::wstring input = root_ / kInputs[totals.cases % 2];
    ASSERT_TRUE(rig::WriteWholeFile(input, c.bytes));
    ASSERT_TRUE(CreateDirectoryW(dest.c_str(), nullptr));
    ASSERT_TRUE(host_.OpenArchive(input));
    host_.SetDestination(dest);
    host_.SetPassword(password);
    host_.log.Clear();

    g_caseStartTick = static_cast<LONG64>(GetTickCount64());
    const int32_t init = host_.Init();
    host_.Total();
    const int32_t extract = host_.Extract();
    const ULONGLONG elapsed = GetTickCount64() - static_cast<ULONGLONG>(g_caseStartTick);
    g_caseStartTick = 0;
    EXPECT_EQ(host_.End(), 0);

    ++totals.cases;
    const std::string code = init != 0 ? "InitExtraction " + std::to_string(init) : "ExtractAllFiles " + std::to_string(extract);
    ++totals.byCode[code];
    const bool defined = init == 1 || init == 2 || (init == 0 && (extract == 0 || extract == 3 || extract == 5));
    if (!defined) ++totals.undefinedCodes;
    EXPECT_TRUE(defined) << "InitExtraction " << init << ", ExtractAllFiles " << extract;
    if (elapsed > kCaseBoundMs) {
      ++totals.hangs;
      ADD_FAILURE() << "took " << elapsed << " ms";
    }
    if (elapsed > totals.slowestMs) {
      totals.slowestMs = elapsed;
      totals.slowest = c.what;
    }
    // After a failed InitExtraction, ExtractAllFiles writes nothing: 0 after a 1,
    // 3 after a 2.
    if (init != 0) {
      EXPECT_EQ(extract, init == 1 ? 0 : 3);
      if (!TopLevel(dest).empty()) {
        ++totals.writesAfterFailedInit;
        ADD_FAILURE() << "ExtractAllFiles wrote after InitExtraction gave " << init;
      }
    }
    CheckNothingOutside(dest);
    RemoveTree(dest);
  }

  rig::Host& host() { return host_; }
  const std::wstring& sandbox() const { return sandbox_; }
  Totals totals;

 private:
  // The run's folder holds the input and the sandbox, the sandbox only this case's
  // folder: anything else was written outside a destination.
  void CheckNothingOutside(const std::wstring& dest) {
    for (const std::wstring& name : TopLevel(root_.path())) {
      if (name == kInputs[0] || name == kInputs[1] || name == L"sandbox") continue;
      ++totals.writesOutside;
      ADD_FAILURE() << "written outside the sandbox: " << rig::Narrow(name);
    }
    for (const std::wstring& name : TopLevel(sandbox_)) {
      if (sandbox_ + L"\\" + name == dest) continue;
      ++totals.writesOutside;
      ADD_FAILURE() << "written outside the case folder: " << rig::Narrow(name);
    }
  }

  static constexpr const wchar_t* kInputs[2] = {L"input-a.7z", L"input-b.7z"};
  rig::TempDir root_;
  std::wstring sandbox_;
  rig::Host host_;
};

void PrintTotals(const Totals& t) {
  std::printf("corruption sweep: %zu cases\n", t.cases);
  for (const auto& [code, count] : t.byCode) std::printf("  %-18s %zu\n", code.c_str(), count);
  std::printf("  crashes %zu, hangs %zu, writes outside %zu, writes after a failed InitExtraction %zu, "
              "undefined codes %zu\n",
              t.crashes, t.hangs, t.writesOutside, t.writesAfterFailedInit, t.undefinedCodes);
  std::printf("  slowest case %llu ms (%s)\n", static_cast<unsigned long long>(t.slowestMs), t.slowest.c_str());
}

// The DLL still extracts a good archive correctly, in the same process.
void ExpectGoodExtraction(Sweep& sweep, const std::string& fixture, const wchar_t* password) {
  SCOPED_TRACE(fixture);
  std::snprintf(g_currentCase, sizeof g_currentCase, "good archive %s after the sweep", fixture.c_str());
  std::vector<rig::ListingEntry> listing;
  ASSERT_TRUE(rig::ReadListing(rig::FixturePath(fixture + ".tsv"), &listing));
  rig::TempDir out;
  rig::Host& host = sweep.host();
  ASSERT_TRUE(host.OpenArchive(rig::FixturePath(fixture)));
  host.SetDestination(out.path());
  host.SetPassword(password);
  EXPECT_EQ(host.Init(), 0);
  EXPECT_EQ(host.Extract(), 0);
  EXPECT_EQ(host.End(), 0);
  EXPECT_EQ(rig::CompareTree(out.path(), listing), std::vector<std::string>());
}

TEST(CorruptionSweep, EveryCaseEndsWithADefinedCodeInsideItsFolder) {
  SetUnhandledExceptionFilter(OnUnhandledException);
  std::signal(SIGABRT, OnAbort);
  HANDLE watchdog = CreateThread(nullptr, 0, Watchdog, nullptr, 0, nullptr);
  ASSERT_NE(watchdog, nullptr);

  Sweep sweep;
  ASSERT_TRUE(sweep.host().Loaded());
  uint32_t seed = 1;
  for (const Source& source : Sources()) {
    Bytes archive;
    ASSERT_TRUE(rig::ReadWholeFile(source.path, &archive)) << source.label << " (DECODER_CORPUS_DIR, DECODER_FIXTURE_DIR)";
    for (const Case& c : CasesOf(source, archive, seed++)) sweep.Run(c, source.password);
  }
  PrintTotals(sweep.totals);
  EXPECT_GT(sweep.totals.cases, 500u);

  ExpectGoodExtraction(sweep, "hostile_sweep_mixed.7z", nullptr);
  ExpectGoodExtraction(sweep, "hostile_sweep_aes.7z", L"secret");
  ExpectGoodExtraction(sweep, "hostile_huge_dictionaries.7z", nullptr);
  std::snprintf(g_currentCase, sizeof g_currentCase, "(after the sweep)");
}

// The slowest key derivations the AES method accepts (2^24 rounds, once for the
// header and once for the data) stay well within the bound of one case.
TEST(CorruptionSweep, SlowestKeyDerivationsStayWithinTheCaseBound) {
  std::vector<rig::ListingEntry> listing;
  ASSERT_TRUE(rig::ReadListing(rig::FixturePath("hostile_aes_slowest_keys.7z.tsv"), &listing));
  rig::TempDir out;
  rig::Host host;
  ASSERT_TRUE(host.OpenArchive(rig::FixturePath("hostile_aes_slowest_keys.7z")));
  host.SetDestination(out.path());
  host.SetPassword(L"secret");
  const ULONGLONG start = GetTickCount64();
  EXPECT_EQ(host.Init(), 0);
  EXPECT_EQ(host.Extract(), 0);
  const ULONGLONG elapsed = GetTickCount64() - start;
  EXPECT_EQ(host.End(), 0);
  EXPECT_EQ(rig::CompareTree(out.path(), listing), std::vector<std::string>());
  std::printf("two 2^24-round key derivations: %llu ms\n", static_cast<unsigned long long>(elapsed));
  EXPECT_LT(elapsed, kCaseBoundMs);
}

}  // namespace
