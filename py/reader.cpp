// Memory and host-file readers (see reader.h).
//
// The memory reader's state is four words in the heap; its cursor only moves
// forward and stops at `end`. The host file reader keeps a file descriptor
// and a small buffer; end of file, and any read error after the file was
// opened, is the end of input.
#include "py/reader.h"

#include "py/misc.h"

static gk_uint_t mem_readbyte(void *data) {
    gk_reader_mem_t *reader = (gk_reader_mem_t *)data;
    if (reader->cur < reader->end) {
        return *reader->cur++;
    }
    return GK_READER_EOF;
}

static void mem_close(void *data) {
    gk_reader_mem_t *reader = (gk_reader_mem_t *)data;
    if (reader->free_len != 0 && reader->free_len != GK_READER_IS_ROM) {
        m_free((void *)reader->beg);
    }
    m_free(reader);
}

void gk_reader_new_mem(gk_reader_t *reader, const uint8_t *buf, size_t len, size_t free_len) {
    gk_reader_mem_t *rm = m_new_obj(gk_reader_mem_t);
    rm->free_len = free_len;
    rm->beg = buf;
    rm->cur = buf;
    rm->end = buf + len;
    reader->data = rm;
    reader->readbyte = mem_readbyte;
    reader->close = mem_close;
}

#if GORSK_READER_HOST_FILE

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "py/objexcept.h"

namespace {
constexpr size_t HOST_FILE_BUF_SIZE = 128;

struct host_file_reader_t {
    int fd;
    uint8_t len; // bytes in buf
    uint8_t pos; // next byte of buf
    bool at_end;
    uint8_t buf[HOST_FILE_BUF_SIZE];
};
} // namespace

static gk_uint_t host_file_readbyte(void *data) {
    host_file_reader_t *reader = (host_file_reader_t *)data;
    if (reader->pos >= reader->len) {
        if (reader->at_end) {
            return GK_READER_EOF;
        }
        ssize_t n;
        do {
            n = read(reader->fd, reader->buf, HOST_FILE_BUF_SIZE);
        } while (n < 0 && errno == EINTR);
        if (n <= 0) {
            reader->at_end = true;
            return GK_READER_EOF;
        }
        reader->len = (uint8_t)n;
        reader->pos = 0;
    }
    return reader->buf[reader->pos++];
}

static void host_file_close(void *data) {
    host_file_reader_t *reader = (host_file_reader_t *)data;
    close(reader->fd);
    m_free(reader);
}

void gk_reader_new_file(gk_reader_t *reader, qstr filename) {
    // Allocate first: a MemoryError must not leak an open descriptor.
    host_file_reader_t *hr = m_new_obj(host_file_reader_t);
    int fd;
    do {
        fd = open(qstr_str(filename), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        m_free(hr);
        gk_raise_OSError(errno);
    }
    hr->fd = fd;
    reader->data = hr;
    reader->readbyte = host_file_readbyte;
    reader->close = host_file_close;
}

#endif
