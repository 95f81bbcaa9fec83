// The reader over archives made by the test-side writer: what it reads back (items,
// times, attributes, CRCs, data), where it finds the signature header, how it reads
// encoded and encrypted headers and an unfinished archive's header, and the codes it
// gives for faults in the start header and the next header.
#include <gtest/gtest.h>

#include "open_and_extract.h"
#include "codec/crc32.h"
#include "tests/support/sevenz_writer.h"

namespace archive_test {
namespace {

using sevenz::ArchiveSpec;
using sevenz::ItemKind;

void ExpectMatchesSpec(const ArchiveSpec& spec, const OpenedArchive& a, const ExtractedFiles& files) {
  // These assertions leave only this helper, not the calling test. They come first because the
  // loop indexes the database's tables by the spec's items, and the folder links exist only once
  // FillDatabase has succeeded.
  ASSERT_EQ(a.db.FileList.size(), spec.items.size());
  ASSERT_TRUE(a.db.Filled);
  for (size_t i = 0; i < spec.items.size(); ++i) {
    const sevenz::ItemSpec& item = spec.items[i];
    ArchiveFile file;
    FileTimes times;
    GetFileRecord(a.db, static_cast<uint32_t>(i), &file, &times);
    SCOPED_TRACE(sevenz::Utf8(item.name));
    if (spec.header.write_names) {
      EXPECT_EQ(file.Name, item.name);
    }
    // Follows the kind of the item, not its length. File("zero", "") owns a stream of 0 bytes and
    // so has data, while EmptyFile has no stream at all.
    EXPECT_EQ(file.HasData, item.kind == ItemKind::File);
    EXPECT_EQ(file.IsDirectory, item.kind == ItemKind::Directory || item.kind == ItemKind::AntiDirectory);
    EXPECT_EQ(file.IsAnti, item.kind == ItemKind::AntiFile || item.kind == ItemKind::AntiDirectory);
    // Having data is not enough to be linked to a folder: a file of 0 bytes gets NoFolder even
    // when it owns a stream, because there is nothing to decode for it.
    EXPECT_EQ(a.db.FileFolder[i] == ArchiveDatabase::NoFolder, file.Size == 0);
    if (file.HasData) {
      EXPECT_EQ(file.Size, item.data.size());
      EXPECT_EQ(files.contents[i], item.data);
      // A CRC written wrong on purpose must still be reported as present; its value is compared
      // only where the spec asks for the correct one.
      EXPECT_EQ(file.CrcPresent, item.crc != sevenz::CrcMode::Absent);
      if (item.crc == sevenz::CrcMode::Correct) {
        EXPECT_EQ(file.Crc, sevenz::Crc32(item.data));
      }
    } else {
      EXPECT_EQ(file.Size, 0u);
    }
    // The pairs hold references to the record and the item, both of which outlive the loop, so
    // nothing is copied. Presence is compared before the value, since a missing time and a time of
    // 0 are different things.
    const std::pair<const FileTime&, const std::optional<uint64_t>&> pairs[] = {
        {times.Created, item.ctime}, {times.LastAccess, item.atime}, {times.LastWrite, item.mtime}};
    for (const auto& [got, want] : pairs) {
      EXPECT_EQ(got.present, want.has_value());
      if (want) {
        EXPECT_EQ(got.value, *want);
      }
    }
    EXPECT_EQ(file.AttributesPresent, item.attributes.has_value());
    if (item.attributes) {
      EXPECT_EQ(file.Attributes, *item.attributes);
    }
  }
}

// Reads back `spec` written by the writer, decoding every folder.
void ExpectRoundTrip(const ArchiveSpec& spec, IPasswordSource* password = nullptr) {
  OpenedArchive a;
  const ExtractedFiles files = OpenAndExtract(a, sevenz::WriteArchive(spec), password);
  // OpenAndExtract has already reported the step that failed and returned no contents, so
  // comparing further would index empty vectors.
  if (!a.db.Filled) return;
  for (HRESULT status : files.folderStatus) EXPECT_EQ(status, S_OK);
  ExpectMatchesSpec(spec, a, files);
}

// The tree many tests below share: directories, files with and without bytes, a file without a
// stream, and both kinds of anti item. Times and attributes are set on some items only, so the
// reader has to keep track of which values are present.
ArchiveSpec TreeSpec() {
  ArchiveSpec s;
  s.items = {sevenz::Dir("d"), sevenz::File("d/a.txt", sevenz::SampleBytes(3000, 1)),
             sevenz::EmptyFile("d/empty"), sevenz::File("d/b.bin", sevenz::SampleBytes(70000, 2)),
             sevenz::File("zero", ""), sevenz::Anti("gone"), sevenz::Anti("gone-dir", true)};
  s.items[1].mtime = sevenz::FileTimeFromUnix(1600000000, 1234567);
  s.items[1].ctime = sevenz::FileTimeFromUnix(1500000000);
  s.items[3].atime = sevenz::FileTimeFromUnix(1400000000, 9);
  s.items[0].attributes = sevenz::kAttrDirectory;
  // The high 16 bits carry the Unix mode: octal 100644, a regular file with rw-r--r--, is 0x81A4
  // and becomes 0x81A40000 after the shift. The extension flag says that those bits are in use.
  s.items[3].attributes = sevenz::kAttrArchive | sevenz::kAttrUnixExtension | (0100644u << 16);
  s.items[3].start_pos = 0;
  return s;
}

TEST(ReaderRoundTrip, SolidTreeWithTimesAttributesAndSpecialItems) { ExpectRoundTrip(TreeSpec()); }

TEST(ReaderRoundTrip, FolderLayoutsAndHeaderEncodings) {
  struct Case {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture; each one gets a
    // default spec and changes it.
    void (*shape)(ArchiveSpec&);
  };
  const Case cases[] = {
      {"one folder per method", [](ArchiveSpec& s) {
         sevenz::LzmaOptions marker;
         marker.end_marker = true;
         s.folders = {sevenz::Folder({sevenz::Copy()}), sevenz::Folder({sevenz::Lzma(marker)}),
                      sevenz::Folder({sevenz::Lzma2()})};
         // The last argument of File is the index of the folder that holds it, so each coder here
         // decodes one file of its own.
         s.items = {sevenz::File("c", sevenz::SampleBytes(500, 3), 0),
                    sevenz::File("l", sevenz::SampleBytes(90000, 4), 1),
                    sevenz::File("l2", sevenz::SampleBytes(200000, 5), 2)};
       }},
      {"folder CRCs", [](ArchiveSpec& s) {
         s.folders = {sevenz::Folder({sevenz::Lzma()}), sevenz::Folder({sevenz::Copy()})};
         // The folder's CRC covers its whole output. Folder 1 holds "beta" and "gamma", so its
         // folder CRC differs from the CRC of either file.
         s.folders[0].crc = s.folders[1].crc = sevenz::CrcMode::Correct;
         s.items = {sevenz::File("a", "alpha", 0), sevenz::File("b", "beta", 1), sevenz::File("c", "gamma", 1)};
       }},
      {"no CRCs at all", [](ArchiveSpec& s) {
         s.items = {sevenz::File("a", "alpha"), sevenz::File("b", "beta")};
         s.items[0].crc = s.items[1].crc = sevenz::CrcMode::Absent;
       }},
      {"LZMA-encoded header", [](ArchiveSpec& s) {
         // The assignment replaces the whole spec, header options included, so it has to come
         // before the encoding is set. The other cases built on TreeSpec keep the same order.
         s = TreeSpec();
         s.header.encoding = {sevenz::Lzma()};
       }},
      {"Copy-encoded header without CRC", [](ArchiveSpec& s) {
         s = TreeSpec();
         s.header.encoding = {sevenz::Copy()};
         s.header.encoded_crc = sevenz::CrcMode::Absent;
       }},
      {"chain of two coders (worker thread)", [](ArchiveSpec& s) {
         s.folders = {sevenz::Folder({sevenz::Copy(), sevenz::Lzma2()})};
         s.items = {sevenz::File("x", sevenz::SampleBytes(300000, 6))};
       }},
      {"chain stored output coder first", [](ArchiveSpec& s) {
         s.folders = {sevenz::Folder({sevenz::Copy(), sevenz::Copy(), sevenz::Lzma()})};
         // The entries are positions in the chain: coder 2, which gives the final output, is
         // stored first, then 0 and 1. The reader has to follow the bind pairs, as the order of
         // the records does not say how data flows.
         s.folders[0].stored_order = {2, 0, 1};
         s.items = {sevenz::File("x", sevenz::SampleBytes(100000, 7))};
       }},
      {"padding, unknown properties, archive properties, gap", [](ArchiveSpec& s) {
         s = TreeSpec();
         // A reader can pass over an id it does not know only by its stored size. The sizes 7, 3
         // and 0 check that it lands on the next property each time, even after one without
         // content.
         s.header.extra_file_properties = {sevenz::Dummy(7), {0x40, {1, 2, 3}}, sevenz::Dummy(0)};
         s.header.archive_properties = std::vector<sevenz::RawProperty>{{0x33, {9, 9}}};
         // The 37 bytes push the packed streams away from the end of the signature header, so
         // their place must come from the stored pack position.
         s.header.gap_before_packed = sevenz::Bytes(37, 0xEE);
       }},
      {"no names", [](ArchiveSpec& s) {
         s.items = {sevenz::File("", "one"), sevenz::File("", "two")};
         s.header.write_names = false;
       }},
      {"only empty items", [](ArchiveSpec& s) {
         // No item has data here, yet the encoded header still needs a folder of its own; the two
         // must not be confused.
         s.items = {sevenz::Dir("a"), sevenz::EmptyFile("a/b"), sevenz::Dir("c")};
         s.header.encoding = {sevenz::Lzma2()};
       }},
      {"empty files between files of one folder", [](ArchiveSpec& s) {
         // "beta" is the fourth item but the second stream. Counting streams by item would give it
         // the wrong size and CRC.
         s.items = {sevenz::File("a", "alpha"), sevenz::EmptyFile("e"), sevenz::Dir("d"),
                    sevenz::File("b", "beta")};
       }},
      {"folders holding only an empty file", [](ArchiveSpec& s) {
         s.folders = {sevenz::Folder({sevenz::Lzma()}), sevenz::Folder({sevenz::Lzma2()}),
                      sevenz::Folder({sevenz::Copy()})};
         // Each folder has one stream of 0 bytes, so no file is linked to a folder although each
         // has data, and the folders must still decode with S_OK.
         s.items = {sevenz::File("a", "", 0), sevenz::File("b", "", 1), sevenz::File("c", "", 2)};
       }},
      {"no items", [](ArchiveSpec&) {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ArchiveSpec s;
    c.shape(s);
    ExpectRoundTrip(s);
  }
}

TEST(ReaderRoundTrip, EmptyArchiveWithoutHeader) {
  ArchiveSpec s;
  // No next header is written at all, unlike the "no items" case above, where one exists and lists
  // nothing. Both have to read as an empty archive.
  s.header.omit = true;
  OpenedArchive a;
  OpenArchiveBytes(a, sevenz::WriteArchive(s));
  EXPECT_EQ(a.readStatus, S_OK);
  EXPECT_EQ(a.fillStatus, S_OK);
  EXPECT_TRUE(a.db.FileList.empty());
}

TEST(ReaderTables, FillDatabaseLinksFilesFoldersAndPackedStreams) {
  ArchiveSpec s;
  s.folders = {sevenz::Folder({sevenz::Copy()}), sevenz::Folder({sevenz::Lzma2()})};
  // "z" and "y" own streams of 0 bytes: outside the folders' runs like the empty
  // file, so that they are created rather than passed over.
  s.items = {sevenz::Dir("d"), sevenz::File("a", "aaaa", 0), sevenz::EmptyFile("e"),
             sevenz::File("b", "bb", 0), sevenz::File("z", "", 0), sevenz::File("y", "", 1),
             sevenz::File("c", "cccccc", 1)};
  OpenedArchive a;
  OpenArchiveBytes(a, sevenz::WriteArchive(s));
  ASSERT_EQ(a.fillStatus, S_OK);
  const uint32_t no = ArchiveDatabase::NoFolder;
  // Only "a", "b" and "c" have bytes to decode. "d" and "e" own no stream, "z" and "y" own empty
  // ones, and the four look alike in this table.
  EXPECT_EQ(a.db.FileFolder, (std::vector<uint32_t>{no, 0, no, 0, no, no, 1}));
  // The flag still tells "z", which owns an empty stream, from "e", which owns none.
  EXPECT_TRUE(a.db.FileList[4].HasData);
  // Folder 1 starts with "y" (0 bytes); the writer is aimed at "c".
  EXPECT_EQ(a.db.FolderFirstFile, (std::vector<uint32_t>{1, 6}));
  // Each folder takes one packed stream, so folder 1 begins at packed stream 1.
  EXPECT_EQ(a.db.FolderFirstPacked, (std::vector<uint32_t>{0, 1}));
  EXPECT_EQ(a.db.PackedOffsets, (std::vector<uint64_t>{0, 6}));  // Copy stores its 6 bytes
  // Just behind the 32-byte signature header, as there is no stub and no gap. The packed offsets
  // above start from this point, not from the start of the file.
  EXPECT_EQ(a.db.PackedDataStart, 32u);
}

TEST(ReaderTables, FillDatabaseRefusesInconsistentCounts) {
  // Filled by hand, without a reader, and kept through the whole test: each step mends the fault
  // before it and brings in another, so the order of the steps matters.
  ArchiveDatabase db;
  db.FolderList.resize(1);
  db.FolderList[0].PackedStreams = {0};
  db.FolderList[0].NumUnpackStreams = 1;
  db.PackedSizes = {10};
  db.FileList.resize(2);
  db.FileList[0].HasData = db.FileList[1].HasData = true;
  EXPECT_EQ(FillDatabase(db, UINT64_MAX), S_FALSE);  // two files with data, one stream
  EXPECT_FALSE(db.Filled);
  db.FileList[1].HasData = false;
  // With one file for the one stream the same tables are accepted, which shows that the refusal
  // above came from the count.
  EXPECT_EQ(FillDatabase(db, UINT64_MAX), S_OK);
  db.PackedSizes = {10, 20};
  EXPECT_EQ(FillDatabase(db, UINT64_MAX), S_FALSE);  // a packed stream no folder uses
  db.PackedSizes = {UINT64_MAX, 1};
  // Both packed streams are now used, so the counts agree and only the sum is at fault: UINT64_MAX
  // + 1 wraps to 0.
  db.FolderList[0].PackedStreams = {0, 1};
  EXPECT_EQ(FillDatabase(db, UINT64_MAX), S_FALSE);  // offsets overflow

  // File sizes that do not add up in 64 bits.
  db.PackedSizes = {10};
  db.FolderList[0].PackedStreams = {0};
  db.FolderList[0].NumUnpackStreams = 2;
  db.FileList[1].HasData = true;
  for (const uint64_t second : {uint64_t{1} << 63, UINT64_MAX - (uint64_t{1} << 63) + 1}) {
    // With a second size of 2^63 the total is 2^64, one more than 64 bits hold; unchecked, it
    // would come out as 0.
    db.FileList[0].Size = uint64_t{1} << 63;
    db.FileList[1].Size = second;
    EXPECT_EQ(FillDatabase(db, UINT64_MAX), S_FALSE);
  }
  // One byte less gives 2^63 + 2^63 - 1 = UINT64_MAX, the largest total that fits, and it must
  // still be accepted.
  db.FileList[1].Size = (uint64_t{1} << 63) - 1;
  ASSERT_EQ(FillDatabase(db, UINT64_MAX), S_OK);
  EXPECT_EQ(db.TotalFileSize, UINT64_MAX);
}

// The packed streams that end inside the window come first; the first one that
// reaches past it, and every one after, do not count.
TEST(ReaderTables, FillDatabaseCountsThePackedStreamsInsideTheWindow) {
  ArchiveDatabase db;
  db.FolderList.resize(2);
  // The entries number the in streams within their own folder, so both folders begin at 0. How
  // many there are matters here: 2 + 1 must match the three packed sizes.
  db.FolderList[0].PackedStreams = {0, 1};
  db.FolderList[1].PackedStreams = {0};
  db.PackedSizes = {10, 20, 30};  // from 32: ends at 42, 62, 92
  db.PackedDataStart = 32;
  const struct {
    uint64_t window;
    size_t inside;
  } rows[] = {{0, 0}, {31, 0}, {41, 0}, {42, 1}, {61, 1}, {62, 2}, {91, 2}, {92, 3}, {UINT64_MAX, 3}};
  for (const auto& row : rows) {
    // Filling the same database again must recompute the count and not add to the one left by the
    // previous row.
    ASSERT_EQ(FillDatabase(db, row.window), S_OK);
    EXPECT_EQ(db.PackedInWindow, row.inside) << row.window;
  }
}

TEST(ReaderEncryption, EncryptedDataAndHeader) {
  ArchiveSpec s = TreeSpec();
  s.folders = {sevenz::EncryptedFolder(sevenz::Lzma2())};
  // The header gets its own AES coder in front of LZMA, so the password is needed before the file
  // list can be read, not only for the data.
  s.header.encoding = sevenz::EncryptedFolder(sevenz::Lzma()).chain;
  CRef<CFixedPassword> right(new CFixedPassword(u"secret"));
  ExpectRoundTrip(s, right.Get());
  EXPECT_EQ(right->calls, 1 + 1);  // the header's AES coder, then the folder's

  const sevenz::Bytes bytes = sevenz::WriteArchive(s);
  OpenedArchive none;
  OpenArchiveBytes(none, bytes, nullptr);
  // Without a password source the header cannot be decoded. This gives E_FAIL, not the S_FALSE
  // that stands for a damaged archive.
  EXPECT_EQ(none.readStatus, E_FAIL);
  CRef<CFixedPassword> refusing(new CFixedPassword(u"", E_FAIL));
  OpenedArchive refused;
  OpenArchiveBytes(refused, bytes, refusing.Get());
  EXPECT_EQ(refused.readStatus, E_FAIL);
  CRef<CFixedPassword> wrong(new CFixedPassword(u"Secret"));
  OpenedArchive bad;
  OpenArchiveBytes(bad, bytes, wrong.Get());
  // The password differs only in the case of one letter. AES itself does not notice a wrong key,
  // so the decoded header is simply garbage and the result is the same as for damage.
  EXPECT_EQ(bad.readStatus, S_FALSE);
}

TEST(ReaderEncryption, AesCoderStoredAfterTheCoderItFeeds) {
  ArchiveSpec s;
  s.folders = {sevenz::EncryptedFolder(sevenz::Lzma())};
  // The chain runs from the packed data to the output, so AES is coder 0. Storing coder 1 first
  // puts LZMA ahead of the AES coder that feeds it, and the password must still reach the right
  // one.
  s.folders[0].stored_order = {1, 0};
  s.items = {sevenz::File("x", sevenz::SampleBytes(50000, 8)), sevenz::File("y", "tail")};
  CRef<CFixedPassword> password(new CFixedPassword(u"secret"));
  ExpectRoundTrip(s, password.Get());
}

// ---- finding the signature header ----

TEST(ReaderOpen, FindsTheSignatureBehindAStub) {
  // Stub sizes around the search block boundary and the 1 MiB limit; the stub holds
  // signatures whose start-header CRC is wrong, which the search must pass over.
  for (size_t stub : {size_t{1}, size_t{1000}, size_t{65504 - 10}, size_t{65504}, size_t{300001},
                      size_t{1} << 20}) {
    SCOPED_TRACE(stub);
    ArchiveSpec s = TreeSpec();
    s.envelope.prefix = sevenz::SampleBytes(stub, 9);
    ArchiveSpec decoy;
    decoy.envelope.start_header_crc = sevenz::CrcMode::Wrong;
    const sevenz::Bytes fake = sevenz::WriteArchive(decoy);
    // The decoy goes at the very front and only where it fits; a stub of 1 byte has no room for it
    // and stays plain filler.
    if (stub > fake.size()) std::copy(fake.begin(), fake.end(), s.envelope.prefix.begin());
    OpenedArchive a;
    OpenArchiveBytes(a, sevenz::WriteArchive(s));
    ASSERT_EQ(a.openStatus, S_OK);
    // A stub of exactly 1 MiB must still be found, so the limit itself is included.
    EXPECT_EQ(a.reader.ArchiveStart(), stub);
    ASSERT_EQ(a.readStatus, S_OK);
    ASSERT_EQ(a.fillStatus, S_OK);
    // Comparing the contents as well shows that the offsets are taken from the signature that was
    // found and not from the start of the stream.
    ExpectMatchesSpec(s, a, ExtractAll(a));
  }
}

TEST(ReaderOpen, GivesUpPastTheLimitOrAtTheEnd) {
  ArchiveSpec s = TreeSpec();
  // 0x37 is the first byte of the signature, so each position of the filler looks like a possible
  // start. The real archive lies 65504 bytes beyond the limit and must not be reached.
  s.envelope.prefix = sevenz::Bytes((1u << 20) + 65504, 0x37);
  OpenedArchive far;
  OpenArchiveBytes(far, sevenz::WriteArchive(s));
  EXPECT_EQ(far.openStatus, S_FALSE);

  // 200000 bytes are well below the 1 MiB limit, so here the search ends because the stream does.
  const sevenz::Bytes noise = sevenz::SampleBytes(200000, 10);
  OpenedArchive none;
  OpenArchiveBytes(none, noise);
  EXPECT_EQ(none.openStatus, S_FALSE);
  OpenedArchive tiny;
  // The first three signature bytes and nothing more: too short for a 32-byte signature header,
  // and reported as no archive found, not as a read error.
  OpenArchiveBytes(tiny, sevenz::Bytes{0x37, 0x7A, 0xBC});
  EXPECT_EQ(tiny.openStatus, S_FALSE);
}

TEST(ReaderOpen, PassesOnTheStreamsFailure) {
  CRef<CMemoryInStream> stream(new CMemoryInStream(sevenz::WriteArchive(TreeSpec())));
  stream->failReadsFrom = 0;
  // A Win32 read fault as an HRESULT. The reader has no reason to produce this code itself, so
  // seeing it come back proves that it was passed on. The cast is needed because the literal is
  // unsigned and HRESULT is signed.
  stream->readFailure = static_cast<HRESULT>(0x8007001E);
  CArchiveReader reader;
  EXPECT_EQ(reader.OpenArchive(stream.Get(), 1u << 20), static_cast<HRESULT>(0x8007001E));
}

// ---- start header and next header faults ----

TEST(ReaderStartHeader, FaultsGiveTheirCodes) {
  struct Case {
    const char* name;
    void (*edit)(sevenz::Envelope&);
    // `read` counts only where `open` is S_OK; for an archive that did not open, the loop does not
    // compare it.
    HRESULT open, read;
  };
  const Case cases[] = {
      {"wrong start header CRC", [](sevenz::Envelope& e) { e.start_header_crc = sevenz::CrcMode::Wrong; },
       S_FALSE, E_FAIL},
      {"wrong next header CRC", [](sevenz::Envelope& e) { e.next_header_crc = sevenz::CrcMode::Wrong; },
       S_OK, S_FALSE},
      {"major version 1", [](sevenz::Envelope& e) { e.major_version = 1; }, S_OK, S_FALSE},
      {"minor version 9", [](sevenz::Envelope& e) { e.minor_version = 9; }, S_OK, S_OK},
      {"next header past the end", [](sevenz::Envelope& e) { e.next_header_offset = 1u << 20; }, S_OK,
       S_FALSE},
      {"next header offset near 2^64", [](sevenz::Envelope& e) { e.next_header_offset = UINT64_MAX - 8; },
       S_OK, S_FALSE},
      {"next header size 2^40", [](sevenz::Envelope& e) { e.next_header_size = 1ull << 40; }, S_OK, S_FALSE},
      {"next header size one byte too long", [](sevenz::Envelope& e) { e.next_header_size = 0; }, S_OK,
       S_FALSE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ArchiveSpec s = TreeSpec();
    c.edit(s.envelope);
    sevenz::ArchiveLayout layout = sevenz::LayOutArchive(s);
    // This size depends on the length of the header, which is known only after a first layout. The
    // archive is therefore laid out again with that length plus one, in place of the 0 from the
    // table.
    if (std::string(c.name) == "next header size one byte too long") {
      s.envelope.next_header_size = layout.next_header.size() + 1;
      layout = sevenz::LayOutArchive(s);
    }
    OpenedArchive a;
    OpenArchiveBytes(a, layout.archive);
    EXPECT_EQ(a.openStatus, c.open);
    if (c.open == S_OK) {
      EXPECT_EQ(a.readStatus, c.read);
    }
  }
}

TEST(ReaderStartHeader, StreamWithoutLengthFacetSeeksToTheEnd) {
  OpenedArchive a;
  // The stream does not offer its length directly. The reader still needs it to check where the
  // next header may lie, and must arrive at the same database and contents.
  OpenArchiveBytes(a, sevenz::WriteArchive(TreeSpec()), nullptr, /*offerLength=*/false);
  EXPECT_EQ(a.readStatus, S_OK);
  ExpectMatchesSpec(TreeSpec(), a, ExtractAll(a));
}

TEST(ReaderStartHeader, ReadFailureWhileReadingTheHeaderPassesOn) {
  const sevenz::ArchiveLayout layout = sevenz::LayOutArchive(TreeSpec());
  CRef<CMemoryInStream> stream(new CMemoryInStream(layout.archive));
  // Reads before the next header still work, so OpenArchive succeeds and the failure is met inside
  // ReadDatabase. It must come out with the stream's own code and not as S_FALSE, which would
  // blame the archive.
  stream->failReadsFrom = layout.next_header_offset;
  stream->readFailure = static_cast<HRESULT>(0x80070017);
  CArchiveReader reader;
  ASSERT_EQ(reader.OpenArchive(stream.Get(), 1u << 20), S_OK);
  ArchiveDatabase db;
  EXPECT_EQ(reader.ReadDatabase(db, nullptr), static_cast<HRESULT>(0x80070017));
}

TEST(ReaderStartHeader, EncodedHeaderWithWrongCrcOrUnsupportedMethod) {
  ArchiveSpec s = TreeSpec();
  s.header.encoding = {sevenz::Lzma()};
  // Only the CRC of the decoded header is wrong. The start header and the CRC over the encoded
  // bytes hold, so the fault shows up after decoding.
  s.header.encoded_crc = sevenz::CrcMode::Wrong;
  OpenedArchive wrong;
  OpenArchiveBytes(wrong, sevenz::WriteArchive(s));
  EXPECT_EQ(wrong.readStatus, S_FALSE);

  // Put right again so that the unknown method is the only fault left. E_NOTIMPL then separates an
  // archive this reader cannot decode from a damaged one.
  s.header.encoded_crc = sevenz::CrcMode::Correct;
  s.header.encoding = {sevenz::RawMethod(0x7F7F7F, {0})};  // an id no method has
  OpenedArchive unsupported;
  OpenArchiveBytes(unsupported, sevenz::WriteArchive(s));
  EXPECT_EQ(unsupported.readStatus, E_NOTIMPL);
}

// ---- an unfinished archive: start header zero, header at the end ----

TEST(ReaderUnfinished, HeaderFoundAtTheEnd) {
  for (bool encoded : {false, true}) {
    SCOPED_TRACE(encoded ? "encoded" : "plain");
    ArchiveSpec s = TreeSpec();
    // With the start header zeroed, nothing says where the next header is, so the reader has to
    // find it from the end of the file. The plain and the encoded form begin with different ids
    // and both must be recognised.
    s.envelope.zero_start_header = true;
    if (encoded) s.header.encoding = {sevenz::Lzma()};
    ExpectRoundTrip(s);
  }
}

TEST(ReaderUnfinished, NoHeaderThatEndsAtTheEnd) {
  ArchiveSpec s = TreeSpec();
  s.envelope.zero_start_header = true;
  // A single byte behind the header is enough: a header that does not end exactly at the end of
  // the file is not accepted. Opening still succeeds, because the zero start header alone marks
  // the archive as unfinished.
  s.envelope.trailing = {0x55};
  OpenedArchive trailing;
  OpenArchiveBytes(trailing, sevenz::WriteArchive(s));
  ASSERT_EQ(trailing.openStatus, S_OK);
  EXPECT_EQ(trailing.readStatus, S_FALSE);

  // Removed so that the version is the only difference from the archive that reads back in the
  // test above. With a valid start header the same version opens and is refused by ReadDatabase;
  // here opening already fails.
  s.envelope.trailing.clear();
  s.envelope.major_version = 1;  // an unknown version is not taken for unfinished
  OpenedArchive version;
  OpenArchiveBytes(version, sevenz::WriteArchive(s));
  EXPECT_EQ(version.openStatus, S_FALSE);
}

}  // namespace
}  // namespace archive_test
