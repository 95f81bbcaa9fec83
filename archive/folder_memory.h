// What decoding a folder costs, as its coders declare it: what it allocates besides
// its output (what a folder decoding beside others holds against the budget), and
// whether it is work worth a thread at all.
#pragma once
#include <cstdint>

#include "archive/archive_database.h"

// The LZMA and LZMA2 windows (the smaller of the dictionary and the coder's
// output), PPMd's model, BZip2's block buffers, and for every coder an allowance
// for its input buffer, pipe and state. Properties a method refuses, and
// methods it does not know, count no window: that folder fails before one.
uint64_t FolderMemory(const ArchiveFolder& folder);

// false for a folder of Copy coders only: it moves bytes and does no work that a
// thread of its own could overlap with the writer's. Moving them through a worker
// costs more than it saves: under Wine, 280 MiB of stored files took 1.3-2.2 s
// on the calling thread and 3-7 s beside it.
bool FolderDecodes(const ArchiveFolder& folder);
