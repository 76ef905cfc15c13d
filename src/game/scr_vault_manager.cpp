// Script file scr_vault_manager: the registry of loaded Vaults, one object per
// (class, file prefix), and the public functions the game reaches saves by.
#include "game/vault.h"

// static get = function(_class, _filePrefix = "") {
//     var _vault = __find(_filePrefix, _class);
//     if (_vault == undefined && _class != undefined) {
//         _vault = new _class();
//         _vault.load(_filePrefix);
//         __register(_vault, _class);
//     }
//     return _vault;
// }
HVL_METHOD(VaultManager, get, _class, _filePrefix)
{
    const hvl::Value prefix = hvl::IsUndefined(_filePrefix) ? hvl::Value(HVL_STR("")) : hvl::Value(_filePrefix);
    hvl::Value vault = HVL_CALL_MEMBER(hvl::Self(self), __find, prefix, _class);
    if (hvl::IsUndefined(vault) && !hvl::IsUndefined(_class)) {
        vault = hvl::New(self, other, _class);
        HVL_CALL_MEMBER(vault, load, prefix);
        HVL_CALL_MEMBER(hvl::Self(self), __register, vault, _class);
    }
    return hvl::Return(result, std::move(vault));
}

// static remove = function(_class, _filePrefix = "") {
//     var _index = __find_index(_filePrefix, _class);
//     if (_index != -1) __deregister_by_index(_index, _class);
// }
HVL_METHOD(VaultManager, remove, _class, _filePrefix)
{
    const hvl::Value prefix = hvl::IsUndefined(_filePrefix) ? hvl::Value(HVL_STR("")) : hvl::Value(_filePrefix);
    const hvl::Value index = HVL_CALL_MEMBER(hvl::Self(self), __find_index, prefix, _class);
    if (hvl::Ne(index, -1)) HVL_CALL_MEMBER(hvl::Self(self), __deregister_by_index, index, _class);
    return result;
}

// static __get_vaults = function(_class) {
//     if (!variable_struct_exists(__vaults, _class)) variable_struct_set(__vaults, _class, ds_list_create());
//     return variable_struct_get(__vaults, _class);
// }
HVL_METHOD(VaultManager, __get_vaults, _class)
{
    const hvl::Value vaults = hvl::Get(self, HVL_VAR("__vaults"));
    if (hvl::Not(HVL_CALL(variable_struct_exists, vaults, _class)))
        HVL_CALL(variable_struct_set, vaults, _class, HVL_CALL(ds_list_create));
    return hvl::Return(result, HVL_CALL(variable_struct_get, vaults, _class));
}

// static __find = function(_filePrefix, _class) {
//     var _index = __find_index(_filePrefix, _class);
//     return (_index == -1) ? undefined : ds_list_find_value(__get_vaults(_class), _index);
// }
HVL_METHOD(VaultManager, __find, _filePrefix, _class)
{
    const hvl::Value index = HVL_CALL_MEMBER(hvl::Self(self), __find_index, _filePrefix, _class);
    if (hvl::Eq(index, -1)) return result;
    return hvl::Return(result, HVL_CALL(ds_list_find_value, HVL_CALL_MEMBER(hvl::Self(self), __get_vaults, _class),
                                        index));
}

// static __find_index = function(_filePrefix, _class) {
//     var _list = __get_vaults(_class);
//     for (var _i = 0; _i < ds_list_size(_list); _i++)
//         if (ds_list_find_value(_list, _i).get_file_prefix() == _filePrefix) return _i;
//     return -1;
// }
HVL_METHOD(VaultManager, __find_index, _filePrefix, _class)
{
    const hvl::Value list = HVL_CALL_MEMBER(hvl::Self(self), __get_vaults, _class);
    for (int32_t i = 0; i < hvl::Int(HVL_CALL(ds_list_size, list)); i++)
        if (hvl::Eq(HVL_CALL_MEMBER(HVL_CALL(ds_list_find_value, list, i), get_file_prefix), _filePrefix))
            return hvl::Return(result, i);
    return hvl::Return(result, -1);
}

// static __register = function(_vault, _class) {
//     var _list = __get_vaults(_class);
//     if (ds_list_find_index(_list, _vault) != -1) return;
//     var _index = __find_index(_vault.get_file_prefix(), _class);
//     if (_index != -1) ds_list_delete(_list, _index);
//     ds_list_add(_list, _vault);
// }
HVL_METHOD(VaultManager, __register, _vault, _class)
{
    const hvl::Value list = HVL_CALL_MEMBER(hvl::Self(self), __get_vaults, _class);
    if (hvl::Ne(HVL_CALL(ds_list_find_index, list, _vault), -1)) return result;
    const hvl::Value index =
        HVL_CALL_MEMBER(hvl::Self(self), __find_index, HVL_CALL_MEMBER(_vault, get_file_prefix), _class);
    if (hvl::Ne(index, -1)) HVL_CALL(ds_list_delete, list, index);
    HVL_CALL(ds_list_add, list, _vault);
    return result;
}

// static __deregister_by_index = function(_index, _class) {
//     var _list = __get_vaults(_class);
//     if (_index >= 0 && _index < ds_list_size(_list)) ds_list_delete(_list, _index);
// }
HVL_METHOD(VaultManager, __deregister_by_index, _index, _class)
{
    const hvl::Value list = HVL_CALL_MEMBER(hvl::Self(self), __get_vaults, _class);
    if (hvl::Ge(_index, 0) && hvl::Lt(_index, HVL_CALL(ds_list_size, list))) HVL_CALL(ds_list_delete, list, _index);
    return result;
}

// function VaultManager() constructor {
//     __vaults = {};
//     (the static methods above)
// }
HVL_CONSTRUCTOR(VaultManager)
{
    HVL_STATICS(st);
    HVL_STATIC_INIT(st)
    {
        hvl::Set(st, HVL_VAR("get"), HVL_METHOD_VALUE(VaultManager, get));
        hvl::Set(st, HVL_VAR("remove"), HVL_METHOD_VALUE(VaultManager, remove));
        hvl::Set(st, HVL_VAR("__get_vaults"), HVL_METHOD_VALUE(VaultManager, __get_vaults));
        hvl::Set(st, HVL_VAR("__find"), HVL_METHOD_VALUE(VaultManager, __find));
        hvl::Set(st, HVL_VAR("__find_index"), HVL_METHOD_VALUE(VaultManager, __find_index));
        hvl::Set(st, HVL_VAR("__register"), HVL_METHOD_VALUE(VaultManager, __register));
        hvl::Set(st, HVL_VAR("__deregister_by_index"), HVL_METHOD_VALUE(VaultManager, __deregister_by_index));
    }
    hvl::Set(self, HVL_VAR("__vaults"), hvl::NewStruct());
    return result;
}

// function vault_get(_class, _filePrefix) { return __vault_manager.get(_class, _filePrefix); }
HVL_SCRIPT(vault_get, _class, _filePrefix)
{
    return hvl::Return(result, HVL_CALL_MEMBER(hvl::GetGlobal(HVL_GLOBAL("__vault_manager")), get, _class, _filePrefix));
}

// function vault_remove(_class, _filePrefix) { return __vault_manager.remove(_class, _filePrefix); }
HVL_SCRIPT(vault_remove, _class, _filePrefix)
{
    return hvl::Return(result,
                       HVL_CALL_MEMBER(hvl::GetGlobal(HVL_GLOBAL("__vault_manager")), remove, _class, _filePrefix));
}

// function vault_get_all(_class = undefined) {
//     var _result = ds_list_create();
//     with (__vault_manager) {
//         var _keys = (_class != undefined) ? [_class] : variable_struct_get_names(__vaults);
//         for (var _k = 0; _k < array_length(_keys); _k++) {
//             if (!variable_struct_exists(__vaults, _keys[_k])) continue;     (a class never seen: nothing)
//             var _list = variable_struct_get(__vaults, _keys[_k]);
//             for (var _i = 0; _i < ds_list_size(_list); _i++) ds_list_add(_result, ds_list_find_value(_list, _i));
//         }
//     }
//     return __vault_ds_list_to_array(_result);
// }
HVL_SCRIPT(vault_get_all, _class)
{
    const hvl::Value list = HVL_CALL(ds_list_create);
    HVL_WITH(hvl::GetGlobal(HVL_GLOBAL("__vault_manager")))
    {
        const hvl::Value vaults = hvl::Get(self, HVL_VAR("__vaults"));
        const hvl::Value keys =
            hvl::IsUndefined(_class) ? HVL_CALL(variable_struct_get_names, vaults) : hvl::NewArray(_class);
        for (int32_t k = 0; k < hvl::Length(keys); k++) {
            if (hvl::Not(HVL_CALL(variable_struct_exists, vaults, hvl::Index(keys, k)))) continue;
            const hvl::Value classList = HVL_CALL(variable_struct_get, vaults, hvl::Index(keys, k));
            for (int32_t i = 0; i < hvl::Int(HVL_CALL(ds_list_size, classList)); i++)
                HVL_CALL(ds_list_add, list, HVL_CALL(ds_list_find_value, classList, i));
        }
    }
    return hvl::Return(result, HVL_CALL_SCRIPT(__vault_ds_list_to_array, list));
}

// function vault_save_all(_class = undefined) {
//     var _vaults = vault_get_all(_class);
//     for (var _i = 0; _i < array_length(_vaults); _i++) _vaults[_i].save();
// }
HVL_SCRIPT(vault_save_all, _class)
{
    const hvl::Value vaults = HVL_CALL_SCRIPT(vault_get_all, _class);
    for (int32_t i = 0; i < hvl::Length(vaults); i++) HVL_CALL_MEMBER(hvl::Index(vaults, i), save);
    return result;
}

// The global part: the one registry, and the public functions bound.
HVL_GLOBAL_SCRIPT(scr_vault_manager)
{
    hvl::SetGlobal(HVL_GLOBAL("__vault_manager"), HVL_NEW(VaultManager));
    GAME_BIND_GLOBAL_FUNCTION(vault_get);
    GAME_BIND_GLOBAL_FUNCTION(vault_remove);
    GAME_BIND_GLOBAL_FUNCTION(vault_get_all);
    GAME_BIND_GLOBAL_FUNCTION(vault_save_all);
    GAME_BIND_GLOBAL_FUNCTION(VaultManager);
    return result;
}
