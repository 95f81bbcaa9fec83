// Writes liblzma-encoded seeds for the LZMA or LZMA2 fuzzer.
//   lzma_seeds lzma|lzma2 FOLDER
#include <lzma.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "input_layout.h"

namespace {

std::vector<uint8_t> Encode(const std::vector<uint8_t>& data, bool lzma2, unsigned lc, unsigned lp,
                            unsigned pb, uint32_t dictionary) {
  lzma_options_lzma opt;
  lzma_lzma_preset(&opt, 6);
  opt.lc = lc;
  opt.lp = lp;
  opt.pb = pb;
  opt.dict_size = dictionary;
  lzma_filter filters[2] = {{lzma2 ? LZMA_FILTER_LZMA2 : LZMA_FILTER_LZMA1, &opt},
                            {LZMA_VLI_UNKNOWN, nullptr}};
  lzma_stream strm = LZMA_STREAM_INIT;
  std::vector<uint8_t> out(data.size() * 2 + 1024);
  if (lzma_raw_encoder(&strm, filters) != LZMA_OK) return {};
  strm.next_in = data.data();
  strm.avail_in = data.size();
  strm.next_out = out.data();
  strm.avail_out = out.size();
  const bool ok = lzma_code(&strm, LZMA_FINISH) == LZMA_STREAM_END;
  out.resize(ok ? strm.total_out : 0);
  lzma_end(&strm);
  return out;
}

std::vector<uint8_t> Sample(int kind, size_t size) {
  std::mt19937 rng(static_cast<uint32_t>(kind * 31 + size));
  std::vector<uint8_t> v;
  const char* text = "the window of the decoder holds the last bytes; ";
  while (v.size() < size) {
    if (kind == 0) v.push_back(static_cast<uint8_t>(text[v.size() % std::strlen(text)]));
    else if (kind == 1) v.push_back(static_cast<uint8_t>(rng()));
    else v.push_back(static_cast<uint8_t>(rng() % 4 == 0 ? rng() : v.size() / 64));
  }
  return v;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  // A fresh build folder has no seed folder yet: the fuzz run makes it only later.
  std::filesystem::create_directories(argv[2]);
  const bool lzma2 = std::string(argv[1]) == "lzma2";
  const struct { int kind; size_t size; unsigned lc, lp, pb; uint32_t dict; } seeds[] = {
      {0, 1, 3, 0, 2, 4096}, {0, 3000, 3, 0, 2, 1u << 16}, {1, 2000, 0, 2, 0, 4096},
      {2, 20000, 1, 3, 4, 4096}, {2, 90000, 4, 0, 1, 1u << 16}, {0, 0, 3, 0, 2, 4096},
  };
  int n = 0;
  for (const auto& s : seeds) {
    const std::vector<uint8_t> data = Sample(s.kind, s.size);
    const std::vector<uint8_t> stream = Encode(data, lzma2, s.lc, s.lp, s.pb, s.dict);
    if (stream.empty()) return 1;
    std::vector<uint8_t> input;
    const uint32_t size = static_cast<uint32_t>(data.size());
    if (lzma2) {
      input = {16};  // a 64 KiB dictionary code
    } else {
      input = {static_cast<uint8_t>((s.pb * 5 + s.lp) * 9 + s.lc), static_cast<uint8_t>(s.dict),
               static_cast<uint8_t>(s.dict >> 8), static_cast<uint8_t>(s.dict >> 16),
               static_cast<uint8_t>(s.dict >> 24)};
    }
    for (int i = 0; i < 3; ++i) input.push_back(static_cast<uint8_t>(size >> (8 * i)));
    input.push_back(static_cast<uint8_t>(n * 7));  // cut seed
    input.insert(input.end(), stream.begin(), stream.end());
    const std::string path = std::string(argv[2]) + "/seed" + std::to_string(n++);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(input.data(), 1, input.size(), f) != input.size()) return 1;
    std::fclose(f);
  }
  return 0;
}
