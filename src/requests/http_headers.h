// Request and response headers of HTTP requests.
//
// Invariants:
// - No header line leaves with a carriage return, line feed or NUL in its
//   name or value: a map holding one refuses the whole request.
// - A script's Content-Length never reaches the wire (libcurl sends the real
//   one); its value may only shorten a buffer body.
// - Response headers: the first of repeated names wins; a new status line
//   (a followed redirect) starts the map afresh.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct HttpHeaderText {
    std::vector<std::string> lines; // "Name: value", without line ends
    int64_t contentLength = -1;     // the map's Content-Length, -1 when none
    bool ownCookies = false;        // the map names a Cookie
};

// The header lines of the ds_map at mapIndex (none when it names no map).
// False when a name or value holds CR, LF or NUL, or a name is empty or holds ':'.
bool HttpHeaders_FromMap(int32_t mapIndex, HttpHeaderText& out);
// Whether the ds_map at mapIndex is there.
bool HttpHeaders_MapExists(int32_t mapIndex);
// One received header line (with or without its line end) into the map:
// "Name: value" adds the entry unless the name is there; a status line
// ("HTTP/...") empties the map and answers its status code; other lines 0.
int32_t HttpHeaders_AddResponseLine(int32_t mapIndex, const char* line, size_t length);
