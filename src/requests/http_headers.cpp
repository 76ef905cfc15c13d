/*
 * Turns a script's ds_map into request header lines and files received header lines into a ds_map.
 * Outgoing entries are checked one by one, and a single bad entry empties the whole result.
 * Incoming lines come singly, so a status line is what parts one reply's headers from the next.
 */
#include "requests/http_headers.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "builtins/ds_map.h"
#include "builtins/ds_registry.h"
#include "core/arg.h"

namespace {

bool HeaderTextIsClean(const std::string& text)
{
    // The length 3 is given because the NUL would otherwise end the literal and go unsearched.
    return text.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}

std::string HeaderValueText(const RValue* v) { return Arg_GetString(v, 0); }

} // namespace

bool HttpHeaders_FromMap(int32_t mapIndex, HttpHeaderText& out)
{
    out = HttpHeaderText{};
    DsLock lock;
    const CDS_Map* map = DS_GetMap(mapIndex);
    if (!map) return true;
    bool clean = true;
    map->ForEach([&](const DSMapNode* node) {
        const std::string key = HeaderValueText(&node->key);
        const std::string value = HeaderValueText(&node->value);
        if (key.empty() || key.find(':') != std::string::npos || !HeaderTextIsClean(key) ||
            !HeaderTextIsClean(value)) {
            clean = false;
            return;
        }
        if (strcasecmp(key.c_str(), "Content-Length") == 0) {
            const long long n = std::strtoll(value.c_str(), nullptr, 10);
            // Names differing only in case all land here, and the smallest non-negative value
            // stays: 10, then 4, leaves 4.
            if (n >= 0 && (out.contentLength < 0 || n < out.contentLength)) out.contentLength = n;
            return; // libcurl sends the length of what it sends
        }
        if (strcasecmp(key.c_str(), "Cookie") == 0) out.ownCookies = true;
        out.lines.push_back(key + ": " + value);
    });
    // The return in the lambda leaves only that entry, so lines gathered around a bad one are
    // dropped here.
    if (!clean) out = HttpHeaderText{};
    return clean;
}

bool HttpHeaders_MapExists(int32_t mapIndex)
{
    DsLock lock;
    return DS_GetMap(mapIndex) != nullptr;
}

int32_t HttpHeaders_AddResponseLine(int32_t mapIndex, const char* line, size_t length)
{
    while (length > 0 && (line[length - 1] == '\r' || line[length - 1] == '\n')) --length;
    const std::string text(line, length);
    if (text.compare(0, 5, "HTTP/") == 0) {
        DS_ExtMapClear(mapIndex);
        const size_t space = text.find(' ');
        // "HTTP/1.1 200 OK" has its first space at 8, so atoi reads from 9 and stops after 200.
        return space == std::string::npos ? 0 : std::atoi(text.c_str() + space + 1);
    }
    const size_t colon = text.find(": ");
    if (colon == std::string::npos) return 0;
    DsLock lock;
    if (CDS_Map* map = DS_GetMap(mapIndex))
        map->AddPair(text.substr(0, colon).c_str(), 0, text.c_str() + colon + 2);
    return 0;
}
