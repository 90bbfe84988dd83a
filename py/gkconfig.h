// Build-time configuration of the Gorsk core.
//
// Every GORSK_* switch the core tests lives here, with the one value this
// firmware builds with. The machine word is 32 bits on every build (the host
// build is 32-bit on purpose), so the encodings in obj.h and the block sizes of
// the heap are the board's everywhere. Switches that name a choice among
// alternatives (object representation, float implementation) define the
// alternatives too, so code can test `GORSK_OBJ_REPR == GORSK_OBJ_REPR_C`.
#pragma once

#include <cstddef>
#include <cstdint>

static_assert(sizeof(void *) == 4, "the Gorsk object word is 32 bits: build with -m32 on the host");

// Functions written wholly in assembly (register save and restore). Clang
// would otherwise instrument them for the sanitizers and coverage, adding
// code that writes into the caller's frame (they have none of their own).
#if defined(__clang__)
#define GK_NAKED __attribute__((naked, no_sanitize("address", "undefined", "coverage")))
#else
#define GK_NAKED __attribute__((naked))
#endif

// Object representations. C: 31-bit small ints, qstrs and immediates in the
// word, single-precision floats packed into the word, pointers 4-aligned.
#define GORSK_OBJ_REPR_A (0)
#define GORSK_OBJ_REPR_B (1)
#define GORSK_OBJ_REPR_C (2)
#define GORSK_OBJ_REPR_D (3)
#define GORSK_OBJ_REPR (GORSK_OBJ_REPR_C)

#define GORSK_FLOAT_IMPL_NONE (0)
#define GORSK_FLOAT_IMPL_FLOAT (1)
#define GORSK_FLOAT_IMPL_DOUBLE (2)
#define GORSK_FLOAT_IMPL (GORSK_FLOAT_IMPL_FLOAT)

// Heap geometry: 16-byte blocks (four words), a 64-entry mark stack.
#define GORSK_BYTES_PER_GC_BLOCK (16)
#define GORSK_ALLOC_GC_STACK_SIZE (64)
#define GORSK_PYSTACK_ALIGN (8)
// Machine stack zeroed below the caller before a module's code runs.
#define GORSK_CSTACK_SCRUB_BYTES (2048)
// Initial size of a character chunk of the interned-string store.
#define GORSK_ALLOC_QSTR_CHUNK_INIT (128)
// Port heap that heap growth leaves free for the prompt to compile its next
// line in once a program has filled the heap (gc_use_reserve), and the size
// of each area it takes from there.
#define GORSK_GC_RESERVE_BYTES (4096)
#define GORSK_GC_RESERVE_AREA_BYTES (1024)

// Saved state of one protected region (see nlr.h): the return address, r4-r11,
// sp and all sixteen callee-saved single-precision registers s16-s31 on the
// board (26 words); the host uses the first six.
#define GORSK_NLR_NUM_REGS (26)

// Host builds can make the heap collect every N allocations, driven by the
// environment variable GORSK_GC_STRESS=N; it finds missing roots quickly.
// A build may set it itself (the emulated-target image's stress variant).
#if !defined(GORSK_GC_STRESS)
#if defined(KORVANE_HOST)
#define GORSK_GC_STRESS (1)
#else
#define GORSK_GC_STRESS (0)
#endif
#endif

// Machine integers of the core: signed and unsigned pointer-sized words.
typedef intptr_t gk_int_t;
typedef uintptr_t gk_uint_t;
// Single-precision floats throughout.
typedef float gk_float_t;

static_assert(sizeof(gk_int_t) == 4 && sizeof(gk_float_t) == 4);
