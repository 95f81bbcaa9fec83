// Coders and folders of the test-side writer: coder records, the folder graph (a
// chain is its simple case), its encoding and the StreamsInfo record.
#include <algorithm>
#include <stdexcept>
#include <string>

#include "tests/support/sevenz_layout.h"

namespace sevenz {

// Describes coders and folders, encodes content through them and serialises the result. The small
// builders fill specs; EncodeFolder turns a chain into a graph or takes the graph given, has it
// checked, then works backwards from the coder that outputs the content to the packed streams.
// Size overrides and edits are applied after encoding, so a record can declare values that differ
// from the real bytes. WriteStreamsInfo then joins the encoded folders into one record.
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

// Without a start_offset the data is converted from address 0 and no properties are stored; an
// explicit 0 converts the same way but stores four zero bytes.
CoderSpec Branch(BranchFilter filter, std::optional<uint32_t> start_offset) {
  CoderSpec c;
  c.kind = CoderSpec::Kind::Branch;
  c.branch = filter;
  c.start_offset = start_offset;
  return c;
}

CoderSpec Delta(uint32_t distance) {
  CoderSpec c;
  c.kind = CoderSpec::Kind::Delta;
  c.delta_distance = distance;
  return c;
}

CoderSpec Bcj2(Bcj2Convert convert) {
  CoderSpec c;
  c.kind = CoderSpec::Kind::Bcj2;
  c.bcj2 = convert;
  return c;
}

// The data passes through unchanged; only the id and properties in the record differ from Copy.
CoderSpec RawMethod(uint64_t method_id, const Bytes& properties) {
  CoderSpec c;
  c.kind = CoderSpec::Kind::Raw;
  c.method_id = method_id;
  c.raw_properties = properties;
  return c;
}

StreamSource FromCoder(int coder) { return StreamSource{StreamSource::Kind::Coder, coder}; }

StreamSource FromPacked(int packed_stream) { return StreamSource{StreamSource::Kind::Packed, packed_stream}; }

// The first coder of the chain reads the packed stream and the last one gives the content, so
// encoding runs from the back of the list to the front.
FolderSpec Folder(std::vector<CoderSpec> chain) {
  FolderSpec f;
  f.chain = std::move(chain);
  return f;
}

// A reader decrypts first and then runs `inner`, so when encoding, `inner` works on the content
// and AES on its result.
FolderSpec EncryptedFolder(const CoderSpec& inner, const AesOptions& aes) {
  return Folder({Aes(aes), inner});
}

// Coder k reads packed stream k and feeds in stream k of `last`, which is stored at the end. The
// number of coders must match the in streams of `last` (four for BCJ2, else one), or CheckGraph
// throws.
FolderSpec GraphFolder(const CoderSpec& last, std::vector<CoderSpec> coders) {
  FolderSpec f;
  GraphCoder output{last, {}};
  for (size_t k = 0; k < coders.size(); ++k) {
    f.graph.push_back(GraphCoder{std::move(coders[k]), {FromPacked(static_cast<int>(k))}});
    output.inputs.push_back(FromCoder(static_cast<int>(k)));
  }
  f.graph.push_back(std::move(output));
  return f;
}

// Stored positions are jump 0, call 1, main 2, BCJ2 3 and the optional range coder 4, while packed
// streams are numbered main 0, range 1, call 2, jump 3. The FromCoder indices below depend on this
// order. Without a range coder, BCJ2 reads packed stream 1 directly.
FolderSpec Bcj2Folder(const Bcj2Layout& layout) {
  FolderSpec f;
  const StreamSource range = layout.range ? FromCoder(4) : FromPacked(1);
  f.graph = {GraphCoder{layout.jump, {FromPacked(3)}}, GraphCoder{layout.call, {FromPacked(2)}},
             GraphCoder{layout.main, {FromPacked(0)}},
             GraphCoder{Bcj2(layout.convert), {FromCoder(2), FromCoder(1), FromCoder(0), range}}};
  if (layout.range) f.graph.push_back(GraphCoder{*layout.range, {FromPacked(1)}});
  return f;
}

namespace {

Bytes LittleEndian32(uint32_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
}

Bytes CoderProperties(const CoderSpec& coder) {
  // An override wins for every kind of coder, even an empty one, which makes the record say that
  // there are no properties.
  if (coder.properties_override) return *coder.properties_override;
  switch (coder.kind) {
    case CoderSpec::Kind::Copy:
    case CoderSpec::Kind::Bcj2:
      return {};
    case CoderSpec::Kind::Lzma:
      return LzmaProperties(coder.lzma);
    case CoderSpec::Kind::Lzma2:
      return {Lzma2DictionaryByte(coder.lzma.dict_size)};
    case CoderSpec::Kind::Aes:
      return AesProperties(coder.aes);
    case CoderSpec::Kind::Branch:
      return coder.start_offset ? LittleEndian32(*coder.start_offset) : Bytes{};
    case CoderSpec::Kind::Delta:
      // Distances 1..256 are stored as 0..255.
      return {static_cast<uint8_t>(coder.delta_distance - 1)};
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
    case CoderSpec::Kind::Branch:
      return BranchMethodId(coder.branch);
    case CoderSpec::Kind::Delta:
      return kMethodDelta;
    case CoderSpec::Kind::Bcj2:
      return kMethodBcj2;
    case CoderSpec::Kind::Raw:
      return coder.method_id;
  }
  return coder.method_id;
}

size_t InStreamCount(const CoderSpec& coder) { return coder.kind == CoderSpec::Kind::Bcj2 ? 4 : 1; }

// What the coder's decoder reads to give `output`: one Bytes per in stream.
std::vector<Bytes> Encode(const CoderSpec& coder, const Bytes& output) {
  std::vector<Bytes> in;
  switch (coder.kind) {
    case CoderSpec::Kind::Lzma:
      in = {EncodeLzma(output, coder.lzma)};
      break;
    case CoderSpec::Kind::Lzma2:
      in = {EncodeLzma2(output, coder.lzma)};
      break;
    case CoderSpec::Kind::Aes:
      in = {EncryptAes(output, coder.aes)};
      break;
    case CoderSpec::Kind::Branch:
      in = {EncodeBranch(coder.branch, output, coder.start_offset.value_or(0))};
      break;
    case CoderSpec::Kind::Delta:
      in = {EncodeDelta(output, coder.delta_distance)};
      break;
    case CoderSpec::Kind::Bcj2: {
      // The four streams must be listed in BCJ2's in-stream order, main, call, jump, range,
      // because EncodeFrom matches them to the graph's inputs by position.
      Bcj2Streams s = EncodeBcj2(output, coder.bcj2);
      in = {std::move(s.main), std::move(s.call), std::move(s.jump), std::move(s.range)};
      break;
    }
    case CoderSpec::Kind::Copy:
    case CoderSpec::Kind::Raw:
      in = {output};
      break;
  }
  // The edit sees the encoded streams before they go on to the coders that feed this one. It may
  // change their bytes but not their number, since EncodeFrom uses the stream position to index
  // the coder's inputs.
  if (coder.edit_encoded) coder.edit_encoded(in);
  if (in.size() != InStreamCount(coder)) throw std::invalid_argument("edit_encoded changed the stream count");
  return in;
}

// `order`, or 0..n-1 when it is empty; throws unless it is a permutation of 0..n-1.
std::vector<int> Permutation(std::vector<int> order, size_t n, const char* what) {
  if (order.empty()) {
    for (size_t i = 0; i < n; ++i) order.push_back(static_cast<int>(i));
  }
  std::vector<int> sorted = order;
  std::sort(sorted.begin(), sorted.end());
  // Once sorted, a permutation has value i at position i, which rules out duplicates and values
  // out of range. The size test catches a list that is too short: {0, 1} for n = 3 sorts correctly
  // but still throws.
  for (size_t i = 0; i < sorted.size(); ++i) {
    if (sorted[i] != static_cast<int>(i) || sorted.size() != n) {
      throw std::invalid_argument(std::string(what) + " is not a permutation");
    }
  }
  return order;
}

// A chain as the graph it is: chain coder i stored at the position stored_order
// gives it, reading chain coder i - 1's output (the packed stream for i = 0).
std::vector<GraphCoder> ChainGraph(const FolderSpec& folder) {
  const int n = static_cast<int>(folder.chain.size());
  const std::vector<int> order = Permutation(folder.stored_order, folder.chain.size(), "stored_order");
  std::vector<int> stored_index(n);
  // Inverts the list: order[k] is the chain coder stored at position k, stored_index[i] the
  // position of chain coder i. For {2, 0, 1} this gives {1, 2, 0}, so chain coder 0 sits at
  // position 1 and chain coder 1, at position 2, reads from coder 1.
  for (int k = 0; k < n; ++k) stored_index[order[k]] = k;
  std::vector<GraphCoder> graph(n);
  for (int i = 0; i < n; ++i) {
    graph[stored_index[i]] =
        GraphCoder{folder.chain[i], {i == 0 ? FromPacked(0) : FromCoder(stored_index[i - 1])}};
  }
  return graph;
}

// The in stream (numbered across the folder) that each coder's out stream feeds, -1
// for the folder's output; each packed stream's in stream. Throws unless every in
// stream has one source, one out stream is unbound, the packed streams are numbered
// 0.. without gaps, and every coder is reached from the output (no cycle).
struct GraphStreams {
  std::vector<int64_t> feeds;
  std::vector<int64_t> packed;
  int output = -1;
};

// Numbers the in streams in stored order while it records who feeds each one, then looks for gaps,
// for the single unbound coder and for cycles. EncodeFrom and FolderRecord rely on these checks
// and do not repeat them.
GraphStreams CheckGraph(const std::vector<GraphCoder>& graph) {
  const int n = static_cast<int>(graph.size());
  GraphStreams g;
  g.feeds.assign(n, -1);
  std::vector<int> fed_count(n, 0);
  int64_t in_index = 0;
  for (const GraphCoder& c : graph) {
    if (c.inputs.size() != InStreamCount(c.coder)) {
      throw std::invalid_argument("a graph coder lists another number of inputs than it has in streams");
    }
    for (const StreamSource& src : c.inputs) {
      if (src.index < 0) throw std::invalid_argument("negative stream source");
      if (src.kind == StreamSource::Kind::Coder) {
        // The range test comes first, so fed_count is not indexed out of bounds; the increment
        // then marks the coder as used and a second use throws.
        if (src.index >= n || fed_count[src.index]++ > 0) {
          throw std::invalid_argument("a graph coder's output feeds no coder or two in streams");
        }
        g.feeds[src.index] = in_index;
      } else {
        // The list grows to the highest index seen, and numbers skipped on the way keep -1 for the
        // gap check below.
        if (static_cast<size_t>(src.index) >= g.packed.size()) g.packed.resize(src.index + 1, -1);
        if (g.packed[src.index] >= 0) throw std::invalid_argument("a packed stream feeds two in streams");
        g.packed[src.index] = in_index;
      }
      ++in_index;
    }
  }
  for (int64_t p : g.packed) {
    if (p < 0) throw std::invalid_argument("the packed streams are not numbered 0.. without gaps");
  }
  for (int c = 0; c < n; ++c) {
    // A coder that feeds nothing gives the folder's output, and there must be exactly one.
    if (fed_count[c] > 0) continue;
    if (g.output >= 0) throw std::invalid_argument("more than one graph coder is unbound");
    g.output = c;
  }
  if (g.output < 0) throw std::invalid_argument("every graph coder feeds another: a cycle");
  // From the output every coder must be reached, or some coders form a cycle apart.
  int reached = 0;
  std::vector<int> todo = {g.output};
  // Each coder feeds at most one in stream and the output coder feeds none, so the walk visits no
  // coder twice and must end. If coder 0 is the output and reads a packed stream while coders 1
  // and 2 read each other, it reaches 1 of 3.
  while (!todo.empty()) {
    const int c = todo.back();
    todo.pop_back();
    ++reached;
    for (const StreamSource& src : graph[c].inputs) {
      if (src.kind == StreamSource::Kind::Coder) todo.push_back(src.index);
    }
  }
  if (reached != n) throw std::invalid_argument("some graph coders form a cycle");
  return g;
}

// Encodes `output` with coder `c`, then what it made with the coders feeding it.
void EncodeFrom(const std::vector<GraphCoder>& graph, int c, const Bytes& output,
                std::vector<uint64_t>& unpack_sizes, std::vector<Bytes>& packed) {
  // The size a coder unpacks to is the size of what its decoder gives, so for the output coder it
  // is the content's length.
  unpack_sizes[c] = output.size();
  const std::vector<Bytes> in = Encode(graph[c].coder, output);
  for (size_t k = 0; k < in.size(); ++k) {
    // Stream k of the encoder belongs to input k of the graph coder. Recursion ends at packed
    // streams because CheckGraph has ruled out cycles.
    const StreamSource& src = graph[c].inputs[k];
    if (src.kind == StreamSource::Kind::Coder) {
      EncodeFrom(graph, src.index, in[k], unpack_sizes, packed);
    } else {
      packed[src.index] = in[k];
    }
  }
}

// Writes the coder count, the coder records, the bind pairs and, for several packed streams, their
// in-stream indices. Coders keep their order in `graph`, since the stream numbers in `g` depend on
// it.
Bytes FolderRecord(const FolderSpec& folder, const std::vector<GraphCoder>& graph, const GraphStreams& g) {
  const size_t n = graph.size();
  ByteWriter w;
  w.Number(n);
  for (const GraphCoder& c : graph) {
    const Bytes id = MethodIdBytes(CoderMethodId(c.coder));
    const Bytes props = CoderProperties(c.coder);
    const bool complex = c.inputs.size() != 1;
    // The low bits hold the id length, 0x10 marks explicit stream counts and 0x20 marks
    // properties. LZMA with its 3-byte id and properties gives 0x23, BCJ2 with 4 id bytes and no
    // properties 0x14.
    w.U8(static_cast<uint8_t>(id.size() | (complex ? 0x10 : 0) | (props.empty() ? 0 : 0x20))).Raw(id);
    if (complex) w.Number(c.inputs.size()).Number(1);
    if (!props.empty()) w.Number(props.size()).Raw(props);
  }
  // Pair k binds the out stream of the k-th coder (in stored order) that is not the
  // output; out streams are numbered by stored position, one per coder.
  std::vector<std::pair<int64_t, size_t>> pairs;
  for (size_t c = 0; c < n; ++c) {
    if (g.feeds[c] >= 0) pairs.emplace_back(g.feeds[c], c);
  }
  // No pair count is stored, as a reader derives it: one less than the number of coders. The order
  // of the pairs is free, so bind_pair_order may shuffle them.
  for (int k : Permutation(folder.bind_pair_order, pairs.size(), "bind_pair_order")) w.Number(static_cast<uint64_t>(pairs[k].first)).Number(pairs[k].second);
  // With one packed stream its in stream is the one no pair names: no index is stored.
  if (g.packed.size() > 1) {
    // For a BCJ2 folder without a range coder, packed streams 0..3 feed in streams 2, 6, 1 and 0.
    for (int64_t in : g.packed) w.Number(static_cast<uint64_t>(in));
  }
  return w.Take();
}

}  // namespace

EncodedFolder EncodeFolder(const FolderSpec& folder, const Bytes& content,
                           std::optional<uint64_t> declared_output) {
  // An explicit graph takes precedence, and chain and stored_order are then not read.
  const std::vector<GraphCoder> graph = folder.graph.empty() ? ChainGraph(folder) : folder.graph;
  if (graph.empty() && !folder.raw_folder_record) {
    throw std::invalid_argument("a folder needs at least one coder");
  }
  EncodedFolder out;
  // The CRC is taken from the content before any edit, so damage made by edit_packed does not
  // change it.
  out.crc = Crc32(content);

  GraphStreams g;
  std::vector<uint64_t> sizes(graph.size());
  if (graph.empty()) {
    // With only a raw record there is nothing to encode with, so the content itself becomes the
    // single packed stream.
    out.packed = {content};
  } else {
    g = CheckGraph(graph);
    out.packed.resize(g.packed.size());
    EncodeFrom(graph, g.output, content, sizes, out.packed);
    // Later overrides win: the declared output, then the folder's size, then each coder's own.
    if (declared_output) sizes[g.output] = *declared_output;
    if (folder.unpack_size_override) sizes[g.output] = *folder.unpack_size_override;
    for (size_t c = 0; c < graph.size(); ++c) {
      if (graph[c].coder.unpack_size_override) sizes[c] = *graph[c].coder.unpack_size_override;
    }
  }
  // Edits come before the sizes are read, so a stream that grows or shrinks is declared at its new
  // length. A first stream exists here because a graph without cycles ends in at least one packed
  // stream.
  if (folder.edit_packed) folder.edit_packed(out.packed[0]);
  for (const Bytes& p : out.packed) out.declared_pack_sizes.push_back(p.size());
  // Changes only the number in the record; the packed bytes keep their real length.
  if (folder.pack_size_override) out.declared_pack_sizes[0] = *folder.pack_size_override;

  // A raw record brings its own list of unpack sizes, so the sizes and overrides worked out above
  // are dropped, while the packed streams stay as encoded.
  if (folder.raw_folder_record) {
    out.record = *folder.raw_folder_record;
    out.unpack_sizes = folder.raw_unpack_sizes;
  } else {
    out.record = FolderRecord(folder, graph, g);
    out.unpack_sizes = sizes;
  }
  return out;
}

void WriteStreamsInfo(ByteWriter& w, uint64_t pack_pos, const std::vector<EncodedFolder>& folders,
                      const std::vector<std::optional<uint32_t>>& folder_crcs,
                      const Bytes* substreams) {
  // The stream count comes from the declared sizes, so it matches the number of sizes written
  // after it.
  size_t streams = 0;
  for (const EncodedFolder& f : folders) streams += f.declared_pack_sizes.size();
  w.U8(kPackInfo).Number(pack_pos).Number(streams).U8(kSize);
  for (const EncodedFolder& f : folders) {
    for (uint64_t size : f.declared_pack_sizes) w.Number(size);
  }
  w.U8(kEnd);

  // The 0 after the folder count is the External flag: the folder records follow inline.
  w.U8(kUnPackInfo).U8(kFolder).Number(folders.size()).U8(0);
  for (const EncodedFolder& f : folders) w.Raw(f.record);
  // The sizes of all folders follow after the last folder record, one per coder in stored order,
  // not next to each record.
  w.U8(kCodersUnPackSize);
  for (const EncodedFolder& f : folders) {
    for (uint64_t size : f.unpack_sizes) w.Number(size);
  }
  // With no CRC defined for any folder, the whole digest record is left out.
  if (std::any_of(folder_crcs.begin(), folder_crcs.end(), [](const auto& c) { return c.has_value(); })) {
    w.U8(kCrc).Digests(folder_crcs);
  }
  w.U8(kEnd);

  // `substreams` already carries its own end byte; the one below closes the StreamsInfo.
  if (substreams) w.Raw(*substreams);
  w.U8(kEnd);
}

}  // namespace sevenz
