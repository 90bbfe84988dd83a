// The run loop: start-up, safemode.py and boot.py once, then for ever the
// user's program, the wait after it, and the prompt.
//
// Every run of a script and every stay at the prompt gets a fresh interpreter
// instance built by start_mp and torn down by cleanup_after_vm; between them
// only what lives in static storage here or in the outer heap survives (the
// last traceback text, the next-code request, the run and safe-mode reasons).
// The interpreter heap and the Python stack are outer-heap blocks held in
// _heap and _pystack while an instance exists.
//
// Calls into parts that are not wired in yet go through
// supervisor/shared/integration_hooks.h.
#include <cstring>

#include "ports/analog/boards/max32690evkit/board.h"
#include "py/gc.h"
#include "py/pystack.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/stackctrl.h"
#include "shared-bindings/rtc/__init__.h"
#include "supervisor/board.h"
#include "supervisor/port.h"
#include "supervisor/safe_mode.h"
#include "supervisor/shared/background_callback.h"
#include "supervisor/shared/console_hooks.h"
#include "supervisor/shared/identification.h"
#include "supervisor/shared/integration_hooks.h"
#include "supervisor/shared/interpreter.h"
#include "supervisor/shared/next_code.h"
#include "supervisor/shared/port_heap.h"
#include "supervisor/shared/reload.h"
#include "supervisor/shared/run_loop.h"
#include "supervisor/shared/serial.h"
#include "supervisor/shared/settings.h"
#include "supervisor/shared/stack.h"
#include "supervisor/shared/status_bar.h"
#include "supervisor/shared/status_leds.h"
#include "supervisor/shared/tick.h"
#include "supervisor/shared/translate/translate.h"

// Boots the board, then alternates between running a script and serving the prompt. start_mp
// builds an instance and cleanup_after_vm tears it down; the exception must reach the latter while
// the interpreter heap still stands, because its text is rendered there. maybe_run_list leaves
// each script's outcome in _exec_result, which run_code_py turns into a choice of restart, wait or
// prompt, and which the status line also reads. Console output passes through
// gk_hal_stdout_tx_strn, which also copies it into the boot capture while boot_output is set.
supervisor_next_code_info_t *next_code_configuration = nullptr;

namespace {

// Terminal escapes: erase the whole current line, then put the cursor back at its start.
constexpr const char line_clear[] = "\x1b[2K\x1b[0G";

constexpr const char *safemode_py_filenames[] = {"safemode.py", "safemode.txt"};
constexpr const char *boot_py_filenames[] = {"boot.py", "boot.txt"};
// The order is the priority, because maybe_run_list runs the first name that exists: with both
// code.txt and code.py on the drive, code.txt runs.
constexpr const char *supported_filenames[] = {"code.txt", "code.py", "main.py", "main.txt"};
// Tried only when none of the names above exists; a program found here still runs, followed by a
// warning.
constexpr const char *double_extension_filenames[] = {
    "code.txt.py", "code.py.txt", "code.txt.txt", "code.py.py",
    "main.txt.py", "main.py.txt", "main.txt.txt", "main.py.py"};
constexpr const char *repl_py_filenames[] = {"repl.py"};

constexpr uint32_t single_blink_time_ms = 400;
constexpr uint32_t blink_on_ms = 100;
constexpr uint32_t blink_wait_ms = 5000;
constexpr uint32_t EXCEPTION_BLINKS = 2;
constexpr uint32_t SAFE_MODE_BLINKS = 3;
constexpr uint32_t ALL_DONE_BLINKS = 1;

constexpr int32_t DEFAULT_PYSTACK_SIZE = 2048;
constexpr int32_t DEFAULT_HEAP_START_SIZE = 8192;
// A configured heap size below this is not used: an area that small cannot
// even hold the interpreter heap's own tables.
constexpr int32_t MINIMUM_HEAP_START_SIZE = 1024;

// boot.py output capture: at most 512 bytes; when it would be more, the
// marker line ends it.
constexpr size_t BOOT_OUTPUT_MAX = 512;
constexpr char truncation_marker[] = "[truncated due to length]\r\n";
// The terminator is not counted: 25 visible characters plus "\r\n" make 27, which leaves 512 - 27
// = 485 bytes for captured text.
constexpr size_t TRUNCATION_RESERVE = sizeof truncation_marker - 1;
static_assert(TRUNCATION_RESERVE == 27);

struct boot_capture {
    char text[BOOT_OUTPUT_MAX];
    size_t length;
};

// Outcome of the latest maybe_run_list call. The return code is a plain number and outlives the
// instance; the exception points into the interpreter heap and does not.
pyexec_result_t _exec_result;
const char *_current_executing_filename = nullptr;
// The running file's name is copied here: the status bar reads it while the
// program runs, and the program may free the next-code block it came from.
char current_filename_copy[64];
bool _vm_is_running = false;
// Held in the outer heap, so the text can still be read after the instance that raised the
// exception is gone. Null when there is none.
char *prev_traceback_string = nullptr;
boot_capture boot_output_buffer;
// Non-null only while output is being captured; gk_hal_stdout_tx_strn sets it to null itself once
// the buffer is full.
boot_capture *boot_output = nullptr;
void *_heap = nullptr;
void *_pystack = nullptr;

// Taking the array by reference lets the compiler deduce N; a plain pointer is rejected instead of
// giving a wrong count.
template <size_t N>
constexpr size_t count_of(const char *const (&)[N]) {
    return N;
}

void print_text(const char *text) { gk_hal_stdout_tx_str(text); }

// A stored message, through the console hook (so boot.py's capture sees it).
void print_message(gk_rom_error_text_t message) {
    char text[256];  // a message is at most 255 bytes
    print_text(decompress(message, text));
}

// Collects the digits lowest first, then copies them out in reverse: 305 is gathered as 5, 0, 3.
// The do-while makes zero print as "0". Callers pass 12 bytes, enough for the ten digits of a
// 32-bit value and the terminator.
void print_decimal_into(char *out, unsigned value) {
    char digits[12];
    int n = 0;
    do {
        digits[n++] = char('0' + value % 10);
        value /= 10;
    } while (value);
    while (n) {
        *out++ = digits[--n];
    }
    *out = 0;
}

// An auto-reload becoming ready is no interrupt, so a sleep ends for it too.
void sleep_ms(uint32_t ms) {
    // Sleeps for the shorter of the two times: with ms = 100 and a reload due in 30, the wake-up
    // is set for 30. The sleep may also end early on any interrupt, so callers must look at the
    // clock again instead of assuming that ms have passed.
    uint32_t until_reload = autoreload_ms_until_ready();
    port_interrupt_after_ticks(until_reload < ms ? until_reload : ms);
    port_idle_until_interrupt();
}

struct memory_block {
    void *start;
    size_t size;
};

// `minimum` is the smallest configured size that is used; smaller values (and
// sizes that cannot be allocated) fall back to `default_size`.
memory_block _allocate_memory(safe_mode_t safe_mode, const char *key, int32_t default_size, int32_t minimum) {
    int32_t size = default_size;
    int32_t configured = 0;
    // Settings are read only outside safe mode, so a configured size that stops the board from
    // starting does not apply there. The minimum also keeps out zero and negative values before
    // the cast to size_t. For the heap, a configured 512 is below 1024 and 8192 is used.
    if (safe_mode == SAFE_MODE_NONE && settings_get_int(key, &configured) == SETTINGS_OK &&
        configured >= minimum) {
        size = configured;
    }
    void *block = port_malloc(size_t(size), false);
    if (!block) {
        // The configured size may simply be too big for the outer heap, so the default gets a try
        // before giving up.
        size = default_size;
        block = port_malloc(size_t(size), false);
    }
    // An instance cannot exist without this block, so the board restarts in safe mode rather than
    // handing a null area to the caller.
    if (!block) {
        reset_into_safe_mode(SAFE_MODE_NO_HEAP);
    }
    return {block, size_t(size)};
}

void supervisor_workflow_reset() {}

void supervisor_workflow_start() {
    usb_init();
    serial_init();
}

// Builds an interpreter instance. The stack limit, the Python stack and the heap must be in place
// before gk_init, which starts the runtime on top of them. Each call needs a matching
// cleanup_after_vm, since the next call overwrites _heap and _pystack without freeing them.
void start_mp(safe_mode_t safe_mode) {
    supervisor_workflow_reset();
    gk_stack_ctrl_init();
    char *top = reinterpret_cast<char *>(port_stack_get_top());
    gk_stack_set_top(top);
    // The limit is worked out from the distance between the stack's top and its lowest allowed
    // address, so it follows the stack size the port reports.
    gk_stack_set_limit(stack_depth_limit(size_t(top - reinterpret_cast<char *>(port_stack_get_limit()))));
    filesystem_flush();
    readline_init0();

    memory_block pystack = _allocate_memory(safe_mode, "KORVANE_PYSTACK_SIZE", DEFAULT_PYSTACK_SIZE, 1);
    _pystack = pystack.start;
    gk_pystack_init(pystack.start, static_cast<char *>(pystack.start) + pystack.size);

    memory_block heap = _allocate_memory(safe_mode, "KORVANE_HEAP_START_SIZE", DEFAULT_HEAP_START_SIZE,
                                         MINIMUM_HEAP_START_SIZE);
    _heap = heap.start;
    gc_init(heap.start, static_cast<char *>(heap.start) + heap.size);

    gk_init();
    gk_sys_path_reset();
    rtc_reset();
    // The previous program may have changed directory, and relative script names are looked up
    // from here.
    common_hal_os_chdir("/");
    _vm_is_running = true;
}

// Replaces the stored traceback text with that of `exception`. The old text goes first, so after a
// clean run, a reload or a failed allocation there is none, rather than one from an earlier run.
void keep_traceback(gk_obj_t exception) {
    port_free(prev_traceback_string);
    prev_traceback_string = nullptr;
    if (exception == GK_OBJ_NULL || kr_obj_is_reload_exception(exception)) {
        return;
    }
    // A first rendering without a buffer only measures the text; the block then gets one byte more
    // for the terminator.
    size_t length = kr_render_exception(exception, nullptr, 0);
    auto *text = static_cast<char *>(port_malloc(length + 1, false));
    if (!text) {
        return;  // no room: no text is kept
    }
    // The second rendering is bounded by the first one's count, so an object
    // that prints longer the second time cannot overrun the block.
    size_t written = kr_render_exception(exception, text, length);
    text[written < length ? written : length] = 0;
    prev_traceback_string = text;
}

// Takes the instance apart in a fixed order: the traceback is rendered while the exception object
// exists, mounts are closed while their devices work, and only then do buses, pins and heap go.
// GK_OBJ_SENTINEL means that the stored traceback is to be left as it is, which the prompt uses;
// null clears it.
void cleanup_after_vm(gk_obj_t exception) {
    if (exception != GK_OBJ_SENTINEL) {
        keep_traceback(exception);
    }
    // Files left open are closed while the block devices of Python's mounts
    // (Python objects, maybe on a bus) still work.
    kr_vfs_unmount_heap_mounts();
    atexit_reset();
    reset_board_buses();
    reset_port();
    reset_board();
    filesystem_flush();
    _vm_is_running = false;
    background_callback_reset();
    usb_background();
    // The heap goes first: finalisers may still print interned names, whose
    // pools live in the heap until it is torn down.
    gc_deinit();
    // Finalisers may have closed files left open, writing their entries.
    filesystem_flush();
    qstr_reset();
    // gc_deinit still works inside this block, so it can go back to the outer heap only now.
    port_free(_heap);
    _heap = nullptr;
    port_free(_pystack);
    _pystack = nullptr;
    reset_all_pins();
    supervisor_workflow_reset();
}

// Runs the first name in the list that is an existing file, together with its atexit handlers, and
// returns whether there was one. _exec_result is cleared first, so when nothing is found it reads
// as a clean run with code 0.
bool maybe_run_list(const char *const *filenames, size_t n_filenames) {
    _exec_result.return_code = 0;
    _exec_result.exception = GK_OBJ_NULL;
    _exec_result.exception_line = 0;
    _current_executing_filename = nullptr;
    const char *filename = nullptr;
    for (size_t i = 0; i < n_filenames; ++i) {
        if (gk_vfs_import_stat(filenames[i]) == GK_IMPORT_STAT_FILE) {
            filename = filenames[i];
            break;
        }
    }
    if (!filename) {
        return false;
    }
    // strncpy writes no terminator when the name fills the space, so the last byte is set by hand;
    // a longer name is cut to 63 characters.
    strncpy(current_filename_copy, filename, sizeof current_filename_copy - 1);
    current_filename_copy[sizeof current_filename_copy - 1] = 0;
    _current_executing_filename = current_filename_copy;
    serial_write(line_clear);
    gk_hal_stdout_tx_str(filename);
    print_message(GK_ERROR_TEXT(" output:\r\n"));
    supervisor_status_bar_update();
    pyexec_file(filename, &_exec_result);
    // The handlers get the same result record, so what they do can change the outcome that the
    // caller sees.
    shared_module_atexit_execute(&_exec_result);
    _current_executing_filename = nullptr;
    supervisor_status_bar_update();
    return true;
}

// Runs only when the board is in safe mode for a reason other than the user's own request, and
// only if there is a drive to read from.
void run_safemode_py(safe_mode_t safe_mode) {
    if (safe_mode == SAFE_MODE_NONE || safe_mode == SAFE_MODE_USER || !filesystem_present()) {
        return;
    }
    start_mp(safe_mode);
    maybe_run_list(safemode_py_filenames, count_of(safemode_py_filenames));
    if (_exec_result.exception != GK_OBJ_NULL && _exec_result.exception != GK_OBJ_SENTINEL) {
        // The new reason replaces the one that led here; main reads the mode again before it calls
        // run_boot_py.
        set_safe_mode(SAFE_MODE_SAFEMODE_PY_ERROR);
    }
    cleanup_after_vm(_exec_result.exception);
    _exec_result.exception = GK_OBJ_NULL;
}

// Rewrites /boot_out.txt only when the captured text differs from it.
void update_boot_out(const boot_capture &capture) {
    char existing[BOOT_OUTPUT_MAX + 1];
    // Asking for one byte more than the capture holds exposes a longer file: with 100 captured
    // bytes, a file of 100 returns 100, while a longer one returns 101 and counts as different.
    // The buffer has 513 bytes so that this also works for a full capture.
    int read = kr_fat_read_file("/boot_out.txt", existing, capture.length + 1);
    if (read == int(capture.length) && memcmp(existing, capture.text, capture.length) == 0) {
        return;
    }
    gk_hal_delay_ms(1000);
    kr_fat_write_file("/boot_out.txt", capture.text, capture.length);
    filesystem_flush();
}

void run_boot_py(safe_mode_t safe_mode) {
    // A failed allocation in start_mp is what sets this mode, so building another instance here
    // could reset the board over and over.
    if (safe_mode == SAFE_MODE_NO_HEAP) {
        return;
    }
    bool ok_to_run = filesystem_present() && safe_mode == SAFE_MODE_NONE && !kr_vfs_mount_table_empty();
    // The instance is built even when boot.py may not run, because the USB defaults are set within
    // it.
    start_mp(safe_mode);
    usb_set_defaults();
    if (ok_to_run) {
        supervisor_status_bar_suspend();
        boot_output_buffer.length = 0;
        boot_output = &boot_output_buffer;
        filesystem_set_ignore_write_protection(filesystem_korvane(), true);

        kr_write_identification(print_text);
        print_text("\r\nBoard ID:");
        print_text(kr_board.board_id);
        print_text("\r\nUID:");
        uint8_t uid[12];
        common_hal_mcu_processor_get_uid(uid);
        for (uint8_t byte : uid) {
            // The high four bits come first: 0xA7 prints as "A7".
            char hex[3] = {"0123456789ABCDEF"[byte >> 4], "0123456789ABCDEF"[byte & 15], 0};
            print_text(hex);
        }
        print_text("\r\n");
        port_boot_info();

        maybe_run_list(boot_py_filenames, count_of(boot_py_filenames));
        // Capture must be off before the text is compared and saved; it may have ended earlier if
        // the output was too long.
        boot_output = nullptr;
        supervisor_status_bar_resume();
        update_boot_out(boot_output_buffer);
    }
    // Files boot.py left open are closed by their finalisers as the heap
    // goes, so the drive stays writable until then.
    cleanup_after_vm(_exec_result.exception);
    _exec_result.exception = GK_OBJ_NULL;
    if (ok_to_run) {
        filesystem_set_ignore_write_protection(filesystem_korvane(), false);
    }
}

// The flag belongs to the caller and makes repeated calls harmless: the LED is released once for
// each time it was taken.
void led_off_if_on(bool &led_active) {
    if (led_active) {
        new_status_color(BLACK);
        status_led_deinit();
        led_active = false;
    }
}

// The wait after a program: blink the result, print the prompt once per
// connection, and return when a key, Ctrl-D or an auto-reload decides.
bool wait_after_program(safe_mode_t safe_mode, uint32_t color, uint32_t blink_count,
                        uint32_t pattern_start, uint8_t &stickiness_situation) {
    bool skip_repl = false;
    // For an exception, two blinks give 800 ms of pattern and a total of 5800 ms. The LED is lit
    // from 0 to 100 and from 400 to 500, then stays dark until the pattern starts again.
    const uint32_t blink_time = blink_count * single_blink_time_ms;
    const uint32_t total_time = blink_time + blink_wait_ms;
    bool led_active = false;
    bool printed_press_any_key = false;
    for (;;) {
        background_callback_run_all();
        if (autoreload_ready()) {
            // Marks the run as ended by a reload, so that run_code_py keeps a next-code request
            // that asked to survive one.
            stickiness_situation |= SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_RELOAD;
            autoreload_reset();
            skip_repl = true;
            break;
        }
        // With a reload pending, keys are left unread and the reload decides. Otherwise the key is
        // consumed here and does not reach the prompt.
        if (serial_connected() && serial_bytes_available() && !autoreload_pending()) {
            if (serial_read() == 4) {
                supervisor_set_run_reason(RUN_REASON_REPL_RELOAD);
                skip_repl = true;
            } else {
                skip_repl = false;
            }
            break;
        }
        if (!printed_press_any_key && serial_connected() && !autoreload_pending()) {
            serial_write(line_clear);
            if (autoreload_is_enabled()) {
                print_message(GK_ERROR_TEXT("Auto-reload is on. Simply save files over USB to run them or enter REPL to disable.\r\n"));
            } else {
                print_message(GK_ERROR_TEXT("Auto-reload is off.\r\n"));
            }
            if (safe_mode != SAFE_MODE_NONE) {
                print_message(GK_ERROR_TEXT("Running in safe mode! Not running saved code.\r\n"));
            }
            print_safe_mode_message(safe_mode);
            serial_write("\r\n");
            print_message(GK_ERROR_TEXT("Press any key to enter the REPL. Use CTRL-D to reload.\r\n"));
            printed_press_any_key = true;
        }
        // Someone who connects later gets the message again.
        if (!serial_connected()) {
            printed_press_any_key = false;
        }

        uint32_t now = supervisor_ticks_ms32();
        // Unsigned subtraction stays right when the millisecond counter wraps: from 0xFFFFFFF0 to
        // 0x10 is 32 ms.
        uint32_t elapsed = now - pattern_start;
        if (elapsed < blink_time) {
            uint32_t phase = elapsed % single_blink_time_ms;
            if (phase < blink_on_ms) {
                if (!led_active) {
                    status_led_init();
                    new_status_color(color);
                    led_active = true;
                }
                // Sleeps just to the next change of the LED: at 450 ms the phase is 50, so 50 ms
                // of light remain.
                sleep_ms(blink_on_ms - phase);
            } else {
                led_off_if_on(led_active);
                sleep_ms(single_blink_time_ms - phase);
            }
        } else if (elapsed > total_time) {
            // Nothing sleeps here; the next pass begins the pattern at once with an elapsed time
            // near zero.
            pattern_start = now;
        } else {
            led_off_if_on(led_active);
            if (total_time - elapsed > 0) {
                sleep_ms(total_time - elapsed);
            }
        }
    }
    led_off_if_on(led_active);
    return skip_repl;
}

// Runs the user's program unless safe mode or a pending reload forbids it, then shows the result
// until something decides what is next. Returns true to run again and false to go to the prompt.
bool run_code_py(safe_mode_t safe_mode) {
    bool skip_repl = false;
    bool skip_wait = false;
    uint8_t next_code_options = 0;
    uint8_t next_code_stickiness_situation = SUPERVISOR_NEXT_CODE_OPT_NEWLY_SET;

    if (safe_mode == SAFE_MODE_NONE) {
        filesystem_flush();
    }
    // With a reload already pending nothing is started; control goes straight to the wait, which
    // returns once the reload is ready.
    if (safe_mode == SAFE_MODE_NONE && !autoreload_pending()) {
        start_mp(SAFE_MODE_NONE);
        usb_setup_with_vm();

        bool found_main = false;
        if (next_code_configuration) {
            // Clearing this flag before the run tells an old request from one made by the program
            // itself: a request that carries it at the end is kept for the next run.
            next_code_configuration->options &= uint8_t(~SUPERVISOR_NEXT_CODE_OPT_NEWLY_SET);
            // Copied now because the program may free or replace the block, while these options
            // still decide what follows this run.
            next_code_options = next_code_configuration->options;
            const char *filename = next_code_configuration->filename;
            if (filename[0] != 0) {
                // The directory is changed before the lookup so that a relative file name is found
                // inside it.
                if (next_code_configuration->working_directory) {
                    common_hal_os_chdir(next_code_configuration->working_directory);
                }
                const char *list[] = {filename};
                found_main = maybe_run_list(list, 1);
                if (!found_main) {
                    serial_write(filename);
                    serial_write_compressed(GK_ERROR_TEXT(" not found.\r\n"));
                }
            }
        }
        // A requested file that is missing falls back to the standard names.
        if (!found_main) {
            found_main = maybe_run_list(supported_filenames, count_of(supported_filenames));
            if (!found_main) {
                found_main = maybe_run_list(double_extension_filenames, count_of(double_extension_filenames));
                if (found_main) {
                    print_message(GK_ERROR_TEXT("WARNING: Your code filename has two extensions\r\n"));
                }
            }
        }

        if ((_exec_result.return_code & PYEXEC_RELOAD) &&
            supervisor_get_run_reason() == RUN_REASON_AUTO_RELOAD) {
            print_message(GK_ERROR_TEXT("\r\nCode stopped by auto-reload. Reloading soon.\r\n"));
        } else {
            print_message(GK_ERROR_TEXT("\r\nCode done running.\r\n"));
        }
        _vm_is_running = false;
        cleanup_after_vm(_exec_result.exception);
        // The object went away with the heap, and supervisor_execution_status would otherwise
        // still ask it for its type.
        _exec_result.exception = GK_OBJ_NULL;

        int code = _exec_result.return_code;
        bool decision;
        if (code & PYEXEC_RELOAD) {
            next_code_stickiness_situation |= SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_RELOAD;
            // A reload asked for in some other way restarts at once. An auto-reload goes through
            // the wait first, which ends when the reload is ready.
            decision = supervisor_get_run_reason() != RUN_REASON_AUTO_RELOAD;
        } else if (code != 0) {
            next_code_stickiness_situation |= SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_ERROR;
            // Restarting on error needs the request's consent, and a program that asked for deep
            // sleep is not restarted this way.
            decision = (next_code_options & SUPERVISOR_NEXT_CODE_OPT_RELOAD_ON_ERROR) &&
                       !(code & PYEXEC_DEEP_SLEEP);
        } else {
            next_code_stickiness_situation |= SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_SUCCESS;
            decision = next_code_options & SUPERVISOR_NEXT_CODE_OPT_RELOAD_ON_SUCCESS;
        }
        // A forced exit skips the wait but leaves skip_repl false, so it leads directly to the
        // prompt.
        if (code & PYEXEC_FORCED_EXIT) {
            skip_wait = true;
        } else {
            skip_repl = skip_wait = decision;
        }
    }

    uint32_t color;
    uint32_t blink_count;
    int code = _exec_result.return_code;
    // An exception or keyboard interrupt takes precedence over safe mode in the choice of colour.
    if (code == PYEXEC_UNHANDLED_EXCEPTION || code == PYEXEC_KEYBOARD_INTERRUPT) {
        color = RED;
        blink_count = EXCEPTION_BLINKS;
    } else if (safe_mode != SAFE_MODE_NONE) {
        color = YELLOW;
        blink_count = SAFE_MODE_BLINKS;
    } else {
        color = GREEN;
        blink_count = ALL_DONE_BLINKS;
    }
    uint32_t pattern_start = supervisor_ticks_ms32();

    if (!skip_wait) {
        skip_repl = wait_after_program(safe_mode, color, blink_count, pattern_start,
                                       next_code_stickiness_situation);
    }

    // The request lives on only if its options share a flag with what happened: newly set, or
    // sticky for the way this run ended. Otherwise it is freed and the next run uses the standard
    // names.
    if (next_code_configuration && !(next_code_configuration->options & next_code_stickiness_situation)) {
        port_free(next_code_configuration);
        next_code_configuration = nullptr;
    }
    return skip_repl;
}

}  // namespace

// Console hooks of the interpreter core.

int gk_hal_stdin_rx_chr() {
    for (;;) {
        background_callback_run_all();
        // Lets an interrupt or a pending exception break out of the wait for input.
        gk_handle_pending_callbacks_and_exceptions();
        if (serial_bytes_available()) {
            break;
        }
        // Returns at once on the board; the simulated board waits for input.
        port_idle_until_interrupt();
    }
    toggle_rx_led();
    // The cast keeps bytes from 0x80 up positive: 0xFF is returned as 255, not -1.
    return static_cast<unsigned char>(serial_read());
}

void gk_hal_stdout_tx_strn(const char *text, size_t length) {
    toggle_tx_led();
    if (boot_output) {
        constexpr size_t limit = BOOT_OUTPUT_MAX - TRUNCATION_RESERVE;
        // Text that would pass 485 bytes is cut to fit and the marker fills the rest. With 480
        // bytes held and 10 arriving, 5 are kept, the marker takes bytes 485 to 511, and the
        // length becomes 512. Text ending exactly at 485 still fits.
        if (boot_output->length + length > limit) {
            size_t room = limit - boot_output->length;
            memcpy(boot_output->text + boot_output->length, text, room);
            memcpy(boot_output->text + limit, truncation_marker, TRUNCATION_RESERVE);
            boot_output->length = BOOT_OUTPUT_MAX;
            boot_output = nullptr;  // capture ends
        } else {
            memcpy(boot_output->text + boot_output->length, text, length);
            boot_output->length += length;
        }
    }
    // The console gets the full text, whether or not the capture was cut.
    serial_write_substring(text, uint32_t(length));
}

void gk_hal_stdout_tx_str(const char *text) { gk_hal_stdout_tx_strn(text, strlen(text)); }

// Console text: every "\n" not directly preceded by "\r" within this call goes
// out as "\r\n"; runs between them are written whole.
void gk_hal_stdout_tx_strn_cooked(const char *text, size_t length) {
    size_t run_start = 0;
    for (size_t i = 0; i < length; i++) {
        // In "a\nb" the runs "a" and "b" go out around one "\r\n". An existing "\r\n" stays inside
        // its run and is not doubled.
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) {
            gk_hal_stdout_tx_strn(text + run_start, i - run_start);
            gk_hal_stdout_tx_strn("\r\n", 2);
            run_start = i + 1;
        }
    }
    gk_hal_stdout_tx_strn(text + run_start, length - run_start);
}

// Reports only the conditions asked for in `flags`, without waiting.
uintptr_t gk_hal_stdio_poll(uintptr_t flags) {
    uintptr_t ready = 0;
    if ((flags & GK_STREAM_POLL_RD) && serial_bytes_available()) {
        ready |= GK_STREAM_POLL_RD;
    }
    if ((flags & GK_STREAM_POLL_WR) && serial_writable()) {
        ready |= GK_STREAM_POLL_WR;
    }
    return ready;
}

// A failed assertion anywhere in the firmware.
extern "C" [[noreturn]] void __assert_func(const char *file, int line, const char *func, const char *expr) {
    (void)func;
    char number[12];
    print_decimal_into(number, unsigned(line));
    // Written directly to the serial output rather than through the console hook, so none of this
    // enters the boot capture.
    serial_write("Assertion '");
    serial_write(expr);
    serial_write("' failed, at file ");
    serial_write(file);
    serial_write(":");
    serial_write(number);
    serial_write("\r\n");
    reset_into_safe_mode(SAFE_MODE_HARD_FAULT);
}

// One line of status for the status bar: what runs, or how the last run ended.
void supervisor_execution_status(void (*write)(const char *text)) {
    if (_current_executing_filename) {
        write(_current_executing_filename);
        return;
    }
    int code = _exec_result.return_code;
    if ((code == PYEXEC_UNHANDLED_EXCEPTION || code == PYEXEC_KEYBOARD_INTERRUPT) &&
        _exec_result.exception_line > 0 && _exec_result.exception != GK_OBJ_NULL) {
        char number[12];
        print_decimal_into(number, unsigned(_exec_result.exception_line));
        write(number);
        write("@");
        write(_exec_result.exception_filename);
        write(" ");
        write(gk_obj_get_type_str(_exec_result.exception));
        return;
    }
    write("Done");
}

const char *supervisor_previous_traceback() { return prev_traceback_string; }

// Brings up the hardware, runs the start-up scripts, then loops between program and prompt. The
// safe mode is read afresh at each step, because a failed drive or safemode.py can change it on
// the way.
int main() {
    set_safe_mode(port_init());

    reset_all_pins();
    port_heap_init();
    init_rxtx_leds();
    serial_early_init();
    serial_write(line_clear);

    // Only asked when port_init gave no reason, so an existing one is not overwritten.
    if (get_safe_mode() == SAFE_MODE_NONE) {
        set_safe_mode(wait_for_safe_mode_reset());
    }
    stack_init();
    supervisor_status_bar_init();

    if (!filesystem_init(get_safe_mode() == SAFE_MODE_NONE, false)) {
        set_safe_mode(SAFE_MODE_NO_KORVANE);
    }
    reset_port();
    reset_board();
    board_init();
    serial_write(line_clear);

    supervisor_set_run_reason(RUN_REASON_STARTUP);
    if (get_safe_mode() == SAFE_MODE_NONE) {
        autoreload_enable();
    }
    filesystem_set_internal_concurrent_write_protection(true);
    filesystem_set_internal_writable_by_usb(true);

    run_safemode_py(get_safe_mode());
    run_boot_py(get_safe_mode());

    supervisor_workflow_start();
    supervisor_status_bar_request_update(true);

    // Starting as if a forced exit had just happened makes the first pass run the program;
    // simulate_reset keeps "soft reboot" from being printed that time.
    int exit_code = PYEXEC_FORCED_EXIT;
    bool skip_repl = true;
    bool simulate_reset = true;
    for (;;) {
        if (exit_code & (PYEXEC_FORCED_EXIT | PYEXEC_RELOAD)) {
            if (!simulate_reset) {
                serial_write_compressed(GK_ERROR_TEXT("soft reboot\r\n"));
            }
            simulate_reset = false;
            // In raw mode the program is skipped and control returns straight to the raw prompt.
            if (pyexec_mode_kind == PYEXEC_MODE_RAW_REPL) {
                skip_repl = false;
            } else {
                skip_repl = run_code_py(get_safe_mode());
            }
            if (skip_repl) {
                // exit_code is left unchanged, so the next pass runs the program again.
                continue;
            }
        } else if (exit_code != 0) {
            // A nonzero code with neither the exit nor the reload flag, such as deep sleep, ends
            // the loop. A code of 0 opens the prompt again without running the program, which lets
            // it change between raw and friendly mode.
            break;
        }
        if (skip_repl) {
            continue;
        }

        filesystem_flush();
        start_mp(get_safe_mode());
        usb_setup_with_vm();
        // Saving files must not restart the board while someone is at the prompt; the matching
        // resume follows the teardown.
        autoreload_suspend(AUTORELOAD_SUSPEND_REPL);
        if (get_safe_mode() == SAFE_MODE_NONE) {
            maybe_run_list(repl_py_filenames, count_of(repl_py_filenames));
        }
        status_led_init();
        new_status_color(WHITE);
        status_led_deinit();
        if (pyexec_mode_kind == PYEXEC_MODE_RAW_REPL) {
            supervisor_status_bar_suspend();
            exit_code = pyexec_raw_repl();
            supervisor_status_bar_resume();
        } else {
            _current_executing_filename = "REPL";
            supervisor_status_bar_update();
            exit_code = pyexec_friendly_repl();
            _current_executing_filename = nullptr;
            supervisor_status_bar_update();
        }
        // The handlers get a record of their own, so nothing but a deep-sleep request from them
        // can replace the prompt's exit code.
        pyexec_result_t result = {};
        shared_module_atexit_execute(&result);
        if (result.return_code & PYEXEC_DEEP_SLEEP) {
            exit_code = PYEXEC_DEEP_SLEEP;
        }
        // The sentinel keeps the last program's traceback text available after a stay at the
        // prompt.
        cleanup_after_vm(GK_OBJ_SENTINEL);
        status_led_init();
        new_status_color(BLACK);
        status_led_deinit();
        autoreload_resume(AUTORELOAD_SUSPEND_REPL);
        supervisor_set_run_reason(RUN_REASON_REPL_RELOAD);
        skip_repl = false;
    }
    gk_deinit();
    return 0;
}
