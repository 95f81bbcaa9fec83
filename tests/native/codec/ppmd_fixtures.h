// Test-side helpers for the PPMd decoder: PPMd streams made by bsdtar's 7z
// writer, found in its archives with our archive reader, and the piecewise
// decode driver over our decoder.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "piecewise_decode.h"

namespace ppmd_test {

using Bytes = std::vector<uint8_t>;

// One folder of a single PPMd coder, as the archive's header gives it.
struct PpmdFolder {
  Bytes props;
  Bytes packed;
  uint64_t unpackSize = 0;
  std::vector<std::pair<uint64_t, uint32_t>> files;  // size and CRC-32 of each file in it
};

// The PPMd folders of a 7z archive, in order (throws if the archive does not
// read or a folder has another shape).
std::vector<PpmdFolder> PpmdFoldersOf(const Bytes& archive);

// Packs `data` as one file with bsdtar (7z, PPMd; compression-level `level`, or
// bsdtar's default for -1) and returns its one PPMd folder.
PpmdFolder PackWithBsdtar(const Bytes& data, int level = -1);

// `data` packed at `level`, read back by bsdtar itself: true when it gives
// back exactly `data`.
bool BsdtarExtracts(const Bytes& data, int level);

// Real files of the machine: at least `size` bytes, concatenated, from `dir`.
Bytes RealFiles(const std::string& dir, size_t size);

DecodeOutcome DecodePpmd(const Bytes& props, const Bytes& stream, uint64_t unpackSize,
                         Feeding feeding = {});

}  // namespace ppmd_test
