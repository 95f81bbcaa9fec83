// Whether this build can carry the x86 instruction-based routines.
#pragma once

#if defined(__x86_64__) || defined(__i386__)
#define DECODER_X86 1
#endif
