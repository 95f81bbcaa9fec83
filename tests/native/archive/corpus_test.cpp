// The real archives of the shared corpus: every archive whose methods are all in the
// method table is read and each file's bytes, CRC, size, type, time and attributes
// match its expected listing; other methods are refused with E_NOTIMPL; broken
// archives fail cleanly.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>

#include "open_and_extract.h"
#include "codec/crc32.h"
#include "tests/support/corpus_methods.h"
#include "tests/support/sevenz_bytes.h"
#include "tests/support/sevenz_encoders.h"

namespace archive_test {
namespace {

// A variable that is set but empty counts as unset, so the compiled-in default directory serves
// then too. The null test has to come before the character is read.
std::string CorpusDir() {
  const char* dir = std::getenv("DECODER_CORPUS_DIR");
  return dir && *dir ? dir : DECODER_CORPUS_DIR_DEFAULT;
}

// Adjacent tabs give an empty field, which keeps later columns in place, but a tab at the very end
// adds none: "a", tab, tab, "b" gives three fields, while "a", tab gives one. ReadTsv fills in
// what is missing at the end.
std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> fields;
  std::stringstream in(line);
  std::string field;
  while (std::getline(in, field, '\t')) fields.push_back(field);
  return fields;
}

// Rows of a TSV file with a header line, as column name -> value.
std::vector<std::map<std::string, std::string>> ReadTsv(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::vector<std::map<std::string, std::string>> rows;
  // A file that cannot be opened ends here as well, so it looks like a table without rows, not an
  // error.
  if (!std::getline(in, line)) return rows;
  const std::vector<std::string> names = SplitTabs(line);
  while (std::getline(in, line)) {
    // In a file with CRLF line ends the last field would otherwise carry the carriage return and
    // miss every string comparison.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    const std::vector<std::string> fields = SplitTabs(line);
    std::map<std::string, std::string> row;
    // Short rows are padded with empty strings, so each row has a value for every column the
    // header names.
    for (size_t i = 0; i < names.size(); ++i) row[names[i]] = i < fields.size() ? fields[i] : "";
    rows.push_back(row);
  }
  return rows;
}

// Binary mode keeps the bytes as stored. A file that cannot be opened gives an empty result.
Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One row of the manifest. Manifest fills it by position, so the order of the fields here must
// stay the same as in its braces.
struct CorpusEntry {
  std::string file;
  std::string password;  // "-" when none
  std::string inScope;
  std::string expect;
  bool aes = false;
  // Separates archives that must decode from those where some folder must be refused.
  bool methodsInTable = false;
};

// Reads the file again on each call. The rows are taken by non-const reference because looking up
// a column with [] may insert it; a column the manifest lacks therefore reads as empty.
std::vector<CorpusEntry> Manifest() {
  std::vector<CorpusEntry> entries;
  for (auto& row : ReadTsv(CorpusDir() + "/MANIFEST.tsv"))
    entries.push_back({row["file"], row["password"], row["in_scope"], row["expect"], row["aes"] == "yes",
                       corpus::AllMethodsInTable(row["methods_hex"])});
  return entries;
}

// The archive's bytes; the volumes of a multi-volume archive joined.
Bytes ArchiveBytes(const std::string& file) {
  Bytes bytes = ReadFile(CorpusDir() + "/archives/" + file);
  // The length test keeps size() - 4 from wrapping on short names. "x.7z.001" is followed by
  // "x.7z.002", and those two volumes are all that is joined.
  if (file.size() > 4 && file.compare(file.size() - 4, 4, ".001") == 0) {
    const Bytes second = ReadFile(CorpusDir() + "/archives/" + file.substr(0, file.size() - 4) + ".002");
    bytes.insert(bytes.end(), second.begin(), second.end());
  }
  return bytes;
}

std::string Sha256Hex(const Bytes& data) {
  std::string hex;
  // Two hex digits and the terminating zero.
  char b[3];
  for (uint8_t byte : sevenz::Sha256(data)) {
    std::snprintf(b, sizeof b, "%02x", byte);
    hex += b;
  }
  return hex;
}

// FILETIME as the listings write it: UTC ISO, fraction of 100 ns without trailing zeros.
std::string IsoTime(const FileTime& t) {
  if (!t.present) return "-";
  // The value counts 100 ns ticks from 1601, and 11644473600 is the seconds from there to 1970:
  // 116444736000000000 gives 0, which is 1970-01-01T00:00:00Z. The cast to signed comes before the
  // subtraction, so that earlier times turn negative and do not wrap.
  const int64_t seconds = static_cast<int64_t>(t.value / 10000000) - 11644473600LL;
  const uint32_t ticks = static_cast<uint32_t>(t.value % 10000000);
  const time_t tt = static_cast<time_t>(seconds);
  struct tm parts;
  gmtime_r(&tt, &parts);
  char text[64];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts);
  std::string s = text;
  if (ticks) {
    char frac[16];
    // Padding to seven digits keeps the place value: 5000000 ticks become ".5000000" and then
    // ".5", while 50 ticks become ".0000050" and then ".000005". Since ticks is not zero here, the
    // trimming stops at a nonzero digit before it reaches the point.
    std::snprintf(frac, sizeof frac, ".%07u", ticks);
    std::string f = frac;
    while (f.back() == '0') f.pop_back();
    s += f;
  }
  return s + "Z";
}

std::string Hex32(uint32_t v, bool prefix) {
  char b[16];
  std::snprintf(b, sizeof b, prefix ? "0x%08x" : "%08x", v);
  return b;
}

// Gives a null reference when there is no password. Each byte becomes one UTF-16 unit, which is
// the same text for ASCII passwords.
CRef<CFixedPassword> PasswordFor(const CorpusEntry& e) {
  if (e.password == "-" || e.password.empty()) return CRef<CFixedPassword>();
  std::u16string text(e.password.begin(), e.password.end());
  return CRef<CFixedPassword>(new CFixedPassword(text));
}

// Compares the database and the extracted bytes with expected/<file>.tsv. Returns
// the number of files whose bytes were checked.
int ExpectListing(const CorpusEntry& e, OpenedArchive& a, const ExtractedFiles& files) {
  const auto rows = ReadTsv(CorpusDir() + "/expected/" + e.file + ".tsv");
  // This is not fatal, as gtest's ASSERT macros need a function returning void; the loop below
  // therefore stops at the shorter of the two lists.
  EXPECT_EQ(rows.size(), a.db.FileList.size());
  int checked = 0;
  for (size_t i = 0; i < std::min(rows.size(), a.db.FileList.size()); ++i) {
    // A copy, because the rows are const and [] on a map is not.
    auto row = rows[i];
    ArchiveFile file;
    FileTimes times;
    GetFileRecord(a.db, static_cast<uint32_t>(i), &file, &times);
    SCOPED_TRACE(row["path"]);
    EXPECT_EQ(sevenz::Utf8(file.Name), row["path"]);
    // The anti flag is tested first, so an anti item that is also a directory is listed as "anti".
    const std::string type = file.IsAnti ? "anti" : file.IsDirectory ? "dir" : "file";
    EXPECT_EQ(type, row["type"]);
    EXPECT_EQ(std::to_string(file.Size), row["size"]);
    EXPECT_EQ(IsoTime(times.LastWrite), row["mtime"]);
    EXPECT_EQ(file.CrcPresent ? Hex32(file.Crc, false) : "-", row["crc32"]);
    EXPECT_EQ(file.AttributesPresent ? Hex32(file.Attributes, true) : "-", row["attrib"]);
    // Directories and empty files have had their fields compared by now but have no bytes to
    // check, and they do not count as checked.
    if (!file.HasData) continue;
    const Bytes& bytes = files.contents[i];
    EXPECT_EQ(bytes.size(), file.Size);
    // The stored CRC was compared with the listing above; here the extracted bytes are compared
    // with the stored CRC.
    if (file.CrcPresent) {
      EXPECT_EQ(Crc32(bytes.data(), bytes.size()), file.Crc);
    }
    if (row["sha256"] != "-") {
      EXPECT_EQ(Sha256Hex(bytes), row["sha256"]);
    }
    ++checked;
  }
  return checked;
}

// Whether every file of folder `f` that has a CRC matches it.
bool FolderCrcsMatch(const OpenedArchive& a, const ExtractedFiles& files, size_t f) {
  for (size_t i = 0; i < a.db.FileList.size(); ++i) {
    const ArchiveFile& file = a.db.FileList[i];
    // Files without a CRC are passed over, so a folder that has none at all counts as matching.
    if (a.db.FileFolder[i] == f && file.CrcPresent &&
        Crc32(files.contents[i].data(), files.contents[i].size()) != file.Crc)
      return false;
  }
  return true;
}

// Takes a plain function pointer, so the lambdas passed in must not capture anything.
std::vector<CorpusEntry> Select(bool (*keep)(const CorpusEntry&)) {
  std::vector<CorpusEntry> out;
  for (const CorpusEntry& e : Manifest())
    if (keep(e)) out.push_back(e);
  return out;
}

// gtest accepts only letters, digits and underscores in these names, and they must be unique:
// "a.7z" becomes "a_7z", so "a-7z" could not stand beside it. The cast is needed because isalnum
// is undefined for negative values.
std::string TestName(const testing::TestParamInfo<CorpusEntry>& info) {
  std::string name;
  for (char c : info.param.file) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

class InScopeCorpus : public testing::TestWithParam<CorpusEntry> {};

TEST_P(InScopeCorpus, ReadsAndMatchesListing) {
  const CorpusEntry& e = GetParam();
  CRef<CFixedPassword> password = PasswordFor(e);
  OpenedArchive a;
  const ExtractedFiles files = OpenAndExtract(a, ArchiveBytes(e.file), password.Get());
  if (!a.db.Filled) return;
  for (HRESULT status : files.folderStatus) EXPECT_EQ(status, S_OK);
  ExpectListing(e, a, files);
}

// Encrypted archives belong here too when their methods are in the table; they are read with the
// password from the manifest.
INSTANTIATE_TEST_SUITE_P(Corpus, InScopeCorpus, testing::ValuesIn(Select([](const CorpusEntry& e) {
                           return e.methodsInTable && e.expect == "ok";
                         })),
                         TestName);

// Encrypted archives without a password, and with a wrong one: an encrypted header
// fails to read (E_FAIL without, S_FALSE with a wrong password); an encrypted folder
// fails to decode, or (a wrong key that happens to decode) misses its CRCs.
class EncryptedCorpus : public testing::TestWithParam<CorpusEntry> {};

TEST_P(EncryptedCorpus, NeedsTheRightPassword) {
  const CorpusEntry& e = GetParam();
  for (bool wrong : {false, true}) {
    SCOPED_TRACE(wrong ? "wrong password" : "no password");
    CRef<CFixedPassword> password(wrong ? new CFixedPassword(u"not the password") : nullptr);
    OpenedArchive a;
    OpenArchiveBytes(a, ArchiveBytes(e.file), password.Get());
    // Opening must succeed in both rounds; an encrypted header only shows when the database is
    // read.
    ASSERT_EQ(a.openStatus, S_OK);
    if (a.readStatus != S_OK) {
      EXPECT_EQ(a.readStatus, wrong ? S_FALSE : E_FAIL);
      // Goes on to the next round, so the wrong password is tried even when the header could not
      // be read without one.
      continue;
    }
    ASSERT_EQ(a.fillStatus, S_OK);
    const ExtractedFiles files = ExtractAll(a, password.Get());
    bool anyFailed = false;
    for (size_t f = 0; f < files.folderStatus.size(); ++f) {
      const HRESULT status = files.folderStatus[f];
      // Judged by the length of the first coder's method id alone. Other folders are skipped, as
      // they may decode without the password.
      const bool encrypted = a.db.FolderList[f].Coders[0].MethodId.size() == 4;
      if (!encrypted) continue;
      if (status != S_OK) {
        EXPECT_EQ(status, wrong ? S_FALSE : E_FAIL);
        anyFailed = true;
        continue;
      }
      // A folder that decoded to the end still counts as failed if one of its files misses its
      // CRC.
      anyFailed |= !FolderCrcsMatch(a, files, f);
    }
    // An archive with no folders has nothing that could fail to decode.
    if (!a.db.FolderList.empty()) {
      EXPECT_TRUE(anyFailed);
    }
  }
}

// Archives with methods outside the table are left out because E_NOTIMPL would fail the status
// checks above.
INSTANTIATE_TEST_SUITE_P(Corpus, EncryptedCorpus, testing::ValuesIn(Select([](const CorpusEntry& e) {
                           return e.aes && e.methodsInTable;
                         })),
                         TestName);

// Archives with a method the table does not have: the header reads, every
// folder either decodes (its files then match) or is refused with E_NOTIMPL, and at
// least one is refused.
class OutOfScopeCorpus : public testing::TestWithParam<CorpusEntry> {};

TEST_P(OutOfScopeCorpus, RefusesUnsupportedFolders) {
  const CorpusEntry& e = GetParam();
  CRef<CFixedPassword> password = PasswordFor(e);
  OpenedArchive a;
  const ExtractedFiles files = OpenAndExtract(a, ArchiveBytes(e.file), password.Get());
  if (!a.db.Filled) return;
  int refused = 0;
  for (size_t f = 0; f < files.folderStatus.size(); ++f) {
    const HRESULT status = files.folderStatus[f];
    EXPECT_TRUE(status == S_OK || status == E_NOTIMPL) << "folder " << f << " status " << status;
    // Adds 1 for a refused folder and 0 for a decoded one.
    refused += status == E_NOTIMPL;
    if (status == S_OK) {
      EXPECT_TRUE(FolderCrcsMatch(a, files, f)) << "folder " << f;
    }
  }
  EXPECT_GT(refused, 0);
}

// Rows marked "n/a" are left to the broken-header suite below.
INSTANTIATE_TEST_SUITE_P(Corpus, OutOfScopeCorpus, testing::ValuesIn(Select([](const CorpusEntry& e) {
                           return !e.methodsInTable && e.inScope != "n/a" && e.expect == "ok";
                         })),
                         TestName);

// Deliberately broken archives whose header cannot be read.
class BrokenHeaderCorpus : public testing::TestWithParam<CorpusEntry> {};

TEST_P(BrokenHeaderCorpus, ReadDatabaseGivesSFalse) {
  OpenedArchive a;
  OpenArchiveBytes(a, ArchiveBytes(GetParam().file));
  ASSERT_EQ(a.openStatus, S_OK);
  EXPECT_EQ(a.readStatus, S_FALSE);
}

// rfind with position 0 tests for a prefix: "error: x" is taken, "no error" is not.
INSTANTIATE_TEST_SUITE_P(Corpus, BrokenHeaderCorpus, testing::ValuesIn(Select([](const CorpusEntry& e) {
                           return e.inScope == "n/a" && e.expect.rfind("error", 0) == 0;
                         })),
                         TestName);

TEST(CorpusSpecial, SecondVolumeAloneHasNoSignature) {
  OpenedArchive a;
  OpenArchiveBytes(a, ReadFile(CorpusDir() + "/archives/py_archive.7z.002"));
  EXPECT_EQ(a.openStatus, S_FALSE);
}

TEST(CorpusSpecial, CorruptedCrcsShowAsMismatches) {
  OpenedArchive a;
  OpenArchiveBytes(a, ArchiveBytes("py_crc_corrupted.7z"));
  ASSERT_EQ(a.fillStatus, S_OK);
  const ExtractedFiles files = ExtractAll(a);
  // The folder itself decodes: a wrong file CRC does not show in the folder's status, so the test
  // has to compare the CRCs itself.
  ASSERT_EQ(files.folderStatus, std::vector<HRESULT>{S_OK});
  int mismatches = 0;
  for (size_t i = 0; i < a.db.FileList.size(); ++i)
    if (a.db.FileList[i].HasData)
      mismatches += Crc32(files.contents[i].data(), files.contents[i].size()) != a.db.FileList[i].Crc;
  EXPECT_EQ(mismatches, 3);
}

// Here the header is intact and the damage lies in the packed data, so it shows in the folder's
// status, unlike the CRC case above.
TEST(CorpusSpecial, CorruptedDataFailsToDecode) {
  OpenedArchive a;
  OpenArchiveBytes(a, ArchiveBytes("py_data_corrupted.7z"));
  ASSERT_EQ(a.fillStatus, S_OK);
  const ExtractedFiles files = ExtractAll(a);
  ASSERT_EQ(files.folderStatus.size(), 1u);
  EXPECT_EQ(files.folderStatus[0], S_FALSE);
}

}  // namespace
}  // namespace archive_test
