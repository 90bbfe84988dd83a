// Fuzz target of zlib.decompress, checked against zlib's own wrapper parsing.
//
// The first input byte chooses the stream form (its value mod 3: zlib with
// wbits 15, gzip with wbits 31, raw DEFLATE with wbits -15); the rest is the
// stream, copied into an allocation of exactly its size so that the
// sanitizers see any read past it. Every input gets a fresh interpreter with
// a 128 KiB heap. The module's decoder runs on it, and so does zlib decoding
// the same bytes with its own header and trailer handling (inflateInit2 with
// the matching window bits) into a plain buffer. They must agree: the same
// bytes when both succeed, and when zlib fails the module's status must be
// the one its message maps to (a distance too far back -5, a data, length or
// header check -4, anything else -3). A MemoryError is a normal outcome when
// the output is larger than the heap can hold.
//
// With ZLIB_FUZZ_ECHO set the outcome of each input is printed.
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/fuzz/fuzz_stack.h"
#include "tools/host_core/host_core.h"
#include "py/gc.h"
#include "py/gkstate.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/objstr.h"
#include "py/pystack.h"
#include "py/runtime.h"
#include "py/stackctrl.h"
#include "shared-bindings/zlib/__init__.h"

namespace {

constexpr size_t PYSTACK_SIZE = 2048;
constexpr size_t HEAP_SIZE = 128 * 1024;
// zlib's own decode stops here: output this large is beyond the heap, where
// the module meets MemoryError (so bombs cost little time).
constexpr size_t REFERENCE_LIMIT = HEAP_SIZE;
// Output smaller than this must decode: the heap holds it with zlib's state
// and window and the output's growth.
constexpr size_t MUST_FIT = HEAP_SIZE / 8;

alignas(16) uint8_t block[PYSTACK_SIZE + HEAP_SIZE];
bool echo;

struct outcome_t {
    int status;  // 0 for a result, else the ValueError status
    bool memory_error;
    std::string output;
};

// zlib's decode with its own wrapper handling, in pieces of at most 4 KiB of
// output (so that the window is used as in the module's decode).
outcome_t reference(const uint8_t *data, size_t len, int wbits) {
    outcome_t o{0, false, {}};
    z_stream s{};
    if (inflateInit2(&s, wbits) != Z_OK) {
        abort();
    }
    s.next_in = const_cast<Bytef *>(data);
    s.avail_in = uInt(len);
    uint8_t piece[4096];
    for (;;) {
        s.next_out = piece;
        s.avail_out = sizeof piece;
        int ret = inflate(&s, Z_NO_FLUSH);
        o.output.append(reinterpret_cast<char *>(piece), sizeof piece - s.avail_out);
        if (ret == Z_STREAM_END) {
            break;
        }
        if (o.output.size() > REFERENCE_LIMIT) {
            o.memory_error = true;
            break;
        }
        bool stuck = (ret == Z_OK || ret == Z_BUF_ERROR) && s.avail_out != 0 && s.avail_in == 0;
        if ((ret != Z_OK && ret != Z_BUF_ERROR) || stuck) {
            std::string message = s.msg ? s.msg : "";
            if (message == "invalid distance too far back") {
                o.status = -5;
            } else if (message == "incorrect data check" || message == "incorrect length check" ||
                       message == "header crc mismatch") {
                o.status = -4;
            } else {
                o.status = -3;
            }
            o.output.clear();
            break;
        }
    }
    inflateEnd(&s);
    return o;
}

outcome_t module_decode(const uint8_t *data, size_t len, int wbits) {
    outcome_t o{0, false, {}};
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        gk_obj_t result = shared_module_zlib_decompress(data, len, wbits);
        gk_buffer_info_t info;
        gk_get_buffer_raise(result, &info, GK_BUFFER_READ);
        o.output.assign(static_cast<const char *>(info.buf), info.len);
        nlr_pop();
        return o;
    }
    gk_obj_t exc = nlr.ret_val;
    if (gk_obj_exception_match(exc, &gk_type_MemoryError)) {
        o.memory_error = true;
        return o;
    }
    if (!gk_obj_exception_match(exc, &gk_type_ValueError)) {
        fprintf(stderr, "zlib_fuzz: unexpected exception %s\n", gk_obj_get_type_str(exc));
        abort();
    }
    gk_obj_t args = gk_obj_exception_get_value(exc);
    o.status = int(gk_obj_get_int(args));
    if (o.status != -3 && o.status != -4 && o.status != -5) {
        fprintf(stderr, "zlib_fuzz: status %d\n", o.status);
        abort();
    }
    return o;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    echo = getenv("ZLIB_FUZZ_ECHO") != nullptr;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *input, size_t size) {
    if (size == 0) {
        return 0;
    }
    static const int forms[3][2] = {{15, 15}, {31, 31}, {-15, -15}};  // module, zlib
    const int *form = forms[input[0] % 3];
    size_t len = size - 1;
    uint8_t *data = static_cast<uint8_t *>(malloc(len ? len : 1));
    memcpy(data, input + 1, len);

    host_core_tool_name = "zlib_fuzz";
    memset(&gk_state_ctx, 0, sizeof(gk_state_ctx));
    size_t stack_size;
    gk_stack_set_top(fuzz_thread_stack(&stack_size));
    gk_stack_set_limit(stack_size > 1024 * 1024 ? 512 * 1024 : stack_size / 2);
    gk_pystack_init(block, block + PYSTACK_SIZE);
    gc_init(block + PYSTACK_SIZE, block + PYSTACK_SIZE + HEAP_SIZE);
    gk_init();

    outcome_t ours = module_decode(data, len, form[0]);
    outcome_t theirs = reference(data, len, form[1]);
    if (echo) {
        printf("form %d: module %s %d (%zu bytes), zlib %s %d (%zu bytes)\n", form[0],
               ours.memory_error ? "MemoryError" : "status", ours.status, ours.output.size(),
               theirs.memory_error ? "too large" : "status", theirs.status, theirs.output.size());
    }
    if (!ours.memory_error && !theirs.memory_error &&
        (ours.status != theirs.status || ours.output != theirs.output)) {
        fprintf(stderr, "zlib_fuzz: module status %d with %zu bytes, zlib status %d with %zu bytes\n",
                ours.status, ours.output.size(), theirs.status, theirs.output.size());
        abort();
    }
    // Only output beyond what the heap holds may be a MemoryError.
    if (ours.memory_error && !theirs.memory_error && theirs.status == 0 && theirs.output.size() < MUST_FIT) {
        fprintf(stderr, "zlib_fuzz: MemoryError for %zu bytes of output\n", theirs.output.size());
        abort();
    }
    gk_deinit();
    gc_deinit();
    free(data);
    return 0;
}
