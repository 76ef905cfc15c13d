// A file of outside input opened for reading (the data file, "options.ini",
// the debug information, CSV files).
//
// Invariants:
// - Only a regular file is ever open: the file is opened without blocking and
//   checked on the open descriptor, so a FIFO, device, socket or folder is
//   refused before a read could wait on it (and cannot be swapped in between
//   a check and the open).
// - Its size is known before anything is read, so callers weigh it against
//   what their format can hold before they allocate.
#pragma once

#include <cstdint>

class InputFile {
public:
    enum Status { kOpen, kMissing, kNotRegular, kFailed };

    InputFile() = default;
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // Opens path; anything but kOpen leaves nothing open.
    Status Open(const char* path);
    bool IsOpen() const { return m_fd >= 0; }
    uint64_t Size() const { return m_size; }
    // Exactly n bytes from offset into out; false on an error or a short read
    // (the file shrank).
    bool ReadAt(uint64_t offset, void* out, uint64_t n) const;
    void Close();

    // Why Open refused, for messages ("missing", "not a regular file", ...).
    static const char* StatusText(Status status);

private:
    int m_fd = -1;
    uint64_t m_size = 0;
};
