// Malformed next headers, built field by field: every one gives S_FALSE (from
// ReadDatabase, or from FillDatabase where the header parses but does not add up),
// and none makes a large allocation on the way.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <new>

#include "archive_test_support.h"
#include "tests/support/sevenz_writer.h"

// Every allocation through operator new is measured, so that a case which sizes a
// table from a lying count shows up even when the allocation would succeed.
namespace {
// Holds the largest single request, not a total. It is atomic because operator new can be entered
// from more than one thread at once, for instance when a decoder works beside its reader.
// ReadHeaderBytes sets it back to 0 before each measured run.
std::atomic<size_t> g_largestAllocation{0};
void* TrackedAlloc(size_t size) {
  size_t seen = g_largestAllocation.load();
  // A failed exchange reloads `seen`, so the loop ends either with this size stored or with a
  // larger one found. With 100 stored and 300 asked for, another thread may store 500 first: the
  // exchange fails, `seen` becomes 500 and 500 stays.
  while (size > seen && !g_largestAllocation.compare_exchange_weak(seen, size)) {
  }
  // malloc(0) may return null, which the next line would take for a failure, so an empty request
  // asks for one byte. The size was recorded before this call, so a huge request counts even when
  // malloc refuses it.
  void* p = std::malloc(size ? size : 1);
  if (!p) throw std::bad_alloc();
  return p;
}
}  // namespace
// These replace the global operators for the whole test program, not just this file. Memory now
// comes from malloc, so the delete forms below have to release it with free; replacing one side
// alone would mismatch them.
void* operator new(size_t size) { return TrackedAlloc(size); }
void* operator new[](size_t size) { return TrackedAlloc(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }

namespace archive_test {
namespace {

using sevenz::ByteWriter;
using namespace sevenz;  // property ids

constexpr size_t kAllocationCeiling = 8u << 20;
// Its length of 5 is written out as a number in the pack sizes and unpack sizes below, and as the
// pack position in the encoded-header tests. Change them together.
const Bytes kPacked = {'h', 'e', 'l', 'l', 'o'};

// The pieces of a small valid header (one Copy folder holding "hello" as file "a"),
// each replaceable by a case.
struct HeaderParts {
  // Pack position 0, then one packed stream of 5 bytes. This piece writes its own section id and
  // closing kEnd, as do `subStreams` and `filesInfo`, and a replacement must do the same; `folder`
  // and `unpackSizes` write only the middle of a section.
  std::function<void(ByteWriter&)> packInfo = [](ByteWriter& w) {
    w.U8(kPackInfo).Number(0).Number(1).U8(kSize).Number(5).U8(kEnd);
  };
  // One coder. In its flag byte the low four bits give the length of the method id, here 1, and
  // the id 0x00 is Copy. Cases below add 0x10 for explicit stream counts, 0x20 for coder
  // properties and 0x80 for alternative methods.
  std::function<void(ByteWriter&)> folder = [](ByteWriter& w) { w.Number(1).U8(0x01).U8(0x00); };
  // Only the number written to the header. `folder` is still called once, so a larger count claims
  // records that are not there.
  uint64_t numFolders = 1;
  uint8_t externalFolders = 0;
  // One size per out stream. A case with two or three coders replaces this too; otherwise the
  // reader would run out of sizes and the case could be refused for that instead of its bind
  // pairs.
  std::function<void(ByteWriter&)> unpackSizes = [](ByteWriter& w) { w.Number(5); };
  std::function<void(ByteWriter&)> subStreams = [](ByteWriter& w) { w.U8(kSubStreamsInfo).U8(kEnd); };
  std::function<void(ByteWriter&)> filesInfo = [](ByteWriter& w) {
    w.U8(kFilesInfo).Number(1).Property(kName, ByteWriter().U8(0).Name(u"a").Take()).U8(kEnd);
  };
  uint8_t headerId = kHeader;
};

// Writes the pieces in the order the format fixes. Of the kEnd bytes written here, the first
// closes the unpack info, the second the streams info and the third the header.
Bytes BuildHeader(const HeaderParts& p) {
  ByteWriter w;
  w.U8(p.headerId).U8(kMainStreamsInfo);
  p.packInfo(w);
  w.U8(kUnPackInfo).U8(kFolder).Number(p.numFolders).U8(p.externalFolders);
  p.folder(w);
  w.U8(kCodersUnPackSize);
  p.unpackSizes(w);
  w.U8(kEnd);
  p.subStreams(w);
  w.U8(kEnd);
  p.filesInfo(w);
  w.U8(kEnd);
  return w.Take();
}

struct Outcome {
  HRESULT read = E_FAIL, fill = E_FAIL;
  size_t largestAllocation = 0;
};

Outcome ReadHeaderBytes(const Bytes& packed, const Bytes& nextHeader) {
  OpenedArchive a;
  const Bytes archive = WrapHeader(packed, nextHeader);
  // Reset only after the archive bytes are built, so that building them is not measured. From here
  // to the load below, whatever OpenArchiveBytes allocates counts, which is why the load also
  // comes before the first expectation.
  g_largestAllocation = 0;
  OpenArchiveBytes(a, archive);
  Outcome o;
  o.largestAllocation = g_largestAllocation.load();
  // The start header is sound in these archives, so opening must succeed; the fault has to be met
  // later, in the next header.
  EXPECT_EQ(a.openStatus, S_OK);
  o.read = a.readStatus;
  o.fill = a.fillStatus;
  return o;
}

void ExpectRefused(const Bytes& packed, const Bytes& nextHeader) {
  const Outcome o = ReadHeaderBytes(packed, nextHeader);
  // A refusal by either step will do, but only as S_FALSE. E_FAIL, E_OUTOFMEMORY or success in
  // both steps fails the check, so an allocation that merely runs out of memory does not pass as a
  // refusal.
  EXPECT_TRUE(o.read == S_FALSE || (o.read == S_OK && o.fill == S_FALSE))
      << "read " << o.read << " fill " << o.fill;
  EXPECT_LT(o.largestAllocation, kAllocationCeiling);
}

// The cases below each change this header. If it were refused itself, they would pass without
// showing anything about their own faults.
TEST(MalformedHeader, BaselineIsValid) {
  const Outcome o = ReadHeaderBytes(kPacked, BuildHeader(HeaderParts()));
  EXPECT_EQ(o.read, S_OK);
  EXPECT_EQ(o.fill, S_OK);
}

TEST(MalformedHeader, EveryTruncationIsRefused) {
  ArchiveSpec s;
  // A directory, an empty file, a time and attributes bring the optional file properties into the
  // header, so the cuts also fall inside those, which the small hand-built header does not have.
  s.items = {Dir("d"), File("d/a", "alpha"), EmptyFile("e"), File("b", "beta")};
  s.items[1].mtime = FileTimeFromUnix(1);
  s.items[3].attributes = kAttrArchive;
  const sevenz::ArchiveLayout layout = sevenz::LayOutArchive(s);
  // The packed streams lie between the 32-byte signature header and the next header.
  // `next_header_offset` counts from the start of the archive here, not from the end of the
  // signature header.
  const Bytes packed(layout.archive.begin() + 32, layout.archive.begin() + layout.next_header_offset);
  for (const Bytes& header : {BuildHeader(HeaderParts()), layout.next_header}) {
    for (size_t n = 1; n < header.size(); ++n) {  // n = 0 is an empty archive
      SCOPED_TRACE(n);
      // The loop runs over copies of the two headers, so the matching packed bytes are found by
      // comparing contents. Stopping short of header.size() leaves out the whole header, which is
      // valid.
      ExpectRefused(header == layout.next_header ? packed : kPacked,
                    Bytes(header.begin(), header.begin() + n));
    }
  }
}

TEST(MalformedHeader, FieldFaultsAreRefused) {
  struct Case {
    const char* name;
    std::function<void(HeaderParts&)> edit;
  };
  const Bytes name = ByteWriter().U8(0).Name(u"a").Take();
  // Puts a body between the section id and its kEnd. `body` is captured by value because the
  // returned function runs later, inside BuildHeader, when the argument is gone.
  auto files = [](std::function<void(ByteWriter&)> body) {
    return [body](ByteWriter& w) {
      w.U8(kFilesInfo);
      body(w);
      w.U8(kEnd);
    };
  };
  const std::vector<Case> cases = {
      {"2^40 files", [&](HeaderParts& p) { p.filesInfo = files([](ByteWriter& w) { w.Number(1ull << 40); }); }},
      {"31.5M files in a small header",
       [&](HeaderParts& p) {
         p.filesInfo = files([](ByteWriter& w) {
           // Eight bytes cover 64 files, while 31500000 files need 3937500 bytes of bits. The
           // count has to be checked against the bytes present before a table is sized from it.
           w.Number(31500000).Property(kEmptyStream, Bytes(8, 0xFF));
         });
       }},
      {"more files than the reader holds",
       [&](HeaderParts& p) {
         p.filesInfo = files([](ByteWriter& w) {
           // 4194312 files need exactly 524289 bytes of bits, so the vector is complete and has no
           // padding. One file with data matches the one stream, so the counts agree and the
           // number of files is what remains to refuse.
           const uint64_t n = (1u << 22) + 8;
           Bytes emptyStream(n / 8, 0xFF);
           emptyStream.back() = 0xFE;  // the last file holds the folder's stream
           w.Number(n).Property(kEmptyStream, emptyStream);
         });
       }},
      {"2^40 folders", [](HeaderParts& p) { p.numFolders = 1ull << 40; }},
      {"50M folders", [](HeaderParts& p) { p.numFolders = 50000000; }},
      {"2^40 packed streams",
       [](HeaderParts& p) {
         p.packInfo = [](ByteWriter& w) { w.U8(kPackInfo).Number(0).Number(1ull << 40).U8(kSize).Number(5).U8(kEnd); };
       }},
      {"packed sizes missing",
       [](HeaderParts& p) { p.packInfo = [](ByteWriter& w) { w.U8(kPackInfo).Number(0).Number(1).U8(kEnd); }; }},
      {"4 GiB name table",
       [&](HeaderParts& p) {
         // The claimed size is 2^32, which would become 0 if it were cut to 32 bits; the bytes
         // that follow are just the one short name.
         p.filesInfo = files([&](ByteWriter& w) { w.Number(1).PropertyClaiming(kName, 4ull << 30, name); });
       }},
      {"name table with external names",
       [&](HeaderParts& p) {
         p.filesInfo = files([](ByteWriter& w) { w.Number(1).Property(kName, ByteWriter().U8(1).Name(u"a").Take()); });
       }},
      {"one name for two files",
       [&](HeaderParts& p) {
         p.filesInfo = files([&](ByteWriter& w) {
           // The second file is marked empty, so one file with data still matches one stream and
           // the missing name is the only disagreement.
           w.Number(2).Property(kEmptyStream, ByteWriter().Bits({false, true}).Take()).Property(kName, name);
         });
       }},
      {"name without terminator",
       [&](HeaderParts& p) {
         // After the leading 0, which says the names are stored here, come 'a', 0, 'b': one UTF-16
         // unit and half of another, with no zero unit to end the name.
         p.filesInfo = files([](ByteWriter& w) { w.Number(1).Property(kName, {0, 'a', 0, 'b'}); });
       }},
      {"odd name table",
       [&](HeaderParts& p) { p.filesInfo = files([](ByteWriter& w) { w.Number(1).Property(kName, {0, 'a', 0, 0, 0, 7}); }); }},
      {"empty-stream vector too short",
       [&](HeaderParts& p) {
         // 20 files need 3 bytes of bits and only one is given.
         p.filesInfo = files([](ByteWriter& w) { w.Number(20).Property(kEmptyStream, {0xFF}); });
       }},
      {"more files with data than streams",
       [&](HeaderParts& p) { p.filesInfo = files([](ByteWriter& w) { w.Number(2); }); }},
      {"fewer files with data than streams",
       [&](HeaderParts& p) {
         p.filesInfo = files([](ByteWriter& w) { w.Number(1).Property(kEmptyStream, {0x80}); });
       }},
      {"times with too few values",
       [&](HeaderParts& p) {
         // The first byte says that all times are defined, the second that they are stored here.
         // Three bytes follow where one time takes eight.
         p.filesInfo = files([](ByteWriter& w) { w.Number(1).Property(kMTime, {1, 0, 1, 2, 3}); });
       }},
      {"attributes stored externally",
       [&](HeaderParts& p) {
         p.filesInfo = files([](ByteWriter& w) { w.Number(1).Property(kWinAttributes, ByteWriter().U8(1).U8(1).U32(0).Take()); });
       }},
      {"property larger than the header",
       [&](HeaderParts& p) { p.filesInfo = files([](ByteWriter& w) { w.Number(1).PropertyClaiming(kDummy, 1000, {0}); }); }},
      {"no coders", [](HeaderParts& p) { p.folder = [](ByteWriter& w) { w.Number(0); }; }},
      {"65 coders",
       [](HeaderParts& p) {
         p.folder = [](ByteWriter& w) {
           w.Number(65);
           for (int i = 0; i < 65; ++i) w.U8(0x01).U8(0x00);
         };
       }},
      {"2^40 in streams",
       [](HeaderParts& p) { p.folder = [](ByteWriter& w) { w.Number(1).U8(0x11).U8(0x00).Number(1ull << 40).Number(1); }; }},
      {"coder properties of 2^40 bytes",
       [](HeaderParts& p) { p.folder = [](ByteWriter& w) { w.Number(1).U8(0x21).U8(0x00).Number(1ull << 40); }; }},
      {"alternative-methods flag",
       [](HeaderParts& p) { p.folder = [](ByteWriter& w) { w.Number(1).U8(0x81).U8(0x00); }; }},
      {"bind pair in-index out of range",
       [](HeaderParts& p) {
         // Two simple coders have in streams 0 and 1, so 2 is the first index out of range. The
         // two unpack sizes keep the rest of the folder in order.
         p.folder = [](ByteWriter& w) { w.Number(2).U8(0x01).U8(0x00).U8(0x01).U8(0x00).Number(2).Number(0); };
         p.unpackSizes = [](ByteWriter& w) { w.Number(5).Number(5); };
       }},
      {"bind pair out-index out of range",
       [](HeaderParts& p) {
         p.folder = [](ByteWriter& w) { w.Number(2).U8(0x01).U8(0x00).U8(0x01).U8(0x00).Number(1).Number(7); };
         p.unpackSizes = [](ByteWriter& w) { w.Number(5).Number(5); };
       }},
      {"two bind pairs on one in stream",
       [](HeaderParts& p) {
         p.folder = [](ByteWriter& w) {
           // Three coders with one out stream each call for two bind pairs. Both name in stream 1,
           // fed once from out 0 and once from out 2.
           w.Number(3).U8(0x01).U8(0x00).U8(0x01).U8(0x00).U8(0x01).U8(0x00);
           w.Number(1).Number(0).Number(1).Number(2);
         };
         p.unpackSizes = [](ByteWriter& w) { w.Number(5).Number(5).Number(5); };
       }},
      {"packed stream index out of range",
       [](HeaderParts& p) {
         // Flag 0x11 gives the coder two in streams and one out stream. With no bind pairs, both
         // in streams are packed ones and are listed by index: 0 exists, 9 does not.
         p.folder = [](ByteWriter& w) { w.Number(1).U8(0x11).U8(0x00).Number(2).Number(1).Number(0).Number(9); };
       }},
      {"packed stream index on a bound in stream",
       [](HeaderParts& p) {
         p.folder = [](ByteWriter& w) {
           w.Number(2).U8(0x11).U8(0x00).Number(2).Number(1).U8(0x01).U8(0x00);
           w.Number(0).Number(1);             // in 0 <- out 1
           w.Number(0).Number(1);             // packed: in 0 (bound), in 1
         };
         p.unpackSizes = [](ByteWriter& w) { w.Number(5).Number(5); };
       }},
      {"three coders feeding each other in a cycle",
       [](HeaderParts& p) {
         p.folder = [](ByteWriter& w) {
           // Coder 2 stays unbound, so there is still one final output and one in stream left for
           // packed data. Each index is in range and used once; only following the pairs from
           // coder to coder shows the cycle.
           w.Number(3).U8(0x01).U8(0x00).U8(0x01).U8(0x00).U8(0x01).U8(0x00);
           w.Number(0).Number(1).Number(1).Number(0);  // in 0 <- out 1, in 1 <- out 0
         };
         p.unpackSizes = [](ByteWriter& w) { w.Number(5).Number(5).Number(5); };
       }},
      {"a coder with two out streams",
       [](HeaderParts& p) {
         p.folder = [](ByteWriter& w) {
           // Coder 0 has one in stream and two outs, coder 1 two ins and one out. Three outs need
           // two pairs, in 0 is left for packed data and out 2 is the result, so the numbering
           // itself holds together.
           w.Number(2).U8(0x11).U8(0x00).Number(1).Number(2).U8(0x11).U8(0x00).Number(2).Number(1);
           w.Number(1).Number(0).Number(2).Number(1);  // coder 1's two in streams <- coder 0's outs
         };
         p.unpackSizes = [](ByteWriter& w) { w.Number(5).Number(5).Number(5); };
       }},
      {"no coder records", [](HeaderParts& p) { p.folder = [](ByteWriter&) {}; }},
      {"external folder records", [](HeaderParts& p) { p.externalFolders = 1; }},
      {"2^40 substreams",
       [](HeaderParts& p) {
         p.subStreams = [](ByteWriter& w) { w.U8(kSubStreamsInfo).U8(kNumUnPackStream).Number(1ull << 40).U8(kEnd); };
       }},
      {"two substreams without sizes",
       [](HeaderParts& p) {
         p.subStreams = [](ByteWriter& w) { w.U8(kSubStreamsInfo).U8(kNumUnPackStream).Number(2).U8(kEnd); };
       }},
      {"substream sizes beyond the folder",
       [](HeaderParts& p) {
         p.subStreams = [](ByteWriter& w) {
           // A folder stores the sizes of all its substreams but the last, which gets the
           // remainder. Here the first claims 6 of the folder's 5 bytes, and 5 - 6 would wrap in
           // unsigned arithmetic.
           w.U8(kSubStreamsInfo).U8(kNumUnPackStream).Number(2).U8(kSize).Number(6).U8(kEnd);
         };
       }},
      {"substream digests short",
       [](HeaderParts& p) { p.subStreams = [](ByteWriter& w) { w.U8(kSubStreamsInfo).U8(kCrc).U8(1).U8(kEnd); }; }},
      {"unknown id in place of the streams",
       [](HeaderParts& p) { p.headerId = 0x33; }},
      {"pack position near 2^64",
       [](HeaderParts& p) {
         // The position is 2^64 - 9. Adding the 32 bytes of the signature header wraps it to 23,
         // which looks like a valid offset unless the addition is checked.
         p.packInfo = [](ByteWriter& w) { w.U8(kPackInfo).Number(UINT64_MAX - 8).Number(1).U8(kSize).Number(5).U8(kEnd); };
       }},
      {"packed sizes that overflow",
       [](HeaderParts& p) {
         p.packInfo = [](ByteWriter& w) {
           // UINT64_MAX + 9 wraps to 8, a sum that would seem to fit the file. The folder below
           // takes both streams, so the stream counts agree and the sizes are what is wrong.
           w.U8(kPackInfo).Number(0).Number(2).U8(kSize).Number(UINT64_MAX).Number(9).U8(kEnd);
         };
         p.folder = [](ByteWriter& w) { w.Number(1).U8(0x11).U8(0x00).Number(2).Number(1).Number(0).Number(1); };
       }},
      {"folders need more packed streams than listed",
       [](HeaderParts& p) {
         p.folder = [](ByteWriter& w) { w.Number(1).U8(0x11).U8(0x00).Number(2).Number(1).Number(0).Number(1); };
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HeaderParts parts;
    c.edit(parts);
    ExpectRefused(kPacked, BuildHeader(parts));
  }
}

// An encoded header over a Copy folder whose packed bytes are `inner`.
Bytes EncodedHeaderOver(uint64_t packPos, const Bytes& inner,
                        const std::function<void(ByteWriter&)>& edit = nullptr) {
  ByteWriter w;
  // Only the length of `inner` goes into this header; the caller must have placed the bytes
  // themselves at `packPos` in the packed data. Copy leaves them unchanged, so the packed and
  // unpacked sizes are the same.
  w.U8(kEncodedHeader).U8(kPackInfo).Number(packPos).Number(1).U8(kSize).Number(inner.size()).U8(kEnd);
  w.U8(kUnPackInfo).U8(kFolder).Number(1).U8(0).Number(1).U8(0x01).U8(0x00);
  w.U8(kCodersUnPackSize).Number(inner.size());
  // Runs right after the unpack sizes and before the section's kEnd, which is where the folder
  // digests belong.
  if (edit) edit(w);
  w.U8(kEnd).U8(kEnd);
  return w.Take();
}

TEST(MalformedHeader, EncodedHeaderFaults) {
  const Bytes plain = BuildHeader(HeaderParts());
  Bytes packed = kPacked;
  packed.insert(packed.end(), plain.begin(), plain.end());
  // The plain header starts at 5, right behind "hello", which it describes itself at position 0.
  // This must be read before the faults below mean anything.
  const Outcome ok = ReadHeaderBytes(packed, EncodedHeaderOver(5, plain));
  EXPECT_EQ(ok.read, S_OK);

  // The folder CRC of the decoded header, wrong.
  ExpectRefused(packed, EncodedHeaderOver(5, plain, [&](ByteWriter& w) {
                  w.U8(kCrc).U8(1).U32(sevenz::Crc32(plain) ^ 1);
                }));
  // Packed bytes beyond the stream.
  ExpectRefused(packed, EncodedHeaderOver(500, plain));
  // A declared size beyond what a header may be.
  {
    ByteWriter w;
    // Written out by hand because EncodedHeaderOver derives the unpack size from the inner header,
    // while this case needs 2^40 there with an honest packed size.
    w.U8(kEncodedHeader).U8(kPackInfo).Number(5).Number(1).U8(kSize).Number(plain.size()).U8(kEnd);
    w.U8(kUnPackInfo).U8(kFolder).Number(1).U8(0).Number(1).U8(0x01).U8(0x00);
    w.U8(kCodersUnPackSize).Number(1ull << 40).U8(kEnd).U8(kEnd);
    ExpectRefused(packed, w.Take());
  }
  // No folder, and two folders.
  for (uint64_t folders : {0u, 2u}) {
    ByteWriter w;
    w.U8(kEncodedHeader).U8(kPackInfo).Number(5).Number(2).U8(kSize).Number(2).Number(3).U8(kEnd);
    w.U8(kUnPackInfo).U8(kFolder).Number(folders).U8(0);
    // With 0 folders neither records nor sizes are written, with 2 there are two of each, so the
    // count agrees with what follows it and is itself the reason to refuse.
    for (uint64_t f = 0; f < folders; ++f) w.Number(1).U8(0x01).U8(0x00);
    w.U8(kCodersUnPackSize);
    for (uint64_t f = 0; f < folders; ++f) w.Number(2);
    w.U8(kEnd).U8(kEnd);
    ExpectRefused(packed, w.Take());
  }
}

TEST(MalformedHeader, NestedEncodingUpToALimit) {
  // Level k's packed bytes hold level k-1; each level is a Copy folder.
  auto nest = [](int levels, Bytes& packed) {
    Bytes current = BuildHeader(HeaderParts());
    packed = kPacked;
    for (int level = 0; level < levels; ++level) {
      // Taken before the insert, so it is where this level's bytes begin. With a plain header of P
      // bytes, level 0 points to 5 and level 1 to 5 + P.
      const uint64_t pos = packed.size();
      packed.insert(packed.end(), current.begin(), current.end());
      current = EncodedHeaderOver(pos, current);
    }
    return current;
  };
  Bytes packed;
  const Bytes three = nest(3, packed);
  // Three levels are accepted and six refused; where between them the limit lies is left open, so
  // it can move within that range without changing this test.
  EXPECT_EQ(ReadHeaderBytes(packed, three).read, S_OK);
  const Bytes six = nest(6, packed);
  ExpectRefused(packed, six);
}

}  // namespace
}  // namespace archive_test
