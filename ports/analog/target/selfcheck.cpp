// Built-in check of the core on the board's processor.
//
// Each check exercises something the x86 host build cannot show: the
// non-local jump restoring the callee-saved FPU registers, the collector
// finding objects whose only references sit in registers or on this
// processor's stack, a heap that grows by outer-heap areas, and interned
// strings and dict/list storage with this compiler's layout. Every check
// prints one line "NAME: ok" or "NAME: FAILED ..." on the console; the status
// is 0 only when all passed.
#include <cstring>

#include "ports/analog/target/image.h"
#include "py/gc.h"
#include "py/nlr.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/print.h"
#include "py/pystack.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "supervisor/port.h"
#include "supervisor/shared/translate/translate.h"

namespace {

int failures = 0;

void report(const char *name, bool ok, const char *detail = "") {
    gk_printf(&gk_plat_print, "%s: %s%s\n", name, ok ? "ok" : "FAILED ", ok ? "" : detail);
    if (!ok) {
        ++failures;
    }
}

// Overwrites every callee-saved FPU register, then raises. The registers are
// declared clobbered, so this function's own frame saves them, but the raise
// leaves before that frame restores anything: only the jump can.
extern "C" __attribute__((noinline, used)) void clobber_fpu_and_raise() {
    __asm__ volatile(
        "vmov.f32 s16, #-1.0\n vmov.f32 s17, #-1.0\n vmov.f32 s18, #-1.0\n vmov.f32 s19, #-1.0\n"
        "vmov.f32 s20, #-1.0\n vmov.f32 s21, #-1.0\n vmov.f32 s22, #-1.0\n vmov.f32 s23, #-1.0\n"
        "vmov.f32 s24, #-1.0\n vmov.f32 s25, #-1.0\n vmov.f32 s26, #-1.0\n vmov.f32 s27, #-1.0\n"
        "vmov.f32 s28, #-1.0\n vmov.f32 s29, #-1.0\n vmov.f32 s30, #-1.0\n vmov.f32 s31, #-1.0\n" ::
            : "s16", "s17", "s18", "s19", "s20", "s21", "s22", "s23", "s24", "s25", "s26", "s27", "s28",
              "s29", "s30", "s31");
    gk_raise_ValueError(GK_ERROR_TEXT("check"));
}

// Puts a known pattern in s16-s31, pushes a jump buffer and raises from a
// function that overwrites them; where the raise lands, returns 1 when every
// register holds its pattern again. Written out in instructions so that the
// values are surely in those registers across the jump, whatever the
// compiler would choose.
extern "C" __attribute__((naked, noinline)) int nlr_fpu_round_trip(nlr_buf_t *buf) {
    __asm__ volatile(
        "push {r4, lr}\n"
        "vpush {s16-s31}\n"
        "mov r4, r0\n"
        "movs r1, #64\n vmov s16, r1\n"
        "movs r1, #65\n vmov s17, r1\n"
        "movs r1, #66\n vmov s18, r1\n"
        "movs r1, #67\n vmov s19, r1\n"
        "movs r1, #68\n vmov s20, r1\n"
        "movs r1, #69\n vmov s21, r1\n"
        "movs r1, #70\n vmov s22, r1\n"
        "movs r1, #71\n vmov s23, r1\n"
        "movs r1, #72\n vmov s24, r1\n"
        "movs r1, #73\n vmov s25, r1\n"
        "movs r1, #74\n vmov s26, r1\n"
        "movs r1, #75\n vmov s27, r1\n"
        "movs r1, #76\n vmov s28, r1\n"
        "movs r1, #77\n vmov s29, r1\n"
        "movs r1, #78\n vmov s30, r1\n"
        "movs r1, #79\n vmov s31, r1\n"
        "mov r0, r4\n"
        "bl nlr_push\n"
        "cmp r0, #0\n"
        "bne 2f\n"
        "bl clobber_fpu_and_raise\n"
        "2:\n"
        "vmov r1, s16\n cmp r1, #64\n bne 1f\n"
        "vmov r1, s17\n cmp r1, #65\n bne 1f\n"
        "vmov r1, s18\n cmp r1, #66\n bne 1f\n"
        "vmov r1, s19\n cmp r1, #67\n bne 1f\n"
        "vmov r1, s20\n cmp r1, #68\n bne 1f\n"
        "vmov r1, s21\n cmp r1, #69\n bne 1f\n"
        "vmov r1, s22\n cmp r1, #70\n bne 1f\n"
        "vmov r1, s23\n cmp r1, #71\n bne 1f\n"
        "vmov r1, s24\n cmp r1, #72\n bne 1f\n"
        "vmov r1, s25\n cmp r1, #73\n bne 1f\n"
        "vmov r1, s26\n cmp r1, #74\n bne 1f\n"
        "vmov r1, s27\n cmp r1, #75\n bne 1f\n"
        "vmov r1, s28\n cmp r1, #76\n bne 1f\n"
        "vmov r1, s29\n cmp r1, #77\n bne 1f\n"
        "vmov r1, s30\n cmp r1, #78\n bne 1f\n"
        "vmov r1, s31\n cmp r1, #79\n bne 1f\n"
        "movs r0, #1\n"
        "b 3f\n"
        "1:\n"
        "movs r0, #0\n"
        "3:\n"
        "vpop {s16-s31}\n"
        "pop {r4, pc}\n");
}

void check_nlr_floats() {
    nlr_buf_t nlr;
    report("nlr keeps s16-s31", nlr_fpu_round_trip(&nlr) == 1);
}

// Overwrites the stack below the caller's frame, so that dead copies of a
// pointer left there by finished calls cannot keep its block alive.
extern "C" __attribute__((noinline, used)) void scrub_stack() {
    volatile uint32_t words[128];
    for (auto &w : words) {
        w = 0;
    }
}

extern "C" __attribute__((noinline, used)) void *check_alloc_block() { return gc_alloc(64, 0); }
extern "C" __attribute__((noinline, used)) void check_collect() { gc_collect(); }

// Allocates a block and keeps its only reference in s16, a callee-saved
// register the compiler may use for any 32-bit value, across a collection;
// returns the pointer. The block must still be allocated afterwards.
extern "C" __attribute__((naked, noinline)) void *pointer_only_in_s16() {
    __asm__ volatile(
        "push {r4, lr}\n"
        "vpush {s16}\n"
        "sub sp, sp, #8\n"
        "bl check_alloc_block\n"
        "vmov s16, r0\n"
        "bl scrub_stack\n"
        "movs r0, #0\n"
        "bl check_collect\n"
        "vmov r0, s16\n"
        "add sp, sp, #8\n"
        "vpop {s16}\n"
        "pop {r4, pc}\n");
}

void check_fpu_register_roots() {
    void *block = pointer_only_in_s16();
    report("collector scans s16-s31", block != nullptr && gc_nbytes(block) != 0);
}

// Builds a list whose only reference is returned in r0, and then kept by
// the caller in a register or its frame.
__attribute__((noinline)) gk_obj_t build_list(int n) {
    gk_obj_t list = gk_obj_new_list(0, nullptr);
    for (int i = 0; i < n; ++i) {
        char text[16];
        int len = 0;
        for (int v = i * 7919; len == 0 || v; v /= 10) {
            text[len++] = char('0' + v % 10);
        }
        gk_obj_list_append(list, gk_obj_new_str(text, size_t(len)));
    }
    return list;
}

// Garbage: enough to force collections and to grow the heap by areas.
__attribute__((noinline)) void churn(int rounds) {
    for (int r = 0; r < rounds; ++r) {
        gk_obj_t junk = gk_obj_new_list(0, nullptr);
        for (int i = 0; i < 64; ++i) {
            gk_obj_list_append(junk, gk_obj_new_str("garbage-text-to-fill-blocks", 27));
        }
    }
}

bool list_intact(gk_obj_t list, int n) {
    size_t len;
    gk_obj_t *items;
    gk_obj_list_get(list, &len, &items);
    if (len != size_t(n)) {
        return false;
    }
    for (int i = 0; i < n; ++i) {
        char text[16];
        int tl = 0;
        for (int v = i * 7919; tl == 0 || v; v /= 10) {
            text[tl++] = char('0' + v % 10);
        }
        if (!gk_obj_equal(items[i], gk_obj_new_str(text, size_t(tl)))) {
            return false;
        }
    }
    return true;
}

void check_collector() {
    gk_obj_t kept = build_list(500);
    gc_info_t before;
    gc_info(&before);
    churn(200);
    gc_collect();
    gc_info_t after;
    gc_info(&after);
    report("collector keeps stack-held objects", list_intact(kept, 500));
    report("collector frees garbage", after.used < before.used + 4096);
}

void check_heap_growth() {
    gc_info_t before;
    gc_info(&before);
    // Held: 40 kB of live data needs more than the first 8 kB area.
    gk_obj_t big = gk_obj_new_list(0, nullptr);
    for (int i = 0; i < 400; ++i) {
        gk_obj_list_append(big, gk_obj_new_str("held-text-held-text-held-text-held-text-held-text-held-text-"
                                               "held-text-held-text-held-text-",
                                               90));
    }
    gc_collect();
    gc_info_t after;
    gc_info(&after);
    size_t len;
    gk_obj_t *items;
    gk_obj_list_get(big, &len, &items);
    report("heap grows from the port heap", after.total > before.total && len == 400);
}

void check_qstr_dict() {
    qstr a = qstr_from_str("target_check_name");
    char copy[] = "target_check_name";
    qstr b = qstr_from_strn(copy, strlen(copy));
    report("qstr interning", a == b && strcmp(qstr_str(a), "target_check_name") == 0);

    gk_obj_t dict = gk_obj_new_dict(0);
    for (int i = 0; i < 300; ++i) {
        gk_obj_dict_store(dict, GK_OBJ_NEW_SMALL_INT(i * 31), GK_OBJ_NEW_SMALL_INT(i));
    }
    bool ok = gk_obj_dict_len(dict) == 300;
    for (int i = 0; i < 300 && ok; ++i) {
        ok = gk_obj_dict_get(dict, GK_OBJ_NEW_SMALL_INT(i * 31)) == GK_OBJ_NEW_SMALL_INT(i);
    }
    report("dict store and lookup", ok);
}

void check_raise_message() {
    nlr_buf_t nlr;
    bool ok = false;
    if (nlr_push(&nlr) == 0) {
        gk_raise_ValueError(GK_ERROR_TEXT("target check"));
    } else {
        ok = gk_obj_exception_match(nlr.ret_val, &gk_type_ValueError);
    }
    report("raise and catch ValueError", ok);
}

} // namespace

int image_self_check() {
    constexpr size_t PYSTACK_SIZE = 2048, HEAP_START_SIZE = 8192;
    void *pystack = port_malloc(PYSTACK_SIZE, false);
    void *heap = port_malloc(HEAP_START_SIZE, false);
    gk_pystack_init(pystack, static_cast<char *>(pystack) + PYSTACK_SIZE);
    gc_init(heap, static_cast<char *>(heap) + HEAP_START_SIZE);
    gk_init();
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        check_nlr_floats();
        check_collector();
        check_fpu_register_roots();
        check_heap_growth();
        check_qstr_dict();
        check_raise_message();
        nlr_pop();
    } else {
        report("self-check", false, "uncaught exception");
    }
    gk_deinit();
    gc_deinit();
    qstr_reset();
    port_free(heap);
    port_free(pystack);
    gk_printf(&gk_plat_print, "self-check: %s\n", failures ? "FAILED" : "passed");
    return failures ? 1 : 0;
}
