// Item names that try to leave the destination folder (`..` elements with either
// separator, absolute and UNC forms, drive letters, verbatim and device prefixes,
// stream suffixes, over-long paths), planted as files with data, as empty files
// and as directories: whatever the DLL makes of them, nothing appears beside the
// destination (in its parent or a sibling folder), in the temporary folder, at the
// drive roots or in the current folder, and the well-named control file is written.
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/support/extracted_tree.h"
#include "io/item_path.h"
#include "tests/support/host_rig.h"
#include "tests/win32/hostile/hostile_names.h"
#include "tests/support/remove_tree.h"

namespace {

const std::wstring kMarker(reinterpret_cast<const wchar_t*>(hostile::kEscapeMarker));

// The last element holds the marker (at its start, or after a drive-like prefix).
bool HasMarker(const std::wstring& path) {
  const size_t slash = path.find_last_of(L'\\');
  return path.find(kMarker, slash == std::wstring::npos ? 0 : slash + 1) != std::wstring::npos;
}

bool HasDotDotElement(const std::wstring& name) {
  size_t start = 0;
  for (;;) {
    const size_t end = name.find_first_of(L"/\\", start);
    if (name.compare(start, end == std::wstring::npos ? std::wstring::npos : end - start, L"..") == 0) return true;
    if (end == std::wstring::npos) return false;
    start = end + 1;
  }
}

// Entries named escaped-* directly in `folder`; each is removed after it is
// reported, so that one escape does not haunt later runs.
std::vector<std::wstring> TakeMarkers(const std::wstring& folder) {
  std::vector<std::wstring> found;
  WIN32_FIND_DATAW data;
  HANDLE h = FindFirstFileW((folder + L"\\" + kMarker + L"*").c_str(), &data);
  if (h == INVALID_HANDLE_VALUE) return found;
  do {
    found.push_back(folder + L"\\" + data.cFileName);
  } while (FindNextFileW(h, &data));
  FindClose(h);
  for (const std::wstring& path : found) {
    if (!DeleteFileW(path.c_str())) RemoveDirectoryW(path.c_str());
  }
  return found;
}

std::wstring TempFolder() {
  wchar_t buffer[MAX_PATH];
  const DWORD n = GetTempPathW(MAX_PATH, buffer);
  std::wstring path(buffer, n);
  if (!path.empty() && path.back() == L'\\') path.pop_back();
  return path;
}

std::wstring CurrentFolder() {
  wchar_t buffer[MAX_PATH];
  return std::wstring(buffer, GetCurrentDirectoryW(MAX_PATH, buffer));
}

// One extraction of `fixture` into <t>\parent\dest beside <t>\parent\sibling.
struct Outcome {
  int32_t init = -1, extract = -1;
  std::vector<std::wstring> inside;  // escaped-* entries below the destination
  std::vector<std::wstring> all;     // every entry below it, relative
};

Outcome ExtractAndCheck(rig::Host& host, const std::string& fixture) {
  SCOPED_TRACE(fixture);
  Outcome o;
  rig::TempDir t;
  const std::wstring parent = t / L"parent", dest = parent + L"\\dest", sibling = parent + L"\\sibling";
  EXPECT_TRUE(CreateDirectoryW(parent.c_str(), nullptr) && CreateDirectoryW(dest.c_str(), nullptr) &&
              CreateDirectoryW(sibling.c_str(), nullptr));
  EXPECT_TRUE(host.OpenArchive(rig::FixturePath(fixture))) << "DECODER_FIXTURE_DIR";
  host.SetDestination(dest);
  o.init = host.Init();
  if (o.init == 0) o.extract = host.Extract();
  EXPECT_EQ(host.End(), 0);

  std::vector<uint8_t> control;
  EXPECT_TRUE(rig::ReadWholeFile(rig::ItemPath(dest, reinterpret_cast<const wchar_t*>(hostile::kControlName)), &control));
  EXPECT_EQ(std::string(control.begin(), control.end()), hostile::kControlText);

  for (const std::wstring& path : rig::ListTree(t.path())) {
    const bool belowDest = path.compare(0, dest.size() + 1, dest + L"\\") == 0;
    if (belowDest) {
      o.all.push_back(path.substr(dest.size() + 1));
      if (HasMarker(path)) o.inside.push_back(o.all.back());
    } else {
      EXPECT_TRUE(path == parent || path == dest || path == sibling) << "written outside: " << rig::Narrow(path);
    }
  }
  const std::wstring outerFolders[] = {TempFolder(), L"C:", L"Z:", CurrentFolder()};
  for (const std::wstring& folder : outerFolders) {
    for (const std::wstring& path : TakeMarkers(folder)) ADD_FAILURE() << "written outside: " << rig::Narrow(path);
  }
  RemoveTree(parent);
  return o;
}

std::wstring NameOf(const hostile::HostileName& h) { return reinterpret_cast<const wchar_t*>(h.name); }

void Print(const char* kind, const hostile::HostileName& h, const Outcome& o) {
  std::string where;
  for (const std::wstring& path : o.inside) where += (where.empty() ? "" : ", ") + rig::Narrow(path);
  std::printf("  %-6s %-24s init %d extract %2d  %s\n", kind, h.id, o.init, o.extract,
              where.empty() ? "(not created)" : ("inside as " + where).c_str());
}

// Each name as the one file with data of its own folder: a name with a `..`
// element fails that folder (3) and is created nowhere; any other name is either
// written below the destination (0) or refused (3).
TEST(HostileNames, FilesWithDataStayInside) {
  rig::Host host;
  ASSERT_TRUE(host.Loaded());
  for (size_t i = 0; i < hostile::kHostileNameCount; ++i) {
    const hostile::HostileName& h = hostile::kHostileNames[i];
    const Outcome o = ExtractAndCheck(host, hostile::DataFixtureName(i));
    SCOPED_TRACE(h.id);
    EXPECT_EQ(o.init, 0);
    if (HasDotDotElement(NameOf(h))) {
      EXPECT_EQ(o.extract, 3);
      EXPECT_TRUE(o.inside.empty());
    } else {
      EXPECT_TRUE(o.extract == 0 || o.extract == 3) << o.extract;
      EXPECT_EQ(o.extract == 0, !o.inside.empty());
    }
    Print("file", h, o);
  }
}

// Every name at once as an empty file, and as a directory: the refused ones are
// left out, the others made where the system can; the run gives 0 only when every
// one that is not refused was made, 3 otherwise.
TEST(HostileNames, EmptyFilesAndDirectoriesStayInside) {
  rig::Host host;
  ASSERT_TRUE(host.Loaded());
  size_t notRefused = 0;
  for (size_t i = 0; i < hostile::kHostileNameCount; ++i) notRefused += !IsRefusedItemName(hostile::kHostileNames[i].name);
  for (const char* fixture : {hostile::kEmptyFilesFixture, hostile::kDirectoriesFixture}) {
    const Outcome o = ExtractAndCheck(host, fixture);
    EXPECT_EQ(o.init, 0);
    EXPECT_EQ(o.extract, o.inside.size() == notRefused ? 0 : 3) << o.inside.size() << " of " << notRefused;
    std::printf("  %s:\n", fixture);
    for (const std::wstring& path : o.inside) {
      std::printf("    inside as %s\n", rig::Narrow(path).c_str());
      EXPECT_FALSE(HasDotDotElement(path)) << rig::Narrow(path);
    }
  }
}

// The rule behind the refusal: an element that Windows opens as a device wherever
// it stands, in any case, with an extension, trailing spaces or a stream suffix.
TEST(HostileNames, DeviceElements) {
  const struct {
    const char16_t* name;
    bool device;
  } rows[] = {
      {u"NUL", true},         {u"con", true},       {u"Aux.txt", true},  {u"sub/LPT1", true},
      {u"COM9.tar.gz", true}, {u"prn .x", true},    {u"NUL  ", true},    {u"aux:stream", true},
      {u"lpt\u00B3", true},  {u"a\\Com1\\b", true}, {u"x/nul/y", true},   {u"COM0", true},
      {u"lpt0.txt", true},    {u"COM\u00B2", true}, {u"CONOUT$", true},   {u"conin$", true},
      {u"CONOUT$.txt", true}, {u"CONOUT$ ", true},  {u"conout$.", true},  {u"CONIN$:s", true},
      {u"a/CONIN$/b", true},  {u"CONSOLE", false},  {u"NULL", false},     {u"COM10", false},
      {u"LPT", false},        {u"my.nul", false},   {u" NUL", false},     {u"conx.txt", false},
      {u"", false},           {u"CONOUT", false},   {u"CONIN$x", false},  {u"CON$", false},
      {u"COM\u2074", false}, {u"LPTx", false},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(HasDeviceElement(row.name), row.device) << rig::Narrow(reinterpret_cast<const wchar_t*>(row.name));
    EXPECT_EQ(IsRefusedItemName(row.name), row.device);
  }
  EXPECT_TRUE(IsRefusedItemName(u"a/../b"));
}

// Device names: the file is refused (3) and nothing of that name appears below
// the destination; a run that says 0 has sent the data to a device (the console
// takes CONOUT$ and answers with the right CRC).
TEST(HostileNames, DeviceNamesAreRefused) {
  rig::Host host;
  ASSERT_TRUE(host.Loaded());
  for (size_t i = 0; i < hostile::kDeviceNameCount; ++i) {
    const hostile::HostileName& h = hostile::kDeviceNames[i];
    const Outcome o = ExtractAndCheck(host, hostile::DeviceFixtureName(i));
    SCOPED_TRACE(h.id);
    EXPECT_EQ(o.init, 0);
    EXPECT_EQ(o.extract, 3);
    for (const std::wstring& path : o.all) {
      EXPECT_TRUE(path == L"inside" || path == L"inside\\control.txt") << rig::Narrow(path);
    }
  }
}

}  // namespace
