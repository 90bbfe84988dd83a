// Defaults for the sanitizer build of the simulator. The collector scans the
// machine stack conservatively, so locals must stay on it (no fake stacks);
// SIGILL stays with the simulator's hard-fault path.
extern "C" const char *__asan_default_options() {
    return "detect_stack_use_after_return=0:handle_sigill=0";
}
