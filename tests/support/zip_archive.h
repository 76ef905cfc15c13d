// An archive in memory made by libzip from named entries (the tests' and the
// unzip fuzz target's archives).
#pragma once

#include <zip.h>

#include <string>
#include <utility>
#include <vector>

namespace testsupport {

inline std::string ZipArchive(const std::vector<std::pair<std::string, std::string>>& entries)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_t* z = zip_open_from_source(target, ZIP_TRUNCATE, &error);
    zip_source_keep(target);
    for (const auto& e : entries) {
        zip_source_t* s = zip_source_buffer(z, e.second.data(), e.second.size(), 0);
        zip_file_add(z, e.first.c_str(), s, ZIP_FL_ENC_RAW);
    }
    zip_close(z);
    zip_source_open(target);
    zip_stat_t st;
    zip_source_stat(target, &st);
    std::string bytes(st.size, '\0');
    zip_source_read(target, bytes.data(), st.size);
    zip_source_close(target);
    zip_source_free(target);
    zip_error_fini(&error);
    return bytes;
}

} // namespace testsupport
