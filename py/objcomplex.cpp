// The complex type (see objcomplex.h).
//
// Both parts print in the shortest form that reads back; a value whose real
// part equals 0 (either sign) prints as just its imaginary part and "j". The
// hash combines the parts converted to 32-bit integers with saturation, so
// NaN and infinities hash without undefined conversions.
#include "py/objcomplex.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "py/formatfloat.h"
#include "py/objexcept.h"
#include "py/objstr.h"
#include "py/parsenum.h"
#include "supervisor/shared/translate/translate.h"

namespace {

int32_t saturating_int(gk_float_t value) {
    if (std::isnan(value)) {
        return 0;
    }
    if (value >= 2147483648.0f) {
        return INT32_MAX;
    }
    // The lower test is strict because -2^31 is itself a valid int32_t, while +2^31 is not and
    // needs the inclusive test above.
    if (value < -2147483648.0f) {
        return INT32_MIN;
    }
    return int32_t(value);
}

void print_part(const gk_print_t *print, gk_float_t value, char sign) {
    char buf[24];
    int length = gk_format_float(value, buf, sizeof(buf), 'g', GK_FLOAT_REPR_PREC, sign);
    print->print_strn(print->data, buf, size_t(length));
}

void complex_print(const gk_print_t *print, gk_obj_t o, gk_print_kind_t kind) {
    const gk_obj_complex_t *self = gk_obj_cast<const gk_obj_complex_t>(o);
    // A NaN real part is unequal to 0 and so takes the bracketed form. Real 1 with imaginary 2
    // prints as (1+2j); the '+' passed for the second part keeps the two numbers apart.
    if (self->real == 0.0f) {
        print_part(print, self->imag, 0);
        print->print_strn(print->data, "j", 1);
        return;
    }
    print->print_strn(print->data, "(", 1);
    print_part(print, self->real, 0);
    print_part(print, self->imag, '+');
    print->print_strn(print->data, "j)", 2);
}

// No argument gives 0, a lone string is parsed, a lone complex is handed back, and the rest goes
// through gk_obj_get_complex. The count checks come first, so args[0] and args[1] are read when
// present.
gk_obj_t complex_make_new(const gk_obj_type_t *type, size_t n_args, size_t n_kw, const gk_obj_t *args) {
    if (n_kw != 0) {
        gk_raise_TypeError(GK_ERROR_TEXT("function doesn't take keyword arguments"));
    }
    if (n_args > 2) {
        gk_raise_msg_varg(&gk_type_TypeError, GK_ERROR_TEXT("function expected at most %d arguments, got %d"), 2,
                          (int)n_args);
    }
    if (n_args == 0) {
        return gk_obj_new_complex(0.0f, 0.0f);
    }
    if (n_args == 1) {
        if (gk_obj_is_str(args[0])) {
            size_t len;
            const char *text = gk_obj_str_get_data(args[0], &len);
            return gk_parse_num_decimal(text, len, true, true, nullptr);
        }
        // Returning the same object is enough, since complex_attr refuses stores and no operator
        // here changes its operand.
        if (gk_obj_is_exact_type(args[0], &gk_type_complex)) {
            return args[0];
        }
    }
    gk_float_t real, imag;
    gk_obj_get_complex(args[0], &real, &imag);
    if (n_args == 2) {
        gk_float_t real2, imag2;
        gk_obj_get_complex(args[1], &real2, &imag2);
        // a + b*j with either part complex.
        real -= imag2;
        // Multiplying the second argument by j turns c+dj into -d+cj. So complex(1+2j, 3+4j) gives
        // real 1-4 = -3 and imaginary 2+3 = 5.
        imag += real2;
    }
    return gk_obj_new_complex(real, imag);
}

gk_obj_t complex_unary_op(gk_unary_op_t op, gk_obj_t o) {
    const gk_obj_complex_t *self = gk_obj_cast<const gk_obj_complex_t>(o);
    switch (op) {
        case GK_UNARY_OP_BOOL:
            // A NaN part is unequal to 0, so such a value counts as true.
            return gk_obj_new_bool(self->real != 0.0f || self->imag != 0.0f);
        case GK_UNARY_OP_HASH:
            // Fractions are dropped before the XOR, and 0.0 and -0.0 both convert to 0, so values
            // that compare equal hash alike. 3+0j hashes to 3; 1+2j and 2+1j collide at 3, which a
            // hash may do.
            return GK_OBJ_NEW_SMALL_INT(saturating_int(self->real) ^ saturating_int(self->imag));
        case GK_UNARY_OP_POSITIVE:
        case GK_UNARY_OP_COMPLEX_MAYBE:
            return o;
        case GK_UNARY_OP_NEGATIVE:
            return gk_obj_new_complex(-self->real, -self->imag);
        case GK_UNARY_OP_ABS:
            return gk_obj_new_float(std::sqrt(self->real * self->real + self->imag * self->imag));
        default:
            return GK_OBJ_NULL;
    }
}

// Unpacks the left operand and uses the same routine that serves real left operands, so both
// follow one set of rules.
gk_obj_t complex_binary_op(gk_binary_op_t op, gk_obj_t lhs, gk_obj_t rhs) {
    const gk_obj_complex_t *self = gk_obj_cast<const gk_obj_complex_t>(lhs);
    return gk_obj_complex_binary_op(op, self->real, self->imag, rhs);
}

// A non-null dest[0] marks a store or delete. On a load, an unknown name leaves dest[0] null,
// which tells the caller that nothing was found here.
void complex_attr(gk_obj_t self_in, qstr attr, gk_obj_t *dest) {
    if (dest[0] != GK_OBJ_NULL) {
        return; // read-only
    }
    const gk_obj_complex_t *self = gk_obj_cast<const gk_obj_complex_t>(self_in);
    if (attr == GK_QSTR_real) {
        dest[0] = gk_obj_new_float(self->real);
    } else if (attr == GK_QSTR_imag) {
        dest[0] = gk_obj_new_float(self->imag);
    }
}

} // namespace

gk_obj_t gk_obj_new_complex(gk_float_t real, gk_float_t imag) {
    gk_obj_complex_t *o = gk_obj_malloc(gk_obj_complex_t, &gk_type_complex);
    // Parts are stored as the float word would hold them.
    o->real = gk_obj_float_get(gk_obj_new_float(real));
    o->imag = gk_obj_float_get(gk_obj_new_float(imag));
    return GK_OBJ_FROM_PTR(o);
}

void gk_obj_complex_get(gk_obj_t self, gk_float_t *real, gk_float_t *imag) {
    const gk_obj_complex_t *o = gk_obj_cast<const gk_obj_complex_t>(self);
    *real = o->real;
    *imag = o->imag;
}

// The right operand is converted before op is looked at, so an operand that does not convert
// yields null even for a division or power, and rr and ri are set wherever they are used below.
gk_obj_t gk_obj_complex_binary_op(gk_binary_op_t op, gk_float_t lr, gk_float_t li, gk_obj_t rhs) {
    gk_float_t rr, ri;
    if (!gk_obj_get_complex_maybe(rhs, &rr, &ri)) {
        return GK_OBJ_NULL;
    }
    // Complex values are immutable, so an in-place operator is its plain form. The fixed offset
    // works only while the in-place and plain operators stand in the same order in the enum.
    if (op >= GK_BINARY_OP_INPLACE_OR && op <= GK_BINARY_OP_INPLACE_POWER) {
        op = gk_binary_op_t(op + GK_BINARY_OP_INPLACE_TO_PLAIN);
    }
    switch (op) {
        case GK_BINARY_OP_EQUAL:
            return gk_obj_new_bool(lr == rr && li == ri);
        case GK_BINARY_OP_ADD:
            return gk_obj_new_complex(lr + rr, li + ri);
        case GK_BINARY_OP_SUBTRACT:
            return gk_obj_new_complex(lr - rr, li - ri);
        case GK_BINARY_OP_MULTIPLY:
            // (1+2j)*(3+4j) gives real 3-8 = -5 and imaginary 4+6 = 10.
            return gk_obj_new_complex(lr * rr - li * ri, lr * ri + li * rr);
        case GK_BINARY_OP_TRUE_DIVIDE:
            if (rr == 0.0f && ri == 0.0f) {
                gk_raise_msg(&gk_type_ZeroDivisionError, GK_ERROR_TEXT("complex divide by zero"));
            }
            // A real divisor needs just two divisions and no squaring; 1e-30 squared would be 0 in
            // single precision.
            if (ri == 0.0f) {
                return gk_obj_new_complex(lr / rr, li / rr);
            }
            // Dividing by a purely imaginary number swaps the parts and negates one: (4+6j)/2j
            // gives 6/2 = 3 and -4/2 = -2, so 3-2j.
            if (rr == 0.0f) {
                return gk_obj_new_complex(li / ri, -lr / ri);
            } else {
                // Multiplies above and below by the conjugate of the divisor. For (1+2j)/(3+4j), d
                // is 25, the real part 11/25 = 0.44 and the imaginary part 2/25 = 0.08.
                gk_float_t d = rr * rr + ri * ri;
                return gk_obj_new_complex((lr * rr + li * ri) / d, (li * rr - lr * ri) / d);
            }
        case GK_BINARY_OP_FLOOR_DIVIDE:
        case GK_BINARY_OP_DIVMOD:
            gk_raise_TypeError(GK_ERROR_TEXT("can't truncate-divide a complex number"));
        case GK_BINARY_OP_POWER: {
            // A zero base is settled here because its logarithm below would be minus infinity. A
            // zero exponent gives 1, a positive real one gives 0, and the others raise.
            if (lr == 0.0f && li == 0.0f) {
                if (rr == 0.0f && ri == 0.0f) {
                    return gk_obj_new_complex(1.0f, 0.0f);
                }
                if (ri == 0.0f && rr > 0.0f) {
                    return gk_obj_new_complex(0.0f, 0.0f);
                }
                gk_raise_msg(&gk_type_ZeroDivisionError, GK_ERROR_TEXT("0.0 to a complex power"));
            }
            // Uses z**w = exp(w * log z), with log z = log_magnitude + angle*j. For (-4)**0.5,
            // log_magnitude is about 1.386 and angle is pi, so magnitude is 2 and result_angle
            // pi/2, giving about 2j.
            gk_float_t log_magnitude = std::log(std::sqrt(lr * lr + li * li));
            gk_float_t angle = std::atan2(li, lr);
            gk_float_t magnitude = std::exp(rr * log_magnitude - ri * angle);
            gk_float_t result_angle = ri * log_magnitude + rr * angle;
            return gk_obj_new_complex(magnitude * std::cos(result_angle), magnitude * std::sin(result_angle));
        }
        default:
            return GK_OBJ_NULL;
    }
}

// The equality flag belongs with the EQUAL case above, which itself converts a right operand of
// another numeric type.
GK_DEFINE_CONST_OBJ_TYPE(gk_type_complex, GK_QSTR_complex, GK_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE,
                         make_new, complex_make_new,
                         print, complex_print,
                         unary_op, complex_unary_op,
                         binary_op, complex_binary_op,
                         attr, complex_attr);
