// The next-code request and the USB identification; see __init__.h.
//
// The request is one outer-heap block: the record, then the file name and the
// working directory, each NUL-terminated. The run loop reads it at the start
// of the next run and frees it when its options do not keep it.
#include "shared-module/supervisor/__init__.h"

#include <cstring>

#include "extmod/vfs_import.h"
#include "py/args.h"
#include "py/misc.h"
#include "py/objexcept.h"
#include "py/vstr.h"
#include "supervisor/port.h"
#include "supervisor/shared/next_code.h"
#include "supervisor/shared/reload.h"
#include "supervisor/shared/translate/translate.h"
#include "supervisor/shared/usb/usb.h"

namespace {

bool only_slashes(const char *text, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        if (text[i] != '/') {
            return false;
        }
    }
    return true;
}

// `path` made absolute against `base` (itself absolute or relative to the
// root), in `out`.
void absolute_path(vstr_t *out, const char *base, size_t base_length, const char *path, size_t path_length) {
    if (path_length == 0 || path[0] != '/') {
        if (base_length == 0 || base[0] != '/') {
            vstr_add_byte(out, '/');
        }
        vstr_add_strn(out, base, base_length);
        if (out->len > 0 && out->buf[out->len - 1] != '/') {
            vstr_add_byte(out, '/');
        }
    }
    vstr_add_strn(out, path, path_length);
    while (out->len > 1 && out->buf[out->len - 1] == '/') {
        --out->len;  // a directory named with a trailing "/"
    }
}

gk_import_stat_t stat_at(const char *base, size_t base_length, const char *path, size_t path_length) {
    if (only_slashes(base, base_length) && only_slashes(path, path_length)) {
        return GK_IMPORT_STAT_DIR;  // the root itself
    }
    vstr_t full;
    vstr_init(&full, base_length + path_length + 3);
    absolute_path(&full, base, base_length, path, path_length);
    gk_import_stat_t stat = gk_vfs_import_stat(vstr_null_terminated_str(&full));
    vstr_clear(&full);
    return stat;
}

char *copy_text(char *to, const char *text, size_t length) {
    memcpy(to, text, length);
    to[length] = 0;
    return to + length + 1;
}

}  // namespace

void shared_module_supervisor_set_next_code_file(const char *filename, size_t filename_length,
                                                 const char *working_directory, size_t working_directory_length,
                                                 uint8_t options) {
    const char *base = working_directory ? working_directory : "";
    size_t base_length = working_directory ? working_directory_length : 0;
    if (working_directory && stat_at("", 0, working_directory, working_directory_length) != GK_IMPORT_STAT_DIR) {
        gk_arg_error_invalid(GK_QSTR_working_directory);
    }
    if (filename_length > 0 && stat_at(base, base_length, filename, filename_length) != GK_IMPORT_STAT_FILE) {
        gk_raise_ValueError(GK_ERROR_TEXT("File not found"));
    }
    port_free(next_code_configuration);
    next_code_configuration = nullptr;
    if (options == 0 && filename_length == 0) {
        return;
    }
    size_t size = sizeof(supervisor_next_code_info_t) + filename_length + 1;
    if (working_directory) {
        size += working_directory_length + 1;
    }
    auto *info = static_cast<supervisor_next_code_info_t *>(port_malloc(size, false));
    if (info == nullptr) {
        m_malloc_fail(size);
    }
    char *text = reinterpret_cast<char *>(info + 1);
    info->filename = text;
    text = copy_text(text, filename, filename_length);
    info->working_directory = nullptr;
    if (working_directory) {
        info->working_directory = text;
        copy_text(text, working_directory, working_directory_length);
    }
    info->options = uint8_t(options | SUPERVISOR_NEXT_CODE_OPT_NEWLY_SET);
    next_code_configuration = info;
}

void shared_module_supervisor_set_usb_identification(const char *manufacturer, size_t manufacturer_length,
                                                     const char *product, size_t product_length, int vid, int pid) {
    if (custom_usb_identification == nullptr) {
        auto *record = static_cast<usb_identification_t *>(port_malloc(sizeof(usb_identification_t), false));
        if (record == nullptr) {
            m_malloc_fail(sizeof(usb_identification_t));
        }
        custom_usb_identification = record;
    }
    usb_identification_t *id = custom_usb_identification;
    id->vid = vid == -1 ? USB_DEFAULT_VID : uint16_t(vid);
    id->pid = pid == -1 ? USB_DEFAULT_PID : uint16_t(pid);
    if (manufacturer == nullptr) {
        manufacturer = USB_DEFAULT_MANUFACTURER;
        manufacturer_length = strlen(manufacturer);
    }
    if (product == nullptr) {
        product = USB_DEFAULT_PRODUCT;
        product_length = strlen(product);
    }
    copy_text(id->manufacturer_name, manufacturer, manufacturer_length);
    copy_text(id->product_name, product, product_length);
}

void shared_module_supervisor_set_autoreload(bool enabled) {
    if (!enabled) {
        autoreload_disable();
    } else if (!autoreload_is_enabled()) {
        autoreload_enable();
    }
}
