// supervisor.SafeModeReason: why the board is in safe mode. The manual and
// safemode.py-error reasons have no member, so they read as None.
#include "py/objdict.h"
#include "shared-bindings/supervisor/__init__.h"
#include "shared-bindings/util/enum.h"
#include "supervisor/safe_mode.h"

namespace {
KR_ENUM_MEMBER(safe_mode_none, supervisor_safe_mode_reason_type, GK_QSTR_NONE, SAFE_MODE_NONE);
KR_ENUM_MEMBER(safe_mode_brownout, supervisor_safe_mode_reason_type, GK_QSTR_BROWNOUT, SAFE_MODE_BROWNOUT);
KR_ENUM_MEMBER(safe_mode_flash_write_fail, supervisor_safe_mode_reason_type, GK_QSTR_FLASH_WRITE_FAIL, SAFE_MODE_FLASH_WRITE_FAIL);
KR_ENUM_MEMBER(safe_mode_gc_alloc_outside_vm, supervisor_safe_mode_reason_type, GK_QSTR_GC_ALLOC_OUTSIDE_VM, SAFE_MODE_GC_ALLOC_OUTSIDE_VM);
KR_ENUM_MEMBER(safe_mode_hard_fault, supervisor_safe_mode_reason_type, GK_QSTR_HARD_FAULT, SAFE_MODE_HARD_FAULT);
KR_ENUM_MEMBER(safe_mode_interrupt_error, supervisor_safe_mode_reason_type, GK_QSTR_INTERRUPT_ERROR, SAFE_MODE_INTERRUPT_ERROR);
KR_ENUM_MEMBER(safe_mode_nlr_jump_fail, supervisor_safe_mode_reason_type, GK_QSTR_NLR_JUMP_FAIL, SAFE_MODE_NLR_JUMP_FAIL);
KR_ENUM_MEMBER(safe_mode_no_korvane, supervisor_safe_mode_reason_type, GK_QSTR_NO_KORVANE, SAFE_MODE_NO_KORVANE);
KR_ENUM_MEMBER(safe_mode_no_heap, supervisor_safe_mode_reason_type, GK_QSTR_NO_HEAP, SAFE_MODE_NO_HEAP);
KR_ENUM_MEMBER(safe_mode_programmatic, supervisor_safe_mode_reason_type, GK_QSTR_PROGRAMMATIC, SAFE_MODE_PROGRAMMATIC);
KR_ENUM_MEMBER(safe_mode_sdk_fatal_error, supervisor_safe_mode_reason_type, GK_QSTR_SDK_FATAL_ERROR, SAFE_MODE_SDK_FATAL_ERROR);
KR_ENUM_MEMBER(safe_mode_stack_overflow, supervisor_safe_mode_reason_type, GK_QSTR_STACK_OVERFLOW, SAFE_MODE_STACK_OVERFLOW);
KR_ENUM_MEMBER(safe_mode_usb_boot_device_not_interface_zero, supervisor_safe_mode_reason_type, GK_QSTR_USB_BOOT_DEVICE_NOT_INTERFACE_ZERO, SAFE_MODE_USB_BOOT_DEVICE_NOT_INTERFACE_ZERO);
KR_ENUM_MEMBER(safe_mode_usb_too_many_endpoints, supervisor_safe_mode_reason_type, GK_QSTR_USB_TOO_MANY_ENDPOINTS, SAFE_MODE_USB_TOO_MANY_ENDPOINTS);
KR_ENUM_MEMBER(safe_mode_usb_too_many_interface_names, supervisor_safe_mode_reason_type, GK_QSTR_USB_TOO_MANY_INTERFACE_NAMES, SAFE_MODE_USB_TOO_MANY_INTERFACE_NAMES);
KR_ENUM_MEMBER(safe_mode_user, supervisor_safe_mode_reason_type, GK_QSTR_USER, SAFE_MODE_USER);
KR_ENUM_MEMBER(safe_mode_watchdog, supervisor_safe_mode_reason_type, GK_QSTR_WATCHDOG, SAFE_MODE_WATCHDOG);

const gk_rom_map_elem_t safe_mode_reason_locals_table[] = {
    {GK_ROM_QSTR(GK_QSTR___module__), GK_ROM_QSTR(GK_QSTR_supervisor)},
    {GK_ROM_QSTR(GK_QSTR_NONE), GK_ROM_PTR(&safe_mode_none)},
    {GK_ROM_QSTR(GK_QSTR_BROWNOUT), GK_ROM_PTR(&safe_mode_brownout)},
    {GK_ROM_QSTR(GK_QSTR_FLASH_WRITE_FAIL), GK_ROM_PTR(&safe_mode_flash_write_fail)},
    {GK_ROM_QSTR(GK_QSTR_GC_ALLOC_OUTSIDE_VM), GK_ROM_PTR(&safe_mode_gc_alloc_outside_vm)},
    {GK_ROM_QSTR(GK_QSTR_HARD_FAULT), GK_ROM_PTR(&safe_mode_hard_fault)},
    {GK_ROM_QSTR(GK_QSTR_INTERRUPT_ERROR), GK_ROM_PTR(&safe_mode_interrupt_error)},
    {GK_ROM_QSTR(GK_QSTR_NLR_JUMP_FAIL), GK_ROM_PTR(&safe_mode_nlr_jump_fail)},
    {GK_ROM_QSTR(GK_QSTR_NO_KORVANE), GK_ROM_PTR(&safe_mode_no_korvane)},
    {GK_ROM_QSTR(GK_QSTR_NO_HEAP), GK_ROM_PTR(&safe_mode_no_heap)},
    {GK_ROM_QSTR(GK_QSTR_PROGRAMMATIC), GK_ROM_PTR(&safe_mode_programmatic)},
    {GK_ROM_QSTR(GK_QSTR_SDK_FATAL_ERROR), GK_ROM_PTR(&safe_mode_sdk_fatal_error)},
    {GK_ROM_QSTR(GK_QSTR_STACK_OVERFLOW), GK_ROM_PTR(&safe_mode_stack_overflow)},
    {GK_ROM_QSTR(GK_QSTR_USB_BOOT_DEVICE_NOT_INTERFACE_ZERO), GK_ROM_PTR(&safe_mode_usb_boot_device_not_interface_zero)},
    {GK_ROM_QSTR(GK_QSTR_USB_TOO_MANY_ENDPOINTS), GK_ROM_PTR(&safe_mode_usb_too_many_endpoints)},
    {GK_ROM_QSTR(GK_QSTR_USB_TOO_MANY_INTERFACE_NAMES), GK_ROM_PTR(&safe_mode_usb_too_many_interface_names)},
    {GK_ROM_QSTR(GK_QSTR_USER), GK_ROM_PTR(&safe_mode_user)},
    {GK_ROM_QSTR(GK_QSTR_WATCHDOG), GK_ROM_PTR(&safe_mode_watchdog)},
};
GK_DEFINE_CONST_DICT(safe_mode_reason_locals_dict, safe_mode_reason_locals_table);
}  // namespace

GK_DEFINE_CONST_OBJ_TYPE(supervisor_safe_mode_reason_type, GK_QSTR_SafeModeReason, GK_TYPE_FLAG_NONE,
    print, kr_enum_print,
    locals_dict, &safe_mode_reason_locals_dict);
