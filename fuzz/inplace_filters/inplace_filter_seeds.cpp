// Writes the in-place filter fuzzer's starting inputs into the folder given as the
// last argument: each method over liblzma's encode of real machine code (RISC-V over
// the code itself), with its property forms, good and bad.
#include <vector>

#include "fuzz/seed_folder.h"
#include "input_layout.h"
#include "tests/support/machine_code.h"
#include "tests/support/sevenz_filters.h"

namespace {

using sevenz::Bytes;

Bytes Seed(size_t method, const Bytes& props, uint8_t maxPiece, const Bytes& data) {
  Bytes out = {static_cast<uint8_t>(method), static_cast<uint8_t>(props.size())};
  out.insert(out.end(), props.begin(), props.end());
  out.push_back(maxPiece);
  out.push_back(static_cast<uint8_t>(method * 31 + data.size()));
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const Bytes code = sevenz::X86_64Code(6000);
  const sevenz::BranchFilter branches[] = {sevenz::BranchFilter::X86,   sevenz::BranchFilter::PowerPc,
                                           sevenz::BranchFilter::Ia64,  sevenz::BranchFilter::Arm,
                                           sevenz::BranchFilter::ArmThumb, sevenz::BranchFilter::Sparc,
                                           sevenz::BranchFilter::Arm64};
  std::vector<Bytes> seeds;
  for (size_t m = 0; m < 7; ++m) {
    seeds.push_back(Seed(m, {}, 40, sevenz::EncodeBranch(branches[m], code)));
    seeds.push_back(Seed(m, {}, 3, Bytes(code.begin(), code.begin() + 17)));
  }
  seeds.push_back(Seed(6, {0, 0x10, 0, 0}, 200, sevenz::EncodeBranch(sevenz::BranchFilter::Arm64, code, 0x1000)));
  seeds.push_back(Seed(6, {2, 0, 0, 0}, 9, code));  // unaligned start offset: refused
  seeds.push_back(Seed(7, {}, 50, code));
  seeds.push_back(Seed(7, {0, 0x20, 0, 0}, 7, code));
  seeds.push_back(Seed(8, {0}, 11, sevenz::EncodeDelta(code, 1)));
  seeds.push_back(Seed(8, {3}, 90, sevenz::EncodeDelta(code, 4)));
  seeds.push_back(Seed(8, {0xFF}, 255, sevenz::EncodeDelta(code, 256)));
  seeds.push_back(Seed(8, {}, 1, code));       // Delta without its distance: refused
  seeds.push_back(Seed(0, {}, 1, {}));         // nothing to convert
  return WriteSeeds(argv[argc - 1], seeds) ? 0 : 1;
}
