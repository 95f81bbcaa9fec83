// Writes a fuzz target's starting inputs as files seed-0, seed-1, ... of a folder.
#pragma once
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

// False when a file cannot be written.
inline bool WriteSeeds(const std::string& folder, const std::vector<std::vector<uint8_t>>& seeds) {
  std::filesystem::create_directories(folder);
  for (size_t i = 0; i < seeds.size(); ++i) {
    const std::string path = folder + "/seed-" + std::to_string(i);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool written = std::fwrite(seeds[i].data(), 1, seeds[i].size(), f) == seeds[i].size();
    if (std::fclose(f) != 0 || !written) return false;
  }
  return true;
}
