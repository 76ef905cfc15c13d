// HTTP requests in the frame: their upkeep (answers become asynchronous events).
//
// Declared here because runner is the lowest area that calls it; installed
// whole by requests (Requests_Register).
#pragma once

#include <cstdint>

#include "core/seams.h"

struct HttpService {
    void (*tick)();
};
HV_SERVICE_DECLARE(HttpService);
