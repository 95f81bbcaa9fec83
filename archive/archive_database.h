// The parsed archive header and the lookup tables built from it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct FileTime {
  uint64_t value = 0;  // 100 ns units since 1601-01-01 UTC (a Windows FILETIME)
  bool present = false;
};

struct FileTimes {
  FileTime Created;
  FileTime LastAccess;
  FileTime LastWrite;
};

struct ArchiveFile {
  std::u16string Name;  // as stored; elements separated by '/' or '\'
  uint64_t Size = 0;
  uint32_t Crc = 0;
  bool CrcPresent = false;
  bool IsDirectory = false;
  bool HasData = false;  // owns a stream in some folder
  bool IsAnti = false;
  uint32_t Attributes = 0;
  bool AttributesPresent = false;
};

struct CoderInfo {
  std::vector<uint8_t> MethodId;  // raw id bytes, most significant first
  uint32_t NumInStreams = 1;
  uint32_t NumOutStreams = 1;
  std::vector<uint8_t> Properties;
};

struct BindPair {
  uint32_t InIndex = 0;
  uint32_t OutIndex = 0;
};

struct ArchiveFolder {
  std::vector<CoderInfo> Coders;
  std::vector<BindPair> BindPairs;
  std::vector<uint32_t> PackedStreams;  // in-stream indices fed by packed streams
  std::vector<uint64_t> UnpackSizes;    // one per coder out stream, in order
  uint32_t UnpackCrc = 0;
  bool UnpackCrcPresent = false;
  uint32_t NumUnpackStreams = 1;  // files (substreams) in this folder

  // The folder's result: the out stream no bind pair names, and its size.
  uint64_t GetUnpackSize() const;
};

struct ArchiveDatabase {
  static constexpr uint32_t NoFolder = 0xFFFFFFFFu;

  std::vector<ArchiveFile> FileList;
  std::vector<FileTimes> Times;  // parallel to FileList
  std::vector<ArchiveFolder> FolderList;
  std::vector<uint64_t> PackedSizes;
  uint64_t PackedDataStart = 0;  // 32 + PackPos, from the window start

  // Built by FillDatabase.
  std::vector<uint64_t> PackedOffsets;       // per packed stream, from PackedDataStart
  std::vector<uint32_t> FolderFirstPacked;   // per folder: its first packed stream
  std::vector<uint32_t> FolderFirstFile;     // per folder: its first file index
  std::vector<uint32_t> FileFolder;          // per file: its folder, or NoFolder
  // The packed streams that lie wholly inside the window are the first
  // PackedInWindow ones; a folder using any other cannot be decoded.
  size_t PackedInWindow = 0;
  uint64_t TotalFileSize = 0;                // sum of Size over the files with data
  bool Filled = false;                       // FillDatabase succeeded

  void Clear();
};
