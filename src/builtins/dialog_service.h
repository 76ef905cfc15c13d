// The dialogs that ask the player: modal and asynchronous questions, text
// queries and messages, the login, the file pickers and the file sandbox's
// grant of a chosen path. Each answer routine gives false / -1 when no dialog
// could be shown.
//
// Declared here because builtins is the lowest area that calls it; installed
// whole by requests (Requests_Register).
#pragma once

#include <cstdint>
#include <string>

#include "core/seams.h"

struct DialogService {
    bool (*question)(const char* text);
    bool (*getString)(const char* prompt, const char* defaultText, std::string* out);
    int32_t (*messageAsync)(const char* text);
    int32_t (*questionAsync)(const char* text);
    int32_t (*getStringAsync)(const char* prompt, const char* defaultText);
    int32_t (*loginAsync)(const char* user, const char* password);
    // folder and caption may be null.
    bool (*openFile)(const char* filter, const char* name, const char* folder, const char* caption, std::string* out);
    bool (*saveFile)(const char* filter, const char* name, const char* folder, const char* caption, std::string* out);
    // A chosen path the file sandbox then lets the game read / write.
    void (*grantRead)(const char* path);
    void (*grantWrite)(const char* path);
};
HV_SERVICE_DECLARE(DialogService);
