// The property forms the branch filters share.
#include "codec/filter_properties.h"

#include "codec/filter_words.h"

// Both initialisers check the properties before they touch `state`, so a refused list leaves it as
// it was.
CodecResult InitWithoutProperties(InPlaceFilterState& state, const uint8_t*, size_t propsSize) {
  if (propsSize != 0) return CodecResult::kUnsupported;
  state = InPlaceFilterState{};
  return CodecResult::kOk;
}

CodecResult InitWithStartOffset(InPlaceFilterState& state, const uint8_t* props, size_t propsSize,
                                uint32_t alignment) {
  uint32_t start = 0;
  if (propsSize == 4) {
    start = LoadLe32(props);
  } else if (propsSize != 0) {
    return CodecResult::kUnsupported;
  }
  // With alignment 4, a start of 6 leaves 6 & 3 = 2 and is refused, while 8 leaves 0.
  if (start & (alignment - 1)) return CodecResult::kUnsupported;
  state = InPlaceFilterState{};
  state.position = start;
  return CodecResult::kOk;
}
