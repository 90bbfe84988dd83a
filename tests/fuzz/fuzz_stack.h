// The calling thread's machine stack for the fuzz targets: its top and size,
// asked of the thread library once (for the main thread that reads
// /proc/self/maps, far too slow for every input). Each target sets the
// interpreter's stack limit from them by its own rule.
#pragma once

#include <pthread.h>

#include <cstddef>

inline char *fuzz_thread_stack(size_t *size_out) {
    static char *top;
    static size_t size;
    if (top == nullptr) {
        pthread_attr_t attr;
        void *base;
        pthread_getattr_np(pthread_self(), &attr);
        pthread_attr_getstack(&attr, &base, &size);
        pthread_attr_destroy(&attr);
        top = static_cast<char *>(base) + size;
    }
    *size_out = size;
    return top;
}
