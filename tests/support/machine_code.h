// Real x86-64 machine code for filter tests and benchmarks: the system's own ELF
// programs and libraries, concatenated.
#pragma once
#include <cstddef>

#include "tests/support/sevenz_bytes.h"

namespace sevenz {

// The first `size` bytes of the x86-64 ELF files under /usr/lib/x86_64-linux-gnu and
// /usr/bin, in path order (the same bytes on every run of one machine). Throws
// std::runtime_error when they hold fewer bytes.
Bytes X86_64Code(size_t size);

}  // namespace sevenz
