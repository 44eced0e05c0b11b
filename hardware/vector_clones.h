// The pixel loops that run for every picture shown are compiled twice on x86-64, for AVX2
// and for any x86-64 processor; the program picks one when it loads. Elsewhere (the web
// build, other processors) they are compiled once, as usual.
#pragma once

#if defined(__x86_64__) && !defined(__EMSCRIPTEN__) && (defined(__GNUC__) || defined(__clang__))
#define VORTALO_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define VORTALO_VECTOR_CLONES
#endif
