// Linked into every program of a sanitizer build (DAYWEAVE_SANITIZE), so the
// tests, the programs they start and a program run by hand all report alike.
// ASAN_OPTIONS, LSAN_OPTIONS and UBSAN_OPTIONS still override each setting.

extern "C" {

// Read by the sanitizer runtimes before main. No fake stacks for
// use-after-return: Tcl measures its C stack by the addresses of locals.
const char* __asan_default_options() {
    return "detect_leaks=1:strict_init_order=1:check_initialization_order=1";
}

// Tcl/Tk and fontconfig keep what they allocate until the process ends; the
// suppressions name only their libraries, so a leak of our own stays visible.
const char* __lsan_default_options() {
    return "suppressions=" DAYWEAVE_LSAN_SUPPRESSIONS ":print_suppressions=0";
}

const char* __ubsan_default_options() {
    return "print_stacktrace=1:halt_on_error=1";
}

}
