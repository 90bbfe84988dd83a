// Protected regions on the board's processor, run under an emulator.
//
// Built for Cortex-M4F with the cross compiler, linked without the C
// library's start-up, and run by qemu-arm's Linux user mode (which executes
// the same Thumb-2 and FPU instructions); output and exit status go through
// two Linux system calls. It checks what only the Thumb-2 code can get wrong:
// after a jump, the callee-saved core registers r4-r11 and all sixteen
// callee-saved FPU registers s16-s31 hold their values from the nlr_push,
// although the jumping function overwrote them and never returned.
#include <cstring>

#include "py/nlr.h"
#include "supervisor/safe_mode.h"

namespace {

void sys_write(const char *text) {
    size_t length = strlen(text);  // before the register variables: a call clobbers r0-r3
    register int r0 __asm__("r0") = 1;
    register const char *r1 __asm__("r1") = text;
    register size_t r2 __asm__("r2") = length;
    register int r7 __asm__("r7") = 4;  // write
    __asm__ volatile("svc 0" : "+r"(r0) : "r"(r1), "r"(r2), "r"(r7) : "memory");
}

[[noreturn]] void sys_exit(int status) {
    register int r0 __asm__("r0") = status;
    register int r7 __asm__("r7") = 1;  // exit
    __asm__ volatile("svc 0" ::"r"(r0), "r"(r7));
    __builtin_unreachable();
}

int failures;

void check(bool ok, const char *what) {
    if (!ok) {
        sys_write("FAIL: ");
        sys_write(what);
        sys_write("\n");
        ++failures;
    }
}

}  // namespace

void reset_into_safe_mode(safe_mode_t reason) {
    sys_write("unexpected safe mode\n");
    sys_exit(2);
}

namespace {

__attribute__((noinline)) void clobber_and_jump(gk_obj_t value) {
    __asm__ volatile(
        "vmov.f32 s16, #-1.0\n vmov.f32 s17, #-1.0\n vmov.f32 s18, #-1.0\n vmov.f32 s19, #-1.0\n"
        "vmov.f32 s20, #-1.0\n vmov.f32 s21, #-1.0\n vmov.f32 s22, #-1.0\n vmov.f32 s23, #-1.0\n"
        "vmov.f32 s24, #-1.0\n vmov.f32 s25, #-1.0\n vmov.f32 s26, #-1.0\n vmov.f32 s27, #-1.0\n"
        "vmov.f32 s28, #-1.0\n vmov.f32 s29, #-1.0\n vmov.f32 s30, #-1.0\n vmov.f32 s31, #-1.0\n"
        "mov r4, #0\n mov r5, #0\n mov r6, #0\n mov r8, #0\n mov r9, #0\n mov r10, #0\n mov r11, #0\n" ::
            : "s16", "s17", "s18", "s19", "s20", "s21", "s22", "s23", "s24", "s25", "s26", "s27", "s28", "s29",
              "s30", "s31", "r4", "r5", "r6", "r8", "r9", "r10", "r11");
    nlr_jump(value);
}

__attribute__((noinline)) void registers_survive_a_jump() {
    float fp[16];
    unsigned core[7];
    nlr_buf_t nlr;
    __asm__ volatile(
        "vmov.f32 s16, #1.0\n vmov.f32 s17, #2.0\n vmov.f32 s18, #3.0\n vmov.f32 s19, #4.0\n"
        "vmov.f32 s20, #5.0\n vmov.f32 s21, #6.0\n vmov.f32 s22, #7.0\n vmov.f32 s23, #8.0\n"
        "vmov.f32 s24, #9.0\n vmov.f32 s25, #10.0\n vmov.f32 s26, #11.0\n vmov.f32 s27, #12.0\n"
        "vmov.f32 s28, #13.0\n vmov.f32 s29, #14.0\n vmov.f32 s30, #15.0\n vmov.f32 s31, #16.0\n"
        "mov r4, #41\n mov r5, #42\n mov r6, #43\n mov r8, #44\n mov r9, #45\n mov r10, #46\n mov r11, #47\n" ::
            : "s16", "s17", "s18", "s19", "s20", "s21", "s22", "s23", "s24", "s25", "s26", "s27", "s28", "s29",
              "s30", "s31", "r4", "r5", "r6", "r8", "r9", "r10", "r11");
    if (nlr_push(&nlr) == 0) {
        clobber_and_jump(GK_OBJ_NEW_SMALL_INT(7));
    }
    __asm__ volatile(
        "vstmia %0, {s16-s31}\n"
        "str r4, [%1, #0]\n str r5, [%1, #4]\n str r6, [%1, #8]\n str r8, [%1, #12]\n"
        "str r9, [%1, #16]\n str r10, [%1, #20]\n str r11, [%1, #24]\n" ::"r"(fp),
        "r"(core)
        : "memory");
    check(nlr.ret_val == GK_OBJ_NEW_SMALL_INT(7), "value carried by the jump");
    for (int i = 0; i < 16; ++i) {
        check(fp[i] == float(i + 1), "s16-s31 restored");
    }
    for (int i = 0; i < 7; ++i) {
        check(core[i] == unsigned(41 + i), "r4-r11 restored");
    }
}

__attribute__((noinline)) void nested_regions() {
    nlr_buf_t outer, inner;
    volatile int path = 0;
    if (nlr_push(&outer) == 0) {
        if (nlr_push(&inner) == 0) {
            clobber_and_jump(GK_OBJ_NEW_SMALL_INT(1));
        }
        path = 1;
        check(GK_STATE_THREAD(nlr_top) == &outer, "inner region unlinked");
        clobber_and_jump(GK_OBJ_NEW_SMALL_INT(2));
    }
    check(path == 1 && outer.ret_val == GK_OBJ_NEW_SMALL_INT(2), "outer region reached");
    check(GK_STATE_THREAD(nlr_top) == nullptr, "chain empty");
}

}  // namespace

extern "C" [[noreturn]] void _start() {
    registers_survive_a_jump();
    nested_regions();
    sys_write(failures == 0 ? "nlr thumb: ok\n" : "nlr thumb: failures\n");
    sys_exit(failures == 0 ? 0 : 1);
}
