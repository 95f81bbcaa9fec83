// Headers that lie about where the packed data lies, how much the files hold and
// what the folders decode to, shared by the fixture recipes (natively) and the Wine
// test that extracts them.
#pragma once
#include <cstddef>
#include <cstdint>

namespace hostile {

// Fixtures that are a host's whole file: the archive is its first bytes, the last
// kHostTail bytes are the host's own, outside the window; for the data fixtures
// they are exactly what a read past the window would take for the file's data.
constexpr size_t kHostTail = 2000;
// The name and data of the file whose bytes are taken from the host's tail.
constexpr char16_t kTailFileName[] = u"from-host-tail.bin";

constexpr char kPackedAfterWindowFixture[] = "window_packed_after_window.7z";
constexpr char kPackedPastWindowFixture[] = "window_second_folder_past_window.7z";
constexpr char kHeaderAfterWindowFixture[] = "window_encoded_header_after_window.7z";
constexpr char kInsideWindowFixture[] = "window_inside_window.7z";
// The file that the folders before the failing one hold: written whatever follows.
constexpr char16_t kInsideFileName[] = u"inside.txt";
constexpr char kInsideFileText[] = "this folder lies inside the window\n";

// Files whose declared sizes add up to `sum` in 64 bits, each in a Copy folder of
// a few bytes: InitExtraction opens only those whose sum does not wrap.
struct SizeSumCase {
  const char* fixture;
  uint64_t sizes[3];  // 0: no such file
  bool wraps;
};
constexpr SizeSumCase kSizeSums[] = {
    {"sizes_two_halves.7z", {1ull << 63, 1ull << 63, 0}, true},
    {"sizes_max_plus_one.7z", {UINT64_MAX, 1, 0}, true},
    {"sizes_three_wrap.7z", {1ull << 62, 3ull << 62, 1ull << 62}, true},
    {"sizes_up_to_max.7z", {1ull << 63, (1ull << 63) - 1, 0}, false},
    {"sizes_max_alone.7z", {UINT64_MAX, 0, 0}, false},
};
constexpr size_t kSizeSumCount = sizeof kSizeSums / sizeof kSizeSums[0];

// Folders of several files that carry a folder CRC: the listing of each fixture
// (its .tsv) holds the files as written, for the rows whose data is intact.
struct FolderCrcCase {
  const char* fixture;
  bool fileCrcs;      // the files carry CRCs of their own
  bool dataChanged;   // a byte of the packed stream changed after the CRCs were made
  bool folderCrcWrong;
  int32_t result;     // ExtractAllFiles
};
constexpr FolderCrcCase kFolderCrcs[] = {
    {"folder_crc_intact.7z", false, false, false, 0},
    {"folder_crc_data_changed.7z", false, true, false, 3},
    {"folder_crc_wrong.7z", false, false, true, 3},
    {"folder_crc_and_file_crcs_intact.7z", true, false, false, 0},
    {"folder_crc_wrong_file_crcs_right.7z", true, false, true, 3},
    {"folder_crc_lzma2_intact.7z", false, false, false, 0},
};
constexpr size_t kFolderCrcCount = sizeof kFolderCrcs / sizeof kFolderCrcs[0];

}  // namespace hostile
