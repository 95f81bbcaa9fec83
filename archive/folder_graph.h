// The checked coder graph of a folder: where each coder in stream gets its bytes,
// and which coder yields the folder's output.
#pragma once
#include <cstdint>
#include <vector>

#include "archive/archive_database.h"

// The source of one coder in stream: a packed stream of the folder (its position in
// ArchiveFolder::PackedStreams) or the out stream of another coder (its index; every
// coder has one out stream, so out stream i is coder i's).
struct StreamSource {
  bool packed = false;
  uint32_t index = 0;
};

struct FolderGraph {
  std::vector<uint32_t> firstInStream;  // per coder: the folder-wide index of its in stream 0
  std::vector<StreamSource> sources;    // per folder-wide in stream
  uint32_t outputCoder = 0;             // the coder whose out stream no bind pair consumes
};

// Checks that the folder is a graph the decoder can follow: at least one coder, one
// out stream each; every in stream bound exactly once, to a packed stream or to
// another coder's out stream; exactly one unbound out stream; no cycles; one unpack
// size per coder. Fills `graph` and returns true, or returns false.
bool BuildFolderGraph(const ArchiveFolder& folder, FolderGraph& graph);
