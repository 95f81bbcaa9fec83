// The shared corpus's manifest, as the Wine corpus tests read it.
#pragma once
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/support/host_rig.h"

struct ManifestRow {
  std::string file, password, expect, methodsHex;
};

inline std::vector<ManifestRow> ReadManifest() {
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(rig::ReadWholeFile(rig::CorpusPath("MANIFEST.tsv"), &bytes)) << "DECODER_CORPUS_DIR";
  std::istringstream in(std::string(bytes.begin(), bytes.end()));
  std::string line;
  std::getline(in, line);
  std::vector<ManifestRow> rows;
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::istringstream fields(line);
    for (std::string field; std::getline(fields, field, '\t');) f.push_back(field);
    if (f.size() < 12) continue;
    rows.push_back({f[0], f[2], f[9], f[10]});
  }
  return rows;
}

// A volume of a multi-volume archive: the DLL reads one window, never the set.
inline bool IsVolume(const ManifestRow& row) { return row.file.find(".7z.0") != std::string::npos; }

// Opens the row's archive (with its password) for extraction into `out`.
inline void Prepare(rig::Host& host, const ManifestRow& row, const std::wstring& out) {
  ASSERT_TRUE(host.OpenArchive(rig::CorpusPath("archives/" + row.file)));
  host.SetDestination(out);
  const std::wstring password(row.password.begin(), row.password.end());
  if (row.password != "-") host.SetPassword(password.c_str());
}
