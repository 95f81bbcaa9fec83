// Decode throughput of each in-place filter against liblzma's same filter, run side
// by side in one process on the same data; prints ours / liblzma ratios.
//   filter_bench [MiB of machine code (default 16)] [repeats (default 10)]
//
// liblzma has no standalone raw filter decoder, so its filter is timed inside the
// chain [filter, LZMA2] over stored LZMA2 chunks, less the chain [LZMA2] alone over
// the same stream: what the filter adds to liblzma's decode. Ours runs in place
// over the same bytes in 64 KiB calls, as the archive stage feeds it (only those
// calls timed). Each side's best run counts.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "tests/native/codec/filter_reference.h"
#include "tests/support/machine_code.h"
#include "tests/support/sevenz_filters.h"

namespace {

constexpr size_t kMiB = 1u << 20;
constexpr size_t kCall = 64 * 1024;

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

// One decode of `stream` by liblzma's raw chain into `out`; its duration.
double LiblzmaDecode(const lzma_filter* chain, const Bytes& stream, Bytes& out) {
  lzma_stream s = LZMA_STREAM_INIT;
  if (lzma_raw_decoder(&s, chain) != LZMA_OK) throw std::runtime_error("liblzma refused the chain");
  s.next_in = stream.data();
  s.avail_in = stream.size();
  s.next_out = out.data();
  s.avail_out = out.size();
  const Clock::time_point start = Clock::now();
  const lzma_ret r = lzma_code(&s, LZMA_FINISH);
  const double t = Seconds(start);
  lzma_end(&s);
  if (r != LZMA_STREAM_END) throw std::runtime_error("liblzma did not finish the stream");
  return t;
}

// One decode of `input` into `output` by our filter, fed as the archive stage feeds
// it: 64 KiB behind the unfinished tail of the last call, in a buffer just written
// (so in cache, as behind a decoder). Only the convert calls are timed.
double OursDecode(const InPlaceFilterMethod& method, const uint8_t* props, size_t propsSize, const Bytes& input,
                  Bytes& output) {
  InPlaceFilterState state;
  if (method.init(state, props, propsSize) != CodecResult::kOk) throw std::runtime_error("bad properties");
  Bytes buffer(kCall + kMaxFilterTail);
  size_t kept = 0, read = 0, written = 0;
  double converting = 0;
  while (read < input.size()) {
    const size_t n = std::min(kCall, input.size() - read);
    std::memcpy(buffer.data() + kept, input.data() + read, n);
    read += n;
    const size_t filled = kept + n;
    const Clock::time_point start = Clock::now();
    size_t done = method.convert(state, buffer.data(), filled);
    converting += Seconds(start);
    if (read == input.size()) done = filled;  // the tail passes through
    std::memcpy(output.data() + written, buffer.data(), done);
    written += done;
    kept = filled - done;
    std::memmove(buffer.data(), buffer.data() + done, kept);
  }
  return converting;
}

struct Row {
  const char* name;
  const InPlaceFilterMethod* method;
  lzma_vli id;
  sevenz::BranchFilter encoder;  // not read for Delta
  uint8_t deltaDistance;         // Delta only
};

}  // namespace

int main(int argc, char** argv) {
  try {
    const size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 16;
    const int repeats = argc > 2 ? std::atoi(argv[2]) : 10;
    const Bytes code = sevenz::X86_64Code(mib * kMiB);
    std::printf("%zu MiB of x86-64 programs and libraries; best of %d runs; each filter decodes its own encode\n",
                mib, repeats);
    const Row rows[] = {
        {"x86", &kFilterX86, LZMA_FILTER_X86, sevenz::BranchFilter::X86, 0},
        {"powerpc", &kFilterPowerPc, LZMA_FILTER_POWERPC, sevenz::BranchFilter::PowerPc, 0},
        {"ia64", &kFilterIa64, LZMA_FILTER_IA64, sevenz::BranchFilter::Ia64, 0},
        {"arm", &kFilterArm, LZMA_FILTER_ARM, sevenz::BranchFilter::Arm, 0},
        {"armthumb", &kFilterArmThumb, LZMA_FILTER_ARMTHUMB, sevenz::BranchFilter::ArmThumb, 0},
        {"sparc", &kFilterSparc, LZMA_FILTER_SPARC, sevenz::BranchFilter::Sparc, 0},
        {"arm64", &kFilterArm64, LZMA_FILTER_ARM64, sevenz::BranchFilter::Arm64, 0},
        {"delta 1", &kFilterDelta, LZMA_FILTER_DELTA, sevenz::BranchFilter::X86, 1},
        {"delta 4", &kFilterDelta, LZMA_FILTER_DELTA, sevenz::BranchFilter::X86, 4},
    };
    lzma_options_lzma lzma2;
    lzma_lzma_preset(&lzma2, 0);
    lzma2.dict_size = LZMA_DICT_SIZE_MIN;
    const lzma_filter alone[] = {{LZMA_FILTER_LZMA2, &lzma2}, {LZMA_VLI_UNKNOWN, nullptr}};
    for (const Row& row : rows) {
      lzma_options_bcj bcj{0};
      lzma_options_delta delta{};
      delta.type = LZMA_DELTA_TYPE_BYTE;
      delta.dist = row.deltaDistance;
      void* options = row.deltaDistance ? static_cast<void*>(&delta) : static_cast<void*>(&bcj);
      const uint8_t property = static_cast<uint8_t>(row.deltaDistance - 1);
      const size_t propsSize = row.deltaDistance ? 1 : 0;

      const Bytes encoded = row.deltaDistance ? sevenz::EncodeDelta(code, row.deltaDistance)
                                                : sevenz::EncodeBranch(row.encoder, code);
      const Bytes stream = StoredLzma2(encoded);
      const lzma_filter chain[] = {{row.id, options}, {LZMA_FILTER_LZMA2, &lzma2}, {LZMA_VLI_UNKNOWN, nullptr}};
      Bytes out(encoded.size()), work(encoded.size());
      double oursBest = 1e9, chainBest = 1e9, aloneBest = 1e9;
      for (int r = 0; r < repeats; ++r) {
        chainBest = std::min(chainBest, LiblzmaDecode(chain, stream, out));
        aloneBest = std::min(aloneBest, LiblzmaDecode(alone, stream, out));
        oursBest = std::min(oursBest, OursDecode(*row.method, &property, propsSize, encoded, work));
      }
      if (work != code) throw std::runtime_error(std::string(row.name) + ": our decode differs from the input");
      const double theirs = std::max(chainBest - aloneBest, 1e-9);
      const double size = static_cast<double>(code.size()) / kMiB;
      std::printf("%-9s ours %8.0f MiB/s   liblzma %8.0f MiB/s (chain %.2f ms - LZMA2 %.2f ms)   ratio %.2fx\n",
                  row.name, size / oursBest, size / theirs, chainBest * 1e3, aloneBest * 1e3, theirs / oursBest);
    }
    // This liblzma has no RISC-V filter and the writer no RISC-V encoder: ours alone,
    // over the x86 code as it is. Its candidates are rarer there than in RISC-V code,
    // so this shows the scan more than the conversion.
    Bytes work(code.size());
    double riscvBest = 1e9;
    for (int r = 0; r < repeats; ++r) riscvBest = std::min(riscvBest, OursDecode(kFilterRiscV, nullptr, 0, code, work));
    std::printf("%-9s ours %8.0f MiB/s   (no liblzma reference)\n", "riscv",
                static_cast<double>(code.size()) / kMiB / riscvBest);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "filter_bench: %s\n", e.what());
    return 1;
  }
}
