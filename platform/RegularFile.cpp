#include "RegularFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

ReadFileResult FromErrno(int error)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
        return ReadFileResult::NotFound;
    case EACCES:
    case EPERM:
        return ReadFileResult::NoPermission;
    case EISDIR:
    case ENXIO: // a socket, or a device without its driver
    case ENODEV:
        return ReadFileResult::NotRegularFile;
    default:
        return ReadFileResult::ReadError;
    }
}

class CFd {
public:
    explicit CFd(int fd) : m_fd(fd) {}
    ~CFd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    CFd(const CFd&) = delete;
    CFd& operator=(const CFd&) = delete;
    int Get() const { return m_fd; }

private:
    int m_fd;
};

} // namespace

ReadFileResult ReadRegularFile(const std::string& fsPath, std::string& data, std::size_t limit)
{
    data.clear();
    // O_NONBLOCK: opening a FIFO without a writer, or a line that waits for carrier, returns at
    // once; what it opened is judged by the descriptor, so nothing can be swapped in between.
    const CFd fd(::open(fsPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.Get() < 0)
        return FromErrno(errno);
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0)
        return ReadFileResult::ReadError;
    if (!S_ISREG(st.st_mode))
        return ReadFileResult::NotRegularFile;
    if (st.st_size > 0 && static_cast<unsigned long long>(st.st_size) > limit)
        return ReadFileResult::TooLarge;
    // Files of /proc and the like report size 0 and still have content: the size is only a hint,
    // the read stops at the limit whatever it said.
    data.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            data.clear();
            return ReadFileResult::ReadError;
        }
        if (data.size() + static_cast<std::size_t>(n) > limit) {
            data.clear();
            return ReadFileResult::TooLarge;
        }
        data.append(buffer, static_cast<std::size_t>(n));
    }
    return ReadFileResult::Ok;
}
