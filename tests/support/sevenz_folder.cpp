// Coders and folders of the test-side writer: coder records, bind pairs, the chain
// encoding and the StreamsInfo record.
#include <algorithm>
#include <stdexcept>

#include "tests/support/sevenz_layout.h"

namespace sevenz {

CoderSpec Copy() { return CoderSpec{}; }

CoderSpec Lzma(const LzmaOptions& options) {
  CoderSpec c;
  c.kind = CoderSpec::Kind::Lzma;
  c.lzma = options;
  return c;
}

CoderSpec Lzma2(const LzmaOptions& options) {
  CoderSpec c;
  c.kind = CoderSpec::Kind::Lzma2;
  c.lzma = options;
  return c;
}

CoderSpec Aes(const AesOptions& options) {
  CoderSpec c;
  c.kind = CoderSpec::Kind::Aes;
  c.aes = options;
  return c;
}

CoderSpec RawMethod(uint64_t method_id, const Bytes& properties) {
  CoderSpec c;
  c.kind = CoderSpec::Kind::Raw;
  c.method_id = method_id;
  c.raw_properties = properties;
  return c;
}

FolderSpec Folder(std::vector<CoderSpec> chain) {
  FolderSpec f;
  f.chain = std::move(chain);
  return f;
}

FolderSpec EncryptedFolder(const CoderSpec& inner, const AesOptions& aes) {
  return Folder({Aes(aes), inner});
}

namespace {

Bytes CoderProperties(const CoderSpec& coder) {
  if (coder.properties_override) return *coder.properties_override;
  switch (coder.kind) {
    case CoderSpec::Kind::Copy:
      return {};
    case CoderSpec::Kind::Lzma:
      return LzmaProperties(coder.lzma);
    case CoderSpec::Kind::Lzma2:
      return {Lzma2DictionaryByte(coder.lzma.dict_size)};
    case CoderSpec::Kind::Aes:
      return AesProperties(coder.aes);
    case CoderSpec::Kind::Raw:
      return coder.raw_properties;
  }
  return {};
}

uint64_t CoderMethodId(const CoderSpec& coder) {
  switch (coder.kind) {
    case CoderSpec::Kind::Copy:
      return kMethodCopy;
    case CoderSpec::Kind::Lzma:
      return kMethodLzma;
    case CoderSpec::Kind::Lzma2:
      return kMethodLzma2;
    case CoderSpec::Kind::Aes:
      return kMethodAes;
    case CoderSpec::Kind::Raw:
      return coder.method_id;
  }
  return coder.method_id;
}

Bytes Encode(const CoderSpec& coder, const Bytes& input) {
  switch (coder.kind) {
    case CoderSpec::Kind::Lzma:
      return EncodeLzma(input, coder.lzma);
    case CoderSpec::Kind::Lzma2:
      return EncodeLzma2(input, coder.lzma);
    case CoderSpec::Kind::Aes:
      return EncryptAes(input, coder.aes);
    case CoderSpec::Kind::Copy:
    case CoderSpec::Kind::Raw:
      return input;
  }
  return input;
}

// Stored coder k is chain[order[k]].
std::vector<int> StoredOrder(const FolderSpec& folder) {
  const int n = static_cast<int>(folder.chain.size());
  std::vector<int> order = folder.stored_order;
  if (order.empty()) {
    for (int i = 0; i < n; ++i) order.push_back(i);
  }
  std::vector<int> sorted = order;
  std::sort(sorted.begin(), sorted.end());
  for (int i = 0; i < static_cast<int>(sorted.size()); ++i) {
    if (sorted[i] != i || static_cast<int>(sorted.size()) != n) {
      throw std::invalid_argument("stored_order is not a permutation of the chain");
    }
  }
  return order;
}

}  // namespace

EncodedFolder EncodeFolder(const FolderSpec& folder, const Bytes& content,
                           std::optional<uint64_t> declared_output) {
  if (folder.chain.empty() && !folder.raw_folder_record) {
    throw std::invalid_argument("a folder needs at least one coder");
  }
  EncodedFolder out;
  out.crc = Crc32(content);

  // Encode from the output side back to the packed side; coder i's output is the
  // input of coder i + 1 (the folder's content for the last one).
  const size_t n = folder.chain.size();
  std::vector<uint64_t> chain_sizes(n);
  Bytes stage = content;
  for (size_t i = n; i-- > 0;) {
    chain_sizes[i] = stage.size();
    stage = Encode(folder.chain[i], stage);
  }
  out.packed = std::move(stage);
  if (folder.edit_packed) folder.edit_packed(out.packed);
  if (n > 0 && declared_output) chain_sizes[n - 1] = *declared_output;
  if (n > 0 && folder.unpack_size_override) chain_sizes[n - 1] = *folder.unpack_size_override;
  for (size_t i = 0; i < n; ++i) {
    if (folder.chain[i].unpack_size_override) chain_sizes[i] = *folder.chain[i].unpack_size_override;
  }
  out.declared_pack_size = folder.pack_size_override.value_or(out.packed.size());

  if (folder.raw_folder_record) {
    out.record = *folder.raw_folder_record;
    out.unpack_sizes = folder.raw_unpack_sizes;
    return out;
  }

  const std::vector<int> order = StoredOrder(folder);
  std::vector<int> stored_index(n);
  for (size_t k = 0; k < n; ++k) stored_index[order[k]] = static_cast<int>(k);

  ByteWriter w;
  w.Number(n);
  for (size_t k = 0; k < n; ++k) {
    const CoderSpec& coder = folder.chain[order[k]];
    const Bytes id = MethodIdBytes(CoderMethodId(coder));
    const Bytes props = CoderProperties(coder);
    w.U8(static_cast<uint8_t>(id.size() | (props.empty() ? 0 : 0x20))).Raw(id);
    if (!props.empty()) w.Number(props.size()).Raw(props);
    out.unpack_sizes.push_back(chain_sizes[order[k]]);
  }
  // Every coder has one in and one out stream, numbered by stored position: chain
  // coder i's output feeds chain coder i + 1's input.
  for (size_t i = 0; i + 1 < n; ++i) {
    w.Number(stored_index[i + 1]).Number(stored_index[i]);
  }
  // One packed stream: the in stream no bind pair names, so no index is stored.
  out.record = w.Take();
  return out;
}

void WriteStreamsInfo(ByteWriter& w, uint64_t pack_pos, const std::vector<EncodedFolder>& folders,
                      const std::vector<std::optional<uint32_t>>& folder_crcs,
                      const Bytes* substreams) {
  w.U8(kPackInfo).Number(pack_pos).Number(folders.size()).U8(kSize);
  for (const EncodedFolder& f : folders) w.Number(f.declared_pack_size);
  w.U8(kEnd);

  w.U8(kUnPackInfo).U8(kFolder).Number(folders.size()).U8(0);
  for (const EncodedFolder& f : folders) w.Raw(f.record);
  w.U8(kCodersUnPackSize);
  for (const EncodedFolder& f : folders) {
    for (uint64_t size : f.unpack_sizes) w.Number(size);
  }
  if (std::any_of(folder_crcs.begin(), folder_crcs.end(), [](const auto& c) { return c.has_value(); })) {
    w.U8(kCrc).Digests(folder_crcs);
  }
  w.U8(kEnd);

  if (substreams) w.Raw(*substreams);
  w.U8(kEnd);
}

}  // namespace sevenz
