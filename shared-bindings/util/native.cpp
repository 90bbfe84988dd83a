// The native object behind a method's `self` (see native.h).
#include "shared-bindings/util/native.h"

#include "py/objexcept.h"
#include "py/objtype.h"
#include "supervisor/shared/translate/translate.h"

gk_obj_t kr_native_self(gk_obj_t self, const gk_obj_type_t *type) {
    gk_obj_t native = gk_obj_cast_to_native_base(self, type);
    // Null means self is neither of this type nor derived from it. The test must come before the
    // check below, which needs a real native object to inspect.
    if (native == GK_OBJ_NULL) {
        gk_raise_TypeError_varg(GK_ERROR_TEXT("%q must be of type %q, not %q"), GK_QSTR_self, qstr(type->name),
                                gk_obj_get_type_qstr(self));
    }
    gk_obj_assert_native_inited(native);
    return native;
}
