/*
 * Lowers the soft file-size limit while the object lives; the destructor restores the previous
 * limit and the previous SIGXFSZ handler.
 */
#include "support/file_size_limit.h"

namespace marlinde::testing {

FileSizeLimit::FileSizeLimit(qint64 bytes)
{
#if defined(Q_OS_UNIX)
    // If the limit cannot be read, nothing changes and is_held() stays false.
    if (getrlimit(RLIMIT_FSIZE, &m_before) != 0)
        return;
    m_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit held = m_before;
    held.rlim_cur = rlim_t(bytes);
    m_held = setrlimit(RLIMIT_FSIZE, &held) == 0;
#else
    Q_UNUSED(bytes);
#endif
}

FileSizeLimit::~FileSizeLimit()
{
#if defined(Q_OS_UNIX)
    if (m_held)
        setrlimit(RLIMIT_FSIZE, &m_before);
    std::signal(SIGXFSZ, m_handler);
#endif
}

} // namespace marlinde::testing
