// COMPRESSOR_X86 is 1 where SSE2 is always there (x86-64, or x86 built with
// SSE2), with the vector intrinsics included; the portable code paths are
// taken elsewhere, and everywhere when the build sets COMPRESSOR_PORTABLE.
#pragma once

#if !defined(COMPRESSOR_PORTABLE) && (defined(__x86_64__) || (defined(__i386__) && defined(__SSE2__)))
#define COMPRESSOR_X86 1
#include <immintrin.h>
#endif
