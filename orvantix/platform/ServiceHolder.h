#pragma once

#include <memory>
#include <mutex>

namespace orvantix::platform {

// Holds the process-wide implementation of one platform interface: the Linux
// implementation, created on first use, unless another one (a test's fake)
// was installed. Each interface keeps one holder and exposes it as
//
//     static Interface& instance();
//     static void setInstance(std::unique_ptr<Interface> replacement); // nullptr: back to Linux
//
template <typename Interface>
class ServiceHolder {
public:
    using Factory = std::unique_ptr<Interface> (*)();

    explicit ServiceHolder(Factory makeDefault)
        : m_makeDefault(makeDefault)
    {
    }

    Interface& get()
    {
        std::lock_guard lock(m_mutex);
        if (!m_instance)
            m_instance = m_makeDefault();
        return *m_instance;
    }

    void set(std::unique_ptr<Interface> replacement)
    {
        std::lock_guard lock(m_mutex);
        m_instance = std::move(replacement);
    }

private:
    std::mutex m_mutex;
    Factory m_makeDefault;
    std::unique_ptr<Interface> m_instance;
};

} // namespace orvantix::platform
