// Item paths below the destination folder: the join, and the check that keeps an
// item inside the folder.
#pragma once
#include <cstddef>
#include <string>

// Archive names are char16_t text and Win32 paths wchar_t text: both UTF-16.
static_assert(sizeof(wchar_t) == sizeof(char16_t), "wide characters are UTF-16 code units");

// The longest path the system's file calls take, in characters without the NUL.
constexpr size_t kMaxPathChars = 32767;
// Joined paths this long or longer reach the file calls in the \\?\ form: the plain
// form stops below MAX_PATH unless the host process opted into long paths.
constexpr size_t kLongPathFrom = 260;

// true when `name` has an element equal to "..": the text before the first
// separator, between two, or after the last, with '/' and '\' both separators.
bool HasDotDotElement(const char16_t* name);

// true when `name` has an element that Windows opens as a device wherever it
// stands: CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM0 to COM9 or LPT0 to LPT9
// (digits 1 to 3 also as superscripts), in any case, with trailing spaces or after
// them a dot or a colon and anything (nul.txt, "COM1 .log", aux:x, CONOUT$:s). A
// file of that name would send its data to the device (the console, a port)
// instead of into the destination folder.
bool HasDeviceElement(const char16_t* name);

// true when an item must not be written: a ".." element or a device element.
bool IsRefusedItemName(const char16_t* name);

// Writes into `path` the destination `folder`, a backslash unless the folder is
// empty or already ends in one, then `name` with every '/' turned into '\'. An empty
// folder thus leaves the path relative to the current directory. A joined path of
// kLongPathFrom characters or more, or one whose folder is in the \\?\ or \\.\ form,
// is then put in its long form (ToLongPathForm).
// Returns false, leaving `path` empty, when the result is longer than kMaxPathChars
// or has no long form. `path` keeps its storage from call to call.
bool JoinItemPath(const wchar_t* folder, const char16_t* name, std::wstring* path);

// Rewrites `path` in the form the file calls take at any length, meaning what the
// system makes of the plain form: \\?\D:\a for D:\a, \\?\UNC\server\share\a for
// \\server\share\a, a path already in the \\?\ form (or the \\.\ form) kept with
// the \\?\ prefix; '/' turned into '\', empty and '.' elements dropped, a '..' element
// dropping the element before it (never the drive, nor the server and share). A
// relative path, or one on the current drive, is made full with GetFullPathNameW
// first. The form ends without a backslash. false, leaving `path` as it was, when
// GetFullPathNameW fails.
bool ToLongPathForm(std::wstring* path);

// true when `folder` is empty or all spaces: no folder, which Windows reads as the
// current one. Reads no more than `capacity` characters.
bool IsBlankFolder(const wchar_t* folder, size_t capacity);
