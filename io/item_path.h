// Item paths below the destination folder: the join, and the check that keeps an
// item inside the folder.
#pragma once
#include <cstddef>

// Archive names are char16_t text and Win32 paths wchar_t text: both UTF-16.
static_assert(sizeof(wchar_t) == sizeof(char16_t), "wide characters are UTF-16 code units");

// Wide characters of the path buffers the writer and the extraction run use,
// terminator included.
constexpr size_t kItemPathChars = 512;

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

// Writes into `buffer` the destination `folder`, a backslash unless the folder is
// empty or already ends in one, then `name` with every '/' turned into '\', and a
// NUL. An empty folder thus leaves the path relative to the current directory.
// Returns false, leaving an empty string, when the joined path and its terminator
// need more than `capacity` characters; reads no more than `capacity` characters of
// either input. On true, `length` (when given) receives the length without the NUL.
// REQUIRES: capacity >= 1.
bool JoinItemPath(wchar_t* buffer, size_t capacity, const wchar_t* folder, const char16_t* name,
                  size_t* length = nullptr);

// true when `folder` is empty or all spaces: no folder, which Windows reads as the
// current one. Reads no more than `capacity` characters.
bool IsBlankFolder(const wchar_t* folder, size_t capacity);
