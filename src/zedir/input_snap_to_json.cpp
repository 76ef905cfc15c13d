// scripts/input/__input_snap_to_json: the library's own JSON writer, compact
// or indented by four blanks a level, struct members optionally sorted. The
// parser does the whole job while it is being constructed, into one growable
// buffer that it always deletes.
#include <string>

#include "zedir/library.h"

namespace
{

// Structs and arrays nest at most this deep in what the writer takes.
constexpr int32_t kMaxJsonDepth = 64;

// Text as a JSON string's body: the five escapes of the script, and every
// other byte below 0x20 as \u00XX (a raw one is not JSON).
std::string Escaped(const char* text)
{
    std::string out;
    for (const char* c = text; *c; ++c) {
        const unsigned char b = static_cast<unsigned char>(*c);
        switch (b) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '"': out += "\\\""; break;
        default:
            if (b < 0x20) {
                static constexpr char kHex[] = "0123456789abcdef";
                out += "\\u00";
                out += kHex[b >> 4];
                out += kHex[b & 15];
            } else {
                out += static_cast<char>(b);
            }
        }
    }
    return out;
}

// buffer_write(__buffer, buffer_text, _text);
void Write(CInstance* self, CInstance* other, const RValue& text)
{
    HVL_CALL(buffer_write, hvl::Get(self, HVL_VAR("__buffer")), hvl::buffer_text, text);
}
void WriteQuoted(CInstance* self, CInstance* other, const RValue& text)
{
    const hvl::Value string = HVL_CALL(string, text);
    std::string escaped = "\"";
    escaped += Escaped(RValue_GetText(string.Ptr()));
    escaped += '"';
    Write(self, other, hvl::String(escaped.c_str()));
}
// buffer_seek(__buffer, buffer_seek_relative, -_bytes);
void StepBack(CInstance* self, CInstance* other, int32_t bytes)
{
    HVL_CALL(buffer_seek, hvl::Get(self, HVL_VAR("__buffer")), hvl::buffer_seek_relative, -bytes);
}
// __indent += "    " / __indent = string_copy(__indent, 1, string_length(__indent) - 4);
void Indent(CInstance* self, CInstance* other, bool deeper)
{
    const hvl::Value indent = hvl::Get(self, HVL_VAR("__indent"));
    hvl::Set(self, HVL_VAR("__indent"),
             deeper ? hvl::Add(indent, HVL_STR("    "))
                    : HVL_CALL(string_copy, indent, 1, hvl::Sub(HVL_CALL(string_length, indent), 4)));
}

// A struct or array about to be walked: refused when it is open already (it
// holds itself) or when the open ones reach the bound; else it joins the chain.
void Enter(CInstance* self, CInstance* other, const RValue& value)
{
    const hvl::Value chain = hvl::Get(self, HVL_VAR("__chain"));
    const int32_t depth = hvl::Length(chain);
    if (depth >= kMaxJsonDepth)
        HVL_CALL_SCRIPT(__input_error, HVL_STR("JSON nesting deeper than "), kMaxJsonDepth, HVL_STR(" levels"));
    for (int32_t i = 0; i < depth; ++i)
        if (hvl::Index(chain, i).Ptr()->v64 == value.v64)
            HVL_CALL_SCRIPT(__input_error, HVL_STR("Cannot write JSON of a value that holds itself"));
    HVL_CALL(array_push, chain, value);
}
void Leave(CInstance* self, CInstance* other)
{
    HVL_CALL(array_pop, hvl::Get(self, HVL_VAR("__chain")));
}

} // namespace

// static __parse_struct = function(_struct) {
//     var _names = variable_struct_get_names(_struct); var _count = array_length(_names);
//     if (__alphabetise) { var _list = ds_list_create(); (names into the list) ds_list_sort(_list, true);
//     (back into _names) ds_list_destroy(_list); }
//     if (__pretty) {
//         if (_count <= 0) { buffer_write(__buffer, buffer_text, "{}"); return; }
//         buffer_write(__buffer, buffer_text, "{\n"); __indent += "    "; var _written = false;
//         var _i = 0; repeat(_count) {
//             var _name = _names[_i]; __value = variable_struct_get(_struct, _name);
//             if (!is_method(__value)) {
//                 buffer_write(__buffer, buffer_text, __indent + "\"" + string(_name) + "\" : ");
//                 __write_value(); buffer_write(__buffer, buffer_text, ",\n"); _written = true;
//             }
//             ++_i;
//         }
//         __indent = string_copy(__indent, 1, string_length(__indent) - 4);
//         if (_written) buffer_seek(__buffer, buffer_seek_relative, -2);
//         buffer_write(__buffer, buffer_text, "\n" + __indent + "}");
//     } else { (the same with "{", "\"name\":", "," and a step back of one) }
// }
// Keys are escaped like strings.
HVL_METHOD(__input_snap_to_json_parser, __parse_struct, _struct)
{
    Enter(self, other, _struct);
    hvl::Value names = HVL_CALL(variable_struct_get_names, _struct);
    const int32_t count = hvl::Length(names);
    if (hvl::Truthy(hvl::Get(self, HVL_VAR("__alphabetise")))) {
        const hvl::Value list = HVL_CALL(ds_list_create);
        for (int32_t i = 0; i < count; ++i) HVL_CALL(ds_list_set, list, i, hvl::Index(names, i));
        HVL_CALL(ds_list_sort, list, true);
        for (int32_t i = 0; i < count; ++i) hvl::SetIndex(names, i, HVL_CALL(ds_list_find_value, list, i));
        HVL_CALL(ds_list_destroy, list);
    }
    const bool pretty = hvl::Truthy(hvl::Get(self, HVL_VAR("__pretty")));
    if (pretty && count <= 0) {
        Write(self, other, HVL_STR("{}"));
        Leave(self, other);
        return result;
    }
    Write(self, other, pretty ? HVL_STR("{\n") : HVL_STR("{"));
    if (pretty) Indent(self, other, true);
    bool written = false;
    for (int32_t i = 0; i < count; ++i) {
        const hvl::Value name = hvl::Index(names, i);
        hvl::Set(self, HVL_VAR("__value"), HVL_STRUCT_GET(_struct, name));
        if (hvl::Truthy(HVL_CALL(is_method, hvl::Get(self, HVL_VAR("__value"))))) continue;
        if (pretty) Write(self, other, hvl::Get(self, HVL_VAR("__indent")));
        WriteQuoted(self, other, name);
        Write(self, other, pretty ? HVL_STR(" : ") : HVL_STR(":"));
        HVL_CALL_MEMBER(hvl::Self(self), __write_value);
        Write(self, other, pretty ? HVL_STR(",\n") : HVL_STR(","));
        written = true;
    }
    if (pretty) Indent(self, other, false);
    if (written) StepBack(self, other, pretty ? 2 : 1);
    if (pretty) {
        Write(self, other, HVL_STR("\n"));
        Write(self, other, hvl::Get(self, HVL_VAR("__indent")));
    }
    Write(self, other, HVL_STR("}"));
    Leave(self, other);
    return result;
}

// static __parse_array = function(_array) {
//     var _count = array_length(_array);
//     if (__pretty) {
//         if (_count <= 0) { buffer_write(__buffer, buffer_text, "[]"); return; }
//         buffer_write(__buffer, buffer_text, "[\n"); __indent += "    ";
//         var _i = 0; repeat(_count) { __value = _array[_i]; buffer_write(__buffer, buffer_text, __indent);
//         __write_value(); buffer_write(__buffer, buffer_text, ",\n"); ++_i; }
//         __indent = string_copy(__indent, 1, string_length(__indent) - 4);
//         buffer_seek(__buffer, buffer_seek_relative, -2); buffer_write(__buffer, buffer_text, "\n" + __indent + "]");
//     } else { (the same with "[", "," and a step back of one when anything was written) }
// }
HVL_METHOD(__input_snap_to_json_parser, __parse_array, _array)
{
    Enter(self, other, _array);
    const int32_t count = hvl::Length(_array);
    const bool pretty = hvl::Truthy(hvl::Get(self, HVL_VAR("__pretty")));
    if (pretty && count <= 0) {
        Write(self, other, HVL_STR("[]"));
        Leave(self, other);
        return result;
    }
    Write(self, other, pretty ? HVL_STR("[\n") : HVL_STR("["));
    if (pretty) Indent(self, other, true);
    for (int32_t i = 0; i < count; ++i) {
        hvl::Set(self, HVL_VAR("__value"), hvl::Index(_array, i));
        if (pretty) Write(self, other, hvl::Get(self, HVL_VAR("__indent")));
        HVL_CALL_MEMBER(hvl::Self(self), __write_value);
        Write(self, other, pretty ? HVL_STR(",\n") : HVL_STR(","));
    }
    if (pretty) Indent(self, other, false);
    if (count > 0) StepBack(self, other, pretty ? 2 : 1);
    if (pretty) {
        Write(self, other, HVL_STR("\n"));
        Write(self, other, hvl::Get(self, HVL_VAR("__indent")));
    }
    Write(self, other, HVL_STR("]"));
    Leave(self, other);
    return result;
}

// static __write_value = function() {
//     if (is_method(__value)) buffer_write(__buffer, buffer_text, "null");
//     else if (is_struct(__value)) __parse_struct(__value);
//     else if (is_array(__value)) __parse_array(__value);
//     else if (is_string(__value)) { (the five escapes) buffer_write(__buffer, buffer_text, "\"" + __value + "\""); }
//     else if (is_undefined(__value)) buffer_write(__buffer, buffer_text, "null");
//     else if (is_bool(__value)) buffer_write(__buffer, buffer_text, __value? "true" : "false");
//     else if (is_real(__value)) {
//         var _string = string_format(__value, 0, 10);
//         (trailing zeros and a bare decimal point cut off)
//         buffer_write(__buffer, buffer_text, _string);
//     } else buffer_write(__buffer, buffer_text, string(__value));
// }
// A number that is not finite, and a value of any kind but these and the
// whole numbers (pointers, references), is refused: it has no JSON text.
HVL_METHOD(__input_snap_to_json_parser, __write_value)
{
    const hvl::Value value = hvl::Get(self, HVL_VAR("__value"));
    const uint32_t kind = hvl::KindOf(value);
    if (hvl::Truthy(HVL_CALL(is_method, value)) || kind == RV_UNDEFINED) {
        Write(self, other, HVL_STR("null"));
    } else if (hvl::Truthy(HVL_CALL(is_struct, value))) {
        HVL_CALL_MEMBER(hvl::Self(self), __parse_struct, value);
    } else if (kind == RV_ARRAY) {
        HVL_CALL_MEMBER(hvl::Self(self), __parse_array, value);
    } else if (kind == RV_STRING) {
        WriteQuoted(self, other, value);
    } else if (kind == RV_BOOL) {
        Write(self, other, hvl::Truthy(value) ? HVL_STR("true") : HVL_STR("false"));
    } else if (kind == RV_NUMBER) {
        const double number = hvl::NumBits(value);
        if (!(number - number == 0))
            HVL_CALL_SCRIPT(__input_error, HVL_STR("Cannot write the number "), value, HVL_STR(" as JSON"));
        hvl::Value text = HVL_CALL(string_format, value, 0, 10);
        const std::string digits = RValue_GetText(text.Ptr());
        size_t end = digits.size();
        while (end > 0 && digits[end - 1] == '0') --end;
        if (end > 0 && digits[end - 1] == '.') --end;
        Write(self, other, hvl::String(digits.substr(0, end).c_str()));
    } else if (kind == RV_INT32 || kind == RV_INT64) {
        Write(self, other, HVL_CALL(string, value));
    } else {
        HVL_CALL_SCRIPT(__input_error, HVL_STR("Cannot write a value of kind "), HVL_CALL(typeof, value),
                        HVL_STR(" as JSON"));
    }
    return result;
}

// function __input_snap_to_json_parser(_root, _pretty, _alphabetise) constructor {
//     __root = _root; __pretty = _pretty; __alphabetise = _alphabetise; __result = "";
//     __buffer = buffer_create(1024, buffer_grow, 1); __indent = "";
//     if (is_struct(__root)) __parse_struct(__root); else if (is_array(__root)) __parse_array(__root);
//     else show_error("__value not struct or array. Returning empty string\n ", false);
//     buffer_seek(__buffer, buffer_seek_start, 0); __result = buffer_read(__buffer, buffer_string);
//     buffer_delete(__buffer);
// }
// The buffer is deleted on every exit, a refused value included.
HVL_CONSTRUCTOR(__input_snap_to_json_parser, _root, _pretty, _alphabetise)
{
    HVL_STATICS(st);
    HVL_STATIC_INIT(st)
    {
        HVL_SET_METHOD(st, __input_snap_to_json_parser, __parse_struct);
        HVL_SET_METHOD(st, __input_snap_to_json_parser, __parse_array);
        HVL_SET_METHOD(st, __input_snap_to_json_parser, __write_value);
    }
    hvl::Set(self, HVL_VAR("__root"), _root);
    hvl::Set(self, HVL_VAR("__pretty"), _pretty);
    hvl::Set(self, HVL_VAR("__alphabetise"), _alphabetise);
    hvl::Set(self, HVL_VAR("__result"), HVL_STR(""));
    hvl::Set(self, HVL_VAR("__buffer"), HVL_CALL(buffer_create, 1024, hvl::buffer_grow, 1));
    hvl::Set(self, HVL_VAR("__indent"), HVL_STR(""));
    hvl::Set(self, HVL_VAR("__value"), hvl::Undefined());
    hvl::Set(self, HVL_VAR("__chain"), hvl::NewArray());
    HVL_TRY
    {
        const hvl::Value root = hvl::Get(self, HVL_VAR("__root"));
        if (hvl::Truthy(HVL_CALL(is_struct, root)))
            HVL_CALL_MEMBER(hvl::Self(self), __parse_struct, root);
        else if (hvl::KindOf(root) == RV_ARRAY)
            HVL_CALL_MEMBER(hvl::Self(self), __parse_array, root);
        else
            HVL_CALL(show_error, HVL_STR("__value not struct or array. Returning empty string\n "), false);
        HVL_CALL(buffer_seek, hvl::Get(self, HVL_VAR("__buffer")), hvl::buffer_seek_start, 0);
        hvl::Set(self, HVL_VAR("__result"),
                 HVL_CALL(buffer_read, hvl::Get(self, HVL_VAR("__buffer")), hvl::buffer_string));
    }
    HVL_FINALLY
    {
        HVL_CALL(buffer_delete, hvl::Get(self, HVL_VAR("__buffer")));
    }
    HVL_END_TRY;
    return result;
}

// function __input_snap_to_json(_value, _pretty = false, _alphabetise = false) {
//     return (new __input_snap_to_json_parser(_value, _pretty, _alphabetise)).__result; }
HVL_SCRIPT(__input_snap_to_json, _value, _pretty, _alphabetise)
{
    const hvl::Value parser = HVL_NEW(__input_snap_to_json_parser, _value, hvl::Truthy(_pretty),
                                      hvl::Truthy(_alphabetise));
    return hvl::Return(result, hvl::GetOn(parser, HVL_VAR("__result")));
}

ZEDIR_UNIT(__input_snap_to_json, __input_snap_to_json_parser);
