// Writes the BCJ2 decoder fuzzer's starting inputs into the folder given as the last
// argument: the test-side encoder's four streams of real x86-64 code and of branch
// opcodes, each way it converts, whole and with a stream cut or grown.
#include <vector>

#include "fuzz/seed_folder.h"
#include "input_layout.h"
#include "tests/support/bcj2_encoder.h"
#include "tests/support/machine_code.h"

namespace {

using sevenz::Bytes;

void Put(Bytes& out, size_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

Bytes Seed(const sevenz::Bcj2Streams& s, size_t outSize, uint8_t maxPiece) {
  Bytes out;
  Put(out, outSize, 3);
  Put(out, s.main.size(), 3);
  Put(out, s.call.size(), 2);
  Put(out, s.jump.size(), 2);
  out.push_back(maxPiece);
  out.push_back(static_cast<uint8_t>(outSize));
  for (const Bytes* stream : {&s.main, &s.call, &s.jump, &s.range}) out.insert(out.end(), stream->begin(), stream->end());
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const Bytes code = sevenz::X86_64Code(20000);
  const Bytes opcodes = [] {  // calls, Jcc and jumps back to back
    Bytes out;
    for (int i = 0; i < 300; ++i) out.insert(out.end(), {0xE8, 0x10, 0x00, 0x00, 0x00, 0x0F, 0x85, 0xE9});
    return out;
  }();
  std::vector<Bytes> seeds;
  for (const Bytes* data : {&code, &opcodes}) {
    for (sevenz::Bcj2Convert convert : {sevenz::Bcj2Convert::InsideData, sevenz::Bcj2Convert::All}) {
      sevenz::Bcj2Streams s = sevenz::EncodeBcj2(*data, convert);
      seeds.push_back(Seed(s, data->size(), 40));
      seeds.push_back(Seed(s, data->size() + 1, 3));
      s.call.pop_back();
      seeds.push_back(Seed(s, data->size(), 9));
      s.range.push_back(0);
      seeds.push_back(Seed(s, data->size(), 63));
    }
  }
  seeds.push_back(Seed(sevenz::EncodeBcj2({}), 0, 1));
  return WriteSeeds(argv[argc - 1], seeds) ? 0 : 1;
}
