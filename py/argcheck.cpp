// Argument-count checks (see argcheck.h).
#include "py/argcheck.h"

#include "py/objexcept.h"
#include "supervisor/shared/translate/translate.h"

// Picks the TypeError for a call that the inline check refused, testing in order for refused
// keywords, a wrong fixed count, then too few arguments. The last raise is unconditional, so this
// must only be called once a mismatch is known.
void gk_arg_check_num_sig_fail(size_t n_args, size_t n_kw, uint32_t sig) {
    // For example, one to two positional arguments without keywords pack as 0x20004.
    size_t n_args_min = sig >> 17;
    size_t n_args_max = (sig >> 1) & 0xffff;
    bool takes_kw = (sig & 1) != 0;
    if (n_kw != 0 && !takes_kw) {
        gk_raise_TypeError(GK_ERROR_TEXT("function doesn't take keyword arguments"));
    }
    if (n_args_min == n_args_max) {
        if (n_args != n_args_min) {
            gk_raise_TypeError_varg(GK_ERROR_TEXT("function takes %d positional arguments but %d were given"),
                (int)n_args_min, (int)n_args);
        }
    }
    if (n_args < n_args_min) {
        gk_raise_TypeError_varg(GK_ERROR_TEXT("function missing %d required positional arguments"),
            (int)(n_args_min - n_args));
    }
    gk_raise_TypeError_varg(GK_ERROR_TEXT("function expected at most %d arguments, got %d"),
        (int)n_args_max, (int)n_args);
}
