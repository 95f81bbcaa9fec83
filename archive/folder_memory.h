// What decoding a folder allocates besides its output, as its coders' properties
// declare it: what a folder decoding beside others holds against the budget.
#pragma once
#include <cstdint>

#include "archive/archive_database.h"

// The LZMA and LZMA2 windows (the smaller of the dictionary and the coder's
// output), PPMd's model, BZip2's block buffers, and for every coder an allowance
// for its input buffer, pipe and state. Properties a method refuses, and
// methods it does not know, count no window: that folder fails before one.
uint64_t FolderMemory(const ArchiveFolder& folder);
