// Opening a test-side fixture for an end-to-end run, and reading its listing.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/extracted_tree.h"
#include "tests/support/host_rig.h"

inline std::vector<rig::ListingEntry> Listing(const std::string& fixture) {
  std::vector<rig::ListingEntry> entries;
  EXPECT_TRUE(rig::ReadListing(rig::FixturePath(fixture + ".tsv"), &entries)) << fixture;
  return entries;
}

// Opens `fixture` with the destination `out`; the caller extracts.
inline void Open(rig::Host& host, const std::string& fixture, const std::wstring& out) {
  ASSERT_TRUE(host.OpenArchive(rig::FixturePath(fixture)));
  host.SetDestination(out);
  ASSERT_EQ(host.Init(), 0);
}
