// Script file scr_vault: the Vault save class. A subclass declares named,
// typed values with defaults; save and load move them between memory and one
// file in the save area. A failed write leaves the previous file as it was and
// answers false; a file that does not load answers false, keeps every value,
// and is set aside as "<file>.bad", so the next save cannot write over it.
#include "game/vault.h"

namespace
{

// The message of a caught exception: its `message` member, or the thrown
// value itself when that is a string (the library throws plain strings).
hvl::Value CaughtMessage(CInstance* self, CInstance* other, const RValue& e)
{
    if (hvl::Truthy(HVL_CALL(is_string, e))) return e;
    if (hvl::Truthy(HVL_CALL(is_struct, e))) return hvl::GetOn(e, HVL_VAR("message"));
    return HVL_CALL(string, e);
}

// Deletes a buffer of a save or load when it was made and still exists.
void DeleteIfMade(CInstance* self, CInstance* other, const RValue& buffer)
{
    if (!hvl::IsUndefined(buffer) && hvl::Truthy(HVL_CALL(buffer_exists, buffer))) HVL_CALL(buffer_delete, buffer);
}

} // namespace

// static get = function(_name) {
//     var _data = __get_value_data(_name);
//     if (_data == undefined) __throw_name_doesnt_exist(_name);
//     return _data.get();
// }
HVL_METHOD(Vault, get, _name)
{
    const hvl::Value data = HVL_CALL_MEMBER(hvl::Self(self), __get_value_data, _name);
    if (hvl::IsUndefined(data)) HVL_CALL_MEMBER(hvl::Self(self), __throw_name_doesnt_exist, _name);
    return hvl::Return(result, HVL_CALL_MEMBER(data, get));
}

// static set = function(_name, _value) {
//     var _data = __get_value_data(_name);
//     if (_data == undefined) __throw_name_doesnt_exist(_name);
//     _data.set(_value);
//     return self;
// }
HVL_METHOD(Vault, set, _name, _value)
{
    const hvl::Value data = HVL_CALL_MEMBER(hvl::Self(self), __get_value_data, _name);
    if (hvl::IsUndefined(data)) HVL_CALL_MEMBER(hvl::Self(self), __throw_name_doesnt_exist, _name);
    HVL_CALL_MEMBER(data, set, _value);
    return hvl::Return(result, hvl::Self(self));
}

// static add_value = function(_name, _type, _default) {
//     variable_struct_set(__values, _name, new __vault_class_value(_name, _type, _default));
// }
HVL_METHOD(Vault, add_value, _name, _type, _default)
{
    HVL_CALL(variable_struct_set, hvl::Get(self, HVL_VAR("__values")), _name,
             HVL_NEW(__vault_class_value, _name, _type, _default));
    return result;
}

// static save = function() { return __save_to_file(__get_filename()); }
HVL_METHOD(Vault, save)
{
    const hvl::Value file = HVL_CALL_MEMBER(hvl::Self(self), __get_filename);
    return hvl::Return(result, HVL_CALL_MEMBER(hvl::Self(self), __save_to_file, file));
}

// static load = function(_filePrefix = undefined) {
//     if (_filePrefix != undefined) set_file_prefix(_filePrefix);
//     return __load_from_file(__get_filename());
// }
HVL_METHOD(Vault, load, _filePrefix)
{
    if (!hvl::IsUndefined(_filePrefix)) HVL_CALL_MEMBER(hvl::Self(self), set_file_prefix, _filePrefix);
    const hvl::Value file = HVL_CALL_MEMBER(hvl::Self(self), __get_filename);
    return hvl::Return(result, HVL_CALL_MEMBER(hvl::Self(self), __load_from_file, file));
}

// static get_protection = function() { return __protection; }
HVL_METHOD(Vault, get_protection)
{
    return hvl::Return(result, hvl::Get(self, HVL_VAR("__protection")));
}

// static set_protection = function(_protection) { __protection = _protection; return self; }
HVL_METHOD(Vault, set_protection, _protection)
{
    hvl::Set(self, HVL_VAR("__protection"), _protection);
    return hvl::Return(result, hvl::Self(self));
}

// static set_file_prefix = function(_prefix) { __filePrefix = string(_prefix); }
HVL_METHOD(Vault, set_file_prefix, _prefix)
{
    hvl::Set(self, HVL_VAR("__filePrefix"), HVL_CALL(string, _prefix));
    return result;
}

// static get_file_prefix = function() { return __filePrefix; }
HVL_METHOD(Vault, get_file_prefix)
{
    return hvl::Return(result, hvl::Get(self, HVL_VAR("__filePrefix")));
}

// static get_full_name = function() { return __filePrefix + __name; }
HVL_METHOD(Vault, get_full_name)
{
    return hvl::Return(result, hvl::Add(hvl::Get(self, HVL_VAR("__filePrefix")), hvl::Get(self, HVL_VAR("__name"))));
}

// static __get_value_data = function(_name) { return variable_struct_get(__values, _name); }
HVL_METHOD(Vault, __get_value_data, _name)
{
    return hvl::Return(result, HVL_CALL(variable_struct_get, hvl::Get(self, HVL_VAR("__values")), _name));
}

// static __get_filename = function() {
//     var _fullName = get_full_name();
//     return __vault_get_save_directory() + _fullName + "." + "vault";
// }
HVL_METHOD(Vault, __get_filename)
{
    const hvl::Value fullName = HVL_CALL_MEMBER(hvl::Self(self), get_full_name);
    hvl::Value file = hvl::Add(HVL_CALL_SCRIPT(__vault_get_save_directory), fullName);
    return hvl::Return(result, hvl::Add(file, HVL_STR(".vault")));
}

// static __generate_output_struct = function() {
//     var _output = {};
//     var _names = variable_struct_get_names(__values);
//     for (var _i = 0; _i < array_length(_names); _i++) {
//         var _data = __get_value_data(_names[_i]);
//         if (_data.get_type() == VAULT_TYPE.BUFFER) {
//             var _buffer = _data.get();
//             variable_struct_set(_output, _names[_i], buffer_base64_encode(_buffer, 0, buffer_get_size(_buffer)));
//         } else {
//             variable_struct_set(_output, _names[_i], _data.get());
//         }
//     }
//     return _output;
// }
HVL_METHOD(Vault, __generate_output_struct)
{
    hvl::Value output = hvl::NewStruct();
    const hvl::Value names = HVL_CALL(variable_struct_get_names, hvl::Get(self, HVL_VAR("__values")));
    for (int32_t i = 0; i < hvl::Length(names); i++) {
        const hvl::Value name = hvl::Index(names, i);
        const hvl::Value data = HVL_CALL_MEMBER(hvl::Self(self), __get_value_data, name);
        if (hvl::Eq(HVL_CALL_MEMBER(data, get_type), hvl::VAULT_TYPE::BUFFER)) {
            const hvl::Value buffer = HVL_CALL_MEMBER(data, get);
            HVL_CALL(variable_struct_set, output, name,
                     HVL_CALL(buffer_base64_encode, buffer, 0, HVL_CALL(buffer_get_size, buffer)));
        } else {
            HVL_CALL(variable_struct_set, output, name, HVL_CALL_MEMBER(data, get));
        }
    }
    return hvl::Return(result, std::move(output));
}

// static __decode_output_struct = function(_data) {
//     var _names = variable_struct_get_names(_data);
//     for (var _i = 0; _i < array_length(_names); _i++) {
//         var _valueData = __get_value_data(_names[_i]);
//         var _value = variable_struct_get(_data, _names[_i]);
//         if (_valueData.get_type() == VAULT_TYPE.BUFFER) {
//             var _buffer = buffer_base64_decode(_value);
//             __vault_print("buffer size is ", buffer_get_size(_buffer));
//             variable_struct_set(_data, _names[_i], _buffer);
//         }
//     }
// }
HVL_METHOD(Vault, __decode_output_struct, _data)
{
    // A member the save does not declare has no record: asking undefined for
    // its type raises, and the load fails before any value is set. The
    // buffers decoded here stay in the struct, where the load finds and frees
    // them once the records have their copies; on an error they are freed here.
    hvl::Value decoded = hvl::NewArray();
    bool complete = false;
    HVL_TRY {
        const hvl::Value names = HVL_CALL(variable_struct_get_names, _data);
        for (int32_t i = 0; i < hvl::Length(names); i++) {
            const hvl::Value name = hvl::Index(names, i);
            const hvl::Value valueData = HVL_CALL_MEMBER(hvl::Self(self), __get_value_data, name);
            const hvl::Value value = HVL_CALL(variable_struct_get, _data, name);
            if (hvl::Eq(HVL_CALL_MEMBER(valueData, get_type), hvl::VAULT_TYPE::BUFFER)) {
                const hvl::Value buffer = HVL_CALL(buffer_base64_decode, value);
                if (hvl::Truthy(HVL_CALL(buffer_exists, buffer))) hvl::SetIndex(decoded, hvl::Length(decoded), buffer);
                HVL_CALL_SCRIPT(__vault_print, HVL_STR("buffer size is "), HVL_CALL(buffer_get_size, buffer));
                HVL_CALL(variable_struct_set, _data, name, buffer);
            }
        }
        complete = true;
    }
    HVL_FINALLY {
        if (!complete)
            for (int32_t i = 0; i < hvl::Length(decoded); i++) DeleteIfMade(self, other, hvl::Index(decoded, i));
    }
    HVL_END_TRY;
    return result;
}

// static __save_to_file = function(_file) {
//     var _fileBuffer = undefined, _payload = undefined, _result = false;
//     try {
//         var _json = json_stringify(__generate_output_struct());
//         switch (__protection) {
//             case VAULT_PROTECTION.BASE64:  _payload = __vault_string_to_buffer(base64_encode(_json)); break;
//             case VAULT_PROTECTION.ENCRYPT: _payload = __vault_encrypt(_json); break;
//             default:                       _payload = __vault_string_to_buffer(_json); break;
//         }
//         var _size = buffer_get_size(_payload);
//         _fileBuffer = buffer_create(VAULT_HEADER_SIZE + _size, buffer_fixed, 1);
//         new __vault_class_header().write_to_buffer(_fileBuffer, self);
//         buffer_copy(_payload, 0, _size, _fileBuffer, buffer_tell(_fileBuffer));
//         if (!buffer_save(_fileBuffer, _file)) throw "The file could not be written";   (the write's outcome)
//         __vault_print("saved file to: ", _file);
//         _result = true;
//     } catch (_e) {
//         __vault_print("error saving file \"", _file, "\" | ", _e.message ?? _e);
//     } finally {
//         if (_fileBuffer != undefined && buffer_exists(_fileBuffer)) buffer_delete(_fileBuffer);
//         if (_payload != undefined && buffer_exists(_payload)) buffer_delete(_payload);
//     }
//     return _result;
// }
HVL_METHOD(Vault, __save_to_file, _file)
{
    hvl::Value fileBuffer, payload;
    bool saved = false;
    HVL_TRY {
        const hvl::Value json = HVL_CALL(json_stringify, HVL_CALL_MEMBER(hvl::Self(self), __generate_output_struct));
        const hvl::Value protection = hvl::Get(self, HVL_VAR("__protection"));
        if (hvl::Eq(protection, hvl::VAULT_PROTECTION::BASE64))
            payload = HVL_CALL_SCRIPT(__vault_string_to_buffer, HVL_CALL(base64_encode, json));
        else if (hvl::Eq(protection, hvl::VAULT_PROTECTION::ENCRYPT)) payload = HVL_CALL_SCRIPT(__vault_encrypt, json);
        else payload = HVL_CALL_SCRIPT(__vault_string_to_buffer, json);
        const hvl::Value size = HVL_CALL(buffer_get_size, payload);
        fileBuffer = HVL_CALL(buffer_create, hvl::Add(VAULT_HEADER_SIZE, size), hvl::buffer_fixed, 1);
        HVL_CALL_MEMBER(HVL_NEW(__vault_class_header), write_to_buffer, fileBuffer, hvl::Self(self));
        HVL_CALL(buffer_copy, payload, 0, size, fileBuffer, HVL_CALL(buffer_tell, fileBuffer));
        bool written = false;
        HVL_CALL_CHECKED(written, buffer_save, fileBuffer, _file);
        if (!written) hvl::Throw(HVL_STR("The file could not be written"));
        HVL_CALL_SCRIPT(__vault_print, HVL_STR("saved file to: "), _file);
        saved = true;
    }
    HVL_CATCH(_e) {
        HVL_CALL_SCRIPT(__vault_print, HVL_STR("error saving file \""), _file, HVL_STR("\" | "),
                        CaughtMessage(self, other, _e));
    }
    HVL_FINALLY {
        DeleteIfMade(self, other, fileBuffer);
        DeleteIfMade(self, other, payload);
    }
    HVL_END_TRY;
    return hvl::Return(result, saved);
}

// static __load_from_file = function(_file) {
//     if (!file_exists(_file)) return false;
//     var _fileBuffer = undefined, _payload = undefined, _decoded = [], _result = false;
//     try {
//         _fileBuffer = buffer_load(_file);
//         var _header = new __vault_class_header();
//         _header.read_from_buffer(_fileBuffer);
//         var _version = _header.get_version();
//         var _start = buffer_tell(_fileBuffer);
//         var _size = buffer_get_size(_fileBuffer) - _start;
//         _payload = buffer_create(_size, buffer_fixed, 1);
//         buffer_copy(_fileBuffer, _start, _size, _payload, 0);
//         var _json;
//         switch (_header.get_protection()) {
//             case VAULT_PROTECTION.BASE64:  _json = base64_decode(buffer_read(_payload, buffer_text)); break;
//             case VAULT_PROTECTION.ENCRYPT: _json = __vault_decrypt(_payload); break;
//             default:                       _json = buffer_read(_payload, buffer_text); break;
//         }
//         var _data = json_parse(_json);
//         if (!is_struct(_data)) throw "Payload is not a JSON object";
//         __decode_output_struct(_data);
//         var _names = variable_struct_get_names(_data);
//         (_decoded: the struct's members whose records hold buffers)
//         for (var _i = 0; _i < array_length(_names); _i++)
//             __get_value_data(_names[_i]).set(variable_struct_get(_data, _names[_i]));
//         __vault_print("loaded file : ", _file);
//         _result = true;
//     } catch (_e) {
//         __vault_print("error loading file \"", _file, "\" | ", _e.message ?? _e);
//         var _bad = _file + ".bad";
//         if (file_exists(_bad)) file_delete(_bad);
//         file_rename(_file, _bad);
//     } finally {
//         (delete _fileBuffer, _payload and every buffer in _decoded when they exist)
//     }
//     return _result;
// }
HVL_METHOD(Vault, __load_from_file, _file)
{
    if (hvl::Not(HVL_CALL(file_exists, _file))) return hvl::Return(result, false);
    hvl::Value fileBuffer, payload, decoded;
    bool loaded = false;
    HVL_TRY {
        // What cannot be read (a file that does not open, a header cut short,
        // a payload that does not decode or parse) raises the runtime's error.
        fileBuffer = HVL_CALL(buffer_load, _file);
        const hvl::Value header = HVL_NEW(__vault_class_header);
        HVL_CALL_MEMBER(header, read_from_buffer, fileBuffer);
        const hvl::Value version = HVL_CALL_MEMBER(header, get_version);
        const hvl::Value start = HVL_CALL(buffer_tell, fileBuffer);
        const hvl::Value size = hvl::Sub(HVL_CALL(buffer_get_size, fileBuffer), start);
        payload = HVL_CALL(buffer_create, size, hvl::buffer_fixed, 1);
        HVL_CALL(buffer_copy, fileBuffer, start, size, payload, 0);
        hvl::Value json;
        const hvl::Value protection = HVL_CALL_MEMBER(header, get_protection);
        if (hvl::Eq(protection, hvl::VAULT_PROTECTION::BASE64))
            json = HVL_CALL(base64_decode, HVL_CALL(buffer_read, payload, hvl::buffer_text));
        else if (hvl::Eq(protection, hvl::VAULT_PROTECTION::ENCRYPT))
            json = HVL_CALL_SCRIPT(__vault_decrypt, payload);
        else
            json = HVL_CALL(buffer_read, payload, hvl::buffer_text);
        const hvl::Value data = HVL_CALL(json_parse, json);
        // A number read as a struct would name instances: JSON that is not an object is refused.
        if (hvl::Not(HVL_CALL(is_struct, data))) hvl::Throw(HVL_STR("Payload is not a JSON object"));
        HVL_CALL_MEMBER(hvl::Self(self), __decode_output_struct, data);
        const hvl::Value names = HVL_CALL(variable_struct_get_names, data);
        // The decoded buffers, each freed once its record has its copy.
        decoded = hvl::NewArray();
        for (int32_t i = 0; i < hvl::Length(names); i++) {
            const hvl::Value name = hvl::Index(names, i);
            const hvl::Value valueData = HVL_CALL_MEMBER(hvl::Self(self), __get_value_data, name);
            if (hvl::Eq(HVL_CALL_MEMBER(valueData, get_type), hvl::VAULT_TYPE::BUFFER))
                hvl::SetIndex(decoded, hvl::Length(decoded), HVL_CALL(variable_struct_get, data, name));
        }
        for (int32_t i = 0; i < hvl::Length(names); i++) {
            const hvl::Value name = hvl::Index(names, i);
            const hvl::Value valueData = HVL_CALL_MEMBER(hvl::Self(self), __get_value_data, name);
            HVL_CALL_MEMBER(valueData, set, HVL_CALL(variable_struct_get, data, name));
        }
        HVL_CALL_SCRIPT(__vault_print, HVL_STR("loaded file : "), _file);
        loaded = true;
    }
    HVL_CATCH(_e) {
        HVL_CALL_SCRIPT(__vault_print, HVL_STR("error loading file \""), _file, HVL_STR("\" | "),
                        CaughtMessage(self, other, _e));
        // Set aside whole, so the next save cannot write over the only copy.
        const hvl::Value bad = hvl::Add(_file, HVL_STR(".bad"));
        if (hvl::Truthy(HVL_CALL(file_exists, bad))) HVL_CALL(file_delete, bad);
        HVL_CALL(file_rename, _file, bad);
    }
    HVL_FINALLY {
        DeleteIfMade(self, other, fileBuffer);
        DeleteIfMade(self, other, payload);
        for (int32_t i = 0; i < hvl::Length(decoded); i++) DeleteIfMade(self, other, hvl::Index(decoded, i));
    }
    HVL_END_TRY;
    return hvl::Return(result, loaded);
}

// static __throw_name_doesnt_exist = function(_name) {
//     throw "Vault value name \"" + string(_name) + "\" doesn't exist--did you get the name wrong?";
// }
HVL_METHOD(Vault, __throw_name_doesnt_exist, _name)
{
    const hvl::Value text = hvl::Add(HVL_STR("Vault value name \""), HVL_CALL(string, _name));
    hvl::Throw(hvl::Add(text, HVL_STR("\" doesn't exist--did you get the name wrong?")));
}

// function Vault(_name = "data", _protection = VAULT_PROTECTION.NONE) constructor {
//     __name = _name;
//     __protection = _protection;
//     __values = {};
//     __filePrefix = "";
//     (the static methods above)
// }
HVL_CONSTRUCTOR(Vault, _name, _protection)
{
    HVL_STATICS(st);
    HVL_STATIC_INIT(st)
    {
        hvl::Set(st, HVL_VAR("get"), HVL_METHOD_VALUE(Vault, get));
        hvl::Set(st, HVL_VAR("set"), HVL_METHOD_VALUE(Vault, set));
        hvl::Set(st, HVL_VAR("add_value"), HVL_METHOD_VALUE(Vault, add_value));
        hvl::Set(st, HVL_VAR("save"), HVL_METHOD_VALUE(Vault, save));
        hvl::Set(st, HVL_VAR("load"), HVL_METHOD_VALUE(Vault, load));
        hvl::Set(st, HVL_VAR("get_protection"), HVL_METHOD_VALUE(Vault, get_protection));
        hvl::Set(st, HVL_VAR("set_protection"), HVL_METHOD_VALUE(Vault, set_protection));
        hvl::Set(st, HVL_VAR("set_file_prefix"), HVL_METHOD_VALUE(Vault, set_file_prefix));
        hvl::Set(st, HVL_VAR("get_file_prefix"), HVL_METHOD_VALUE(Vault, get_file_prefix));
        hvl::Set(st, HVL_VAR("get_full_name"), HVL_METHOD_VALUE(Vault, get_full_name));
        hvl::Set(st, HVL_VAR("__get_value_data"), HVL_METHOD_VALUE(Vault, __get_value_data));
        hvl::Set(st, HVL_VAR("__get_filename"), HVL_METHOD_VALUE(Vault, __get_filename));
        hvl::Set(st, HVL_VAR("__generate_output_struct"), HVL_METHOD_VALUE(Vault, __generate_output_struct));
        hvl::Set(st, HVL_VAR("__decode_output_struct"), HVL_METHOD_VALUE(Vault, __decode_output_struct));
        hvl::Set(st, HVL_VAR("__save_to_file"), HVL_METHOD_VALUE(Vault, __save_to_file));
        hvl::Set(st, HVL_VAR("__load_from_file"), HVL_METHOD_VALUE(Vault, __load_from_file));
        hvl::Set(st, HVL_VAR("__throw_name_doesnt_exist"), HVL_METHOD_VALUE(Vault, __throw_name_doesnt_exist));
    }
    hvl::Set(self, HVL_VAR("__name"), hvl::IsUndefined(_name) ? HVL_STR("data") : _name);
    hvl::Set(self, HVL_VAR("__protection"),
             hvl::IsUndefined(_protection) ? hvl::Value(hvl::VAULT_PROTECTION::NONE) : hvl::Value(_protection));
    hvl::Set(self, HVL_VAR("__values"), hvl::NewStruct());
    hvl::Set(self, HVL_VAR("__filePrefix"), HVL_STR(""));
    return result;
}

HVL_GLOBAL_SCRIPT(scr_vault)
{
    GAME_BIND_GLOBAL_FUNCTION(Vault);
    return result;
}
