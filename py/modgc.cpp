// The gc module: control of the collector from Python.
//
// collect runs one full collection. disable and enable clear and set the
// automatic collection flag: with it cleared an allocation that finds no room
// grows the heap, or fails, without collecting first; collect still works.
// mem_free counts what an allocation could still get: the free bytes of the
// heap and the largest block by which the port heap could still grow it.
#include "py/gc.h"
#include "py/gkstate.h"
#include "py/objint.h"
#include "py/objmodule.h"

namespace {

gk_obj_t gc_module_collect() {
    gc_collect();
    return gk_const_none;
}
GK_DEFINE_CONST_FUN_OBJ_0(gc_collect_obj, gc_module_collect);

gk_obj_t gc_module_disable() {
    GK_STATE_MEM(gc_auto_collect_enabled) = 0;
    return gk_const_none;
}
GK_DEFINE_CONST_FUN_OBJ_0(gc_disable_obj, gc_module_disable);

gk_obj_t gc_module_enable() {
    GK_STATE_MEM(gc_auto_collect_enabled) = 1;
    return gk_const_none;
}
GK_DEFINE_CONST_FUN_OBJ_0(gc_enable_obj, gc_module_enable);

gk_obj_t gc_module_isenabled() { return gk_obj_new_bool(GK_STATE_MEM(gc_auto_collect_enabled) != 0); }
GK_DEFINE_CONST_FUN_OBJ_0(gc_isenabled_obj, gc_module_isenabled);

gk_obj_t gc_module_mem_free() {
    gc_info_t info;
    gc_info(&info);
    return gk_obj_new_int_from_uint(info.free + info.max_new_split);
}
GK_DEFINE_CONST_FUN_OBJ_0(gc_mem_free_obj, gc_module_mem_free);

gk_obj_t gc_module_mem_alloc() {
    gc_info_t info;
    gc_info(&info);
    return gk_obj_new_int_from_uint(info.used);
}
GK_DEFINE_CONST_FUN_OBJ_0(gc_mem_alloc_obj, gc_module_mem_alloc);

const gk_rom_map_elem_t gc_globals_table[] = {
    {GK_ROM_QSTR(GK_QSTR___name__), GK_ROM_QSTR(GK_QSTR_gc)},
    {GK_ROM_QSTR(GK_QSTR_collect), GK_ROM_PTR(&gc_collect_obj)},
    {GK_ROM_QSTR(GK_QSTR_disable), GK_ROM_PTR(&gc_disable_obj)},
    {GK_ROM_QSTR(GK_QSTR_enable), GK_ROM_PTR(&gc_enable_obj)},
    {GK_ROM_QSTR(GK_QSTR_isenabled), GK_ROM_PTR(&gc_isenabled_obj)},
    {GK_ROM_QSTR(GK_QSTR_mem_free), GK_ROM_PTR(&gc_mem_free_obj)},
    {GK_ROM_QSTR(GK_QSTR_mem_alloc), GK_ROM_PTR(&gc_mem_alloc_obj)},
};
GK_DEFINE_CONST_DICT(gc_globals, gc_globals_table);

} // namespace

GK_DEFINE_BUILTIN_MODULE(gc, gc_globals);
