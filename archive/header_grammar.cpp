// The 7z header grammar. Each count is checked against what the remaining header
// bytes can hold before anything is sized by it, and sums are checked for overflow.
#include "archive/header_grammar.h"

#include <limits>

#include "archive/folder_graph.h"

namespace {

// Bounds of the coder graph of one folder; larger values are malformed.
constexpr uint64_t kMaxCodersPerFolder = 64;
constexpr uint64_t kMaxStreamsPerCoder = 64;
// Most files, folders or streams a header may list. Counts become 32-bit indices, and
// each item costs some hundred bytes of tables in a 32-bit address space, so a header
// cannot make the reader size its tables beyond what the process could hold.
constexpr uint64_t kMaxItems = 1u << 22;

uint64_t CheckedAdd(uint64_t a, uint64_t b) {
  CheckHeader(a <= std::numeric_limits<uint64_t>::max() - b);
  return a + b;
}

// A count of items that each take at least one byte of what is left.
size_t ReadByteCount(CHeaderBytes& r) {
  return static_cast<size_t>(r.ReadNumberUpTo(std::min<uint64_t>(r.Remaining(), kMaxItems)));
}

// Digests(count): defined flags, then one CRC per defined item.
void ReadDigests(CHeaderBytes& r, size_t count, std::vector<bool>& defined,
                 std::vector<uint32_t>& crcs) {
  defined = r.ReadDefined(count);
  crcs.assign(count, 0);
  for (size_t i = 0; i < count; ++i)
    if (defined[i]) crcs[i] = r.ReadUInt32();
}

void SkipRecord(CHeaderBytes& r) { r.Take(r.ReadNumber()); }

void ReadPackInfo(CHeaderBytes& r, StreamsInfo& info) {
  info.PackPos = r.ReadNumber();
  const size_t count = ReadByteCount(r);
  uint8_t id = r.ReadByte();
  if (id == kIdSize) {
    info.PackSizes.resize(count);
    for (uint64_t& size : info.PackSizes) size = r.ReadNumber();
    id = r.ReadByte();
  } else {
    CheckHeader(count == 0);
  }
  if (id == kIdCrc) {
    // Digests of the packed streams: checked by nobody, read to stay in step.
    std::vector<bool> defined;
    std::vector<uint32_t> crcs;
    ReadDigests(r, count, defined, crcs);
    id = r.ReadByte();
  }
  CheckHeader(id == kIdEnd);
}

void ReadFolder(CHeaderBytes& r, ArchiveFolder& folder) {
  const uint64_t numCoders = r.ReadNumber();
  CheckHeader(numCoders >= 1 && numCoders <= kMaxCodersPerFolder);
  folder.Coders.resize(static_cast<size_t>(numCoders));
  uint32_t totalIn = 0;
  uint32_t totalOut = 0;
  for (CoderInfo& coder : folder.Coders) {
    const uint8_t flags = r.ReadByte();
    // Bit 7 announces alternative methods, which the format never defined; bit 6
    // is reserved.
    CheckHeader((flags & 0xC0) == 0);
    const size_t idSize = flags & 0x0F;
    const uint8_t* id = r.Take(idSize);
    coder.MethodId.assign(id, id + idSize);
    if (flags & 0x10) {
      const uint64_t numIn = r.ReadNumber();
      const uint64_t numOut = r.ReadNumber();
      CheckHeader(numIn >= 1 && numIn <= kMaxStreamsPerCoder);
      CheckHeader(numOut >= 1 && numOut <= kMaxStreamsPerCoder);
      coder.NumInStreams = static_cast<uint32_t>(numIn);
      coder.NumOutStreams = static_cast<uint32_t>(numOut);
    }
    if (flags & 0x20) {
      const uint64_t size = r.ReadNumber();
      const uint8_t* props = r.Take(size);
      coder.Properties.assign(props, props + static_cast<size_t>(size));
    }
    totalIn += coder.NumInStreams;
    totalOut += coder.NumOutStreams;
  }
  // Every out stream but the folder's result feeds one in stream; the in streams
  // left over are fed by packed streams, so there is at least one.
  const uint32_t numBindPairs = totalOut - 1;
  CheckHeader(numBindPairs < totalIn);
  std::vector<bool> inBound(totalIn), outBound(totalOut);
  folder.BindPairs.resize(numBindPairs);
  for (BindPair& pair : folder.BindPairs) {
    pair.InIndex = static_cast<uint32_t>(r.ReadNumberUpTo(totalIn - 1));
    pair.OutIndex = static_cast<uint32_t>(r.ReadNumberUpTo(totalOut - 1));
    CheckHeader(!inBound[pair.InIndex] && !outBound[pair.OutIndex]);
    inBound[pair.InIndex] = true;
    outBound[pair.OutIndex] = true;
  }
  const uint32_t numPacked = totalIn - numBindPairs;
  if (numPacked == 1) {
    for (uint32_t i = 0; i < totalIn; ++i)
      if (!inBound[i]) folder.PackedStreams.push_back(i);
  } else {
    folder.PackedStreams.resize(numPacked);
    for (uint32_t& index : folder.PackedStreams) {
      index = static_cast<uint32_t>(r.ReadNumberUpTo(totalIn - 1));
      CheckHeader(!inBound[index]);
      inBound[index] = true;
    }
  }
  folder.UnpackSizes.resize(totalOut);
  FolderGraph graph;
  CheckHeader(BuildFolderGraph(folder, graph));
}

void ReadUnpackInfo(CHeaderBytes& r, StreamsInfo& info) {
  r.Expect(kIdFolder);
  // A folder record takes at least two bytes (coder count and coder flags).
  const uint64_t numFolders = r.ReadNumberUpTo(std::min<uint64_t>(r.Remaining() / 2, kMaxItems));
  // External folder records (in an additional stream) are not used by any writer.
  CheckHeader(r.ReadByte() == 0);
  info.Folders.resize(static_cast<size_t>(numFolders));
  for (ArchiveFolder& folder : info.Folders) ReadFolder(r, folder);
  r.Expect(kIdCodersUnpackSize);
  for (ArchiveFolder& folder : info.Folders)
    for (uint64_t& size : folder.UnpackSizes) size = r.ReadNumber();
  uint8_t id = r.ReadByte();
  if (id == kIdCrc) {
    std::vector<bool> defined;
    std::vector<uint32_t> crcs;
    ReadDigests(r, info.Folders.size(), defined, crcs);
    for (size_t i = 0; i < info.Folders.size(); ++i) {
      info.Folders[i].UnpackCrcPresent = defined[i];
      info.Folders[i].UnpackCrc = crcs[i];
    }
    id = r.ReadByte();
  }
  CheckHeader(id == kIdEnd);
}

// Substreams: how many files each folder holds, their sizes and CRCs. Without the
// record every folder holds one stream of its whole size.
void ReadSubStreamsInfo(CHeaderBytes& r, StreamsInfo& info, bool present) {
  std::vector<ArchiveFolder>& folders = info.Folders;
  uint8_t id = present ? r.ReadByte() : static_cast<uint8_t>(kIdEnd);
  if (id == kIdNumUnpackStream) {
    // A folder of k streams stores k - 1 sizes below, one byte at least each.
    uint64_t sizesNeeded = 0;
    for (ArchiveFolder& folder : folders) {
      const uint64_t k = r.ReadNumberUpTo(std::min<uint64_t>(r.Remaining() + 1, kMaxItems));
      sizesNeeded += k > 0 ? k - 1 : 0;
      CheckHeader(sizesNeeded <= r.Remaining());
      folder.NumUnpackStreams = static_cast<uint32_t>(k);
    }
    id = r.ReadByte();
  }
  uint64_t totalStreams = 0;
  for (const ArchiveFolder& folder : folders) totalStreams += folder.NumUnpackStreams;
  CheckHeader(totalStreams <= kMaxItems);
  info.SubStreamSizes.reserve(static_cast<size_t>(totalStreams));
  const bool haveSizes = id == kIdSize;
  for (const ArchiveFolder& folder : folders) {
    const uint32_t k = folder.NumUnpackStreams;
    if (k == 0) continue;
    const uint64_t folderSize = folder.GetUnpackSize();
    uint64_t sum = 0;
    // Sizes are listed for all streams but the last, which takes the rest.
    CheckHeader(haveSizes || k == 1);
    for (uint32_t i = 1; i < k; ++i) {
      const uint64_t size = r.ReadNumber();
      sum = CheckedAdd(sum, size);
      CheckHeader(sum <= folderSize);
      info.SubStreamSizes.push_back(size);
    }
    info.SubStreamSizes.push_back(folderSize - sum);
  }
  if (haveSizes) id = r.ReadByte();

  // A folder of one stream with a folder CRC already knows its stream's CRC; the
  // digests record lists the others.
  size_t unknownCrcs = 0;
  for (const ArchiveFolder& folder : folders)
    if (!(folder.NumUnpackStreams == 1 && folder.UnpackCrcPresent))
      unknownCrcs += folder.NumUnpackStreams;
  std::vector<bool> defined(unknownCrcs);
  std::vector<uint32_t> crcs(unknownCrcs);
  while (id != kIdEnd) {
    if (id == kIdCrc)
      ReadDigests(r, unknownCrcs, defined, crcs);
    else
      SkipRecord(r);
    id = r.ReadByte();
  }
  size_t next = 0;
  for (const ArchiveFolder& folder : folders) {
    if (folder.NumUnpackStreams == 1 && folder.UnpackCrcPresent) {
      info.SubStreamCrcDefined.push_back(true);
      info.SubStreamCrcs.push_back(folder.UnpackCrc);
      continue;
    }
    for (uint32_t i = 0; i < folder.NumUnpackStreams; ++i, ++next) {
      info.SubStreamCrcDefined.push_back(defined[next]);
      info.SubStreamCrcs.push_back(crcs[next]);
    }
  }
}

void SkipArchiveProperties(CHeaderBytes& r) {
  while (r.ReadByte() != kIdEnd) SkipRecord(r);
}

// Times and StartPos: defined flags, External byte (0), 8 bytes per defined item.
template <class Store>
void ReadDefinedValues(CHeaderBytes& r, size_t count, size_t valueSize, Store store) {
  const std::vector<bool> defined = r.ReadDefined(count);
  CheckHeader(r.ReadByte() == 0);
  for (size_t i = 0; i < count; ++i) {
    if (!defined[i]) continue;
    store(i, valueSize == 8 ? r.ReadUInt64() : r.ReadUInt32());
  }
}

void ReadNames(CHeaderBytes& r, std::vector<ArchiveFile>& files) {
  CheckHeader(r.ReadByte() == 0);
  for (ArchiveFile& file : files) {
    file.Name.clear();
    for (;;) {
      const uint8_t* unit = r.Take(2);
      const char16_t c = static_cast<char16_t>(unit[0] | unit[1] << 8);
      if (c == 0) break;
      file.Name.push_back(c);
    }
  }
  CheckHeader(r.Remaining() == 0);
}

void ReadFilesInfo(CHeaderBytes& r, const StreamsInfo& streams, ArchiveDatabase& db) {
  const size_t numStreams = streams.SubStreamSizes.size();
  // Files beyond the streams own none, so an EmptyStream vector must name them:
  // one bit each.
  const uint64_t limit = std::min<uint64_t>(numStreams + 8 * static_cast<uint64_t>(r.Remaining()), kMaxItems);
  const size_t numFiles = static_cast<size_t>(r.ReadNumberUpTo(limit));
  db.FileList.assign(numFiles, ArchiveFile());
  db.Times.assign(numFiles, FileTimes());

  std::vector<bool> emptyStream(numFiles), emptyFile, anti;
  size_t numEmpty = 0;
  for (;;) {
    const uint64_t type = r.ReadNumber();
    if (type == kIdEnd) break;
    CHeaderBytes rec = r.TakeRecord(r.ReadNumber());
    switch (type) {
      case kIdEmptyStream:
        emptyStream = rec.ReadBits(numFiles);
        numEmpty = 0;
        for (bool e : emptyStream) numEmpty += e;
        emptyFile.assign(numEmpty, false);
        anti.assign(numEmpty, false);
        break;
      case kIdEmptyFile:
        emptyFile = rec.ReadBits(numEmpty);
        break;
      case kIdAnti:
        anti = rec.ReadBits(numEmpty);
        break;
      case kIdName:
        ReadNames(rec, db.FileList);
        break;
      case kIdCTime:
      case kIdATime:
      case kIdMTime: {
        FileTime FileTimes::*field = type == kIdCTime   ? &FileTimes::Created
                                     : type == kIdATime ? &FileTimes::LastAccess
                                                        : &FileTimes::LastWrite;
        ReadDefinedValues(rec, numFiles, 8, [&](size_t i, uint64_t v) {
          (db.Times[i].*field).value = v;
          (db.Times[i].*field).present = true;
        });
        break;
      }
      case kIdWinAttributes:
        ReadDefinedValues(rec, numFiles, 4, [&](size_t i, uint64_t v) {
          db.FileList[i].Attributes = static_cast<uint32_t>(v);
          db.FileList[i].AttributesPresent = true;
        });
        break;
      case kIdStartPos:
        // Checked for shape; the position within a stream is not used.
        ReadDefinedValues(rec, numFiles, 8, [](size_t, uint64_t) {});
        break;
      default:
        // Dummy padding and properties this reader does not know: skipped by size.
        break;
    }
  }
  CheckHeader(numFiles - numEmpty == numStreams);
  size_t stream = 0;
  size_t empty = 0;
  for (size_t i = 0; i < numFiles; ++i) {
    ArchiveFile& file = db.FileList[i];
    file.HasData = !emptyStream[i];
    if (file.HasData) {
      file.Size = streams.SubStreamSizes[stream];
      file.CrcPresent = streams.SubStreamCrcDefined[stream];
      file.Crc = streams.SubStreamCrcs[stream];
      ++stream;
    } else {
      // An empty-stream item that is not an empty file is a directory.
      file.IsDirectory = !emptyFile[empty];
      file.IsAnti = anti[empty];
      ++empty;
    }
  }
}

}  // namespace

StreamsInfo ReadStreamsInfo(CHeaderBytes& r) {
  StreamsInfo info;
  uint8_t id = r.ReadByte();
  if (id == kIdPackInfo) {
    ReadPackInfo(r, info);
    id = r.ReadByte();
  }
  if (id == kIdUnpackInfo) {
    ReadUnpackInfo(r, info);
    id = r.ReadByte();
  }
  const bool haveSubStreams = id == kIdSubStreamsInfo;
  ReadSubStreamsInfo(r, info, haveSubStreams);
  if (haveSubStreams) id = r.ReadByte();
  CheckHeader(id == kIdEnd);
  return info;
}

void ReadHeader(CHeaderBytes& r, uint64_t packedBase, ArchiveDatabase& database) {
  uint8_t id = r.ReadByte();
  if (id == kIdArchiveProperties) {
    SkipArchiveProperties(r);
    id = r.ReadByte();
  }
  if (id == kIdAdditionalStreamsInfo) {
    // Only External records would refer to these streams, and those are refused.
    ReadStreamsInfo(r);
    id = r.ReadByte();
  }
  StreamsInfo streams;
  if (id == kIdMainStreamsInfo) {
    streams = ReadStreamsInfo(r);
    id = r.ReadByte();
  }
  if (id == kIdFilesInfo) {
    ReadFilesInfo(r, streams, database);
    id = r.ReadByte();
  } else {
    CheckHeader(streams.SubStreamSizes.empty());
  }
  CheckHeader(id == kIdEnd);
  database.FolderList = std::move(streams.Folders);
  database.PackedSizes = std::move(streams.PackSizes);
  database.PackedDataStart = CheckedAdd(packedBase, streams.PackPos);
}
