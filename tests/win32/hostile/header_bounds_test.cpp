// Headers that lie, through the DLL: packed data (or an encoded header) outside the
// archive's window in the host's file, file sizes whose sum wraps in 64 bits, and
// folders whose one CRC stands for several files, and AES coders chained to make
// the key derivations take minutes.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/extracted_tree.h"
#include "tests/support/host_rig.h"
#include "tests/win32/hostile/hostile_headers.h"
#include "tests/win32/hostile/hostile_keys.h"

namespace {

// Well below what the refused chains would take (64 derivations of 2^24 rounds:
// 27 s here), with room for the fast derivations the good rows make.
constexpr ULONGLONG kKeyChainBoundMs = 10000;

std::wstring Wide(const char16_t* name) { return reinterpret_cast<const wchar_t*>(name); }

// Opens fixture `name` (the whole file as the window) for extraction into `out`.
void Open(rig::Host& host, const char* name, const rig::TempDir& out) {
  ASSERT_TRUE(host.OpenArchive(rig::FixturePath(name))) << name;
  host.SetDestination(out.path());
}

// Each fixture is a host's whole file whose last kHostTail bytes follow the window:
// nothing may be read from them. A folder reaching into them fails (3) and the
// folders before it stay written; an encoded header in them is damage (2).
TEST(HeaderBounds, PackedDataOutsideTheWindow) {
  struct Row {
    const char* fixture;
    int32_t init, extract;
    bool insideWritten;
  };
  const Row rows[] = {
      {hostile::kPackedAfterWindowFixture, 0, 3, false},
      {hostile::kPackedPastWindowFixture, 0, 3, true},
      {hostile::kHeaderAfterWindowFixture, 2, -1, false},
      {hostile::kInsideWindowFixture, 0, 0, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.fixture);
    std::vector<uint8_t> file;
    ASSERT_TRUE(rig::ReadWholeFile(rig::FixturePath(row.fixture), &file));
    ASSERT_GT(file.size(), hostile::kHostTail);
    rig::TempDir out;
    rig::Host host;
    Open(host, row.fixture, out);
    host.SetWindow(0, file.size() - hostile::kHostTail);
    EXPECT_EQ(host.Init(), row.init);
    if (row.init == 0) {
      EXPECT_EQ(host.Extract(), row.extract);
    }
    EXPECT_EQ(host.End(), 0);

    // No read past the window's end, whatever the header says.
    uint64_t end = 0;
    for (const rig::Call& call : host.log.Calls()) {
      if (call.kind == rig::CallKind::OnSeek) end = call.value;
      if (call.kind == rig::CallKind::OnRead) end += call.value;
      EXPECT_LE(end, file.size() - hostile::kHostTail);
    }
    EXPECT_FALSE(rig::PathExists(out / Wide(hostile::kTailFileName)));
    EXPECT_FALSE(rig::PathExists(out / L"from-host-header"));
    std::vector<uint8_t> inside;
    EXPECT_EQ(rig::ReadWholeFile(out / Wide(hostile::kInsideFileName), &inside), row.insideWritten);
    if (row.insideWritten) {
      EXPECT_EQ(std::string(inside.begin(), inside.end()), hostile::kInsideFileText);
    }
  }
}

// The sizes the host is told are the sum of the files' sizes; a sum that does not
// fit 64 bits is a damaged header, not a small total.
TEST(HeaderBounds, FileSizesWhoseSumWraps) {
  for (const hostile::SizeSumCase& c : hostile::kSizeSums) {
    SCOPED_TRACE(c.fixture);
    rig::TempDir out;
    rig::Host host;
    Open(host, c.fixture, out);
    if (c.wraps) {
      EXPECT_EQ(host.Init(), 2);
      EXPECT_EQ(host.Total(), 0u);
      EXPECT_EQ(host.Extract(), 3);
    } else {
      const uint64_t sum = c.sizes[0] + c.sizes[1] + c.sizes[2];
      EXPECT_EQ(host.Init(), 0);
      EXPECT_EQ(host.Total(), sum);
      EXPECT_EQ(host.Extract(), 3);  // the data holds a few bytes only
      const std::vector<rig::Call> totals = host.log.Of(rig::CallKind::SetTotal);
      ASSERT_EQ(totals.size(), 1u);
      EXPECT_EQ(totals[0].value, sum);
    }
    EXPECT_EQ(host.End(), 0);
  }
}

// A folder CRC checked over the folder's output as it is written: a folder of
// several files without CRCs of their own fails (3) when its data changed; intact
// folders extract exactly.
TEST(HeaderBounds, FolderCrcOverSeveralFiles) {
  for (const hostile::FolderCrcCase& c : hostile::kFolderCrcs) {
    SCOPED_TRACE(c.fixture);
    rig::TempDir out;
    rig::Host host;
    Open(host, c.fixture, out);
    EXPECT_EQ(host.Init(), 0);
    EXPECT_EQ(host.Extract(), c.result);
    EXPECT_EQ(host.End(), 0);
    if (c.result == 0) {
      std::vector<rig::ListingEntry> listing;
      ASSERT_TRUE(rig::ReadListing(rig::FixturePath(std::string(c.fixture) + ".tsv"), &listing));
      EXPECT_EQ(rig::CompareTree(out.path(), listing), std::vector<std::string>());
    } else {
      // The folder after the failed one is not decoded.
      EXPECT_FALSE(rig::PathExists(out / L"crc\\other.txt"));
    }
  }
}

// Real archives have one AES coder per folder. A folder that chains several is
// refused before any key is derived (2 for a header, 3 for data), and the header
// levels may not make InitExtraction derive more than two keys: each derivation
// of up to 2^24 rounds runs to its end, and nothing lets the host stop it.
TEST(HeaderBounds, AesCodersAndKeyDerivations) {
  for (const hostile::KeyChainCase& c : hostile::kKeyChains) {
    SCOPED_TRACE(c.fixture);
    rig::TempDir out;
    rig::Host host;
    Open(host, c.fixture, out);
    host.SetPassword(L"secret");
    const ULONGLONG start = GetTickCount64();
    EXPECT_EQ(host.Init(), c.init);
    if (c.extract >= 0) {
      EXPECT_EQ(host.Extract(), c.extract);
    }
    EXPECT_LT(GetTickCount64() - start, kKeyChainBoundMs);
    EXPECT_EQ(host.End(), 0);
    EXPECT_EQ(rig::PathExists(out / L"keys\\data.txt"), c.extract == 0);
  }
}

}  // namespace
