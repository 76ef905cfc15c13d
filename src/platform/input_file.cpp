/*
 * Opens a regular file read-only and serves reads at offsets the caller gives. Open stores the
 * descriptor and size only after both checks have passed, so a refusal leaves the object closed.
 * ReadAt uses pread, so no file position is kept between calls.
 */
#include "platform/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

InputFile::~InputFile() { Close(); }

InputFile::Status InputFile::Open(const char* path)
{
    Close();
    if (path == nullptr || path[0] == '\0') return kMissing;
    // O_NONBLOCK: opening a FIFO without a writer would otherwise wait forever.
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? kMissing : kFailed;
    struct stat st;
    if (fstat(fd, &st) != 0) {
        close(fd);
        return kFailed;
    }
    if (!S_ISREG(st.st_mode)) {
        close(fd);
        return kNotRegular;
    }
    m_fd = fd;
    m_size = static_cast<uint64_t>(st.st_size);
    return kOpen;
}

bool InputFile::ReadAt(uint64_t offset, void* out, uint64_t n) const
{
    if (m_fd < 0) return false;
    auto* bytes = static_cast<char*>(out);
    while (n > 0) {
        // Each call asks for at most 1 GiB, so the cast to size_t cannot truncate; 2.5 GiB takes
        // at least three turns.
        const size_t chunk = n < (uint64_t(1) << 30) ? static_cast<size_t>(n) : size_t(1) << 30;
        const ssize_t got = pread(m_fd, bytes, chunk, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        // Zero is end of file with bytes still owed; out may already be partly filled.
        if (got <= 0) return false;
        bytes += got;
        offset += static_cast<uint64_t>(got);
        n -= static_cast<uint64_t>(got);
    }
    return true;
}

void InputFile::Close()
{
    if (m_fd >= 0) close(m_fd);
    m_fd = -1;
    m_size = 0;
}

const char* InputFile::StatusText(Status status)
{
    switch (status) {
    case kOpen: return "open";
    case kMissing: return "missing";
    case kNotRegular: return "not a regular file";
    default: return "unreadable";
    }
}
