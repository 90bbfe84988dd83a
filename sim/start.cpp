// The simulator's process entry, memory, firmware thread, faults and resets.
//
// The program is linked with --wrap=main: the C library's start-up calls
// __wrap_main here, which plays the board's start-up code and calls the
// firmware's own main (__real_main) on the machine stack.
//
// Memory: the board's 1 MiB of RAM is mapped at its board address
// (0x20000000); the machine stack is a separate mapping right above it with an
// inaccessible guard page below its lowest word. The host stack is larger than
// the board's 25,600 bytes (see DEFAULT_STACK_SIZE). The sanitizer build puts
// both elsewhere, because its shadow memory occupies 0x20000000 in a 32-bit
// process.
//
// A reset execs this program again with the same arguments; what survives a
// reset on the board travels in KORVANE_SIM_* environment variables, which are
// formatted by hand so a reset from a fault handler needs no allocation.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <thread>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ports/analog/boards/max32690evkit/board.h"
#include "ports/analog/chip/cmsis.h"
#include "ports/analog/chip/model/chip_model.h"
#include "sim/board.h"
#include "sim/clock.h"
#include "sim/console.h"
#include "sim/data_port.h"
#include "sim/flash.h"
#include "sim/interrupts.h"
#include "sim/parts.h"
#include "sim/pin_devices.h"
#include "sim/pins.h"
#include "sim/signals.h"
#include "sim/text.h"
#include "sim/timeline.h"
#include "sim/trace.h"
#include "sim/usb_bridge.h"
#include "sim/usb_functions.h"
#include "supervisor/port.h"

// Brings the simulator up in a fixed order: options, signals, clock, trace, pins and parts,
// console and data port, flash, USB, timeline, RAM, and last the firmware thread, while the main
// thread reads console input or waits for that thread. sim_reset gathers the state that outlives a
// reset into environment variables and __wrap_main reads it back after the exec, so the two must
// agree on names, on hexadecimal and on what a missing variable means. Faults in the firmware
// thread go to the board's own exception handlers, on a signal stack of their own. sim_end and
// sim_fatal restore the terminal before they leave.
extern "C" int __real_main(int argc, char **argv);
extern char **environ;

namespace {

#if defined(KORVANE_SANITIZE)
constexpr bool SANITIZED = true;
// A preference only: map_at takes any free address in this build when the range is occupied.
constexpr uintptr_t RAM_ADDRESS = 0x60000000;
// Sanitizer redzones around every local and unoptimised code make frames
// several times larger again.
constexpr size_t DEFAULT_STACK_SIZE = 2 * 1024 * 1024;
#else
constexpr bool SANITIZED = false;
// Binding in this build: map_at ends the process when this range cannot be had.
constexpr uintptr_t RAM_ADDRESS = kr_board.memory.ram_base;
// Ten times the board's stack: 32-bit x86 code spills more (eight registers
// against Thumb's thirteen), aligns frames to 16 bytes and calls C library
// routines with large frames, so host frames are two to four times the
// board's; the rest is headroom so that native code between two stack checks
// of the interpreter never reaches the guard page.
constexpr size_t DEFAULT_STACK_SIZE = 256 * 1024;
#endif
// Also the rounding unit of --stack-size; the mask used there needs a power of two.
constexpr size_t GUARD_SIZE = 4096;

// This is a printf format, not plain text: %zu takes DEFAULT_STACK_SIZE, so a literal percent sign
// added here must be doubled.
const char *USAGE =
    "usage: korvane-sim [options]\n"
    "Boots the simulated MAX32690 EvKit with its console in this terminal.\n"
    "Relative paths are taken from the current directory.\n"
    "\n"
    "  --flash PATH        the board's flash image, kept across runs (created\n"
    "                      erased when missing; default .drive/flash.img)\n"
    "                        e.g. --flash second-board.img\n"
    "  --console stdio|pty the console on this terminal (default; raw mode on a\n"
    "                      tty) or on a new pseudo-terminal for picocom, screen, tio\n"
    "                        e.g. --console pty, then picocom /dev/pts/N\n"
    "  --data pty          the data channel (usb_cdc.data) on a new pseudo-terminal\n"
    "  --data file:PATH    what the board sends on the data channel goes to PATH;\n"
    "                      the timeline's host-data events are what it receives\n"
    "                        e.g. --data pty, then picocom /dev/pts/N\n"
    "  --drive-folder DIR  the computer keeps the drive a copy of DIR, over USB:\n"
    "                      before the board's first run and after every change\n"
    "                      (real time)\n"
    "                        e.g. --drive-folder prog\n"
    "  --parts FILE        parts wired to the pins and buses (buttons, switches, LEDs,\n"
    "                      levels, resistors, I2C, SPI and UART devices; the format\n"
    "                      is in sim/parts.txt)\n"
    "                        e.g. --parts sim/parts.txt\n"
    "  --trace PATH        the board trace (boots, LED colours, pin levels, parts,\n"
    "                      USB events) to PATH\n"
    "                        e.g. --trace trace.txt, and tail -f trace.txt\n"
    "  --trace-fd N        the board trace to open descriptor N\n"
    "                        e.g. --trace-fd 3 3>trace.txt\n"
    "  --vcd PATH          every pin's level over time as a VCD file (sigrok-cli,\n"
    "                      PulseView)\n"
    "                        e.g. --vcd pins.vcd\n"
    "  --timeline FILE     scripted events (below); implies --virtual-time\n"
    "                        e.g. --timeline script.txt\n"
    "  --virtual-time      the clock jumps ahead whenever the board idles; console\n"
    "                      input then comes from the timeline only\n"
    "                        e.g. --timeline script.txt --virtual-time\n"
    "  --real-time         the clock is the host's monotonic clock (default)\n"
    "                        e.g. --timeline script.txt --real-time\n"
    "  --usb-pcap PATH     the USB traffic until the first reset, in usbmon format\n"
    "                      (tshark, wireshark)\n"
    "                        e.g. --usb-pcap usb.pcap, then tshark -r usb.pcap\n"
    "  --midi-out PATH     the MIDI bytes the board sends to the computer go to PATH\n"
    "                        e.g. --midi-out notes.mid\n"
    "  --midi-in PATH      the computer sends the MIDI bytes of PATH to the board\n"
    "                      once it has found it\n"
    "                        e.g. --midi-in scale.mid\n"
    "  --stack-size BYTES  machine stack of the firmware (default %zu)\n"
    "                        e.g. --stack-size 0x80000\n"
    "  --seed N            seed of the random number generator\n"
    "                        e.g. --seed 42\n"
    "  --help              this text\n"
    "\n"
    "Keys: Ctrl-] then q leaves, r presses reset, p power-cycles, s saves the\n"
    "drive, read over USB, to drive-copy.img (its files: mdir -i\n"
    "drive-copy.img@@512 ::), 1-9 presses or releases the n-th button or switch\n"
    "(1 is PB0), Ctrl-] sends Ctrl-]. With --console pty, leave with Ctrl-C here.\n"
    "\n"
    "Timeline: one event a line, \"<ms> <event> [arguments]\", ms since power-on\n"
    "on the board's clock, in order; '#' starts a comment. Events:\n"
    "  1500 bytes \"print(1)\\r\"     console input; escapes \\r \\n \\t \\\\ \\\" \\xHH\n"
    "  2000 reset                  press the reset button\n"
    "  2000 power-cycle            power off and on again (the saved word is lost)\n"
    "  9000 quit                   leave the simulator (status 0)\n"
    "  3000 fault segv             a processor fault: segv, ill, fpe or stack\n"
    "  3000 safe-mode 7            the firmware enters safe mode for reason 7\n"
    "  0 flash-fail write 2        the 2nd next flash write (or erase) fails\n"
    "  0 power-cut 4096            power goes after 4096 more flash bytes are\n"
    "                              erased or programmed\n"
    "  2000 press BUTTON           press a button of the parts (--parts)\n"
    "  2500 release BUTTON         let go of it\n"
    "  2000 part SW1 off           a part's command: on|off (switch),\n"
    "                              high|low|float (level)\n"
    "  2000 pin P0_5 low           drive a pin from outside: low|high|float\n"
    "  1500 host-copy \"main.py\" \"/code.py\"\n"
    "                              the computer copies a file onto the drive\n"
    "  5000 host-save-drive \"copy.img\"\n"
    "                              it reads the whole disk into a file (the\n"
    "                              volume starts at 512: mdir -i copy.img@@512 ::)\n"
    "  2000 host-touch-1200        it opens the console at 1200 baud and closes\n"
    "                              it (the restart into the bootloader)\n"
    "  2000 host-eject             it ejects the drive\n"
    "  2000 host-data \"ping\\n\"     its program sends text on the data channel\n"
    "  2000 host-keyboard-leds 2   the keyboard's LEDs: bit 0 Num, 1 Caps, 2 Scroll\n"
    "                              Lock (then \"control\": sent by SET_REPORT)\n"
    "  2000 host-hid-report output 0 02\n"
    "                              it sends SET_REPORT: output|feature, ID, bytes\n"
    "  2000 host-hid-get-report feature 0 8\n"
    "                              it asks GET_REPORT: input|feature, ID, length\n"
    "  2000 host-hid-protocol boot\n"
    "                              it sets the boot (or report) protocol\n"
    "  2000 host-suspend           the computer sleeps\n"
    "  2500 host-resume            and wakes\n"
    "  2000 host-midi 90 3c 64     it sends MIDI bytes (hex) to the board\n"
    "  2000 host-midi-file \"scale.mid\"\n"
    "                              it sends the MIDI bytes of a file\n"
    "  2000 host-console-close     the terminal program closes the serial port\n"
    "  2500 host-console-open      and opens it again (DTR drops, rises)\n";

// The strings point into argv or at literals, so nothing here is owned or freed. A reset execs
// with the same argv, so every start parses the same choices again.
struct options {
    const char *flash = ".drive/flash.img";
    const char *timeline = nullptr;
    const char *trace = nullptr;
    const char *usb_pcap = nullptr;
    const char *midi_in = nullptr;
    const char *midi_out = nullptr;
    const char *drive_folder = nullptr;
    const char *parts = nullptr;
    const char *vcd = nullptr;
    int trace_fd = -1;
    sim_console_kind console = sim_console_kind::stdio;
    sim_data_kind data = sim_data_kind::none;
    const char *data_path = nullptr;
    sim_time_mode time = sim_time_mode::real;
    // Tells a chosen mode from the default, so that --timeline switches to virtual time only when
    // neither time option was given.
    bool time_given = false;
    // Usable bytes, without the guard page, in whole multiples of GUARD_SIZE.
    size_t stack_size = DEFAULT_STACK_SIZE;
    uint64_t seed = 0;
    // Lets --seed 0 count as a real seed instead of as no seed.
    bool seed_given = false;
};

options opts;
char **saved_argv;
// Filled by map_memory, except stack_top, which stays null until the firmware thread has started
// and measured it.
sim_memory_layout memory;
sim_reset_kind last_reset = sim_reset_kind::power_on;
// sim_reset puts this buffer and data_carry into the new environment as they stand, so both must
// hold terminated strings whenever a reset may come.
char console_carry[512];
char data_carry[64];
// After a stack overflow the thread's own stack has no room for a signal frame, so on_fault runs
// here.
alignas(16) uint8_t fault_stack[64 * 1024];

[[noreturn]] void usage_error(const char *what) {
    fprintf(stderr, "korvane-sim: %s (see --help)\n", what);
    exit(2);
}

void parse_options(int argc, char **argv) {
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        // Steps i onto the value, and the loop's own ++i then passes it. Whatever follows is
        // taken, even if it looks like an option: "--flash --trace" names a flash image "--trace".
        auto value = [&]() -> const char * {
            if (i + 1 >= argc) {
                usage_error("missing value");
            }
            return argv[++i];
        };
        if (!strcmp(arg, "--help") || !strcmp(arg, "-h")) {
            printf(USAGE, DEFAULT_STACK_SIZE);
            exit(0);
        } else if (!strcmp(arg, "--flash")) {
            opts.flash = value();
        } else if (!strcmp(arg, "--console")) {
            const char *kind = value();
            if (!strcmp(kind, "stdio")) {
                opts.console = sim_console_kind::stdio;
            } else if (!strcmp(kind, "pty")) {
                opts.console = sim_console_kind::pty;
            } else {
                usage_error("--console takes stdio or pty");
            }
        } else if (!strcmp(arg, "--data")) {
            const char *kind = value();
            if (!strcmp(kind, "pty")) {
                opts.data = sim_data_kind::pty;
            } else if (!strncmp(kind, "file:", 5) && kind[5]) {
                // For "file:out.bin" the path is "out.bin". A bare "file:" fails the kind[5] test
                // and is refused.
                opts.data = sim_data_kind::file;
                opts.data_path = kind + 5;
            } else {
                usage_error("--data takes pty or file:PATH");
            }
        } else if (!strcmp(arg, "--timeline")) {
            opts.timeline = value();
        } else if (!strcmp(arg, "--virtual-time")) {
            opts.time = sim_time_mode::virtual_time;
            opts.time_given = true;
        } else if (!strcmp(arg, "--real-time")) {
            opts.time = sim_time_mode::real;
            opts.time_given = true;
        } else if (!strcmp(arg, "--trace")) {
            opts.trace = value();
        } else if (!strcmp(arg, "--parts")) {
            opts.parts = value();
        } else if (!strcmp(arg, "--vcd")) {
            opts.vcd = value();
        } else if (!strcmp(arg, "--drive-folder")) {
            opts.drive_folder = value();
        } else if (!strcmp(arg, "--usb-pcap")) {
            opts.usb_pcap = value();
        } else if (!strcmp(arg, "--midi-in")) {
            opts.midi_in = value();
        } else if (!strcmp(arg, "--midi-out")) {
            opts.midi_out = value();
        } else if (!strcmp(arg, "--trace-fd")) {
            opts.trace_fd = atoi(value());
        } else if (!strcmp(arg, "--stack-size")) {
            // Base 0 accepts decimal and 0x forms alike: 0x80000 is 524288.
            opts.stack_size = strtoul(value(), nullptr, 0);
            if (opts.stack_size < 16 * 1024) {
                usage_error("--stack-size must be at least 16384");
            }
            // Rounds up to whole pages, since the guard page and the stack share one mapping:
            // 20000 + 4095 = 24095, and clearing the low 12 bits leaves 20480.
            opts.stack_size = (opts.stack_size + GUARD_SIZE - 1) & ~(GUARD_SIZE - 1);
        } else if (!strcmp(arg, "--seed")) {
            opts.seed = strtoull(value(), nullptr, 0);
            opts.seed_given = true;
        } else {
            usage_error("unknown option");
        }
    }
    // Done after the loop so that the order of the options does not matter: "--timeline F
    // --real-time" and the reverse both stay in real time.
    if (opts.timeline && !opts.time_given) {
        opts.time = sim_time_mode::virtual_time;
    }
    struct stat folder;
    if (opts.drive_folder && (stat(opts.drive_folder, &folder) != 0 || !S_ISDIR(folder.st_mode))) {
        fprintf(stderr, "korvane-sim: --drive-folder %s: no such folder\n", opts.drive_folder);
        exit(2);
    }
}

// Reads base 16 without a prefix, as format_hex writes it. The fallback covers a first start, when
// the variable is absent.
uint64_t carried_number(const char *name, uint64_t fallback) {
    const char *text = getenv(name);
    return text ? strtoull(text, nullptr, 16) : fallback;
}

// Anonymous pages start as zeros, and the exec of a reset drops the old ones, so nothing in RAM
// outlives a reset unless sim_reset carries it.
void *map_at(uintptr_t address, size_t size) {
    void *p = mmap(reinterpret_cast<void *>(address), size, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    // MAP_FIXED_NOREPLACE fails rather than replace an existing mapping, but a kernel that does
    // not know the flag treats the address as a hint and may map elsewhere, so the result is
    // compared too.
    if (p == MAP_FAILED || reinterpret_cast<uintptr_t>(p) != address) {
        if (!SANITIZED) {
            fprintf(stderr, "korvane-sim: cannot map the board's memory at %#lx: %s\n",
                    static_cast<unsigned long>(address), strerror(errno));
            exit(1);
        }
        p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) {
            sim_fatal("cannot map the board's memory");
        }
    }
    return p;
}

// With RAM at 0x20000000 and the default stack, RAM ends at 0x20100000, the guard page fills the
// 4096 bytes from there, stack_limit is 0x20101000 and the stack ends at 0x20141000.
void map_memory() {
    memory.ram_size = kr_board.memory.ram_size;
    memory.ram = static_cast<uint8_t *>(map_at(RAM_ADDRESS, memory.ram_size));
    auto *stack_map = static_cast<uint8_t *>(
        map_at(reinterpret_cast<uintptr_t>(memory.ram) + memory.ram_size, GUARD_SIZE + opts.stack_size));
    // The stack grows down, so the lowest page is the one an overflow touches first; the access
    // then raises SIGSEGV.
    mprotect(stack_map, GUARD_SIZE, PROT_NONE);
    memory.stack_limit = reinterpret_cast<uint32_t *>(stack_map + GUARD_SIZE);
    memory.stack_size = opts.stack_size;
}

// Hand-formatted "NAME=hex" into `out` (64 bytes); returns the end.
char *format_hex(char *out, const char *name, uint64_t value) {
    // Keeps the last byte for the terminator, which the sim_put functions do not write. The
    // longest entry made here is a 20-letter name, "=" and 16 digits, 37 characters in all.
    char *end = out + 63;
    char *p = sim_put_hex(sim_put_text(sim_put_text(out, end, name), end, "="), end, value);
    *p++ = 0;
    return p;
}

// Stores the exception number in ICSR before calling the handler, as the processor would have it
// there. HardFault_Handler follows if the first handler returns, because returning from the signal
// would run the faulting instruction again.
void on_fault(int signal, siginfo_t *, void *) {
    switch (signal) {
    case SIGSEGV:
        chip_scb.ICSR = 4;  // MemManage
        MemManage_Handler();
        break;
    case SIGBUS:
        chip_scb.ICSR = 5;
        BusFault_Handler();
        break;
    default:
        chip_scb.ICSR = 6;  // UsageFault: undefined instruction, division by zero
        UsageFault_Handler();
        break;
    }
    HardFault_Handler();
}

// SIGINT, SIGTERM and SIGHUP share this status; as it is not zero, sim_end prints the reason.
void on_terminate(int) { sim_end(130, "signal"); }

// Has to run on the firmware thread: sigaltstack applies to the calling thread alone, while the
// sigaction settings hold for the whole process.
void install_fault_handlers() {
    stack_t alt = {};
    alt.ss_sp = fault_stack;
    alt.ss_size = sizeof fault_stack;
    sigaltstack(&alt, nullptr);
    struct sigaction action = {};
    action.sa_sigaction = on_fault;
    // SA_ONSTACK selects fault_stack. SA_NODEFER leaves the signal unblocked, so a second fault
    // inside a handler is delivered again; a blocked one would kill the process.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    // Taken in the sanitizer build as well, so an illegal instruction reaches the firmware's
    // handler in both builds.
    sigaction(SIGILL, &action, nullptr);
    if (!SANITIZED) {
        // The sanitizer reports these itself, with far better detail.
        sigaction(SIGSEGV, &action, nullptr);
        sigaction(SIGBUS, &action, nullptr);
        sigaction(SIGFPE, &action, nullptr);
    }
}

void *firmware_thread(void *) {
    install_fault_handlers();
    // The C library's thread data and start frames lie above this point, so the firmware's stack
    // is measured from here and not from the end of the mapping. The mask rounds down to 16 bytes:
    // an address ending in 7c becomes one ending in 70.
    uintptr_t top = reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) & ~uintptr_t(15);
    memory.stack_top = reinterpret_cast<uint32_t *>(top);
    __real_main(0, nullptr);
    // The board's start-up code halts when main returns.
    sim_halt("main returned");
}

}  // namespace

const sim_memory_layout &sim_memory() { return memory; }
sim_reset_kind sim_last_reset() { return last_reset; }
const char *sim_flash_path() { return opts.flash; }
bool sim_sanitized() { return SANITIZED; }

// Returns to no caller: execve replaces the whole process, its other threads included, and a
// failure ends in sim_fatal. The process ID and the descriptors not marked close-on-exec stay.
void sim_reset(sim_reset_kind kind) {
    // Said on the simulator's own terminal: the console's lines that follow
    // are a new start's. (Also from fault handlers: no allocation here.)
    static const char *const said[] = {"[sim] power cycle\r\n", "[sim] reset by the firmware\r\n",
                                       "[sim] reset\r\n"};
    // Indexed by the enumerator's value, as reset_names is in __wrap_main, so a new or reordered
    // kind needs both tables changed.
    const char *line = said[int(kind)];
    // Ends a half-written console line first. The carriage return is needed because a terminal in
    // raw mode does not add one to a line feed.
    ssize_t unused = sim_console_mid_line() ? write(2, "\r\n", 2) : 0;
    unused = write(2, line, strlen(line));
    (void)unused;
    // Static, to keep these tables off the small stack a fault handler runs on.
    static char carry[6][64];
    static char *envp[1024];
    int n = 0;
    // Entries from the previous start are dropped, or getenv could find a stale value first and a
    // power cycle would hand on an old saved word. Stopping at 1000 leaves 24 slots; the additions
    // below, with the four offered to sim_signals_carry and the closing null, take at most 13.
    for (char **e = environ; *e && n < 1000; ++e) {
        if (strncmp(*e, "KORVANE_SIM_", 12) != 0) {
            envp[n++] = *e;
        }
    }
    // Always written, even for a power cycle, because its mere presence tells __wrap_main that
    // this is not the first start.
    format_hex(carry[0], "KORVANE_SIM_RESET", uint64_t(kind));
    // The clock goes on from here, so timeline times keep counting from the first power-on across
    // resets.
    format_hex(carry[1], "KORVANE_SIM_TIME", sim_now_ns());
    format_hex(carry[2], "KORVANE_SIM_TIMELINE", sim_timeline_position());
    // Shifted by one so that no trace (-1) travels as 0, which is also what a missing variable
    // reads as. Descriptor 3 travels as 4 and __wrap_main subtracts the one again.
    format_hex(carry[3], "KORVANE_SIM_TRACE_FD", uint64_t(sim_trace_fd() + 1));
    format_hex(carry[4], "KORVANE_SIM_SAVED", port_get_saved_word());
    envp[n++] = carry[0];
    envp[n++] = carry[1];
    envp[n++] = carry[2];
    envp[n++] = carry[3];
    if (kind != sim_reset_kind::power_on) {
        envp[n++] = carry[4];  // RAM keeps the word across a reset, not a power cycle
    }
    envp[n++] = console_carry;
    envp[n++] = data_carry;
    n += int(sim_signals_carry(envp + n, 4));
    if (char *parts = sim_parts_carry()) {
        envp[n++] = parts;
    }
    envp[n] = nullptr;
    // Names the running program itself, so it does not matter how argv[0] was written or whether
    // PATH led to it. execve returns only on failure.
    execve("/proc/self/exe", saved_argv, envp);
    sim_fatal("cannot restart the board");
}

// The reason is for callers' readability only; neither the trace nor the terminal shows it.
void sim_halt(const char *why) {
    sim_trace("halt", nullptr);
    static const char text[] = "[sim] halted; reset the board or leave the simulator\r\n";
    ssize_t unused = write(2, text, sizeof text - 1);
    (void)unused;
    (void)why;
    sim_irq_mask();
    for (;;) {
        sim_idle();  // only timeline events (reset, power cycle, quit) act now
    }
}

// The reason is printed only with a non-zero status. _exit skips static destructors and exit
// handlers, which would otherwise run while other threads still use the same objects.
void sim_end(int status, const char *why) {
    sim_signals_finish();
    sim_console_restore();
    if (why && status != 0) {
        fprintf(stderr, "\r\n[sim] %s\r\n", why);
    }
    _exit(status);
}

void sim_fatal(const char *why) {
    sim_console_restore();
    fprintf(stderr, "korvane-sim: %s\n", why);
    _exit(1);
}

extern "C" int __wrap_main(int argc, char **argv) {
    saved_argv = argv;
    parse_options(argc, argv);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);  // a reset from a fault handler inherits its mask
    // A write to a pipe whose reader has gone, such as one given to --trace-fd, then fails with
    // EPIPE instead of killing the simulator.
    signal(SIGPIPE, SIG_IGN);
    signal(SIGINT, on_terminate);
    signal(SIGTERM, on_terminate);
    signal(SIGHUP, on_terminate);

    // Tests presence, not value: a power cycle carries 0 and is still not a first start. Files are
    // opened and truncated on the first start only.
    bool first_start = getenv("KORVANE_SIM_RESET") == nullptr;
    last_reset = sim_reset_kind(carried_number("KORVANE_SIM_RESET", 0));
    sim_clock_init(opts.time, carried_number("KORVANE_SIM_TIME", 0));
    // A given seed comes first. Virtual time uses the constant 1, so scripted runs repeat; real
    // time mixes clock and process ID, so runs differ.
    chip_trng_seed(opts.seed_given ? opts.seed
                   : opts.time == sim_time_mode::virtual_time ? 1
                                                               : uint64_t(time(nullptr)) ^ uint64_t(getpid()));

    int trace_fd = int(carried_number("KORVANE_SIM_TRACE_FD", 0)) - 1;
    // Later starts go on writing to the carried descriptor, so one trace spans all resets; opening
    // the file again would truncate it. With both options given, --trace replaces --trace-fd.
    if (first_start) {
        trace_fd = opts.trace_fd;
        if (opts.trace) {
            trace_fd = open(opts.trace, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644);
            if (trace_fd < 0) {
                usage_error("cannot open the trace file");
            }
        }
    }
    sim_trace_set_fd(trace_fd);
    sim_signals_init(first_start);
    static const char *const reset_names[] = {"power-on", "software", "reset-pin"};
    sim_trace("boot", reset_names[int(last_reset)]);

    // The pins' wires, the chip's pads on them and the parts outside; the
    // record of their levels starts once all of them are there.
    sim_pins_init();
    chip_gpio_attach();
    sim_parts_register_basic();
    chip_bus_parts_register();
    sim_pin_devices_register();
    sim_parts_load(opts.parts);
    sim_pins_settle();
    int vcd_fd = sim_signals_carried_vcd_fd();
    if (first_start && opts.vcd) {
        vcd_fd = open(opts.vcd, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644);
        if (vcd_fd < 0) {
            usage_error("cannot open the VCD file");
        }
    }
    sim_signals_begin(vcd_fd);
    // Parts act before the flush. The time is cut to whole microseconds: 2,500,999 ns passes 2500.
    sim_clock_on_poll([] {
        sim_parts_poll();
        sim_signals_flush_before(sim_now_ns() / 1000);
    });

    sim_console_start(opts.console, opts.time == sim_time_mode::real);
    sim_console_carry(console_carry, sizeof console_carry);
    sim_data_port_start(opts.data, opts.data_path);
    sim_data_port_carry(data_carry, sizeof data_carry);
    sim_flash_attach(opts.flash);
    sim_usb_bridge_register_events();
    sim_usb_functions_register_events();
    sim_usb_functions_set_midi_files(opts.midi_in, opts.midi_out);
    sim_usb_bridge_set_drive_folder(opts.drive_folder);
    // Comes after the USB events are registered, because loading refuses any kind it does not
    // know. On a first start the position is 0.
    if (opts.timeline) {
        sim_timeline_load(opts.timeline, size_t(carried_number("KORVANE_SIM_TIMELINE", 0)));
    }

    sim_usb_bridge_start(opts.usb_pcap);

    map_memory();
    // Put back once RAM is mapped and before the firmware thread exists to read it. After a power
    // cycle the variable is absent.
    if (const char *saved = getenv("KORVANE_SIM_SAVED")) {
        port_set_saved_word(uint32_t(strtoul(saved, nullptr, 16)));
    }

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // The thread library adds no guard to a stack supplied by the caller, which is why map_memory
    // makes one; the range given here starts above it.
    pthread_attr_setstack(&attr, memory.stack_limit, memory.stack_size);
    pthread_t firmware;
    if (pthread_create(&firmware, &attr, firmware_thread, nullptr) != 0) {
        sim_fatal("cannot start the firmware thread");
    }
    // Needs a thread of its own because the main thread goes on to read the console.
    if (opts.data == sim_data_kind::pty && opts.time == sim_time_mode::real) {
        std::thread(sim_data_port_watch).detach();
    }
    if (opts.time == sim_time_mode::real) {
        sim_console_read_input();
    }
    // Returning from main would end the process and the firmware thread with it.
    pthread_join(firmware, nullptr);
    return 0;
}
