// Lays out an ArchiveSpec as 7z bytes: items assigned to folders, SubStreamsInfo,
// FilesInfo and the (optionally encoded) header.
#include "tests/support/sevenz_writer.h"

#include <algorithm>
#include <stdexcept>

#include "tests/support/sevenz_layout.h"

namespace sevenz {

namespace {

// Turns an ArchiveSpec into archive bytes and reports where each part landed. The builders make
// items; LayOutArchive assigns them to folders, encodes each folder, writes the header from the
// results and wraps everything in the signature header. The folder and CRC helpers are shared with
// the expected listing, so both follow the same rules. Folders must be encoded before the header
// is written, because it holds their sizes, records and CRCs.
ItemSpec Item(const std::string& name, ItemKind kind) {
  ItemSpec item;
  item.name = Utf16(name);
  item.kind = kind;
  return item;
}

}  // namespace

ItemSpec File(const std::string& name, const std::string& content, int folder) {
  return File(name, ToBytes(content), folder);
}

ItemSpec File(const std::string& name, const Bytes& content, int folder) {
  ItemSpec item = Item(name, ItemKind::File);
  item.data = content;
  item.folder = folder;
  return item;
}

ItemSpec EmptyFile(const std::string& name) { return Item(name, ItemKind::EmptyFile); }

ItemSpec Dir(const std::string& name) { return Item(name, ItemKind::Directory); }

ItemSpec Anti(const std::string& name, bool directory) {
  return Item(name, directory ? ItemKind::AntiDirectory : ItemKind::AntiFile);
}

RawProperty Dummy(size_t size) { return RawProperty{kDummy, Bytes(size, 0)}; }

// A File item counts as data even when its content is empty, so it still brings in the default
// folder.
std::vector<FolderSpec> EffectiveFolders(const ArchiveSpec& spec) {
  if (!spec.folders.empty()) return spec.folders;
  const bool any_data = std::any_of(spec.items.begin(), spec.items.end(),
                                    [](const ItemSpec& i) { return i.kind == ItemKind::File; });
  return any_data ? std::vector<FolderSpec>{FolderSpec{}} : std::vector<FolderSpec>{};
}

std::vector<std::vector<size_t>> ItemsByFolder(const ArchiveSpec& spec, size_t folder_count) {
  std::vector<std::vector<size_t>> by_folder(folder_count);
  int last = 0;
  for (size_t i = 0; i < spec.items.size(); ++i) {
    const ItemSpec& item = spec.items[i];
    if (item.kind != ItemKind::File) continue;
    if (item.folder < 0 || static_cast<size_t>(item.folder) >= folder_count) {
      throw std::invalid_argument("item assigned to a folder that does not exist");
    }
    // Streams are matched to files by order alone, first through folder 0 and then through the
    // next. Items in folders 0, 1, 0 would pair files with the wrong data, so they throw.
    if (item.folder < last) {
      throw std::invalid_argument("files with data must come in folder order");
    }
    last = item.folder;
    by_folder[item.folder].push_back(i);
  }
  return by_folder;
}

// Every mode but Absent counts as a CRC given by the folder.
bool FolderCrcCoversItsStream(const FolderSpec& folder, const std::vector<size_t>& items) {
  return items.size() == 1 && folder.crc != CrcMode::Absent;
}

// Call it only with the result of ItemsByFolder, which has checked that the item's folder exists.
// Items without a stream have no CRC.
std::optional<uint32_t> ItemStoredCrc(const ArchiveSpec& spec, const std::vector<FolderSpec>& folders,
                                      const std::vector<std::vector<size_t>>& by_folder, size_t item) {
  const ItemSpec& it = spec.items[item];
  if (it.kind != ItemKind::File) return std::nullopt;
  const FolderSpec& folder = folders[it.folder];
  if (FolderCrcCoversItsStream(folder, by_folder[it.folder])) {
    return StoredCrc(folder.crc, Crc32(it.data));
  }
  return StoredCrc(it.crc, Crc32(it.data));
}

namespace {

Bytes SubStreamsInfo(const ArchiveSpec& spec, const std::vector<FolderSpec>& folders,
                     const std::vector<std::vector<size_t>>& by_folder) {
  ByteWriter w;
  w.U8(kSubStreamsInfo);
  // One stream per folder is what a reader assumes without this record, so it is written only when
  // some folder differs. An empty folder differs too: counts 2, 0, 1 are all stored.
  if (std::any_of(by_folder.begin(), by_folder.end(), [](const auto& v) { return v.size() != 1; })) {
    w.U8(kNumUnPackStream);
    for (const auto& v : by_folder) w.Number(v.size());
  }
  if (std::any_of(by_folder.begin(), by_folder.end(), [](const auto& v) { return v.size() > 1; })) {
    w.U8(kSize);
    for (const auto& v : by_folder) {
      // The last size of each folder is left out, as a reader gets it from the folder's unpack
      // size less the others: streams of 10, 20 and 30 bytes store 10 and 20. Writing k + 1 < size
      // keeps an empty folder from wrapping below zero.
      for (size_t k = 0; k + 1 < v.size(); ++k) {
        const ItemSpec& item = spec.items[v[k]];
        w.Number(item.size_override.value_or(item.data.size()));
      }
    }
  }
  // Digests cover the streams whose CRC the folder record does not already give.
  std::vector<std::optional<uint32_t>> crcs;
  for (size_t f = 0; f < by_folder.size(); ++f) {
    if (FolderCrcCoversItsStream(folders[f], by_folder[f])) continue;
    for (size_t item : by_folder[f]) {
      crcs.push_back(StoredCrc(spec.items[item].crc, Crc32(spec.items[item].data)));
    }
  }
  // When no remaining stream has a CRC, the digest record is left out.
  if (std::any_of(crcs.begin(), crcs.end(), [](const auto& c) { return c.has_value(); })) {
    w.U8(kCrc).Digests(crcs);
  }
  w.U8(kEnd);
  return w.Take();
}

bool IsEmptyStream(const ItemSpec& item) { return item.kind != ItemKind::File; }

// A times-like record: Defined, External 0, one value per defined item.
template <typename Get, typename Put>
void OptionalValues(ByteWriter& w, uint8_t id, const std::vector<ItemSpec>& items, Get get, Put put) {
  std::vector<bool> defined;
  for (const ItemSpec& item : items) defined.push_back(get(item).has_value());
  // A property that no item sets is not written at all.
  if (std::none_of(defined.begin(), defined.end(), [](bool d) { return d; })) return;
  ByteWriter p;
  p.Defined(defined).U8(0);
  for (const ItemSpec& item : items) {
    // Only defined items get a value, so a reader needs the Defined bits to match values to items.
    if (get(item)) put(p, *get(item));
  }
  w.Property(id, p.bytes());
}

void FilesInfo(ByteWriter& w, const ArchiveSpec& spec) {
  const std::vector<ItemSpec>& items = spec.items;
  w.U8(kFilesInfo).Number(items.size());
  for (const RawProperty& p : spec.header.extra_file_properties) w.Property(p.id, p.payload);

  std::vector<bool> empty_stream, empty_file, anti;
  for (const ItemSpec& item : items) {
    empty_stream.push_back(IsEmptyStream(item));
    // The empty-file and anti vectors have one bit per item without a stream, not one per item. A
    // file with data, an empty file, a directory and an anti file give empty stream 0111, empty
    // file 101 and anti 001.
    if (!IsEmptyStream(item)) continue;
    empty_file.push_back(item.kind == ItemKind::EmptyFile || item.kind == ItemKind::AntiFile);
    anti.push_back(item.kind == ItemKind::AntiFile || item.kind == ItemKind::AntiDirectory);
  }
  auto any = [](const std::vector<bool>& v) { return std::find(v.begin(), v.end(), true) != v.end(); };
  auto bits = [](const std::vector<bool>& v) { return ByteWriter().Bits(v).Take(); };
  // Empty-stream bits come first because a reader takes the length of the two following vectors
  // from them.
  if (any(empty_stream)) w.Property(kEmptyStream, bits(empty_stream));
  if (any(empty_file)) w.Property(kEmptyFile, bits(empty_file));
  if (any(anti)) w.Property(kAnti, bits(anti));

  if (spec.header.write_names) {
    ByteWriter names;
    // The 0 is the External flag: the names follow inline.
    names.U8(0);
    for (const ItemSpec& item : items) names.Name(item.name);
    w.Property(kName, names.bytes());
  }
  auto put64 = [](ByteWriter& p, uint64_t v) { p.U64(v); };
  OptionalValues(w, kCTime, items, [](const ItemSpec& i) { return i.ctime; }, put64);
  OptionalValues(w, kATime, items, [](const ItemSpec& i) { return i.atime; }, put64);
  OptionalValues(w, kMTime, items, [](const ItemSpec& i) { return i.mtime; }, put64);
  OptionalValues(w, kStartPos, items, [](const ItemSpec& i) { return i.start_pos; }, put64);
  OptionalValues(w, kWinAttributes, items, [](const ItemSpec& i) { return i.attributes; },
                 [](ByteWriter& p, uint32_t v) { p.U32(v); });
  w.U8(kEnd);
}

}  // namespace

ArchiveLayout LayOutArchive(const ArchiveSpec& spec) {
  const std::vector<FolderSpec> folders = EffectiveFolders(spec);
  const std::vector<std::vector<size_t>> by_folder = ItemsByFolder(spec, folders.size());

  ArchiveLayout layout;
  const uint64_t gap = spec.header.gap_before_packed.size();
  ByteWriter packed;
  packed.Raw(spec.header.gap_before_packed);
  // Offsets in the layout count from the start of the whole output, past the prefix and the
  // 32-byte signature header. A prefix of 10 bytes and a gap of 4 put the first stream at 46.
  const uint64_t packed_start = spec.envelope.prefix.size() + 32;

  std::vector<EncodedFolder> encoded;
  std::vector<std::optional<uint32_t>> folder_crcs;
  for (size_t f = 0; f < folders.size(); ++f) {
    Bytes content = by_folder[f].empty() ? folders[f].data_without_items : Bytes{};
    std::optional<uint64_t> declared;
    uint64_t declared_sum = 0;
    for (size_t item : by_folder[f]) {
      const ItemSpec& it = spec.items[item];
      content.insert(content.end(), it.data.begin(), it.data.end());
      // The 0 only marks that some item overrides its size; the sum replaces it after the loop.
      // Items of 10 and 20 bytes, the second declared as 25, give 35. Without an override the real
      // size stands.
      if (it.size_override) declared = 0;
      declared_sum += it.size_override.value_or(it.data.size());
    }
    if (declared) declared = declared_sum;
    encoded.push_back(EncodeFolder(folders[f], content, declared));
    folder_crcs.push_back(StoredCrc(folders[f].crc, encoded.back().crc));
    for (const Bytes& stream : encoded.back().packed) {
      // The offset is taken before the stream is appended. With omit_packed_bytes nothing is
      // appended and the layout size is 0, though the folder's record still declares the stream's
      // size.
      layout.pack_offsets.push_back(packed_start + packed.size());
      if (!folders[f].omit_packed_bytes) packed.Raw(stream);
      layout.pack_sizes.push_back(folders[f].omit_packed_bytes ? 0 : stream.size());
    }
  }

  ByteWriter header;
  header.U8(kHeader);
  if (spec.header.archive_properties) {
    header.U8(kArchiveProperties);
    for (const RawProperty& p : *spec.header.archive_properties) header.Property(p.id, p.payload);
    header.U8(kEnd);
  }
  // Without folders there is no StreamsInfo, and items can then only be ones without data.
  if (!folders.empty()) {
    header.U8(kMainStreamsInfo);
    const Bytes substreams = SubStreamsInfo(spec, folders, by_folder);
    // Pack positions count from the end of the signature header, so the gap is the position of the
    // first packed stream.
    WriteStreamsInfo(header, gap, encoded, folder_crcs, &substreams);
  }
  if (!spec.items.empty()) FilesInfo(header, spec);
  header.U8(kEnd);
  layout.plain_header = header.Take();
  // The edit runs before any header encoding, so an encoded header holds the edited bytes.
  if (spec.header.edit_plain_header) spec.header.edit_plain_header(layout.plain_header);

  // Omitting the header takes precedence over encoding it; plain_header stays available in the
  // layout.
  if (spec.header.omit) {
    layout.next_header.clear();
  } else if (spec.header.encoding.empty()) {
    layout.next_header = layout.plain_header;
  } else {
    // The header is packed like file content, as a folder of its own behind the other packed
    // streams. A chain has one packed stream, so packed[0] is all of it. Its position must be read
    // before it is appended.
    const EncodedFolder h = EncodeFolder(Folder(spec.header.encoding), layout.plain_header, std::nullopt);
    const uint64_t header_pack_pos = packed.size();
    layout.pack_offsets.push_back(packed_start + packed.size());
    layout.pack_sizes.push_back(h.packed[0].size());
    packed.Raw(h.packed[0]);
    ByteWriter w;
    w.U8(kEncodedHeader);
    WriteStreamsInfo(w, header_pack_pos, {h}, {StoredCrc(spec.header.encoded_crc, h.crc)}, nullptr);
    layout.next_header = w.Take();
  }

  layout.signature_offset = spec.envelope.prefix.size();
  // The next header begins right after all packed bytes, including those of an encoded header.
  layout.next_header_offset = packed_start + packed.size();
  layout.archive = WrapHeader(packed.bytes(), layout.next_header, spec.envelope);
  return layout;
}

Bytes WriteArchive(const ArchiveSpec& spec) { return LayOutArchive(spec).archive; }

}  // namespace sevenz
