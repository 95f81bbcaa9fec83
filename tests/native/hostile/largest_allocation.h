// The largest single heap request since the last reset, seen by a hook on malloc
// (every operator new goes through it too): the sanitizers' allocation hook under
// ASan, an interposed malloc otherwise.
#pragma once
#include <cstddef>

namespace hostile {

void ResetLargestAllocation();
size_t LargestAllocation();

}  // namespace hostile
