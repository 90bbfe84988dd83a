// The builtins module table and the built-ins that scripts cannot reach
// yet: the class-body call of __build_class__ (its saved locals come back
// also when the body raises) and the clear errors of the built-ins whose
// parts are not linked in this test.
#include "py/builtin.h"
#include "py/objdict.h"
#include "py/runtime.h"
#include "supervisor/shared/translate/translate.h"
#include "tests/unit/py/container_fixture.h"

using namespace ctest;

namespace {

class BuiltinsTest : public CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        gk_init();
    }
};

TEST_F(BuiltinsTest, ModuleTable) {
    const gk_map_t *map = &gk_module_builtins_globals.map;
    ASSERT_GT(map->used, 0u);
    EXPECT_TRUE(map->is_fixed && map->is_ordered && map->all_keys_are_qstrs);
    EXPECT_EQ(map->table[0].key, GK_OBJ_NEW_QSTR(GK_QSTR___name__));
    EXPECT_EQ(map->table[0].value, GK_OBJ_NEW_QSTR(GK_QSTR_builtins));
    for (size_t pos = 0; pos < map->used; pos++) {
        EXPECT_TRUE(gk_obj_is_qstr(map->table[pos].key)) << pos;
        EXPECT_NE(map->table[pos].value, GK_OBJ_NULL) << qstr_str(GK_OBJ_QSTR_VALUE(map->table[pos].key));
    }
    // Names resolve through the global lookup.
    EXPECT_EQ(gk_load_global(qstr_from_str("len")), GK_OBJ_FROM_PTR(&gk_builtin_len_obj));
    EXPECT_EQ(gk_load_global(qstr_from_str("ValueError")), GK_OBJ_FROM_PTR(&gk_type_ValueError));
}

gk_obj_t raising_body() {
    gk_store_name(qstr_from_str("inside"), i(1));
    gk_raise_ValueError(GK_ERROR_TEXT("arg is an empty sequence"));
}
GK_DEFINE_CONST_FUN_OBJ_0(raising_body_obj, raising_body);

TEST_F(BuiltinsTest, BuildClassRestoresLocalsWhenTheBodyRaises) {
    gk_obj_dict_t *module_locals = GK_STATE_THREAD(dict_locals);
    gk_obj_t args[2] = {GK_OBJ_FROM_PTR(&raising_body_obj), q("C")};
    EXPECT_EQ(raise_text([&] { gk_call_function_n_kw(GK_OBJ_FROM_PTR(&gk_builtin___build_class___obj), 2, 0, args); }),
              "ValueError: arg is an empty sequence");
    EXPECT_EQ(GK_STATE_THREAD(dict_locals), module_locals);
    // The body's store went to the class dictionary, not the module.
    EXPECT_EQ(gk_map_lookup(&module_locals->map, q("inside"), GK_MAP_LOOKUP), nullptr);
}

TEST_F(BuiltinsTest, UnlinkedPartsRaiseClearErrors) {
    gk_obj_t name = q("x");
    // Import is always linked; with no file system layer nothing is found.
    EXPECT_EQ(raise_text([&] { gk_call_function_n_kw(GK_OBJ_FROM_PTR(&gk_builtin___import___obj), 1, 0, &name); }),
              "ImportError: no module named 'x'");
    EXPECT_EQ(raise_text([&] { gk_call_function_n_kw(GK_OBJ_FROM_PTR(&gk_builtin_open_obj), 1, 0, &name); }),
              "NotImplementedError: open() needs the file system");
    EXPECT_EQ(raise_text([&] { gk_call_function_n_kw(GK_OBJ_FROM_PTR(&gk_builtin_input_obj), 0, 0, nullptr); }),
              "NotImplementedError: input() needs the console line editor");
}

struct countdown_t {
    gk_obj_polymorph_iter_with_finaliser_t base;
    gk_int_t left;
    bool finalised;
};

gk_obj_t countdown_next(gk_obj_t self_in) {
    countdown_t *self = static_cast<countdown_t *>(GK_OBJ_TO_PTR(self_in));
    return self->left == 0 ? GK_OBJ_STOP_ITERATION : i(self->left--);
}

gk_obj_t countdown_finalise(gk_obj_t self_in) {
    static_cast<countdown_t *>(GK_OBJ_TO_PTR(self_in))->finalised = true;
    return gk_const_none;
}

TEST_F(BuiltinsTest, PolymorphicIteratorCallsItsOwnStepAndFinaliser) {
    countdown_t *it = gk_obj_malloc(countdown_t, &gk_type_polymorph_iter_with_finaliser);
    it->base.iternext = countdown_next;
    it->base.finaliser = countdown_finalise;
    it->left = 3;
    gk_obj_t self = GK_OBJ_FROM_PTR(it);
    gk_obj_t list = gk_call_function_1(GK_OBJ_FROM_PTR(&gk_type_list), self);
    EXPECT_EQ(to_text(list), "[3, 2, 1]");
    gk_obj_t del[2];
    gk_load_method(self, GK_QSTR___del__, del);
    gk_call_method_n_kw(0, 0, del);
    EXPECT_TRUE(it->finalised);
}

}  // namespace
