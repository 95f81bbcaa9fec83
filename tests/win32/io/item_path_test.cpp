// Joining item paths, their long form, and the ".." element rule.
#include "io/item_path.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

namespace {

TEST(ItemPathTest, JoinsFolderAndNameWithBackslashes) {
  struct Row {
    const wchar_t* folder;
    const char16_t* name;
    const wchar_t* joined;
  };
  const Row rows[] = {
      {L"C:\\out", u"a/b/c.txt", L"C:\\out\\a\\b\\c.txt"},
      {L"C:\\out\\", u"a/b/c.txt", L"C:\\out\\a\\b\\c.txt"},  // no doubled backslash
      {L"C:\\out", u"a\\b/c", L"C:\\out\\a\\b\\c"},
      {L"C:\\", u"f", L"C:\\f"},
      {L"\\\\server\\share", u"x", L"\\\\server\\share\\x"},
      {L"", u"x/y", L"x\\y"},  // an empty folder: relative to the current directory
      {L"C:\\out", u"", L"C:\\out\\"},
      {L"C:\\out", u"./a/./b", L"C:\\out\\.\\a\\.\\b"},  // short: as given, the system drops the dots
      // The \\?\ form is not parsed by the system: dots are dropped at any length.
      {L"\\\\?\\C:\\out", u"./a/./b", L"\\\\?\\C:\\out\\a\\b"},
      {L"\\\\?\\C:\\out\\", u"", L"\\\\?\\C:\\out"},
  };
  std::wstring path = L"left over";
  for (const Row& row : rows) {
    ASSERT_TRUE(JoinItemPath(row.folder, row.name, &path));
    EXPECT_EQ(path, row.joined);
  }
}

// The form every file and folder call gets from 260 characters on, for each kind of
// destination, with the elements the system would drop or fold in the plain form.
TEST(ItemPathTest, LongFormOfEachKindOfPath) {
  struct Row {
    const wchar_t* path;
    const wchar_t* form;
  };
  const Row rows[] = {
      {L"C:\\out\\a\\b.txt", L"\\\\?\\C:\\out\\a\\b.txt"},
      {L"c:/out/a", L"\\\\?\\c:\\out\\a"},
      {L"\\\\server\\share\\a\\b", L"\\\\?\\UNC\\server\\share\\a\\b"},
      {L"//server/share/a", L"\\\\?\\UNC\\server\\share\\a"},
      {L"\\\\?\\D:\\setup\\a", L"\\\\?\\D:\\setup\\a"},  // kept
      {L"\\\\?\\UNC\\srv\\s\\a", L"\\\\?\\UNC\\srv\\s\\a"},
      {L"\\\\.\\D:\\setup\\a", L"\\\\?\\D:\\setup\\a"},
      // '.' and empty elements dropped, a trailing backslash too.
      {L"C:\\out\\.\\a\\.\\b\\.", L"\\\\?\\C:\\out\\a\\b"},
      {L"C:\\out\\\\a\\\\\\b\\", L"\\\\?\\C:\\out\\a\\b"},
      {L"\\\\srv\\share\\.\\a\\.", L"\\\\?\\UNC\\srv\\share\\a"},
      {L"\\\\?\\D:\\x\\.\\y/z", L"\\\\?\\D:\\x\\y\\z"},
      // A '..' of the destination folds the element before it, never the root.
      {L"C:\\out\\sub\\..\\a", L"\\\\?\\C:\\out\\a"},
      {L"C:\\..\\..\\a", L"\\\\?\\C:\\a"},
      {L"\\\\srv\\share\\..\\..\\a", L"\\\\?\\UNC\\srv\\share\\a"},
      {L"\\\\?\\UNC\\srv\\share\\..\\a", L"\\\\?\\UNC\\srv\\share\\a"},
      // Names that only look like a prefix.
      {L"C:\\?\\a", L"\\\\?\\C:\\?\\a"},
      {L"\\\\srv\\UNCx\\a", L"\\\\?\\UNC\\srv\\UNCx\\a"},
  };
  for (const Row& row : rows) {
    std::wstring path = row.path;
    ASSERT_TRUE(ToLongPathForm(&path));
    EXPECT_EQ(path, row.form) << std::wstring(row.path);
  }

  // A relative path, or one rooted on the current drive, is made full first.
  wchar_t current[MAX_PATH];
  ASSERT_GT(GetCurrentDirectoryW(MAX_PATH, current), 2u);
  std::wstring here = current;
  if (here.back() == L'\\') here.pop_back();
  std::wstring relative = L"x\\.\\y";
  ASSERT_TRUE(ToLongPathForm(&relative));
  EXPECT_EQ(relative, L"\\\\?\\" + here + L"\\x\\y");
  std::wstring rooted = L"\\top\\f";
  ASSERT_TRUE(ToLongPathForm(&rooted));
  EXPECT_EQ(rooted, L"\\\\?\\" + here.substr(0, 2) + L"\\top\\f");
}

// Below 260 characters the joined path is the plain one; from 260 on its long form,
// up to the system's limit of 32,767 characters for the form; longer is refused and
// leaves the path empty.
TEST(ItemPathTest, LongFormFrom260CharactersAndRefusalPastTheLimit) {
  const std::wstring folder = L"C:\\o";  // with its backslash, names start at 5
  const std::wstring unc = L"\\\\s\\h";  // names start at 6
  struct Row {
    const std::wstring* folder;
    size_t nameLength;
    const wchar_t* prefix;  // of the result; null: refused
    size_t length;
  };
  const Row rows[] = {
      {&folder, 254, L"C:\\o\\n", 259},
      {&folder, 255, L"\\\\?\\C:\\o\\n", 264},
      {&folder, 2000, L"\\\\?\\C:\\o\\n", 2009},
      {&folder, 32758, L"\\\\?\\C:\\o\\n", 32767},
      {&folder, 32759, nullptr, 0},
      {&folder, 100000, nullptr, 0},
      {&unc, 253, L"\\\\s\\h\\n", 259},
      {&unc, 254, L"\\\\?\\UNC\\s\\h\\n", 266},
      {&unc, 32755, L"\\\\?\\UNC\\s\\h\\n", 32767},
      {&unc, 32756, nullptr, 0},
  };
  std::wstring path;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.nameLength);
    const std::u16string name(row.nameLength, u'n');
    EXPECT_EQ(JoinItemPath(row.folder->c_str(), name.c_str(), &path), row.prefix != nullptr);
    if (row.prefix == nullptr) {
      EXPECT_TRUE(path.empty());
      continue;
    }
    EXPECT_EQ(path.size(), row.length);
    EXPECT_EQ(path.compare(0, wcslen(row.prefix), row.prefix), 0);
  }
  // Dots that shrink a long path below the limit still count as given until the form.
  std::u16string dotted;
  for (int i = 0; i < 200; ++i) dotted += u"./";
  dotted += u"f";
  ASSERT_TRUE(JoinItemPath(folder.c_str(), dotted.c_str(), &path));
  EXPECT_EQ(path, L"\\\\?\\C:\\o\\f");
}

TEST(ItemPathTest, FindsDotDotElementsOnly) {
  struct Row {
    const char16_t* name;
    bool hasDotDot;
  };
  const Row rows[] = {
      {u"..", true},       {u"../x", true},      {u"a/..", true},     {u"a/../b", true},
      {u"a\\..\\b", true}, {u"..\\x", true},     {u"a/b\\../c", true},
      {u"...", false},     {u"..a", false},      {u"a..", false},     {u".", false},
      {u"a/./b", false},   {u"", false},         {u"a/.../b", false}, {u"a//b", false},
      {u".. ", false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(HasDotDotElement(row.name), row.hasDotDot)
        << std::wstring(reinterpret_cast<const wchar_t*>(row.name));
  }
}

}  // namespace
