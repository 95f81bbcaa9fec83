// Checking a folder's bind pairs and packed streams into a FolderGraph.
#include "archive/folder_graph.h"

bool BuildFolderGraph(const ArchiveFolder& folder, FolderGraph& graph) {
  const size_t numCoders = folder.Coders.size();
  if (numCoders == 0 || folder.UnpackSizes.size() != numCoders) return false;
  graph.firstInStream.clear();
  uint64_t numIn = 0;
  for (const CoderInfo& coder : folder.Coders) {
    if (coder.NumOutStreams != 1 || coder.NumInStreams == 0) return false;
    graph.firstInStream.push_back(static_cast<uint32_t>(numIn));
    numIn += coder.NumInStreams;
  }
  if (numIn != folder.BindPairs.size() + folder.PackedStreams.size()) return false;
  if (folder.BindPairs.size() + 1 != numCoders) return false;  // one out stream left unbound

  std::vector<bool> inBound(static_cast<size_t>(numIn)), outBound(numCoders);
  graph.sources.assign(static_cast<size_t>(numIn), StreamSource());
  for (const BindPair& pair : folder.BindPairs) {
    if (pair.InIndex >= numIn || pair.OutIndex >= numCoders) return false;
    if (inBound[pair.InIndex] || outBound[pair.OutIndex]) return false;
    inBound[pair.InIndex] = outBound[pair.OutIndex] = true;
    graph.sources[pair.InIndex] = {false, pair.OutIndex};
  }
  for (size_t k = 0; k < folder.PackedStreams.size(); ++k) {
    const uint32_t in = folder.PackedStreams[k];
    if (in >= numIn || inBound[in]) return false;
    inBound[in] = true;
    graph.sources[in] = {true, static_cast<uint32_t>(k)};
  }
  // With every in stream bound once and numCoders - 1 pairs naming distinct out
  // streams (counts above), exactly one out stream is left: the output.
  uint32_t output = 0;
  while (outBound[output]) ++output;
  graph.outputCoder = output;

  // Each coder but the output feeds exactly one in stream, so the coders form a tree
  // under the output unless some of them feed each other in a cycle, and those are
  // the ones a walk down from the output never reaches.
  std::vector<uint32_t> pending = {output};
  size_t reached = 0;
  while (!pending.empty()) {
    const uint32_t coder = pending.back();
    pending.pop_back();
    ++reached;
    const uint32_t first = graph.firstInStream[coder];
    for (uint32_t i = 0; i < folder.Coders[coder].NumInStreams; ++i) {
      const StreamSource& source = graph.sources[first + i];
      if (!source.packed) pending.push_back(source.index);
    }
  }
  return reached == numCoders;
}
