// getpass: the prompt goes out as it is (no line-end translation), then the
// console is read one character at a time with nothing echoed. Backspace
// (8 or 127) removes the whole last character typed, not just its last
// byte, so the text stays valid UTF-8 after any editing; bytes that do not
// form UTF-8 give UnicodeError when the line ends. Control characters other
// than the four with a meaning are dropped.
#include "shared-module/getpass/__init__.h"

#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "py/unicode.h"
#include "py/vstr.h"
#include "supervisor/shared/console_hooks.h"

namespace {

enum : int {
    CTRL_C = 3,
    CTRL_D = 4,
    BACKSPACE = 8,
    CARRIAGE_RETURN = 13,
    DELETE = 127,
};

void write_prompt(gk_obj_t prompt, gk_obj_t stream) {
    if (stream == gk_const_none) {
        size_t length;
        const char *text = gk_obj_str_get_data(prompt, &length);
        gk_hal_stdout_tx_strn(text, length);
        return;
    }
    gk_stream_write_text(stream, prompt);
}

// Drops the last character of `text`: its lead byte and the continuation
// bytes after it.
void remove_last_character(vstr_t *text) {
    while (text->len > 0) {
        uint8_t byte = uint8_t(text->buf[--text->len]);
        if (!utf8_is_continuation(byte)) {
            return;
        }
    }
}

}  // namespace

gk_obj_t shared_module_getpass_getpass(gk_obj_t prompt, gk_obj_t stream) {
    write_prompt(prompt, stream);
    vstr_t text;
    vstr_init(&text, 16);
    for (;;) {
        int c = gk_hal_stdin_rx_chr();
        switch (c) {
            case CTRL_C:
                nlr_raise(gk_obj_new_exception(&gk_type_KeyboardInterrupt));
            case CTRL_D:
                if (text.len == 0) {
                    nlr_raise(gk_obj_new_exception(&gk_type_EOFError));
                }
                break;
            case BACKSPACE:
            case DELETE:
                remove_last_character(&text);
                break;
            case CARRIAGE_RETURN:
                gk_hal_stdout_tx_strn("\r\n", 2);
                return gk_obj_new_str_from_vstr(&text);
            default:
                if (c >= 32) {
                    vstr_add_byte(&text, uint8_t(c));
                }
                break;
        }
    }
}
