#pragma once

#include <QtGlobal>

#if defined(Q_OS_UNIX)
#include <csignal>
#include <sys/resource.h>
#endif

namespace marlinde::testing {

// Holds every file this process writes to a size, as a full disk does: a write past it fails with
// EFBIG (SIGXFSZ is ignored meanwhile) and needs no rights to mount anything. POSIX only; is_held()
// tells whether it took.
class FileSizeLimit final
{
public:
    explicit FileSizeLimit(qint64 bytes);
    ~FileSizeLimit();
    Q_DISABLE_COPY_MOVE(FileSizeLimit)

    bool is_held() const { return m_held; }

private:
    bool m_held = false;
#if defined(Q_OS_UNIX)
    rlimit m_before{};
    void (*m_handler)(int) = SIG_DFL;
#endif
};

} // namespace marlinde::testing
