// Internal pieces shared by the writer's source files: folder encoding, StreamsInfo
// records and the item-to-folder assignment.
#pragma once
#include <optional>
#include <vector>

#include "tests/support/sevenz_writer.h"

namespace sevenz {

struct EncodedFolder {
  std::vector<Bytes> packed;                // the folder's packed streams, in stored order
  std::vector<uint64_t> declared_pack_sizes;  // as PackInfo states them
  Bytes record;                     // NumCoders .. packed stream indices
  std::vector<uint64_t> unpack_sizes;  // one per stored coder
  uint32_t crc = 0;                 // CRC-32 of the folder's real content
};

// Runs `content` through the folder's chain or graph; `declared_output` replaces the
// size of the folder's output in the record.
EncodedFolder EncodeFolder(const FolderSpec& folder, const Bytes& content,
                           std::optional<uint64_t> declared_output);

// PackInfo, UnPackInfo, then `substreams` (a complete SubStreamsInfo record) if
// given, then End.
void WriteStreamsInfo(ByteWriter& w, uint64_t pack_pos, const std::vector<EncodedFolder>& folders,
                      const std::vector<std::optional<uint32_t>>& folder_crcs,
                      const Bytes* substreams);

// spec.folders, or the default LZMA2 folder when none is given and some item has data.
std::vector<FolderSpec> EffectiveFolders(const ArchiveSpec& spec);
// Per folder, the indices of the items whose data it holds, in order.
std::vector<std::vector<size_t>> ItemsByFolder(const ArchiveSpec& spec, size_t folder_count);
// True when the folder holds exactly one stream and its record gives a CRC: that CRC
// then stands for the stream, and SubStreamsInfo repeats none.
bool FolderCrcCoversItsStream(const FolderSpec& folder, const std::vector<size_t>& items);
// The CRC a reader finds for an item: its own, or its folder's when it is the
// folder's only stream and the folder has one.
std::optional<uint32_t> ItemStoredCrc(const ArchiveSpec& spec, const std::vector<FolderSpec>& folders,
                                      const std::vector<std::vector<size_t>>& by_folder, size_t item);

}  // namespace sevenz
