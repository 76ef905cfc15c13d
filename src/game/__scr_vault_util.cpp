// Script file __scr_vault_util: the Vault's console print, save directory,
// list-to-array helper, and the text-to-payload helpers.
#include "game/vault.h"

// function __vault_print() {
//     var _text = "########## Vault: ";
//     for (var _i = 0; _i < argument_count; _i++) _text += string(argument[_i]);
//     show_debug_message(_text);
// }
HVL_SCRIPT(__vault_print)
{
    hvl::Value text = HVL_STR("########## Vault: ");
    for (int32_t i = 0; i < argument.Count(); i++) text = hvl::Add(text, HVL_CALL(string, argument.Get(i)));
    HVL_CALL(show_debug_message, text);
    return result;
}

// function __vault_get_save_directory() { return ""; }
HVL_SCRIPT(__vault_get_save_directory)
{
    return hvl::Return(result, HVL_STR(""));
}

// function __vault_ds_list_to_array(_list, _destroy = true) {
//     var _size = ds_list_size(_list);
//     var _array = array_create(_size);
//     for (var _i = 0; _i < _size; _i++) _array[_i] = ds_list_find_value(_list, _i);
//     if (_destroy) ds_list_destroy(_list);
//     return _array;
// }
HVL_SCRIPT(__vault_ds_list_to_array, _list, _destroy)
{
    const bool destroy = hvl::IsUndefined(_destroy) || hvl::Truthy(_destroy);
    const int32_t size = hvl::Int(HVL_CALL(ds_list_size, _list));
    hvl::Value array = HVL_CALL(array_create, size);
    for (int32_t i = 0; i < size; i++) hvl::SetIndex(array, i, HVL_CALL(ds_list_find_value, _list, i));
    if (destroy) HVL_CALL(ds_list_destroy, _list);
    return hvl::Return(result, std::move(array));
}

// function __vault_string_to_buffer(_string) {
//     var _buffer = buffer_create(string_byte_length(_string), buffer_fixed, 1);
//     buffer_write(_buffer, buffer_text, _string);
//     return _buffer;
// }
HVL_SCRIPT(__vault_string_to_buffer, _string)
{
    hvl::Value buffer = HVL_CALL(buffer_create, HVL_CALL(string_byte_length, _string), hvl::buffer_fixed, 1);
    HVL_CALL(buffer_write, buffer, hvl::buffer_text, _string);
    return hvl::Return(result, std::move(buffer));
}

// function __vault_encrypt(_string) {
//     var _plain = __vault_string_to_buffer(_string);
//     var _result = __vault_3rdparty_cipher_encrypt_buffer(_plain, VAULT_CIPHER_SEED);
//     buffer_delete(_plain);
//     return _result;
// }
HVL_SCRIPT(__vault_encrypt, _string)
{
    hvl::Value plain = HVL_CALL_SCRIPT(__vault_string_to_buffer, _string);
    hvl::Value out = HVL_CALL_SCRIPT(__vault_3rdparty_cipher_encrypt_buffer, plain, VAULT_CIPHER_SEED);
    HVL_CALL(buffer_delete, plain);
    return hvl::Return(result, std::move(out));
}

// function __vault_decrypt(_buffer) {
//     var _deciphered = __vault_3rdparty_cipher_decrypt_buffer(_buffer, VAULT_CIPHER_SEED);
//     var _text = buffer_read(_deciphered, buffer_text);
//     buffer_delete(_deciphered);
//     return _text;
// }
HVL_SCRIPT(__vault_decrypt, _buffer)
{
    // A payload that does not inflate gives -1, and the read raises the
    // runtime's error for a buffer that does not exist.
    hvl::Value deciphered = HVL_CALL_SCRIPT(__vault_3rdparty_cipher_decrypt_buffer, _buffer, VAULT_CIPHER_SEED);
    hvl::Value text = HVL_CALL(buffer_read, deciphered, hvl::buffer_text);
    HVL_CALL(buffer_delete, deciphered);
    return hvl::Return(result, std::move(text));
}

// The file's global part binds its functions as global functions.
HVL_GLOBAL_SCRIPT(__scr_vault_util)
{
    GAME_BIND_GLOBAL_FUNCTION(__vault_print);
    GAME_BIND_GLOBAL_FUNCTION(__vault_get_save_directory);
    GAME_BIND_GLOBAL_FUNCTION(__vault_ds_list_to_array);
    GAME_BIND_GLOBAL_FUNCTION(__vault_string_to_buffer);
    GAME_BIND_GLOBAL_FUNCTION(__vault_encrypt);
    GAME_BIND_GLOBAL_FUNCTION(__vault_decrypt);
    return result;
}
