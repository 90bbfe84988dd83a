// The flash image: the chip model's flash mapped from a file, and the
// timeline events that make it fail or lose power.
#include "sim/flash.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ports/analog/chip/model/flc_model.h"
#include "sim/board.h"
#include "sim/timeline.h"

namespace {

// Attaches the image file to the chip model and turns two timeline events into armed flash faults;
// a power cut that comes due reaches the simulator as a power-on reset through power_cut.
void power_cut() { sim_reset(sim_reset_kind::power_on); }

void event_flash_fail(const char *arguments) {
    char op[16] = {};
    unsigned nth = 1;
    // A missing count keeps the default of 1, so "erase" alone fails the next erase. The width 15
    // leaves room for the terminator in op.
    if (sscanf(arguments, "%15s %u", op, &nth) < 1 || nth == 0) {
        sim_fatal("flash-fail needs erase or write and an optional count");
    }
    if (strcmp(op, "erase") == 0) {
        chip_flash_fail_nth(chip_flash_op::erase, nth);
    } else if (strcmp(op, "write") == 0) {
        chip_flash_fail_nth(chip_flash_op::program, nth);
    } else {
        sim_fatal("flash-fail needs erase or write");
    }
}

void event_power_cut(const char *arguments) {
    // Base 0 takes decimal and 0x hexadecimal, so 0x1000 means 4096; text without a number gives 0
    // and is refused below.
    unsigned long long bytes = strtoull(arguments, nullptr, 0);
    if (bytes == 0) {
        sim_fatal("power-cut needs a byte count");
    }
    chip_flash_power_cut_after(bytes);
}

}  // namespace

void sim_flash_attach(const char *path) {
    if (!chip_flash_attach(path)) {
        fprintf(stderr, "korvane-sim: cannot use the flash image %s\n", path);
        exit(1);
    }
    chip_flash_set_power_cut_handler(power_cut);
    sim_timeline_register("flash-fail", event_flash_fail);
    sim_timeline_register("power-cut", event_power_cut);
}
