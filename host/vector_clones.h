// The pixel loops that run for every picture shown are compiled twice on x86-64, for AVX2
// and for any x86-64 processor; the program picks one when it loads. Elsewhere (the web
// build, other processors) they are compiled once, as usual. So are they under
// ThreadSanitizer, whose runtime is not yet up when the loader picks.
#pragma once

#if defined(__SANITIZE_THREAD__)
#define VORTALO_NO_VECTOR_CLONES
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VORTALO_NO_VECTOR_CLONES
#endif
#endif

#if defined(__x86_64__) && !defined(__EMSCRIPTEN__) && !defined(VORTALO_NO_VECTOR_CLONES) && \
    (defined(__GNUC__) || defined(__clang__))
#define VORTALO_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define VORTALO_VECTOR_CLONES
#endif
