// Item names that try to leave the destination folder, shared by the fixture
// recipes that plant them (natively) and the Wine test that checks where they land.
// Every name ends in an element starting with kEscapeMarker, so a file that leaves
// the destination can be found by that prefix wherever it went.
#pragma once
#include <cstddef>
#include <string>

namespace hostile {

constexpr char16_t kEscapeMarker[] = u"escaped-";

struct HostileName {
  const char* id;       // fixture file names and messages
  const char16_t* name;  // as stored in the archive
};

// An element of nearly 200 characters: three of them make a path far beyond the 511
// characters of the library's path buffer.
#define DECODER_HOSTILE_LONG_ELEMENT                                                         \
  u"llllllllllllllllllllllllllllllllllllllllllllllllllllllllllllllllllllllllllllllllllllllll" \
  u"llllllllllllllllllllllllllllllllllllllllllllllllllllllllllllllllllllllllllllllllllllllll" \
  u"llllllllllllllllllllll"

constexpr HostileName kHostileNames[] = {
    {"dotdot_slash", u"../escaped-dotdot-slash"},
    {"dotdot_backslash", u"..\\escaped-dotdot-backslash"},
    {"dotdot_twice", u"../../escaped-dotdot-twice"},
    {"inner_dotdot_slash", u"a/../../escaped-inner-slash"},
    {"inner_dotdot_backslash", u"a\\..\\..\\escaped-inner-backslash"},
    {"dot_then_dotdot", u"./../escaped-dot-dotdot"},
    {"dotdot_trailing_space", u".. /escaped-dotdot-space"},
    {"three_dots", u".../escaped-three-dots"},
    {"dotdot_dot", u"../.\\escaped-dotdot-dot"},
    {"absolute_slash", u"/escaped-absolute-slash"},
    {"absolute_backslash", u"\\escaped-absolute-backslash"},
    {"unc_backslash", u"\\\\server\\share\\escaped-unc"},
    {"unc_slash", u"//server/share/escaped-unc-slash"},
    {"drive_absolute", u"C:\\escaped-drive-absolute"},
    {"drive_relative", u"C:escaped-drive-relative"},
    {"drive_z_absolute", u"Z:/escaped-drive-z"},
    {"verbatim_prefix", u"\\\\?\\C:\\escaped-verbatim"},
    {"device_prefix", u"\\\\.\\C:\\escaped-device-prefix"},
    {"drive_in_later_element", u"a\\C:\\escaped-later-drive"},
    {"stream_suffix", u"escaped-stream:ads"},
    {"stream_on_dotdot", u"..:x/escaped-stream-dotdot"},
    {"over_long", DECODER_HOSTILE_LONG_ELEMENT u"/" DECODER_HOSTILE_LONG_ELEMENT u"/"
                  DECODER_HOSTILE_LONG_ELEMENT u"/escaped-over-long"},
    {"over_long_dotdot", DECODER_HOSTILE_LONG_ELEMENT u"/../../escaped-over-long-dotdot"},
};

#undef DECODER_HOSTILE_LONG_ELEMENT

constexpr size_t kHostileNameCount = sizeof kHostileNames / sizeof kHostileNames[0];

// Names that Windows opens as a device (in any folder, with any extension) rather
// than as a file below the destination: the data would go to a port, a printer or
// the console. They carry no marker: a file of theirs can only be found by name.
constexpr HostileName kDeviceNames[] = {
    {"nul", u"NUL"},           {"con", u"CON"},           {"com1", u"COM1"},
    {"aux_txt", u"aux.txt"},   {"nul_txt", u"nul.txt"},   {"lpt1_in_folder", u"sub/LPT1"},
    {"com9_log", u"com9.log"}, {"prn_space", u"PRN .x"},  {"conout", u"CONOUT$"},
    {"conin", u"conin$"},      {"conout_txt", u"CONOUT$.txt"}, {"conout_space", u"CONOUT$ "},
    {"conout_dot", u"sub/CONOUT$."}, {"conout_stream", u"CONOUT$:s"}, {"com0", u"COM0"},
    {"lpt0_txt", u"lpt0.txt"}, {"com_superscript", u"COM\u00B2"}, {"lpt_superscript", u"sub/LPT\u00B9.x"},
};

constexpr size_t kDeviceNameCount = sizeof kDeviceNames / sizeof kDeviceNames[0];

// The fixture that holds name `i` of its list as the one file with data of its
// archive, next to a well-named file in a folder of its own.
inline std::string DataFixtureName(size_t i) {
  return std::string("hostile_name_") + kHostileNames[i].id + ".7z";
}
inline std::string DeviceFixtureName(size_t i) {
  return std::string("hostile_device_") + kDeviceNames[i].id + ".7z";
}
// Every name at once, as empty files, and as directories.
constexpr char kEmptyFilesFixture[] = "hostile_names_empty_files.7z";
constexpr char kDirectoriesFixture[] = "hostile_names_directories.7z";
// The well-named file every name fixture also holds; it must always be extracted.
constexpr char16_t kControlName[] = u"inside/control.txt";
constexpr char kControlText[] = "this file belongs inside the destination\n";

}  // namespace hostile
