// zlib.decompress over the zlib library's inflate.
//
// zlib decodes the DEFLATE data only (a raw stream: negative window bits).
// The zlib and gzip wrappers are parsed here and their trailers checked
// here, because zlib reports every kind of damage as one Z_DATA_ERROR, while
// this module tells apart -3 (corrupt, truncated or unsupported data, a bad
// header included), -4 (a checksum or length mismatch) and -5 (a distance
// reaching before the start of the output, which zlib names in its message).
// The output buffer starts at the input's length rounded up to 16 bytes and
// grows whenever the decoder fills it (see grow_output); at the end it is
// shrunk to the output (and a NUL after it) and becomes the storage of the
// resulting bytearray, without a copy.
// Input that ends before the stream does is -3: nothing is read past it.
//
// Memory: zlib's state and window come from the interpreter heap through
// allocation hooks that never raise (a failed allocation is Z_MEM_ERROR).
// The state is a scanned block (it points at the window), found by the
// collector through the stream record on the machine stack. Every path that
// raises ends the stream first (inflateEnd frees state and window) and frees
// the output buffer, so an error leaves nothing allocated and no partial
// result. Each decoder call is bounded in input and output, and between
// calls background work runs and a pending interrupt is raised (after the
// same release).
//
// Window: a gzip or raw stream gets the full 32 KiB window. A zlib stream
// declares its window in its header and gets that one, which is much smaller
// for streams made for small machines. zlib checks distances against its
// window only across calls, so a stream that reaches further back than its
// header declared would succeed or fail by where the output buffer happened
// to fill: such a decode (one that ends with -5) is run again with the full
// window, so the result depends on the data alone.
#include "shared-bindings/zlib/__init__.h"

#include <zlib.h>

#include <cstring>

#include "py/misc.h"
#include "py/nlr.h"
#include "py/objarray.h"
#include "py/objexcept.h"
#include "py/runtime.h"
#include "py/scheduler.h"

namespace {

// The statuses of the module's ValueError.
constexpr int STATUS_OK = 0;
constexpr int STATUS_DATA_ERROR = -3;
constexpr int STATUS_CHECKSUM_ERROR = -4;
constexpr int STATUS_DISTANCE_ERROR = -5;

constexpr int FULL_WINDOW_BITS = 15;
constexpr size_t GROWTH_STEP = 256;
// Most input and output one decoder call takes, so that background work and
// interrupts are served at least this often.
constexpr size_t CALL_LIMIT = 32 * 1024;

enum class wrapper_t { raw, zlib, gzip };

struct header_t {
    size_t length;
    int window_bits;
};

// gzip header flags.
enum : uint8_t {
    GZIP_FHCRC = 0x02,
    GZIP_FEXTRA = 0x04,
    GZIP_FNAME = 0x08,
    GZIP_FCOMMENT = 0x10,
    GZIP_RESERVED = 0xe0,
};

uint32_t load_be32(const uint8_t *p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
uint32_t load_le32(const uint8_t *p) {
    return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

// Two bytes: method 8 with a window of at most 32 KiB, no preset
// dictionary, and a check value that makes the pair a multiple of 31.
int parse_zlib_header(const uint8_t *data, size_t len, header_t *header) {
    if (len < 2) {
        return STATUS_DATA_ERROR;
    }
    uint8_t cmf = data[0], flg = data[1];
    unsigned window_log = (cmf >> 4) + 8u;
    if ((cmf & 0x0f) != Z_DEFLATED || window_log > FULL_WINDOW_BITS || (cmf * 256u + flg) % 31 != 0 ||
        (flg & 0x20) != 0) {
        return STATUS_DATA_ERROR;
    }
    header->length = 2;
    header->window_bits = int(window_log);
    return STATUS_OK;
}

// Ten fixed bytes (magic, method 8, flags, time, extra flags, system), then
// the optional fields the flags name, each checked against the input's end
// before it is skipped; the header's own CRC is checked when present.
int parse_gzip_header(const uint8_t *data, size_t len, header_t *header) {
    if (len < 10 || data[0] != 0x1f || data[1] != 0x8b || data[2] != Z_DEFLATED) {
        return STATUS_DATA_ERROR;
    }
    uint8_t flags = data[3];
    if (flags & GZIP_RESERVED) {
        return STATUS_DATA_ERROR;
    }
    size_t pos = 10;
    if (flags & GZIP_FEXTRA) {
        if (len - pos < 2) {
            return STATUS_DATA_ERROR;
        }
        size_t extra = data[pos] | size_t(data[pos + 1]) << 8;
        pos += 2;
        if (len - pos < extra) {
            return STATUS_DATA_ERROR;
        }
        pos += extra;
    }
    for (uint8_t text_field : {GZIP_FNAME, GZIP_FCOMMENT}) {
        if (flags & text_field) {
            const void *nul = memchr(data + pos, 0, len - pos);
            if (nul == nullptr) {
                return STATUS_DATA_ERROR;
            }
            pos = size_t(static_cast<const uint8_t *>(nul) - data) + 1;
        }
    }
    if (flags & GZIP_FHCRC) {
        if (len - pos < 2) {
            return STATUS_DATA_ERROR;
        }
        uint32_t stored = data[pos] | uint32_t(data[pos + 1]) << 8;
        if ((crc32(0, data, uInt(pos)) & 0xffff) != stored) {
            return STATUS_CHECKSUM_ERROR;
        }
        pos += 2;
    }
    header->length = pos;
    header->window_bits = FULL_WINDOW_BITS;
    return STATUS_OK;
}

// zlib's allocations, in the interpreter heap; null rather than a raise.
voidpf heap_alloc(voidpf, uInt items, uInt size) {
    size_t bytes;
    if (__builtin_mul_overflow(size_t(items), size_t(size), &bytes)) {
        return Z_NULL;
    }
    return m_malloc_maybe(bytes);
}
void heap_free(voidpf, voidpf address) {
    m_free(address);
}

// One decode: the stream record, the output buffer and the running check
// value of the wrapper's trailer.
struct job_t {
    z_stream strm;
    wrapper_t wrapper;
    bool stream_open;
    uint8_t *out;
    size_t alloc;
    size_t produced;
    uLong check;
};

// Frees everything the job holds; it is then empty.
void release(job_t *job) {
    if (job->stream_open) {
        inflateEnd(&job->strm);
        job->stream_open = false;
    }
    m_free(job->out);
    job->out = nullptr;
}

[[noreturn]] void fail_memory(job_t *job, size_t bytes) {
    release(job);
    m_malloc_fail(bytes);
}

// Background work and a pending interrupt, raised after the job is released.
void poll(job_t *job) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        gk_event_handle_nowait();
        nlr_pop();
        return;
    }
    release(job);
    nlr_jump(nlr.ret_val);
}

// Grows the output by half its size (at least GROWTH_STEP bytes), or by
// GROWTH_STEP bytes when that much is not to be had. Growth by a fraction
// copies a linear amount in all where fixed steps copy a quadratic one (a
// block that cannot grow in place moves), and the fallback takes the output
// as far as fixed steps would.
void grow_output(job_t *job) {
    size_t half = GK_ALIGN_UP(job->alloc / 2, size_t(16));
    const size_t wanted[] = {job->alloc + (half > GROWTH_STEP ? half : GROWTH_STEP), job->alloc + GROWTH_STEP};
    for (size_t alloc : wanted) {
        void *out = alloc > job->alloc ? m_realloc_maybe(job->out, alloc, true) : nullptr;
        if (out != nullptr) {
            job->out = static_cast<uint8_t *>(out);
            job->alloc = alloc;
            return;
        }
    }
    fail_memory(job, wanted[1] > job->alloc ? wanted[1] : SIZE_MAX);
}

void update_check(job_t *job, const uint8_t *data, size_t len) {
    if (job->wrapper == wrapper_t::zlib) {
        job->check = adler32(job->check, data, uInt(len));
    } else if (job->wrapper == wrapper_t::gzip) {
        job->check = crc32(job->check, data, uInt(len));
    }
}

uInt call_limit(size_t available) {
    return uInt(available < CALL_LIMIT ? available : CALL_LIMIT);
}

// Decodes the DEFLATE data at in[0, in_len) into the job's output from its
// start. Returns STATUS_OK with *consumed set to the DEFLATE data's length,
// or a negative status; raises MemoryError or an interrupt after releasing
// the job.
int inflate_raw(job_t *job, const uint8_t *in, size_t in_len, int window_bits, size_t *consumed) {
    z_stream *strm = &job->strm;
    memset(strm, 0, sizeof(*strm));
    strm->zalloc = heap_alloc;
    strm->zfree = heap_free;
    int ret = inflateInit2(strm, -window_bits);
    if (ret == Z_MEM_ERROR) {
        fail_memory(job, sizeof(z_stream));
    }
    if (ret != Z_OK) {
        return STATUS_DATA_ERROR;
    }
    job->stream_open = true;
    job->produced = 0;
    job->check = job->wrapper == wrapper_t::gzip ? crc32(0, Z_NULL, 0) : adler32(0, Z_NULL, 0);
    const uint8_t *in_end = in + in_len;
    strm->next_in = const_cast<Bytef *>(in);
    int status;
    for (;;) {
        if (job->produced == job->alloc) {
            grow_output(job);
        }
        strm->next_out = job->out + job->produced;
        strm->avail_out = call_limit(job->alloc - job->produced);
        strm->avail_in = call_limit(size_t(in_end - strm->next_in));
        ret = inflate(strm, Z_NO_FLUSH);
        size_t produced = size_t(strm->next_out - job->out);
        update_check(job, job->out + job->produced, produced - job->produced);
        job->produced = produced;
        if (ret == Z_STREAM_END) {
            status = STATUS_OK;
            break;
        }
        if (ret == Z_MEM_ERROR) {
            fail_memory(job, sizeof(z_stream));
        }
        if (ret == Z_DATA_ERROR) {
            bool too_far = strm->msg != nullptr && strcmp(strm->msg, "invalid distance too far back") == 0;
            status = too_far ? STATUS_DISTANCE_ERROR : STATUS_DATA_ERROR;
            break;
        }
        if (ret != Z_OK && ret != Z_BUF_ERROR) {
            status = STATUS_DATA_ERROR;
            break;
        }
        // Room left and no input left: the data ends before the stream.
        if (strm->avail_out != 0 && strm->next_in == in_end) {
            status = STATUS_DATA_ERROR;
            break;
        }
        poll(job);
    }
    *consumed = size_t(strm->next_in - in);
    inflateEnd(strm);
    job->stream_open = false;
    return status;
}

// The wrapper's trailer, in the bytes after the DEFLATE data: the zlib
// stream's Adler-32 (big-endian), the gzip stream's CRC-32 and length
// modulo 2^32 (little-endian), each checked as soon as its bytes are there
// (as zlib does: a wrong CRC before a missing length is -4). Bytes after the
// trailer are ignored.
int check_trailer(const job_t *job, const uint8_t *rest, size_t rest_len) {
    if (job->wrapper == wrapper_t::raw) {
        return STATUS_OK;
    }
    if (rest_len < 4) {
        return STATUS_DATA_ERROR;
    }
    uint32_t check = job->wrapper == wrapper_t::zlib ? load_be32(rest) : load_le32(rest);
    if (check != uint32_t(job->check)) {
        return STATUS_CHECKSUM_ERROR;
    }
    if (job->wrapper == wrapper_t::gzip) {
        if (rest_len < 8) {
            return STATUS_DATA_ERROR;
        }
        if (load_le32(rest + 4) != uint32_t(job->produced)) {
            return STATUS_CHECKSUM_ERROR;
        }
    }
    return STATUS_OK;
}

// The output, shrunk to its length plus a NUL, as the storage of the
// resulting bytearray (no copy).
gk_obj_t wrap_output(job_t *job) {
    size_t len = job->produced;
    uint8_t *out = static_cast<uint8_t *>(m_realloc_maybe(job->out, len + 1, true));
    if (out == nullptr) {
        fail_memory(job, len + 1);
    }
    out[len] = 0;
    return gk_obj_new_bytearray_by_ref(len, out);
}

[[noreturn]] void raise_status(int status) {
    gk_raise_type_arg(&gk_type_ValueError, GK_OBJ_NEW_SMALL_INT(status));
}

} // namespace

gk_obj_t shared_module_zlib_decompress(const uint8_t *data, size_t len, gk_int_t wbits) {
    job_t job;
    memset(&job, 0, sizeof(job));
    job.wrapper = wbits > 15 ? wrapper_t::gzip : wbits >= 0 ? wrapper_t::zlib : wrapper_t::raw;
    header_t header = {0, FULL_WINDOW_BITS};
    int status = STATUS_OK;
    if (job.wrapper == wrapper_t::zlib) {
        status = parse_zlib_header(data, len, &header);
    } else if (job.wrapper == wrapper_t::gzip) {
        status = parse_gzip_header(data, len, &header);
    }
    if (status != STATUS_OK) {
        raise_status(status);
    }

    if (len > SIZE_MAX - 16) {
        m_malloc_fail(SIZE_MAX);
    }
    job.alloc = len == 0 ? 16 : GK_ALIGN_UP(len, size_t(16));
    job.out = static_cast<uint8_t *>(m_malloc_maybe_without_collect(job.alloc));
    if (job.out == nullptr) {
        m_malloc_fail(job.alloc);
    }
    const uint8_t *deflate_data = data + header.length;
    size_t deflate_len = len - header.length;
    size_t consumed = 0;
    status = inflate_raw(&job, deflate_data, deflate_len, header.window_bits, &consumed);
    if (status == STATUS_DISTANCE_ERROR && header.window_bits < FULL_WINDOW_BITS) {
        status = inflate_raw(&job, deflate_data, deflate_len, FULL_WINDOW_BITS, &consumed);
    }
    if (status == STATUS_OK) {
        status = check_trailer(&job, deflate_data + consumed, deflate_len - consumed);
    }
    if (status != STATUS_OK) {
        release(&job);
        raise_status(status);
    }
    return wrap_output(&job);
}
