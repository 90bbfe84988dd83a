// Timers are a small fixed table (device models need a handful); the earliest
// pending one bounds every idle. One mutex and condition variable let helper
// threads wake an idle firmware thread in real-time mode; in virtual time no
// other thread takes part and the idle never blocks.
#include "sim/clock.h"

#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "sim/interrupts.h"
#include "sim/board.h"

namespace {

struct timer {
    uint64_t when;
    sim_timer_fn fn;
    void *context;
    uint32_t id;
    bool device;  // runs inside busy waits too
};

constexpr int MAX_TIMERS = 32;
timer timers[MAX_TIMERS];
int timer_count = 0;
uint32_t next_id = 1;

sim_time_mode mode = sim_time_mode::real;
uint64_t virtual_now = 0;
uint64_t real_origin = 0;  // monotonic ns at simulated time 0
unsigned reads_since_idle = 0;
constexpr unsigned SPIN_READS = 2000;
constexpr uint64_t SPIN_QUANTUM_NS = 1000000000 / 1024;

void (*poll_hook)() = nullptr;

std::mutex wake_lock;
std::condition_variable wake_signal;
bool wake_requested = false;

uint64_t monotonic_ns() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
}

// The index of the timer due first at `now` (earliest, then the first set)
// among all timers or only the device timers; -1 when none is due.
int due_timer(uint64_t now, bool devices_only) {
    int due = -1;
    for (int i = 0; i < timer_count; ++i) {
        const timer &t = timers[i];
        if (t.when <= now && (t.device || !devices_only) &&
            (due < 0 || t.when < timers[due].when || (t.when == timers[due].when && t.id < timers[due].id))) {
            due = i;
        }
    }
    return due;
}

void run_timer(int index) {
    timer t = timers[index];
    timers[index] = timers[--timer_count];
    t.fn(t.context);
}

uint32_t add_timer(uint64_t when_ns, sim_timer_fn fn, void *context, bool device) {
    if (timer_count == MAX_TIMERS) {
        sim_fatal("too many simulator timers");
    }
    uint32_t id = next_id++;
    timers[timer_count++] = {when_ns, fn, context, id, device};
    return id;
}

uint64_t earliest_timer() {
    uint64_t when = SIM_NEVER;
    for (int i = 0; i < timer_count; ++i) {
        if (timers[i].when < when) {
            when = timers[i].when;
        }
    }
    return when;
}

}  // namespace

void sim_clock_init(sim_time_mode m, uint64_t now_ns) {
    mode = m;
    virtual_now = now_ns;
    real_origin = monotonic_ns() - now_ns;
}

sim_time_mode sim_clock_mode() { return mode; }

uint64_t sim_now_ns() {
    return mode == sim_time_mode::virtual_time ? virtual_now : monotonic_ns() - real_origin;
}

void sim_clock_busy_wait(uint64_t ns) {
    if (mode == sim_time_mode::virtual_time) {
        uint64_t end = virtual_now + ns;
        for (int due; (due = due_timer(end, true)) >= 0;) {
            if (timers[due].when > virtual_now) {
                virtual_now = timers[due].when;
            }
            run_timer(due);
        }
        virtual_now = end;
        return;
    }
    uint64_t end = monotonic_ns() + ns;
    while (monotonic_ns() < end) {
        if (int due = due_timer(monotonic_ns() - real_origin, true); due >= 0) {
            run_timer(due);
        }
    }
}

uint32_t sim_timer_at(uint64_t when_ns, sim_timer_fn fn, void *context) {
    return add_timer(when_ns, fn, context, false);
}

uint32_t sim_device_timer_at(uint64_t when_ns, sim_timer_fn fn, void *context) {
    return add_timer(when_ns, fn, context, true);
}

void sim_timer_cancel(uint32_t id) {
    for (int i = 0; i < timer_count; ++i) {
        if (timers[i].id == id) {
            timers[i] = timers[--timer_count];
            return;
        }
    }
}

bool sim_timers_run_due() {
    bool ran = false;
    for (int due; (due = due_timer(sim_now_ns(), false)) >= 0;) {
        run_timer(due);
        ran = true;
    }
    return ran;
}

void sim_poll() {
    sim_timers_run_due();
    sim_irq_poll();
    if (poll_hook) {
        poll_hook();
    }
}

void sim_clock_on_poll(void (*hook)()) { poll_hook = hook; }

void sim_clock_wake() {
    if (mode == sim_time_mode::virtual_time) {
        return;  // nothing waits; and this may be called from a signal handler
    }
    {
        std::lock_guard<std::mutex> guard(wake_lock);
        wake_requested = true;
    }
    wake_signal.notify_all();
}

// A loop that keeps reading the clock without idling is busy-waiting: on the
// board its time would pass, so virtual time moves on by one tick.
void sim_clock_note_read() {
    if (mode == sim_time_mode::virtual_time && ++reads_since_idle > SPIN_READS) {
        reads_since_idle = 0;
        virtual_now += SPIN_QUANTUM_NS;
        sim_poll();
    }
}

void sim_idle() {
    reads_since_idle = 0;
    if (poll_hook) {
        poll_hook();
    }
    if (sim_timers_run_due() | sim_irq_poll()) {
        return;
    }
    for (;;) {
        uint64_t next = earliest_timer();
        if (mode == sim_time_mode::virtual_time) {
            if (sim_irq_deliverable()) {
                break;
            }
            if (next == SIM_NEVER) {
                sim_end(3, "nothing left to happen");
            }
            if (next > virtual_now) {
                virtual_now = next;
            }
        } else {
            std::unique_lock<std::mutex> guard(wake_lock);
            while (!wake_requested && !sim_irq_deliverable() && monotonic_ns() - real_origin < next) {
                if (next == SIM_NEVER) {
                    wake_signal.wait(guard);
                } else {
                    uint64_t wait = next - (monotonic_ns() - real_origin);
                    wake_signal.wait_for(guard, std::chrono::nanoseconds(wait));
                }
            }
            bool woken = wake_requested;
            wake_requested = false;
            if (woken && poll_hook) {
                poll_hook();  // what a helper thread asked for (a part's change)
            }
        }
        if (sim_timers_run_due() | sim_irq_poll()) {
            return;
        }
    }
}
