// Script file __scr_vault_header: the header region of a Vault file, magic
// "VAULT", version and protection byte, then zero padding up to byte 64.
#include "game/vault.h"

// static write_to_buffer = function(_buffer, _vault) {
//     buffer_write(_buffer, buffer_string, "VAULT");
//     buffer_write(_buffer, buffer_string, VAULT_VERSION);
//     buffer_write(_buffer, buffer_u8, _vault.get_protection());
//     buffer_seek(_buffer, buffer_seek_start, VAULT_HEADER_SIZE);
// }
HVL_METHOD(__vault_class_header, write_to_buffer, _buffer, _vault)
{
    HVL_CALL(buffer_write, _buffer, hvl::buffer_string, HVL_STR("VAULT"));
    HVL_CALL(buffer_write, _buffer, hvl::buffer_string, VAULT_VERSION);
    HVL_CALL(buffer_write, _buffer, hvl::buffer_u8, HVL_CALL_MEMBER(_vault, get_protection));
    HVL_CALL(buffer_seek, _buffer, hvl::buffer_seek_start, VAULT_HEADER_SIZE);
    return result;
}

// static read_from_buffer = function(_buffer) {
//     buffer_seek(_buffer, buffer_seek_start, 0);
//     if (buffer_read(_buffer, buffer_string) != "VAULT") __throw_not_a_vault();
//     __version = buffer_read(_buffer, buffer_string);
//     __protection = buffer_read(_buffer, buffer_u8);
//     buffer_seek(_buffer, buffer_seek_start, VAULT_HEADER_SIZE);
// }
HVL_METHOD(__vault_class_header, read_from_buffer, _buffer)
{
    // A buffer that ends inside the header makes the read itself raise the
    // runtime's error for a read outside the buffer.
    HVL_CALL(buffer_seek, _buffer, hvl::buffer_seek_start, 0);
    if (hvl::Ne(HVL_CALL(buffer_read, _buffer, hvl::buffer_string), HVL_STR("VAULT")))
        HVL_CALL_MEMBER(hvl::Self(self), __throw_not_a_vault);
    hvl::Set(self, HVL_VAR("__version"), HVL_CALL(buffer_read, _buffer, hvl::buffer_string));
    hvl::Set(self, HVL_VAR("__protection"), HVL_CALL(buffer_read, _buffer, hvl::buffer_u8));
    HVL_CALL(buffer_seek, _buffer, hvl::buffer_seek_start, VAULT_HEADER_SIZE);
    return result;
}

// static get_version = function() { return __version; }
HVL_METHOD(__vault_class_header, get_version)
{
    return hvl::Return(result, hvl::Get(self, HVL_VAR("__version")));
}

// static get_protection = function() { return __protection; }
HVL_METHOD(__vault_class_header, get_protection)
{
    return hvl::Return(result, hvl::Get(self, HVL_VAR("__protection")));
}

// static __throw_not_a_vault = function() { throw "File is not a real Vault file"; }
HVL_METHOD(__vault_class_header, __throw_not_a_vault)
{
    hvl::Throw(HVL_STR("File is not a real Vault file"));
}

// function __vault_class_header() constructor {
//     __version = VAULT_VERSION;
//     __protection = VAULT_PROTECTION.NONE;
//     (the static methods above)
// }
HVL_CONSTRUCTOR(__vault_class_header)
{
    HVL_STATICS(st);
    HVL_STATIC_INIT(st)
    {
        hvl::Set(st, HVL_VAR("write_to_buffer"), HVL_METHOD_VALUE(__vault_class_header, write_to_buffer));
        hvl::Set(st, HVL_VAR("read_from_buffer"), HVL_METHOD_VALUE(__vault_class_header, read_from_buffer));
        hvl::Set(st, HVL_VAR("get_version"), HVL_METHOD_VALUE(__vault_class_header, get_version));
        hvl::Set(st, HVL_VAR("get_protection"), HVL_METHOD_VALUE(__vault_class_header, get_protection));
        hvl::Set(st, HVL_VAR("__throw_not_a_vault"), HVL_METHOD_VALUE(__vault_class_header, __throw_not_a_vault));
    }
    hvl::Set(self, HVL_VAR("__version"), VAULT_VERSION);
    hvl::Set(self, HVL_VAR("__protection"), hvl::VAULT_PROTECTION::NONE);
    return result;
}

HVL_GLOBAL_SCRIPT(__scr_vault_header)
{
    GAME_BIND_GLOBAL_FUNCTION(__vault_class_header);
    return result;
}
