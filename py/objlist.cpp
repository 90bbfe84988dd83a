// The `list` type (see objlist.h for the layout and its invariant).
#include "py/objlist.h"

#include <algorithm>
#include <cstring>

#include "py/argcheck.h"
#include "py/nlr.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objint.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/sequence.h"
#include "py/stackctrl.h"
#include "supervisor/shared/translate/translate.h"

namespace {

// Smallest array a new or cleared list gets. Pops stop halving at this size too, so a short list
// that grows and shrinks does not reallocate on every call.
constexpr size_t min_alloc = 4;

gk_obj_list_t *as_list(gk_obj_t o) {
    return gk_obj_cast<gk_obj_list_t>(o);
}

// The view holds the addresses of the two fields, not their values, so a search or comparison
// working through it can see a new array or length after user code has changed the list.
gk_seq_view_t view_of(gk_obj_list_t *list) {
    return {&list->items, &list->len};
}

// Reallocates the array to exactly `alloc` slots, clearing slots past `len`.
void list_resize(gk_obj_list_t *self, size_t alloc) {
    // The caller must pass `alloc` no smaller than `len`, since nothing here lowers `len`. The
    // array may move, so pointers into the old `items` are stale after this call.
    self->items = m_renew(gk_obj_t, self->items, self->alloc, alloc);
    if (alloc > self->len) {
        memset(self->items + self->len, 0, (alloc - self->len) * sizeof(gk_obj_t));
    }
    self->alloc = alloc;
}

// Sets `len` to n at once but does not fill those n slots; the caller must. Capacity is the larger
// of n and min_alloc: n = 0 gives 4 slots and n = 10 gives exactly 10, so the first append to the
// latter reallocates.
gk_obj_list_t *list_new(size_t n) {
    gk_obj_list_t *list = gk_obj_malloc(gk_obj_list_t, &gk_type_list);
    size_t alloc = n < min_alloc ? min_alloc : n;
    list->items = m_new(gk_obj_t, alloc);
    list->alloc = alloc;
    list->len = n;
    return list;
}

} // namespace

gk_obj_t gk_obj_new_list(size_t n, const gk_obj_t *items) {
    gk_obj_list_t *list = list_new(n);
    if (items != nullptr) {
        memcpy(list->items, items, n * sizeof(gk_obj_t));
    }
    return GK_OBJ_FROM_PTR(list);
}

// Hands out the list's own array, not a copy. The pointer is good only until something resizes the
// list, so callers that run other code in between must fetch it again.
void gk_obj_list_get(gk_obj_t self_in, size_t *len, gk_obj_t **items) {
    gk_obj_list_t *self = as_list(self_in);
    *len = self->len;
    *items = self->items;
}

void gk_obj_list_set_len(gk_obj_t self_in, size_t len) {
    gk_obj_list_t *self = as_list(self_in);
    if (len < self->len) {
        // The slots given up are cleared while the old length is still known. The array itself
        // keeps its size; only pops and clear make it smaller.
        memset(self->items + len, 0, (self->len - len) * sizeof(gk_obj_t));
        self->len = len;
    }
}

gk_obj_t gk_obj_list_append(gk_obj_t self_in, gk_obj_t item) {
    gk_obj_list_t *self = as_list(self_in);
    // Doubling relies on `alloc` never being 0, which holds for every size this code passes to
    // list_resize: clear uses 4, halving starts above 4, and a growing slice store needs at least
    // one slot.
    if (self->len == self->alloc) {
        list_resize(self, m_mul_size(self->alloc, 2));
    }
    self->items[self->len++] = item;
    return gk_const_none;
}

gk_obj_t gk_obj_list_extend(gk_obj_t self_in, gk_obj_t iterable) {
    gk_obj_list_t *self = as_list(self_in);
    if (gk_obj_is_exact_type(iterable, &gk_type_list)) {
        gk_obj_list_t *other = as_list(iterable);
        // The count is taken before anything changes, so extending a list with itself adds the
        // original items once: [a, b] becomes [a, b, a, b].
        size_t n = other->len;
        size_t new_len = self->len + n;
        // An unsigned sum that wraps comes out smaller than either operand. Without this check the
        // array would be sized for the wrapped length and the copy would run past its end.
        if (new_len < n) {
            m_malloc_fail(SIZE_MAX);
        }
        if (self->alloc < new_len) {
            // Four spare slots let a few appends follow without another reallocation.
            list_resize(self, new_len + 4);
        }
        // Read other->items only now: other may be self, just reallocated.
        memcpy(self->items + self->len, other->items, n * sizeof(gk_obj_t));
        self->len = new_len;
        return gk_const_none;
    }
    // Any other iterable goes through append one item at a time, since its length is not known. If
    // it raises midway, the items already taken stay in the list.
    gk_obj_iter_buf_t iter_buf;
    gk_obj_t iter = gk_getiter(iterable, &iter_buf);
    gk_obj_t item;
    while ((item = gk_iternext(iter)) != GK_OBJ_STOP_ITERATION) {
        gk_obj_list_append(self_in, item);
    }
    return gk_const_none;
}

namespace {

// Removes and returns the item at a normalised position.
gk_obj_t list_pop_at(gk_obj_list_t *self, size_t index) {
    gk_obj_t item = self->items[index];
    self->len--;
    // `len` is already one lower, so `len - index` counts just the items after the removed one.
    // The last slot then still holds a duplicate of the final item, which is why it is cleared
    // next.
    memmove(self->items + index, self->items + index + 1, (self->len - index) * sizeof(gk_obj_t));
    self->items[self->len] = GK_OBJ_NULL;
    // Halving waits until fewer than half the slots are used. With 8 slots, dropping to 4 items
    // keeps the array, and dropping to 3 cuts it to 4 slots. The rest always fits, odd sizes
    // included: 5 slots with 2 items left become 2.
    if (self->alloc > min_alloc && 2 * self->len < self->alloc) {
        list_resize(self, self->alloc / 2);
    }
    return item;
}

} // namespace

gk_obj_t gk_obj_list_pop(gk_obj_t self_in, gk_obj_t index_in) {
    gk_obj_list_t *self = as_list(self_in);
    // The index is converted before the length is looked at, so the empty check and the range
    // check both use the length as it stands after the conversion.
    index_in = gk_obj_index_value(&gk_type_list, index_in);
    if (self->len == 0) {
        gk_raise_msg_varg(&gk_type_IndexError, GK_ERROR_TEXT("pop from empty %q"), (qstr)GK_QSTR_list);
    }
    size_t index = gk_get_index(&gk_type_list, self->len, index_in, false);
    return list_pop_at(self, index);
}

gk_obj_t gk_obj_list_clear(gk_obj_t self_in) {
    gk_obj_list_t *self = as_list(self_in);
    // Setting the length to 0 first makes list_resize wipe every slot it keeps, since it clears
    // from `len` upwards.
    self->len = 0;
    list_resize(self, min_alloc);
    return gk_const_none;
}

gk_obj_t gk_obj_list_remove(gk_obj_t self_in, gk_obj_t value) {
    gk_obj_t args[2] = {self_in, value};
    // Uses the same search as index(), with just the list and the value as arguments and so no
    // start or stop. The position comes back as a small int and is unpacked here.
    size_t index = GK_OBJ_SMALL_INT_VALUE(gk_seq_index_view(view_of(as_list(self_in)), 2, args));
    // The comparison that found the item may have shortened the list.
    if (index < as_list(self_in)->len) {
        list_pop_at(as_list(self_in), index);
    }
    return gk_const_none;
}

void gk_obj_list_store(gk_obj_t self_in, gk_obj_t index, gk_obj_t value) {
    gk_obj_list_t *self = as_list(self_in);
    index = gk_obj_index_value(&gk_type_list, index);
    size_t i = gk_get_index(&gk_type_list, self->len, index, false);
    self->items[i] = value;
}

gk_obj_t gk_obj_list_make_new(const gk_obj_type_t *type, size_t n_args, size_t n_kw, const gk_obj_t *args) {
    gk_arg_check_num_sig(n_args, n_kw, GK_OBJ_FUN_MAKE_SIG(0, 1, false));
    gk_obj_t list = gk_obj_new_list(0, nullptr);
    if (n_args == 1) {
        gk_obj_list_extend(list, args[0]);
    }
    return list;
}

// ---------------------------------------------------------------------------
// Sorting: the quicksort every build shares, so the order of equal keys is the
// same everywhere. It is not stable.

namespace {

// Shared by a whole sort. With `wanted` True, an item may stay left of the pivot when item < pivot
// holds; with False, when it does not hold. Descending order thus needs only `<`, and reads "not
// less" as "in place", equal items included.
struct sort_context {
    gk_obj_t key;
    gk_obj_t wanted; // the result of `<` that keeps two items in place
};

// How the quicksort compares: through the key function and `<` in general.
struct generic_order {
    const sort_context *ctx;
    gk_obj_t key(gk_obj_t item) const {
        // Called anew each time the quicksort looks at an item, with no cache of results, so a key
        // function runs many times per item and should give the same answer each time.
        return ctx->key == gk_const_none ? item : gk_call_function_1(ctx->key, item);
    }
    bool in_place(gk_obj_t a, gk_obj_t b) const {
        if (gk_obj_is_small_int(a) && gk_obj_is_small_int(b)) {
            // Two small ints compare by value: the answer `<` would give,
            // without the operator dispatch.
            bool less = GK_OBJ_SMALL_INT_VALUE(a) < GK_OBJ_SMALL_INT_VALUE(b);
            return less == (ctx->wanted == gk_const_true);
        }
        return gk_binary_op(GK_BINARY_OP_LESS, a, b) == ctx->wanted;
    }
};

// A list of strings (interned or exact heap `str`) sorted without a key:
// `<` on two of them compares their bytes (UTF-8 orders as its characters),
// so the same comparisons are made on the bytes directly.
struct str_order {
    bool wanted;
    gk_obj_t key(gk_obj_t item) const {
        return item;
    }
    bool in_place(gk_obj_t a, gk_obj_t b) const {
        size_t a_len, b_len;
        const char *a_data = gk_obj_str_get_data(a, &a_len);
        const char *b_data = gk_obj_str_get_data(b, &b_len);
        // The shared prefix decides first, and on a tie the shorter string is the lesser: "ab" <
        // "abc". Two equal strings give false, as `<` does.
        int c = memcmp(a_data, b_data, a_len < b_len ? a_len : b_len);
        bool less = c < 0 || (c == 0 && a_len < b_len);
        return less == wanted;
    }
};

// Sorts items[head..tail], both ends included, around the last item as pivot. The bounds are
// signed because `t` can end one below `head`, which is -1 for the first item. Looping on the
// larger part keeps the recursion depth logarithmic even when the partitions are lopsided, though
// the time can still be quadratic.
template <typename order_t>
void sort_range(const order_t &order, gk_obj_t *items, gk_int_t head, gk_int_t tail) {
    gk_cstack_check();
    while (head < tail) {
        gk_int_t h = head - 1;
        gk_int_t t = tail;
        gk_obj_t pivot = order.key(items[tail]);
        for (;;) {
            do {
                ++h;
            } while (h < t && order.in_place(order.key(items[h]), pivot));
            do {
                --t;
            } while (h < t && order.in_place(pivot, order.key(items[t])));
            if (h >= t) {
                break;
            }
            gk_obj_t swap = items[h];
            items[h] = items[t];
            items[t] = swap;
        }
        // Here `t` is `h` or `h - 1`, and the pivot, still at `tail`, goes to its place at `h`.
        // For [3, 1, 2] ascending the pivot is 2: 3 and 1 swap, the scans end with h = 1 and t =
        // 0, and this swap gives [1, 2, 3].
        gk_obj_t swap = items[h];
        items[h] = items[tail];
        items[tail] = swap;
        // Recurse into the smaller part, loop on the larger one.
        if (t - head < tail - (h + 1)) {
            sort_range(order, items, head, t);
            head = h + 1;
        } else {
            sort_range(order, items, h + 1, tail);
            tail = t;
        }
    }
}

// A list of small ints sorted without a key: equal items are the same word,
// so no order of equal keys can show, and the words themselves are sorted (a
// small int's word, read as a signed number, orders as its value): a
// quicksort with a median-of-three pivot, short runs by insertion, and a
// heapsort where the partitions keep coming out lopsided, so that no input
// takes quadratic time.
constexpr size_t SHORT_RUN = 16;

// Each item is held in `v` while larger ones shift right, then dropped into the gap. Runs of 0 or
// 1 items fall straight through.
void insertion_sort_words(int32_t *a, size_t n) {
    for (size_t i = 1; i < n; i++) {
        int32_t v = a[i];
        size_t j = i;
        for (; j > 0 && v < a[j - 1]; j--) {
            a[j] = a[j - 1];
        }
        a[j] = v;
    }
}

// Moves the root down a max-heap: the larger child is pulled up into the hole until neither child
// exceeds `v`, and `v` is written once at the end. Both subtrees must already be heaps.
void sift_down_words(int32_t *a, size_t root, size_t n) {
    int32_t v = a[root];
    for (size_t child; (child = 2 * root + 1) < n; root = child) {
        if (child + 1 < n && a[child] < a[child + 1]) {
            child++;
        }
        if (!(v < a[child])) {
            break;
        }
        a[root] = a[child];
    }
    a[root] = v;
}

void heap_sort_words(int32_t *a, size_t n) {
    // Nodes from n / 2 on have no children, so building the heap starts at the last parent and
    // works back to the root.
    for (size_t i = n / 2; i-- > 0;) {
        sift_down_words(a, i, n);
    }
    // The largest word sits at the root. Each pass swaps it behind the shrinking heap and repairs
    // the root, so the tail fills in ascending order. For n = 3, `end` takes the values 2 and 1.
    for (size_t end = n; end-- > 1;) {
        std::swap(a[0], a[end]);
        sift_down_words(a, 0, end);
    }
}

// `depth` is the number of partitioning steps still allowed along this path. Recursion passes on
// the reduced count, and when it runs out the remaining range, whatever its size, goes to the
// heapsort.
void sort_words(int32_t *a, size_t n, unsigned depth) {
    gk_cstack_check();
    while (n > SHORT_RUN) {
        if (depth-- == 0) {
            heap_sort_words(a, n);
            return;
        }
        // a[0] <= pivot <= a[n - 1] bound both scans.
        size_t mid = n / 2;
        if (a[mid] < a[0]) {
            std::swap(a[mid], a[0]);
        }
        if (a[n - 1] < a[0]) {
            std::swap(a[n - 1], a[0]);
        }
        if (a[n - 1] < a[mid]) {
            std::swap(a[n - 1], a[mid]);
        }
        int32_t pivot = a[mid];
        size_t i = 0, j = n - 1;
        for (;;) {
            // Both scans stop on words equal to the pivot, and the pair is swapped even so. That
            // keeps the split balanced with many duplicates: 20 equal words end with i = 10 and j
            // = 9, two halves of 10.
            while (a[i] < pivot) {
                i++;
            }
            while (pivot < a[j]) {
                j--;
            }
            if (i >= j) {
                break;
            }
            std::swap(a[i], a[j]);
            i++;
            j--;
        }
        // [0, j] holds no item above the pivot, [j + 1, n) none below it;
        // both are shorter than n. Recurse into the shorter one.
        size_t left = j + 1;
        if (left < n - left) {
            sort_words(a, left, depth);
            a += left;
            n -= left;
        } else {
            sort_words(a + left, n - left, depth);
            n = left;
        }
    }
    insertion_sort_words(a, n);
}

void sort_small_ints(gk_obj_t *items, size_t len, bool ascending) {
    static_assert(sizeof(gk_obj_t) == sizeof(int32_t));
    int32_t *words = reinterpret_cast<int32_t *>(items);
    unsigned depth = 0;
    // Allows two steps for each halving of the length, twice what perfect splits would take. For
    // 1000 items the loop runs 9 times and gives a depth of 18.
    for (size_t n = len; n > 1; n >>= 1) {
        depth += 2;
    }
    sort_words(words, len, depth);
    if (!ascending) {
        // The word sort only knows ascending order, so a descending result is the finished array
        // turned round.
        std::reverse(words, words + len);
    }
}

bool all_strs(const gk_obj_t *items, size_t len) {
    for (size_t i = 0; i < len; i++) {
        if (!gk_obj_is_str(items[i])) {
            return false;
        }
    }
    return true;
}

bool all_small_ints(const gk_obj_t *items, size_t len) {
    for (size_t i = 0; i < len; i++) {
        if (!gk_obj_is_small_int(items[i])) {
            return false;
        }
    }
    return true;
}

} // namespace

gk_obj_t gk_obj_list_sort(size_t n_args, const gk_obj_t *args, gk_map_t *kwargs) {
    if (n_args != 1) {
        gk_raise_TypeError(GK_ERROR_TEXT("extra positional arguments given"));
    }
    gk_obj_list_t *self = as_list(args[0]);
    sort_context ctx = {gk_const_none, gk_const_true};
    if (kwargs != nullptr) {
        // The map's table can have unfilled slots between entries, so the loop covers `alloc`
        // slots and skips the empty ones.
        for (size_t i = 0; i < kwargs->alloc; i++) {
            if (!gk_map_slot_is_filled(kwargs, i)) {
                continue;
            }
            gk_obj_t name = kwargs->table[i].key;
            if (name == GK_OBJ_NEW_QSTR(GK_QSTR_key)) {
                ctx.key = kwargs->table[i].value;
            } else if (name == GK_OBJ_NEW_QSTR(GK_QSTR_reverse)) {
                ctx.wanted = gk_obj_is_true(kwargs->table[i].value) ? gk_const_false : gk_const_true;
            } else {
                gk_raise_msg_varg(&gk_type_TypeError, GK_ERROR_TEXT("unexpected keyword argument '%q'"),
                    gk_obj_is_qstr(name) ? GK_OBJ_QSTR_VALUE(name) : (qstr)GK_QSTR_);
            }
        }
    }
    // Comes after the keywords are read, so a wrong keyword is reported for an empty list too. The
    // key function is not called for a list of 0 or 1 items.
    if (self->len < 2) {
        return gk_const_none;
    }
    // Detach the array: during the sort the list is empty, and whatever key
    // functions or comparisons do to it cannot touch the array being sorted.
    gk_obj_t *items = self->items;
    size_t len = self->len;
    size_t alloc = self->alloc;
    gk_obj_t *placeholder = m_new(gk_obj_t, min_alloc);
    // The list gets a valid empty array of its own, so code run by the sort can append to it or
    // clear it as usual. Its address also serves later as the mark that nothing replaced it.
    self->items = placeholder;
    self->len = 0;
    self->alloc = min_alloc;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        // The two fast orders run no user code and need every item to be of the one kind; a single
        // odd item, or a key function, sends the whole list to the generic order.
        if (ctx.key == gk_const_none && all_small_ints(items, len)) {
            sort_small_ints(items, len, ctx.wanted == gk_const_true);
        } else if (ctx.key == gk_const_none && all_strs(items, len)) {
            sort_range(str_order{ctx.wanted == gk_const_true}, items, 0, (gk_int_t)len - 1);
        } else {
            sort_range(generic_order{&ctx}, items, 0, (gk_int_t)len - 1);
        }
        nlr_pop();
    } else {
        // A key function or comparison raised. The sort only ever swaps items, so the array still
        // holds each of them, perhaps partly sorted. The three locals are not assigned after
        // nlr_push and so still hold the saved state. Anything put into the placeholder is dropped
        // before the exception travels on.
        self->items = items;
        self->len = len;
        self->alloc = alloc;
        nlr_jump(nlr.ret_val);
    }
    // This has to be read before the fields are restored. The sorted array goes back even when the
    // list was changed, so the ValueError leaves the list with its original items in sorted order.
    bool modified = self->items != placeholder || self->len != 0;
    self->items = items;
    self->len = len;
    self->alloc = alloc;
    if (modified) {
        gk_raise_ValueError(GK_ERROR_TEXT("list modified during sort"));
    }
    return gk_const_none;
}
GK_DEFINE_CONST_FUN_OBJ_KW(gk_obj_list_sort_obj, 1, gk_obj_list_sort);

// ---------------------------------------------------------------------------
// Slots.

namespace {

void list_print(const gk_print_t *print, gk_obj_t self_in, gk_print_kind_t kind) {
    gk_obj_list_t *self = as_list(self_in);
    const char *separator = ", ";
    if (kind == PRINT_JSON) {
        separator = reinterpret_cast<const gk_print_ext_t *>(print)->item_separator;
    } else {
        // Items print in their repr form even under str(), so strings inside a list keep their
        // quotes.
        kind = PRINT_REPR;
    }
    gk_print_str(print, "[");
    // Printing an item may run code that changes the list: re-read each time.
    for (size_t i = 0; i < self->len; i++) {
        if (i > 0) {
            gk_print_str(print, separator);
        }
        gk_obj_print_helper(print, self->items[i], kind);
    }
    gk_print_str(print, "]");
}

gk_obj_t list_unary_op(gk_unary_op_t op, gk_obj_t self_in) {
    gk_obj_list_t *self = as_list(self_in);
    switch (op) {
        case GK_UNARY_OP_BOOL:
            return gk_obj_new_bool(self->len != 0);
        case GK_UNARY_OP_LEN:
            return GK_OBJ_NEW_SMALL_INT(self->len);
        default:
            return GK_OBJ_NULL;
    }
}

// GK_OBJ_NULL means the operation is not supported for these operands. Equality with something
// that is not a list is still answered, with False, while an ordering such as `<` is left
// unsupported.
gk_obj_t list_binary_op(gk_binary_op_t op, gk_obj_t lhs_in, gk_obj_t rhs_in) {
    gk_obj_list_t *lhs = as_list(lhs_in);
    switch (op) {
        case GK_BINARY_OP_ADD: {
            if (!gk_obj_is_exact_type(rhs_in, &gk_type_list)) {
                return GK_OBJ_NULL;
            }
            gk_obj_list_t *rhs = as_list(rhs_in);
            size_t len = lhs->len + rhs->len;
            if (len < lhs->len) {
                m_malloc_fail(SIZE_MAX);
            }
            gk_obj_list_t *result = list_new(len);
            memcpy(result->items, lhs->items, lhs->len * sizeof(gk_obj_t));
            memcpy(result->items + lhs->len, rhs->items, rhs->len * sizeof(gk_obj_t));
            return GK_OBJ_FROM_PTR(result);
        }
        // Unlike `+`, which takes only another list, `+=` takes any iterable, changes the list in
        // place and returns the same object.
        case GK_BINARY_OP_INPLACE_ADD:
            gk_obj_list_extend(lhs_in, rhs_in);
            return lhs_in;
        case GK_BINARY_OP_MULTIPLY:
        case GK_BINARY_OP_REVERSE_MULTIPLY: {
            gk_int_t times;
            if (!gk_obj_get_int_maybe(rhs_in, &times)) {
                return GK_OBJ_NULL;
            }
            // A negative count acts as 0 and gives an empty list.
            if (times < 0) {
                times = 0;
            }
            size_t len = gk_seq_multiply_len(lhs->len, times);
            gk_obj_list_t *result = list_new(len);
            gk_seq_multiply(lhs->items, sizeof(gk_obj_t), lhs->len, times, result->items);
            return GK_OBJ_FROM_PTR(result);
        }
        case GK_BINARY_OP_EQUAL:
        case GK_BINARY_OP_LESS:
        case GK_BINARY_OP_LESS_EQUAL:
        case GK_BINARY_OP_MORE:
        case GK_BINARY_OP_MORE_EQUAL:
            if (!gk_obj_is_exact_type(rhs_in, &gk_type_list)) {
                return op == GK_BINARY_OP_EQUAL ? gk_const_false : GK_OBJ_NULL;
            }
            return gk_obj_new_bool(gk_seq_cmp_views(op, view_of(lhs), view_of(as_list(rhs_in))));
        default:
            return GK_OBJ_NULL;
    }
}

// l[start:stop] = items (step 1). The source is copied first when it is the
// list itself, since moving the tail would overwrite it.
void list_assign_slice(gk_obj_list_t *self, const gk_bound_slice_t *slice, gk_obj_t value) {
    size_t value_len;
    gk_obj_t *value_items;
    gk_obj_get_array(value, &value_len, &value_items);
    if (value_items == self->items && value_len != 0) {
        value_items = static_cast<gk_obj_t *>(memcpy(m_new(gk_obj_t, value_len), value_items,
            value_len * sizeof(gk_obj_t)));
    }
    size_t start = slice->start;
    size_t stop = slice->stop;
    size_t slice_len = stop - start;
    size_t tail_len = self->len - stop;
    if (value_len <= slice_len) {
        size_t new_len = self->len - (slice_len - value_len);
        // The new items fit inside the replaced range, so they can be written before the tail
        // moves. For [a, b, c, d, e] with [1:4] = [x], x goes to slot 1, e moves from 4 to 2, and
        // slots 3 and 4 are cleared.
        memcpy(self->items + start, value_items, value_len * sizeof(gk_obj_t));
        memmove(self->items + start + value_len, self->items + stop, tail_len * sizeof(gk_obj_t));
        memset(self->items + new_len, 0, (self->len - new_len) * sizeof(gk_obj_t));
        self->len = new_len;
        return;
    }
    size_t new_len = self->len + (value_len - slice_len);
    if (new_len < self->len) {
        m_malloc_fail(SIZE_MAX);
    }
    list_resize(self, new_len);
    // When growing, the tail must move first, or the new items would overwrite it. For [a, b, c]
    // with [1:2] = [x, y, z], the array becomes 5 slots, c moves from 2 to 4, and then x, y, z
    // fill 1 to 3.
    memmove(self->items + start + value_len, self->items + stop, tail_len * sizeof(gk_obj_t));
    memcpy(self->items + start, value_items, value_len * sizeof(gk_obj_t));
    self->len = new_len;
}

// One entry point for three operations, told apart by `value`: GK_OBJ_SENTINEL reads, GK_OBJ_NULL
// deletes, and anything else is stored.
gk_obj_t list_subscr(gk_obj_t self_in, gk_obj_t index, gk_obj_t value) {
    gk_obj_list_t *self = as_list(self_in);
    if (gk_obj_is_exact_type(index, &gk_type_slice)) {
        gk_bound_slice_t slice;
        bool fast = gk_seq_get_fast_slice_indexes(self->len, index, &slice);
        if (value == GK_OBJ_SENTINEL) {
            if (fast) {
                return gk_obj_new_list(slice.stop - slice.start, self->items + slice.start);
            }
            return gk_seq_extract_slice(self->items, &slice);
        }
        // Slices that do not qualify as fast can be read but not stored to or deleted.
        if (!fast) {
            gk_raise_NotImplementedError(nullptr);
        }
        // Deleting a slice is the same as assigning no items to it.
        list_assign_slice(self, &slice, value == GK_OBJ_NULL ? gk_const_empty_tuple : value);
        return gk_const_none;
    }
    if (value == GK_OBJ_SENTINEL) {
        index = gk_obj_index_value(&gk_type_list, index);
        size_t i = gk_get_index(&gk_type_list, self->len, index, false);
        return self->items[i];
    }
    if (value == GK_OBJ_NULL) {
        gk_obj_list_pop(self_in, index);
        return gk_const_none;
    }
    gk_obj_list_store(self_in, index, value);
    return gk_const_none;
}

// list_getiter builds the iterator inside the caller's buffer, so a larger record would write past
// it.
static_assert(sizeof(gk_obj_list_it_t) <= sizeof(gk_obj_iter_buf_t));

gk_obj_t list_it_iternext(gk_obj_t self_in) {
    gk_obj_list_it_t *self = gk_obj_cast<gk_obj_list_it_t>(self_in);
    // The length is read afresh at each step. Items appended during the loop are visited too, and
    // a list that has become shorter simply ends it.
    if (self->cur < self->list->len) {
        return self->list->items[self->cur++];
    }
    return GK_OBJ_STOP_ITERATION;
}

} // namespace

GK_DEFINE_CONST_OBJ_TYPE(gk_type_list_it, GK_QSTR_iterator, GK_TYPE_FLAG_ITER_IS_ITERNEXT,
    iter, list_it_iternext);

namespace {

// Allocates nothing: the iterator lives in `iter_buf` and is usable only as long as that buffer
// is.
gk_obj_t list_getiter(gk_obj_t self_in, gk_obj_iter_buf_t *iter_buf) {
    gk_obj_list_it_t *it = reinterpret_cast<gk_obj_list_it_t *>(iter_buf);
    it->base.type = &gk_type_list_it;
    it->list = as_list(self_in);
    it->cur = 0;
    return GK_OBJ_FROM_PTR(it);
}

// ---------------------------------------------------------------------------
// Methods.

gk_obj_t list_copy(gk_obj_t self_in) {
    gk_obj_list_t *self = as_list(self_in);
    return gk_obj_new_list(self->len, self->items);
}

gk_obj_t list_count(gk_obj_t self_in, gk_obj_t value) {
    return gk_seq_count_view(view_of(as_list(self_in)), value);
}

gk_obj_t list_index(size_t n_args, const gk_obj_t *args) {
    return gk_seq_index_view(view_of(as_list(args[0])), n_args, args);
}

gk_obj_t list_insert(gk_obj_t self_in, gk_obj_t index_in, gk_obj_t item) {
    gk_obj_list_t *self = as_list(self_in);
    gk_int_t index = gk_obj_get_int(index_in);
    gk_int_t len = (gk_int_t)self->len;
    // A negative index counts from the end, and anything out of range is clamped rather than
    // refused: for 3 items, -1 means 2, -9 means 0 and 9 means 3.
    if (index < 0) {
        index += len;
        if (index < 0) {
            index = 0;
        }
    }
    if (index > len) {
        index = len;
    }
    // Append is used to make room, and the copy it leaves at the end is overwritten by the shift.
    // Inserting x at 1 in [a, b, c] goes through [a, b, c, x] and [a, b, b, c] to [a, x, b, c].
    // `items` is read again afterwards because append may have moved the array.
    gk_obj_list_append(self_in, item);
    memmove(self->items + index + 1, self->items + index, (len - index) * sizeof(gk_obj_t));
    self->items[index] = item;
    return gk_const_none;
}

gk_obj_t list_pop(size_t n_args, const gk_obj_t *args) {
    // Without an index, -1 selects the last item.
    return gk_obj_list_pop(args[0], n_args > 1 ? args[1] : GK_OBJ_NEW_SMALL_INT(-1));
}

gk_obj_t list_reverse(gk_obj_t self_in) {
    gk_obj_list_t *self = as_list(self_in);
    // `j` is one past the right-hand item, so an empty list starts at 0 and the test fails at
    // once, with no unsigned wrap-around.
    for (size_t i = 0, j = self->len; i + 1 < j; i++, j--) {
        gk_obj_t swap = self->items[i];
        self->items[i] = self->items[j - 1];
        self->items[j - 1] = swap;
    }
    return gk_const_none;
}

// The argument counts in these wrappers include the list itself: index takes 2 to 4, which is the
// list, the value and up to two more.
GK_DEFINE_CONST_FUN_OBJ_2(list_append_obj, gk_obj_list_append);
GK_DEFINE_CONST_FUN_OBJ_1(list_clear_obj, gk_obj_list_clear);
GK_DEFINE_CONST_FUN_OBJ_1(list_copy_obj, list_copy);
GK_DEFINE_CONST_FUN_OBJ_2(list_count_obj, list_count);
GK_DEFINE_CONST_FUN_OBJ_2(list_extend_obj, gk_obj_list_extend);
GK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(list_index_obj, 2, 4, list_index);
GK_DEFINE_CONST_FUN_OBJ_3(list_insert_obj, list_insert);
GK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(list_pop_obj, 1, 2, list_pop);
GK_DEFINE_CONST_FUN_OBJ_2(list_remove_obj, gk_obj_list_remove);
GK_DEFINE_CONST_FUN_OBJ_1(list_reverse_obj, list_reverse);

const gk_rom_map_elem_t list_locals_dict_table[] = {
    {GK_ROM_QSTR(GK_QSTR_append), GK_ROM_PTR(&list_append_obj)},
    {GK_ROM_QSTR(GK_QSTR_clear), GK_ROM_PTR(&list_clear_obj)},
    {GK_ROM_QSTR(GK_QSTR_copy), GK_ROM_PTR(&list_copy_obj)},
    {GK_ROM_QSTR(GK_QSTR_count), GK_ROM_PTR(&list_count_obj)},
    {GK_ROM_QSTR(GK_QSTR_extend), GK_ROM_PTR(&list_extend_obj)},
    {GK_ROM_QSTR(GK_QSTR_index), GK_ROM_PTR(&list_index_obj)},
    {GK_ROM_QSTR(GK_QSTR_insert), GK_ROM_PTR(&list_insert_obj)},
    {GK_ROM_QSTR(GK_QSTR_pop), GK_ROM_PTR(&list_pop_obj)},
    {GK_ROM_QSTR(GK_QSTR_remove), GK_ROM_PTR(&list_remove_obj)},
    {GK_ROM_QSTR(GK_QSTR_reverse), GK_ROM_PTR(&list_reverse_obj)},
    {GK_ROM_QSTR(GK_QSTR_sort), GK_ROM_PTR(&gk_obj_list_sort_obj)},
};
GK_DEFINE_CONST_DICT(list_locals_dict, list_locals_dict_table);

} // namespace

// The subscr slot never keeps a slice index, so slices may live on the stack.
GK_DEFINE_CONST_OBJ_TYPE(gk_type_list, GK_QSTR_list, GK_TYPE_FLAG_SUBSCR_ALLOWS_STACK_SLICE | GK_TYPE_FLAG_PRINT_JSON,
    make_new, gk_obj_list_make_new,
    print, list_print,
    unary_op, list_unary_op,
    binary_op, list_binary_op,
    subscr, list_subscr,
    iter, list_getiter,
    locals_dict, &list_locals_dict);
