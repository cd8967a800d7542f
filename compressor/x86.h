// COMPRESSOR_X86 is 1 where SSE2 is always there (x86-64, or x86 built with
// SSE2), with the vector intrinsics included; the portable code paths are
// taken elsewhere, and everywhere when the build sets COMPRESSOR_PORTABLE.
// A WebAssembly build with SIMD (-msimd128 -msse2) takes the same SSE2 paths
// through emscripten's header, which maps them onto WebAssembly's vectors.
#pragma once

#if !defined(COMPRESSOR_PORTABLE) && (defined(__x86_64__) || (defined(__i386__) && defined(__SSE2__)))
#define COMPRESSOR_X86 1
#include <immintrin.h>
#elif !defined(COMPRESSOR_PORTABLE) && defined(__EMSCRIPTEN__) && defined(__wasm_simd128__) && defined(__SSE2__)
#define COMPRESSOR_X86 1
#include <emmintrin.h>
#endif
