// The 7z header grammar: StreamsInfo records and the plain header, read into
// ArchiveDatabase. Every fault raises CInArchiveException.
#pragma once
#include <cstdint>
#include <vector>

#include "archive/archive_database.h"
#include "archive/header_bytes.h"

// Property ids of the header grammar.
enum HeaderId : uint8_t {
  kIdEnd = 0x00,
  kIdHeader = 0x01,
  kIdArchiveProperties = 0x02,
  kIdAdditionalStreamsInfo = 0x03,
  kIdMainStreamsInfo = 0x04,
  kIdFilesInfo = 0x05,
  kIdPackInfo = 0x06,
  kIdUnpackInfo = 0x07,
  kIdSubStreamsInfo = 0x08,
  kIdSize = 0x09,
  kIdCrc = 0x0A,
  kIdFolder = 0x0B,
  kIdCodersUnpackSize = 0x0C,
  kIdNumUnpackStream = 0x0D,
  kIdEmptyStream = 0x0E,
  kIdEmptyFile = 0x0F,
  kIdAnti = 0x10,
  kIdName = 0x11,
  kIdCTime = 0x12,
  kIdATime = 0x13,
  kIdMTime = 0x14,
  kIdWinAttributes = 0x15,
  kIdEncodedHeader = 0x17,
  kIdStartPos = 0x18,
};

struct StreamsInfo {
  uint64_t PackPos = 0;
  std::vector<uint64_t> PackSizes;
  std::vector<ArchiveFolder> Folders;
  // Every folder's substreams (its files' data), in folder order.
  std::vector<uint64_t> SubStreamSizes;
  std::vector<uint32_t> SubStreamCrcs;
  std::vector<bool> SubStreamCrcDefined;
};

// Reads a StreamsInfo record (after its 03, 04 or 17 id) up to and including its end.
StreamsInfo ReadStreamsInfo(CHeaderBytes& r);

// Reads a plain header (after its 01 id) into `database`. `packedBase` is the window
// position that PackPos counts from (the end of the start header).
void ReadHeader(CHeaderBytes& r, uint64_t packedBase, ArchiveDatabase& database);
