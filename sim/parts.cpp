// The parts list: the file parser, the registry of kinds, the timeline events
// that reach parts and pins, and the states carried across a reset.
//
// Parts are made before the firmware starts and live as long as the process;
// the carried text (KORVANE_SIM_PARTS=NAME:state,...,@P0_5:low) is rebuilt
// whenever a state changes, so a reset only has to hand it on.
#include "sim/parts.h"

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sim/board.h"
#include "sim/clock.h"
#include "sim/pins.h"
#include "sim/timeline.h"

namespace {

// The message for a bad name in load_line spells out this limit as 31, so the two have to change
// together.
constexpr size_t NAME_MAX_LENGTH = 31;

// What opens every parts file: the parts on the EvKit itself.
constexpr const char *EVKIT_PARTS =
    "led    LED0 pin=P0_14 to=supply\n"
    "led    LED1 pin=P2_12 to=supply\n"
    "button PB0  pin=P4_0  to=ground\n";

// Ties the first word of a parts line to the function that builds such a part.
struct kind_entry {
    std::string kind;
    sim_part_factory factory;
};

// Filled by sim_part_kind_register and searched by load_line, so a kind has to be registered
// before a line that uses it is loaded.
std::vector<kind_entry> kinds;
// Owns every part, in load order. That order also decides the order of restarts, polls and the
// carried text, and which part a toggle number reaches. Entries are only ever added, so pointers
// from sim_part_find stay good.
std::vector<std::unique_ptr<sim_part>> parts;

// The test rig's own drive of a pin ("pin P0_5 low" on the timeline).
enum class rig_level : uint8_t { none, low, high };
// One pin's rig state. `source` means something only once `attached` is true.
struct rig_pin {
    bool attached = false;
    sim_pin_source_t source = 0;
    rig_level level = rig_level::none;
};
rig_pin rig[SIM_PIN_SLOTS];
std::string carry_text;
// 0 means no request; otherwise the 1-based number of the part to flip. There is a single slot, so
// a second request before the next poll replaces the first.
std::atomic<int> toggle_request{0};
std::atomic<bool> poll_request{false};

// Indexed by rig_level, so the order must match the enum: float is none (0), low is 1, high is 2.
// The null ends the list for choice_index.
const char *const RIG_LEVELS[] = {"float", "low", "high", nullptr};

// The match is exact and case-sensitive, and the list must end in a null pointer. Gives -1 when
// nothing matches.
int choice_index(const char *value, const char *const *choices) {
    for (int i = 0; choices[i]; ++i) {
        if (strcmp(value, choices[i]) == 0) {
            return i;
        }
    }
    return -1;
}

// Joins the choices for an error message, for example "float|low|high".
std::string choice_list(const char *const *choices) {
    std::string list;
    for (int i = 0; choices[i]; ++i) {
        list += i ? "|" : "";
        list += choices[i];
    }
    return list;
}

// The narrow character set also protects the carried text, where ',' ':' and a leading '@' are
// separators, and the timeline, where a blank ends the name.
bool valid_name(const std::string &name) {
    if (name.empty() || name.size() > NAME_MAX_LENGTH) {
        return false;
    }
    for (char c : name) {
        // The cast matters: isalnum is undefined for negative values, which a plain char can hold
        // for bytes above 127.
        if (!isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-') {
            return false;
        }
    }
    return true;
}

// Splits a line into words; a word may hold a "quoted" part (the quotes go).
// '#' outside quotes starts a comment. False on an unterminated quote.
bool split_words(const char *line, std::vector<std::string> &words) {
    const char *p = line;
    for (;;) {
        while (*p == ' ' || *p == '\t') {
            ++p;
        }
        // Tested only where a word would begin, so '#' inside a word is kept: a#b stays one word.
        if (*p == 0 || *p == '#' || *p == '\r' || *p == '\n') {
            return true;
        }
        std::string word;
        while (*p && *p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') {
            // Quoted text is appended to the word in progress, so key="a b" becomes the single
            // word key=a b, and "" adds nothing.
            if (*p == '"') {
                const char *close = strchr(p + 1, '"');
                if (!close) {
                    return false;
                }
                word.append(p + 1, close);
                p = close + 1;
            } else {
                word += *p++;
            }
        }
        words.push_back(word);
    }
}

// Callers carry on as if this never returns, for example by using `entry` right after the null
// check, so sim_end must not come back.
[[noreturn]] void malformed(const char *source, int line, const std::string &why) {
    fprintf(stderr, "[sim] %s:%d: %s\n", source, line, why.c_str());
    sim_end(2, nullptr);
}

// Turns one line into a part: split, look up the kind, check the name, collect the settings, then
// let the factory consume them. Any problem ends the simulator, so parts holds only complete
// parts.
void load_line(const char *source, int line, const char *text) {
    std::vector<std::string> words;
    if (!split_words(text, words)) {
        malformed(source, line, "a quote is not closed");
    }
    if (words.empty()) {
        return;
    }
    if (words.size() < 2) {
        malformed(source, line, "expected: <kind> <name> <key>=<value> ...");
    }
    sim_part_spec spec;
    spec.kind = words[0];
    spec.name = words[1];
    const kind_entry *entry = nullptr;
    // The loop does not stop at a match, so the last registration of a kind wins. It iterates by
    // reference because `entry` keeps the address.
    for (const kind_entry &k : kinds) {
        if (k.kind == spec.kind) {
            entry = &k;
        }
    }
    if (!entry) {
        std::string known;
        for (const kind_entry &k : kinds) {
            known += (known.empty() ? "" : ", ") + k.kind;
        }
        malformed(source, line, "unknown kind '" + spec.kind + "' (known: " + known + ")");
    }
    if (!valid_name(spec.name)) {
        malformed(source, line, "'" + spec.name + "' is not a name (letters, digits, _ and -, at most 31)");
    }
    if (sim_part_find(spec.name)) {
        malformed(source, line, "there is a part named " + spec.name + " already");
    }
    for (size_t i = 2; i < words.size(); ++i) {
        // Splits at the first '=', so a value may itself contain one: a=b=c gives key a and value
        // b=c.
        size_t equals = words[i].find('=');
        if (equals == std::string::npos || equals == 0) {
            malformed(source, line, "expected <key>=<value>, not '" + words[i] + "'");
        }
        std::string key = words[i].substr(0, equals);
        if (spec.has(key.c_str())) {
            malformed(source, line, key + "= is given twice");
        }
        spec.settings.emplace_back(key, words[i].substr(equals + 1));
    }
    std::unique_ptr<sim_part> part = entry->factory(spec);
    // Must follow the factory, since whatever is still in `settings` then is something the kind
    // does not know. An error from the factory itself is kept, because fail() stores only the
    // first.
    spec.finish();
    if (!spec.ok() || !part) {
        malformed(source, line, spec.kind + " " + spec.name + ": " + (spec.ok() ? "cannot be made" : spec.error));
    }
    parts.push_back(std::move(part));
}

// Line numbers start at 1, and a last line without a newline is still loaded.
void load_text(const char *source, const char *text) {
    int line = 0;
    while (*text) {
        ++line;
        const char *end = strchr(text, '\n');
        std::string one = end ? std::string(text, end) : std::string(text);
        load_line(source, line, one.c_str());
        text = end ? end + 1 : text + strlen(text);
    }
}

void load_file(const char *path) {
    FILE *file = fopen(path, "r");
    if (!file) {
        fprintf(stderr, "[sim] cannot read the parts file %s\n", path);
        sim_end(2, nullptr);
    }
    char text[4096];
    int line = 0;
    while (fgets(text, sizeof text, file)) {
        load_line(path, ++line, text);
    }
    fclose(file);
}

// Rebuilds the whole text from scratch: first the parts with a non-empty save(), then the pins the
// rig is driving. Parts or pins with nothing to carry leave no entry.
void rebuild_carry() {
    carry_text = "KORVANE_SIM_PARTS=";
    // The length of the bare prefix. Text longer than this already has an entry, so the next one
    // needs a comma.
    size_t empty_length = carry_text.size();
    for (const auto &part : parts) {
        std::string state = part->save();
        if (!state.empty()) {
            carry_text += (carry_text.size() > empty_length ? "," : "") + part->name() + ":" + state;
        }
    }
    for (unsigned pin = 0; pin < SIM_PIN_SLOTS; ++pin) {
        if (rig[pin].level != rig_level::none) {
            // The std::string wrapper is needed because the two literals around the first '+' are
            // plain pointers, which cannot be added.
            carry_text += std::string(carry_text.size() > empty_length ? "," : "") + "@" + sim_pin_name(pin) +
                          ":" + RIG_LEVELS[int(rig[pin].level)];
        }
    }
}

void set_rig(unsigned pin, rig_level level) {
    rig_pin &r = rig[pin];
    // The source is created on a pin's first use and then reused, so later events change the same
    // drive instead of adding another.
    if (!r.attached) {
        r.source = sim_pin_add_source(pin, "timeline");
        r.attached = true;
    }
    // Stored before sim_parts_state_changed, which rebuilds the carried text from this field.
    r.level = level;
    sim_pin_drive(r.source, level == rig_level::none ? sim_drive::released()
                                                      : sim_drive::strong(level == rig_level::high));
    sim_parts_state_changed();
}

// Reads back what rebuild_carry wrote. With SW1:x,@P0_5:low, the first item goes to restore("x")
// of part SW1, and the second drives P0_5 low. Items without a colon or with an unknown name are
// skipped silently.
void restore_carried() {
    const char *text = getenv("KORVANE_SIM_PARTS");
    if (!text) {
        return;
    }
    std::string all = text;
    size_t start = 0;
    while (start < all.size()) {
        size_t end = all.find(',', start);
        std::string item = all.substr(start, end == std::string::npos ? std::string::npos : end - start);
        start = end == std::string::npos ? all.size() : end + 1;
        // The first colon separates the two halves; names cannot contain one, so a saved state
        // may.
        size_t colon = item.find(':');
        if (colon == std::string::npos) {
            continue;
        }
        std::string name = item.substr(0, colon), state = item.substr(colon + 1);
        if (name[0] == '@') {
            int pin = sim_pin_find(name.c_str() + 1);
            int level = choice_index(state.c_str(), RIG_LEVELS);
            // Level 0 (float) is never written to the carried text and -1 is an unknown word, so
            // both are passed over.
            if (pin >= 0 && level > 0) {
                set_rig(unsigned(pin), rig_level(level));
            }
        } else if (sim_part *part = sim_part_find(name)) {
            part->restore(state);
        }
    }
}

// "NAME rest": the part and the rest, or an explanation.
sim_part *named_part(const char *arguments, std::string &rest, std::string &problem) {
    while (*arguments == ' ' || *arguments == '\t') {
        ++arguments;
    }
    const char *end = arguments + strcspn(arguments, " \t");
    std::string name(arguments, end);
    rest = end + strspn(end, " \t");
    while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t')) {
        rest.pop_back();
    }
    sim_part *part = sim_part_find(name);
    if (!part) {
        problem = name.empty() ? "a part's name is missing" : "there is no part named '" + name + "'";
    }
    return part;
}

std::string check_command(sim_part *part, const std::string &command) { return part->check_command(command); }

std::string check_part_event(const char *arguments) {
    std::string command, problem;
    sim_part *part = named_part(arguments, command, problem);
    return part ? check_command(part, command) : problem;
}

// Uses the part without a null check, relying on check_part_event having accepted the same
// arguments when the timeline loaded.
void event_part(const char *arguments) {
    std::string command, problem;
    named_part(arguments, command, problem)->command(command);
}

// "press NAME" and "release NAME": the part's command of that name.
template <const char *command>
std::string check_single(const char *arguments) {
    std::string rest, problem;
    sim_part *part = named_part(arguments, rest, problem);
    if (!part) {
        return problem;
    }
    // Anything after the name is refused, since the command comes from the event word itself.
    return rest.empty() ? check_command(part, command) : std::string(command) + " takes one part's name";
}

template <const char *command>
void event_single(const char *arguments) {
    std::string rest, problem;
    named_part(arguments, rest, problem)->command(command);
}

// Named arrays, because a string literal cannot be a template argument.
constexpr char PRESS[] = "press";
constexpr char RELEASE[] = "release";

// "P0_5 low": the pin and the level (index into RIG_LEVELS), or -1.
int parse_pin_event(const char *arguments, int &level) {
    char name[16], value[16], extra[2];
    // The third field exists only to catch extra words: "P0_5 low" converts 2 fields and passes,
    // "P0_5 low x" converts 3 and fails. The widths leave room for the terminating zero.
    if (sscanf(arguments, "%15s %15s %1s", name, value, extra) != 2) {
        return -1;
    }
    // `level` is meaningful to the caller only when the returned pin is not negative.
    level = choice_index(value, RIG_LEVELS);
    return level < 0 ? -1 : sim_pin_find(name);
}

std::string check_pin_event(const char *arguments) {
    int level;
    return parse_pin_event(arguments, level) < 0 ? "expected: pin <P0_5> low|high|float" : "";
}

void event_pin(const char *arguments) {
    int level;
    // Not checked for -1 here: check_pin_event has already run the same parser over these
    // arguments.
    int pin = parse_pin_event(arguments, level);
    set_rig(unsigned(pin), rig_level(level));
}

}  // namespace

// Removing the setting is what lets finish() tell used settings from unknown ones. `value` is left
// untouched when the key is absent.
bool sim_part_spec::take(const char *key, std::string &value) {
    for (auto it = settings.begin(); it != settings.end(); ++it) {
        if (it->first == key) {
            value = it->second;
            settings.erase(it);
            return true;
        }
    }
    return false;
}

int sim_part_spec::take_pin(const char *key, bool required) {
    std::string value;
    if (!take(key, value)) {
        if (required) {
            fail(std::string(key) + "= is required");
        }
        return -1;
    }
    int pin = sim_pin_find(value.c_str());
    if (pin < 0) {
        fail("no pin named '" + value + "'");
    }
    // ok() also covers earlier settings, so after any failure even a valid pin comes back as -1.
    return ok() ? pin : -1;
}

int sim_part_spec::take_choice(const char *key, const char *const *choices, int fallback) {
    std::string value;
    if (!take(key, value)) {
        return fallback;
    }
    int index = choice_index(value.c_str(), choices);
    if (index < 0) {
        fail(std::string(key) + "= takes " + choice_list(choices) + ", not '" + value + "'");
    }
    return ok() ? index : fallback;
}

// Example: 4.7k parses as 4.7, is multiplied to 4700, and the suffix is stepped over so that the
// end-of-text test passes.
unsigned sim_part_spec::take_ohms(const char *key, unsigned fallback) {
    std::string value;
    if (!take(key, value)) {
        return fallback;
    }
    const char *text = value.c_str();
    char *end;
    double ohms = strtod(text, &end);
    if (*end == 'k' || *end == 'K') {
        ohms *= 1e3;
        ++end;
    } else if (*end == 'M') {
        ohms *= 1e6;
        ++end;
    }
    // Written as a negated range so that NaN, which strtod accepts and which fails every
    // comparison, is rejected too. The upper bound fits a 32-bit unsigned.
    if (end == text || *end != 0 || !(ohms >= 1 && ohms <= 1e9)) {
        fail(std::string(key) + "= takes a resistance from 1 to 1000M ohms, not '" + value + "'");
    }
    // Adding 0.5 rounds to the nearest ohm, so a product that lands just below a whole number is
    // not cut down by one.
    return ok() ? unsigned(ohms + 0.5) : fallback;
}

long sim_part_spec::take_int(const char *key, long min, long max, long fallback) {
    std::string value;
    if (!take(key, value)) {
        return fallback;
    }
    const char *text = value.c_str();
    char *end;
    // Base 0 takes the base from the prefix: 0x50 is 80, and a leading 0 means octal. With the
    // suffix, 2K becomes 2048; the range is tested after that multiplication.
    long long number = strtoll(text, &end, 0);
    if (*end == 'K' || *end == 'k') {
        number *= 1024;
        ++end;
    } else if (*end == 'M') {
        number *= 1024 * 1024;
        ++end;
    }
    if (end == text || *end != 0 || number < min || number > max) {
        fail(std::string(key) + "= takes a number from " + std::to_string(min) + " to " + std::to_string(max) +
             ", not '" + value + "'");
    }
    return ok() ? long(number) : fallback;
}

double sim_part_spec::take_real(const char *key, double min, double max, double fallback) {
    std::string value;
    if (!take(key, value)) {
        return fallback;
    }
    const char *text = value.c_str();
    char *end;
    double number = strtod(text, &end);
    // The negated form turns away NaN here as well.
    if (end == text || *end != 0 || !(number >= min && number <= max)) {
        char range[64];
        snprintf(range, sizeof range, "%g to %g", min, max);
        fail(std::string(key) + "= takes a number from " + range + ", not '" + value + "'");
    }
    return ok() ? number : fallback;
}

std::string sim_part_spec::take_text(const char *key, const char *fallback) {
    std::string value;
    return take(key, value) ? value : std::string(fallback);
}

bool sim_part_spec::has(const char *key) const {
    for (const auto &setting : settings) {
        if (setting.first == key) {
            return true;
        }
    }
    return false;
}

// Reports only the first leftover, for example "unknown setting colour=" when no take_ call asked
// for colour.
void sim_part_spec::finish() {
    if (!settings.empty()) {
        fail("unknown setting " + settings.front().first + "=");
    }
}

// Keeps the first error, so a later consequence such as a leftover setting does not hide the
// cause.
void sim_part_spec::fail(const std::string &why) {
    if (error.empty()) {
        error = why;
    }
}

std::string sim_part::check_command(const std::string &command) const {
    // Blanks on both sides let a search match whole words only, so "on" is not found inside
    // "button".
    std::string list = std::string(" ") + commands() + " ";
    bool listed = !command.empty() && command.find(' ') == std::string::npos &&
                  list.find(" " + command + " ") != std::string::npos;
    // For a command with a value only the part up to and including '=' is looked up:
    // temperature=31.5 searches for "temperature=". The value itself is not judged here; a kind
    // that cares overrides this method.
    size_t equals = command.find('=');
    if (!listed && equals != std::string::npos && command.find(' ') == std::string::npos) {
        listed = list.find(" " + command.substr(0, equals + 1) + " ") != std::string::npos;
    }
    if (!listed) {
        return name() + " (" + kind() + ") takes " + (*commands() ? std::string(commands()) : std::string("no commands"));
    }
    return "";
}

void sim_part_kind_register(const char *kind, sim_part_factory factory) { kinds.push_back({kind, factory}); }

// The order matters: all parts must exist before carried states are matched to them by name, and
// start() has to see restored state. The EvKit's parts load first, so a file that reuses LED0,
// LED1 or PB0 is refused as a duplicate.
void sim_parts_load(const char *path) {
    load_text("(the EvKit's parts)", EVKIT_PARTS);
    if (path) {
        load_file(path);
    }
    restore_carried();
    // Needed even after a restore, since a part's restore() need not announce a change; the text
    // then matches what the parts hold now.
    rebuild_carry();
    for (const auto &part : parts) {
        part->start();
    }
    sim_timeline_register("press", event_single<PRESS>, check_single<PRESS>);
    sim_timeline_register("release", event_single<RELEASE>, check_single<RELEASE>);
    sim_timeline_register("part", event_part, check_part_event);
    sim_timeline_register("pin", event_pin, check_pin_event);
}

sim_part *sim_part_find(const std::string &name) {
    for (const auto &part : parts) {
        if (part->name() == name) {
            return part.get();
        }
    }
    return nullptr;
}

// The request is stored before the wake, so the woken thread finds it.
void sim_parts_toggle_later(int n) {
    toggle_request = n;
    sim_clock_wake();
}

void sim_parts_poll_later() {
    poll_request = true;
    sim_clock_wake();
}

void sim_parts_poll() {
    // The plain load keeps the usual idle poll cheap. The exchange clears the flag before the
    // parts run, so a request arriving meanwhile is kept for the next poll.
    if (poll_request.load(std::memory_order_relaxed) && poll_request.exchange(false)) {
        for (const auto &part : parts) {
            part->poll();
        }
    }
    if (toggle_request.load(std::memory_order_relaxed) == 0) {
        return;
    }
    int n = toggle_request.exchange(0);
    if (n == 0) {
        return;
    }
    for (const auto &part : parts) {
        const char *command = part->toggle_command();
        // `n` counts down only over parts that have a toggle command, so 2 means the second such
        // part, wherever it stands in the list. A number beyond the last one does nothing.
        if (command && --n == 0) {
            fprintf(stderr, "\r\n[sim] %s: %s\r\n", part->name().c_str(), command);
            part->command(command);
            return;
        }
    }
}

void sim_parts_state_changed() { rebuild_carry(); }

// Points into carry_text itself, so the pointer holds only until the next rebuild. Text that is
// just the prefix counts as nothing to carry.
char *sim_parts_carry() { return carry_text.size() > strlen("KORVANE_SIM_PARTS=") ? carry_text.data() : nullptr; }
