// Block devices that are Python objects with block-device methods.
//
// The device keeps a loaded method in each method's five words: word 0 the
// function, word 1 its self, words 2 and 3 room for the two arguments, so the
// words are the argument array of the call. `u` holds ioctl(command,
// argument), or, for a device without one, sync() in words 0 and 1 and
// count() in words 2 and 3. The device record lives in the VfsFat object,
// which the collector scans, so the loaded methods stay alive with it.
//
// The FAT module calls these from the middle of its operations, which cannot
// be unwound, so nothing here raises: a method that raises fails the
// transfer (a keyboard interrupt or a reload becomes the pending exception
// again, raised once the FAT module is done; any other exception is printed).
// The device sees the caller's buffer as a bytearray over it.
#include "extmod/vfs.h"
#include "py/moderrno.h"
#include "py/nlr.h"
#include "py/objarray.h"
#include "py/objexcept.h"
#include "py/objint.h"
#include "py/print.h"
#include "py/runtime.h"

void gk_vfs_blockdev_init(gk_vfs_blockdev_t *device, gk_obj_t object) {
    gk_load_method(object, GK_QSTR_readblocks, device->readblocks);
    gk_load_method_maybe(object, GK_QSTR_writeblocks, device->writeblocks);
    gk_load_method_maybe(object, GK_QSTR_ioctl, device->u);
    if (device->u[0] != GK_OBJ_NULL) {
        device->flags |= GK_BLOCKDEV_FLAG_HAVE_IOCTL;
    } else {
        gk_load_method_maybe(object, GK_QSTR_sync, device->u);
        gk_load_method(object, GK_QSTR_count, device->u + 2);
    }
}

namespace {

// Calls the loaded method at `words` with n_args arguments after it; null
// when it raised.
gk_obj_t call_method(gk_obj_t *words, size_t n_args) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        gk_obj_t result = gk_call_method_n_kw(n_args, 0, words);
        nlr_pop();
        return result;
    }
    gk_obj_t exception = nlr.ret_val;
    if (gk_obj_exception_match(exception, &gk_type_KeyboardInterrupt) ||
        gk_obj_exception_match(exception, &gk_type_ReloadException)) {
        if (GK_STATE_THREAD(gk_pending_exception) == GK_OBJ_NULL) {
            GK_STATE_THREAD(gk_pending_exception) = exception;
        }
    } else {
        gk_obj_print_exception(&gk_plat_print, exception);
    }
    return GK_OBJ_NULL;
}

}  // namespace

int gk_vfs_blockdev_object_transfer(gk_vfs_blockdev_t *device, gk_obj_t *method, uint32_t block, uint32_t count,
                                    uint8_t *buffer) {
    // The view is the one allocation: without it (no heap now) nothing moves.
    nlr_buf_t nlr;
    gk_obj_t view = GK_OBJ_NULL;
    if (nlr_push(&nlr) == 0) {
        method[2] = gk_obj_new_int_from_uint(block);
        view = gk_obj_new_bytearray_by_ref(size_t(count) * device->block_size, buffer);
        nlr_pop();
    } else {
        return -GK_EIO;
    }
    method[3] = view;
    gk_obj_t result = call_method(method, 2);
    method[2] = method[3] = GK_OBJ_NULL;
    if (result == GK_OBJ_NULL || result == gk_const_false) {
        return -GK_EIO;
    }
    gk_int_t value = 0;
    if (result == gk_const_none || result == gk_const_true || !gk_obj_get_int_maybe(result, &value)) {
        return 0;
    }
    return value > 0 ? -GK_EINVAL : int(value);
}

bool gk_vfs_blockdev_object_ioctl(gk_vfs_blockdev_t *device, size_t command, size_t argument, int32_t *out) {
    gk_obj_t result;
    if (device->flags & GK_BLOCKDEV_FLAG_HAVE_IOCTL) {
        device->u[2] = GK_OBJ_NEW_SMALL_INT(gk_int_t(command));
        device->u[3] = GK_OBJ_NEW_SMALL_INT(gk_int_t(argument));
        result = call_method(device->u, 2);
        device->u[2] = device->u[3] = GK_OBJ_NULL;
    } else if (command == GK_BLOCKDEV_IOCTL_SYNC) {
        result = device->u[0] != GK_OBJ_NULL ? call_method(device->u, 0) : gk_const_none;
    } else if (command == GK_BLOCKDEV_IOCTL_BLOCK_COUNT) {
        result = call_method(device->u + 2, 0);
    } else {
        return false;
    }
    gk_int_t value = 0;
    if (result == GK_OBJ_NULL) {
        *out = -GK_EIO;  // the method raised: no answer a caller could use
        return command != GK_BLOCKDEV_IOCTL_BLOCK_SIZE;
    }
    if (result == gk_const_none || !gk_obj_get_int_maybe(result, &value)) {
        return false;  // not handled
    }
    *out = int32_t(value);
    return true;
}
