// Script file __scr_vault_value: one typed, named value of a Vault, with its
// default; refuses values of another type and keeps private copies of buffers.
#include "game/vault.h"

// static get = function() { return (__value == undefined) ? __defaultValue : __value; }
HVL_METHOD(__vault_class_value, get)
{
    hvl::Value value = hvl::Get(self, HVL_VAR("__value"));
    const bool unset = hvl::IsUndefined(value) || (value.Kind() == RV_PTR && value.ptr == nullptr);
    return hvl::Return(result, unset ? hvl::Get(self, HVL_VAR("__defaultValue")) : value);
}

// static set = function(_value) {
//     if (!__is_type(_value)) {
//         __vault_print("Tried to set the value of ", __name, " to something other than it's type. Ignoring request.");
//         return;
//     }
//     if (__type == VAULT_TYPE.BOOLEAN) _value = (_value >= 1);
//     if (__type == VAULT_TYPE.BUFFER) {
//         if (__value != undefined && buffer_exists(__value)) buffer_delete(__value);
//         var _size = buffer_get_size(_value);
//         var _copy = buffer_create(_size, buffer_fixed, 1);
//         buffer_copy(_value, 0, _size, _copy, 0);
//         buffer_seek(_value, buffer_seek_start, 0);
//         _value = _copy;
//     }
//     __value = _value;
// }
HVL_METHOD(__vault_class_value, set, _value)
{
    if (hvl::Not(HVL_CALL_MEMBER(hvl::Self(self), __is_type, _value))) {
        HVL_CALL_SCRIPT(__vault_print, HVL_STR("Tried to set the value of "), hvl::Get(self, HVL_VAR("__name")),
                        HVL_STR(" to something other than it's type. Ignoring request."));
        return result;
    }
    hvl::Value value = _value;
    const hvl::Value type = hvl::Get(self, HVL_VAR("__type"));
    if (hvl::Eq(type, hvl::VAULT_TYPE::BOOLEAN)) value = hvl::Bool(hvl::Ge(value, 1));
    if (hvl::Eq(type, hvl::VAULT_TYPE::BUFFER)) {
        const hvl::Value old = hvl::Get(self, HVL_VAR("__value"));
        if (!hvl::IsUndefined(old) && hvl::Truthy(HVL_CALL(buffer_exists, old))) HVL_CALL(buffer_delete, old);
        const hvl::Value size = HVL_CALL(buffer_get_size, value);
        hvl::Value copy = HVL_CALL(buffer_create, size, hvl::buffer_fixed, 1);
        HVL_CALL(buffer_copy, value, 0, size, copy, 0);
        HVL_CALL(buffer_seek, value, hvl::buffer_seek_start, 0);
        value = copy;
    }
    hvl::Set(self, HVL_VAR("__value"), value);
    return result;
}

// static get_type = function() { return __type; }
HVL_METHOD(__vault_class_value, get_type)
{
    return hvl::Return(result, hvl::Get(self, HVL_VAR("__type")));
}

// static __is_type = function(_value) {
//     switch (__type) {
//         case VAULT_TYPE.STRING:  return is_string(_value);
//         case VAULT_TYPE.REAL:    return is_real(_value);
//         case VAULT_TYPE.BOOLEAN: return is_bool(_value) || is_real(_value);
//         case VAULT_TYPE.STRUCT:  return is_struct(_value);
//         case VAULT_TYPE.ARRAY:   return is_array(_value);
//         case VAULT_TYPE.BUFFER:  return buffer_exists(_value);
//     }
//     return false;
// }
HVL_METHOD(__vault_class_value, __is_type, _value)
{
    const hvl::Value type = hvl::Get(self, HVL_VAR("__type"));
    if (hvl::Eq(type, hvl::VAULT_TYPE::STRING)) return hvl::Return(result, HVL_CALL(is_string, _value));
    if (hvl::Eq(type, hvl::VAULT_TYPE::REAL)) return hvl::Return(result, HVL_CALL(is_real, _value));
    if (hvl::Eq(type, hvl::VAULT_TYPE::BOOLEAN))
        return hvl::Return(result, hvl::Truthy(HVL_CALL(is_bool, _value)) || hvl::Truthy(HVL_CALL(is_real, _value)));
    if (hvl::Eq(type, hvl::VAULT_TYPE::STRUCT)) return hvl::Return(result, HVL_CALL(is_struct, _value));
    if (hvl::Eq(type, hvl::VAULT_TYPE::ARRAY)) return hvl::Return(result, HVL_CALL(is_array, _value));
    if (hvl::Eq(type, hvl::VAULT_TYPE::BUFFER)) return hvl::Return(result, HVL_CALL(buffer_exists, _value));
    return hvl::Return(result, false);
}

// function __vault_class_value(_name, _type, _defaultValue) constructor {
//     __name = _name;
//     __type = _type;
//     __defaultValue = _defaultValue;
//     __value = undefined;
//     if (!__is_type(__defaultValue))
//         throw "Vault value \"" + string(_name) + "\" has a default value which isn't of the correct type";
// }
HVL_CONSTRUCTOR(__vault_class_value, _name, _type, _defaultValue)
{
    HVL_STATICS(st);
    HVL_STATIC_INIT(st)
    {
        hvl::Set(st, HVL_VAR("get"), HVL_METHOD_VALUE(__vault_class_value, get));
        hvl::Set(st, HVL_VAR("set"), HVL_METHOD_VALUE(__vault_class_value, set));
        hvl::Set(st, HVL_VAR("get_type"), HVL_METHOD_VALUE(__vault_class_value, get_type));
        hvl::Set(st, HVL_VAR("__is_type"), HVL_METHOD_VALUE(__vault_class_value, __is_type));
    }
    hvl::Set(self, HVL_VAR("__name"), _name);
    hvl::Set(self, HVL_VAR("__type"), _type);
    hvl::Set(self, HVL_VAR("__defaultValue"), _defaultValue);
    hvl::Set(self, HVL_VAR("__value"), hvl::Undefined());
    if (hvl::Not(HVL_CALL_MEMBER(hvl::Self(self), __is_type, hvl::Get(self, HVL_VAR("__defaultValue"))))) {
        hvl::Value text = hvl::Add(HVL_STR("Vault value \""), HVL_CALL(string, _name));
        hvl::Throw(hvl::Add(text, HVL_STR("\" has a default value which isn't of the correct type")));
    }
    return result;
}

HVL_GLOBAL_SCRIPT(__scr_vault_value)
{
    GAME_BIND_GLOBAL_FUNCTION(__vault_class_value);
    return result;
}
