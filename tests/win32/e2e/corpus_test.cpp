// Every archive of the shared corpus through the DLL, as a host would extract it:
// the tree, each file's bytes and last-write time, and the progress the host sees.
#include <gtest/gtest.h>

#include "tests/support/corpus_methods.h"
#include "tests/support/extracted_tree.h"
#include "tests/support/host_rig.h"
#include "tests/win32/e2e/corpus_manifest.h"
#include "tests/win32/e2e/progress_checks.h"

namespace {

// An item without a name joins to the destination folder itself: there is no file
// to create, so its folder fails.
bool HasNamelessFile(const std::vector<rig::ListingEntry>& listing) {
  for (const rig::ListingEntry& e : listing) {
    if (e.type == "file" && e.path.empty()) return true;
  }
  return false;
}

// Archives whose methods are all in the method table, plain and encrypted (with their
// password): the whole tree as listed, and the progress rules. The deliberately
// broken ones give 3.
TEST(Corpus, EveryArchiveOfKnownMethodsExtractsAsListed) {
  size_t extracted = 0;
  for (const ManifestRow& row : ReadManifest()) {
    if (!corpus::AllMethodsInTable(row.methodsHex) || IsVolume(row)) continue;
    SCOPED_TRACE(row.file);
    std::vector<rig::ListingEntry> listing;
    ASSERT_TRUE(rig::ReadListing(rig::CorpusPath("expected/" + row.file + ".tsv"), &listing));
    const bool broken = row.expect != "ok";
    const int32_t want = broken || HasNamelessFile(listing) ? 3 : 0;

    rig::TempDir out;
    rig::Host host;
    Prepare(host, row, out.path());
    ASSERT_EQ(host.Init(), 0);
    const uint64_t listed = rig::TotalFileSize(listing);
    EXPECT_EQ(host.Total(), listed);
    EXPECT_EQ(host.Extract(), want);
    if (want == 0) {
      EXPECT_EQ(rig::CompareTree(out.path(), listing), std::vector<std::string>());
      CheckCompletedRun(host.log, listed);
      ++extracted;
    }
    CheckProgressThreads(host.log);
    EXPECT_EQ(host.End(), 0);
  }
  EXPECT_GT(extracted, 40u);
}

// Archives with a method the library does not have: never "no archive", never a
// crash; a header it cannot decode gives 2, a folder it cannot decode 3.
TEST(Corpus, OutOfScopeArchivesFailCleanly) {
  for (const ManifestRow& row : ReadManifest()) {
    if (corpus::AllMethodsInTable(row.methodsHex) || IsVolume(row)) continue;
    SCOPED_TRACE(row.file);
    rig::TempDir out;
    rig::Host host;
    Prepare(host, row, out.path());
    const int32_t opened = host.Init();
    EXPECT_TRUE(opened == 0 || opened == 2) << opened;
    if (opened == 0) {
      EXPECT_EQ(host.Extract(), 3);
    }
    EXPECT_EQ(host.End(), 0);
  }
}

}  // namespace
