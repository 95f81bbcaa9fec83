// Joining item paths under the buffer's bound, and the ".." element rule.
#include "io/item_path.h"

#include <gtest/gtest.h>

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
  };
  for (const Row& row : rows) {
    wchar_t buffer[kItemPathChars];
    size_t length = 999;
    ASSERT_TRUE(JoinItemPath(buffer, kItemPathChars, row.folder, row.name, &length));
    EXPECT_EQ(std::wstring(buffer), row.joined);
    EXPECT_EQ(length, std::wstring(row.joined).size());
  }
}

TEST(ItemPathTest, RefusesAPathThatDoesNotFitAndWritesNothingPastTheBuffer) {
  const std::wstring folder = L"C:\\" + std::wstring(96, L'f');  // 99 characters
  struct Row {
    size_t nameLength;
    size_t folderLength;  // of `folder`, or the whole
    bool fits;
  };
  // With the backslash, the folder takes 100 characters; the bound is 511 plus the NUL.
  const Row rows[] = {
      {411, 99, true},
      {412, 99, false},
      {600, 99, false},
      {0, 99, true},
      {0, 511, false},  // the folder fills the buffer: no room for its backslash
      {0, 600, false},  // a folder longer than the buffer
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.nameLength * 1000 + row.folderLength);
    std::wstring rowFolder = folder;
    rowFolder.resize(row.folderLength, L'g');
    const std::u16string name(row.nameLength, u'n');
    wchar_t buffer[kItemPathChars + 8];
    std::fill(std::begin(buffer), std::end(buffer), L'#');
    size_t length = 0;
    EXPECT_EQ(JoinItemPath(buffer, kItemPathChars, rowFolder.c_str(), name.c_str(), &length),
              row.fits);
    if (row.fits) {
      EXPECT_EQ(length, 100 + row.nameLength);
      EXPECT_EQ(std::wstring(buffer).size(), length);
    } else {
      EXPECT_EQ(buffer[0], L'\0');
    }
    for (size_t i = kItemPathChars; i < kItemPathChars + 8; ++i) EXPECT_EQ(buffer[i], L'#');
  }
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
