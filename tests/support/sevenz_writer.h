// The test-side 7z writer: a small data model of an archive (folders of coders,
// items, header options, deliberate faults) and WriteArchive, which lays it out.
//
//   sevenz::ArchiveSpec s;                       // no folders given: one LZMA2 folder
//   s.items = {sevenz::Dir("d"), sevenz::File("d/a.txt", "hello"),
//              sevenz::EmptyFile("d/empty")};
//   sevenz::Bytes archive = sevenz::WriteArchive(s);
//
// Lower levels, for hand-made malformed headers: sevenz_bytes.h (ByteWriter,
// WrapHeader), sevenz_encoders.h (LZMA, LZMA2, AES encoders), sevenz_filters.h
// (branch filters, Delta) and bcj2_encoder.h. The writer throws
// std::invalid_argument for a spec it cannot lay out.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/bcj2_encoder.h"
#include "tests/support/sevenz_bytes.h"
#include "tests/support/sevenz_encoders.h"
#include "tests/support/sevenz_filters.h"

namespace sevenz {

// One coder of a folder.
struct CoderSpec {
  enum class Kind {
    Copy,
    Lzma,
    Lzma2,
    Aes,
    Branch,  // a branch-conversion filter (liblzma)
    Delta,   // liblzma
    Bcj2,    // four in streams: main, call, jump, range-coded flags
    Raw,  // any method id; data passes through unchanged (for unsupported-method tests)
  };
  Kind kind = Kind::Copy;
  LzmaOptions lzma;      // Lzma, Lzma2
  AesOptions aes;        // Aes
  BranchFilter branch = BranchFilter::X86;  // Branch
  // Branch: the address of the first byte; when present it is stored as 4 bytes
  // little-endian (ARM64 and RISC-V define that form; for the others it is malformed).
  std::optional<uint32_t> start_offset;
  uint32_t delta_distance = 1;  // Delta: 1..256, stored less one
  Bcj2Convert bcj2 = Bcj2Convert::InsideData;  // Bcj2
  uint64_t method_id = 0;  // Raw: the id to store
  Bytes raw_properties;    // Raw: the properties to store (empty: none)
  std::optional<Bytes> properties_override;  // store these properties instead
  std::optional<uint64_t> unpack_size_override;  // declared size of this coder's output
  // Runs on what this coder's encoder made (one Bytes per in stream) before it goes on
  // to the coders or packed streams that feed those in streams: cut BCJ2's call
  // stream, leave bytes over in its range stream.
  std::function<void(std::vector<Bytes>& in_streams)> edit_encoded;
};

CoderSpec Copy();
CoderSpec Lzma(const LzmaOptions& options = {});
CoderSpec Lzma2(const LzmaOptions& options = {});
CoderSpec Aes(const AesOptions& options = {});
CoderSpec Branch(BranchFilter filter, std::optional<uint32_t> start_offset = std::nullopt);
CoderSpec Delta(uint32_t distance = 1);
CoderSpec Bcj2(Bcj2Convert convert = Bcj2Convert::InsideData);
CoderSpec RawMethod(uint64_t method_id, const Bytes& properties = {});

// Where one in stream of a graph folder's coder reads from: the out stream of another
// coder of the folder, or one of the folder's packed streams (numbered in the order
// they are stored, which is also the order of the folder's packed-stream list).
struct StreamSource {
  enum class Kind { Coder, Packed };
  Kind kind = Kind::Packed;
  int index = 0;  // Coder: index into FolderSpec::graph; Packed: packed stream number
};
StreamSource FromCoder(int coder);
StreamSource FromPacked(int packed_stream);

struct GraphCoder {
  CoderSpec coder;
  std::vector<StreamSource> inputs;  // one per in stream of the coder
};

// A folder: a chain of coders in decoding order, or a graph. Chain: chain[0] reads
// the packed stream, each next one reads the previous one's output, the last one
// yields the folder's bytes (the concatenated data of the items assigned to it, in
// item order).
struct FolderSpec {
  std::vector<CoderSpec> chain = {Lzma2()};
  // Order in which the coders are stored: stored_order[k] = chain index of stored
  // coder k. Empty: chain order (packed side first, as real archives do). Bind pairs
  // and stream indices follow whatever order is chosen.
  std::vector<int> stored_order;
  // Non-empty: the folder is this graph and chain and stored_order are not used. The
  // coders are stored in this order; every coder's out stream but one feeds exactly
  // one in stream, and that one yields the folder's bytes. See Bcj2Folder.
  std::vector<GraphCoder> graph;
  // Order of the bind pairs: bind_pair_order[k] = which pair is stored k-th, counting
  // pairs by the stored position of the coder whose output they bind. Empty: that order.
  std::vector<int> bind_pair_order;
  CrcMode crc = CrcMode::Absent;  // the folder CRC in UnPackInfo
  Bytes data_without_items;  // the folder's bytes when no item is assigned to it
  std::optional<uint64_t> pack_size_override;    // declared size of packed stream 0
  std::optional<uint64_t> unpack_size_override;  // declared size of the folder's output
  bool omit_packed_bytes = false;  // declare the packed streams but write none of them
  // Runs on packed stream 0 (a chain's only one) after encoding (truncate it, flip a
  // byte, replace it); the declared size follows the edited stream unless
  // pack_size_override is set.
  std::function<void(Bytes& packed)> edit_packed;
  // Replaces the folder record (NumCoders .. packed stream indices) in UnPackInfo;
  // the declared unpack sizes then come from raw_unpack_sizes. The data still goes
  // through `chain` or `graph` (a chain may then be empty: stored as is), and PackInfo
  // still lists the packed streams they make.
  std::optional<Bytes> raw_folder_record;
  std::vector<uint64_t> raw_unpack_sizes;
};

FolderSpec Folder(std::vector<CoderSpec> chain);
// AES (with `aes`) in front of `inner`: AES next to the packed data.
FolderSpec EncryptedFolder(const CoderSpec& inner, const AesOptions& aes = {});
// A graph folder with one coder per in stream of `last`, each reading its own packed
// stream: {coders[0] -> in stream 0 of last, ...}. Stored as the coders, then `last`.
FolderSpec GraphFolder(const CoderSpec& last, std::vector<CoderSpec> coders);

// BCJ2 as 7z archivers store it (la_bcj2_lzma1_2.7z's layout): coders jump, call,
// main, BCJ2 in that stored order; BCJ2's in streams main, call, jump read from coders
// 2, 1, 0, its range stream straight from packed stream 1 (or, with `range`, from a
// fifth coder stored last); packed streams main's, range's, call's, jump's. Bind pairs
// in stored order of the coders they bind.
struct Bcj2Layout {
  CoderSpec main = Lzma();
  CoderSpec call = Lzma();
  CoderSpec jump = Lzma();
  std::optional<CoderSpec> range;
  Bcj2Convert convert = Bcj2Convert::InsideData;
};
FolderSpec Bcj2Folder(const Bcj2Layout& layout = {});

enum class ItemKind { File, EmptyFile, Directory, AntiFile, AntiDirectory };

// Times are FILETIME values (100 ns since 1601-01-01 UTC).
constexpr uint64_t kUnixEpochFileTime = 116444736000000000ull;
constexpr uint64_t FileTimeFromUnix(int64_t seconds, uint32_t ticks = 0) {
  return kUnixEpochFileTime + static_cast<uint64_t>(seconds) * 10000000ull + ticks;
}

constexpr uint32_t kAttrReadOnly = 0x01;
constexpr uint32_t kAttrDirectory = 0x10;
constexpr uint32_t kAttrArchive = 0x20;
constexpr uint32_t kAttrUnixExtension = 0x8000;  // high 16 bits hold a Unix mode

struct ItemSpec {
  std::u16string name;
  ItemKind kind = ItemKind::File;
  Bytes data;      // File only; a File with no data still owns an (empty) stream
  int folder = 0;  // File only: index into ArchiveSpec::folders
  std::optional<uint64_t> ctime, atime, mtime;
  std::optional<uint32_t> attributes;
  std::optional<uint64_t> start_pos;
  CrcMode crc = CrcMode::Correct;  // File only: the CRC in SubStreamsInfo
  std::optional<uint64_t> size_override;  // File only: declared size instead of data.size()
};

ItemSpec File(const std::string& name, const std::string& content, int folder = 0);
ItemSpec File(const std::string& name, const Bytes& content, int folder = 0);
ItemSpec EmptyFile(const std::string& name);
ItemSpec Dir(const std::string& name);
ItemSpec Anti(const std::string& name, bool directory = false);

// A FilesInfo property written as is: unknown ids, Dummy padding.
struct RawProperty {
  uint8_t id = kDummy;
  Bytes payload;
};
RawProperty Dummy(size_t size);  // kDummy with `size` zero bytes

struct HeaderSpec {
  // Empty: the header is stored plain. Otherwise it is stored encoded through this
  // folder (e.g. {Lzma()} or EncryptedFolder(Lzma())); its CRC is the folder CRC.
  std::vector<CoderSpec> encoding;
  CrcMode encoded_crc = CrcMode::Correct;  // folder CRC of the encoded header
  bool write_names = true;  // false: no Name property at all
  // Written in FilesInfo after NumFiles, before the writer's own properties.
  std::vector<RawProperty> extra_file_properties;
  // Present: an ArchiveProperties record with these (id, payload) entries.
  std::optional<std::vector<RawProperty>> archive_properties;
  // Runs on the plain header before it is stored or encoded.
  std::function<void(Bytes& plain_header)> edit_plain_header;
  // No header at all (next-header size 0), as for an empty archive.
  bool omit = false;
  Bytes gap_before_packed;  // bytes between start header and packed streams (PackPos)
};

struct ArchiveSpec {
  std::vector<FolderSpec> folders;  // empty and some item has data: one LZMA2 folder
  std::vector<ItemSpec> items;      // files with data must come in folder order
  HeaderSpec header;
  Envelope envelope;  // stub prefix, trailing bytes, start-header faults
};

// Where things landed, for tests that patch bytes.
struct ArchiveLayout {
  Bytes archive;
  Bytes plain_header;  // the header before encoding (01 ... 00)
  Bytes next_header;   // the header as stored (plain, or 17 StreamsInfo)
  uint64_t signature_offset = 0;  // = envelope.prefix.size()
  // Per packed stream (folders in order, a graph folder's streams in their stored
  // order), from the archive start; an encoded header's stream comes last
  // (its bytes are covered by the folder CRC only, so patching them needs no re-wrap).
  std::vector<uint64_t> pack_offsets;
  std::vector<uint64_t> pack_sizes;    // bytes actually written per packed stream
  uint64_t next_header_offset = 0;     // from the archive start
};

Bytes WriteArchive(const ArchiveSpec& spec);
ArchiveLayout LayOutArchive(const ArchiveSpec& spec);

// The listing of `spec` in the corpus's expected-listing format (tab separated, one
// header line): path, type (file|dir|anti), size, sha256 (- for dirs and anti), mtime
// (UTC ISO, '-' when absent), crc32 (stored, '-' when absent), attrib ('-' when
// absent), sources, notes.
std::string ExpectedListing(const ArchiveSpec& spec);

}  // namespace sevenz
