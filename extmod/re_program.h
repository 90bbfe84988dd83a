// The compiled form of a regular expression, the compiler that makes it and
// the backtracking matcher that runs it.
//
// A pattern compiles into a byte program: one opcode byte per instruction,
// some followed by one argument byte (a class by its pairs). Jump offsets are
// signed bytes relative to the end of their instruction, so a construct that
// would jump further than 127 bytes does not compile ("regex too complex").
// Every program starts with a five-byte search prefix, a lazy ".*" (RSplit +3,
// Any, Jmp -5) that a search runs and a match skips, then Save 0, the
// pattern's code, Save 1 and Match.
//
// Capture slots 2k and 2k + 1 hold the start and end of group k (group 0 is
// the whole match). A repeat whose body can match the empty string keeps one
// more slot past the captures, where each iteration records its starting
// position (a Save); EmptyCheck at the end of the body skips the repeat's
// backward jump when the iteration consumed nothing, so such a loop ends after
// one empty iteration instead of running forever.
//
// Matching is byte-oriented over bytes. Over str the program was compiled from
// str too, and the instructions that consume "some" character (Any, a class,
// a named class) step over a whole UTF-8 sequence, while the bounds of a
// class are code points (stored as their UTF-8 sequences): every position the
// matcher reaches, and so every group, lies on a character boundary.
#pragma once

#include <cstddef>
#include <cstdint>

namespace re_op {
enum : uint8_t {
    Char = 1,        // the byte
    Any = 2,         // any character
    Class = 3,       // pair count n, then n (low, high) pairs; low 0 holds a named class letter in high
    ClassNot = 4,    // as Class, matching a character outside every pair
    NamedClass = 5,  // d, D, s, S, w or W
    Bol = 0x50,      // the subject's start
    Eol = 0x51,      // the subject's end
    Jmp = 0x60,      // offset
    Split = 0x61,    // offset: the next instruction first, then the target
    RSplit = 0x62,   // offset: the target first, then the next instruction
    EmptyCheck = 0x7D,  // slot: skip the next instruction when the position equals the slot's
    Save = 0x7E,     // slot: record the position
    Match = 0x7F,
};
}  // namespace re_op

// Bytes of the search prefix; a match starts right after it, at Save 0.
constexpr int RE_SEARCH_PREFIX = 5;

struct ByteProg {
    int bytelen;  // bytes of code
    int len;      // instructions
    int sub;      // capture groups (group 0 not counted)
    int loops;    // slots of repeats with a body that can match nothing
    bool text;    // compiled from str: classes hold code points, matching steps by character
    uint8_t insts[];
};

// Slots a run needs: the captures of groups 0..sub, then the loop marks.
inline int re1_5_slot_count(const ByteProg *prog) { return 2 * (prog->sub + 1) + prog->loops; }

struct Subject {
    const uint8_t *begin_line;  // start of the subject data: where ^ matches
    const uint8_t *begin;       // where matching starts
    const uint8_t *end;
};

// The size pass: fills the header of `shape` (every field but insts) and
// returns the program's byte count, or -1 when the pattern cannot compile
// (syntax, a group or class limit, an offset past a signed byte). `text`: the
// pattern is UTF-8 text (a str), whose non-ASCII characters are single items.
// Raises RuntimeError when groups nest deeper than the machine stack allows.
int re1_5_sizecode(const uint8_t *pattern, size_t length, bool text, ByteProg *shape);
// The emit pass into `prog`, whose header re1_5_sizecode filled and whose
// insts hold bytelen bytes. Returns 0, or -1 when the pattern has text left
// over (an unmatched ')').
int re1_5_compilecode(ByteProg *prog, const uint8_t *pattern, size_t length);

// Runs the program over the subject, from its prefix (search) or from Save 0
// (anchored). `slots` holds re1_5_slot_count(prog) entries, cleared by the
// caller; on success it holds the captures. Polls for background work and a
// pending interrupt while it runs, and raises RuntimeError when the
// backtracking runs deeper than the machine stack allows.
bool re1_5_run(const ByteProg *prog, const Subject *subject, const uint8_t **slots, bool anchored);
