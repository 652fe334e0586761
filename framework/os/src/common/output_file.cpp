// OutputFile's bookkeeping, the same on every system (see fw/output_file.h):
// which step failed first and why, what was written, and when the file is made;
// what only the system can do is the backend's (src/os_file.h).
#include "fw/output_file.h"

#include "os_file.h"

#include <utility>

namespace fw {

OutputFile::~OutputFile()
{
    if (m_handle != os::kNoHandle)
        os::closeForWriting(m_handle);
}

bool OutputFile::open(const std::string& path, Create when)
{
    m_path = path;
    m_exclusive = when == Create::Exclusive;
    // Exclusive: nothing is checked first, the create itself refuses what is there.
    if (!m_exclusive) {
        // Nothing made now: whether anything can be is asked of the folder.
        if (std::string why = os::writeRefusal(path, when == Create::OnFirstWrite); !why.empty())
            return fail("create", std::move(why));
    }
    m_open = true;
    return when == Create::OnFirstWrite || create();
}

bool OutputFile::create()
{
    std::string why;
    const os::Handle handle = os::createForWriting(m_path, m_exclusive, why, m_existed);
    if (handle == os::kNoHandle)
        return fail("create", std::move(why));
    m_handle = handle;
    m_created = true;
    return true;
}

bool OutputFile::write(const void* data, std::size_t size)
{
    if (m_step || !m_open)
        return false;
    if (!m_created && !create())
        return false;
    std::string why = os::writeAll(m_handle, static_cast<const unsigned char*>(data), size, m_written);
    return why.empty() || fail("write", std::move(why));
}

bool OutputFile::sync()
{
    if (m_step || !m_open)
        return false;
    if (!m_created)
        return true;
    std::string why = os::syncToDisk(m_handle);
    return why.empty() || fail("write", std::move(why));
}

bool OutputFile::close()
{
    m_open = false;
    if (m_handle != os::kNoHandle) {
        const os::Handle handle = m_handle;
        m_handle = os::kNoHandle;
        if (std::string why = os::closeForWriting(handle); !why.empty() && !m_step)
            fail("close", std::move(why));
    }
    return !m_step;
}

bool OutputFile::fail(const char* step, std::string reason)
{
    if (!m_step) {
        m_step = step;
        m_reason = std::move(reason);
    }
    return false;
}

} // namespace fw
