#pragma once

#include <memory>

namespace orvantix::test {

// Keeps a fake installed as the process-wide implementation of a platform
// interface (see platform/ServiceHolder.h) for the guard's lifetime; the
// interface returns to its Linux implementation afterwards. The guard gives
// access to the fake:
//
//     auto opener = FakeDesktopOpener::install();
//     ...
//     EXPECT_EQ(opener->urls.size(), 1);
template <typename Fake, typename Interface>
class InstalledFake {
public:
    static InstalledFake install(std::unique_ptr<Fake> fake)
    {
        Fake* pointer = fake.get();
        Interface::setInstance(std::move(fake));
        return InstalledFake(pointer);
    }

    ~InstalledFake() { Interface::setInstance(nullptr); }
    InstalledFake(const InstalledFake&) = delete;
    InstalledFake& operator=(const InstalledFake&) = delete;

    Fake* operator->() const { return m_fake; }

private:
    explicit InstalledFake(Fake* fake)
        : m_fake(fake)
    {
    }

    Fake* m_fake;
};

} // namespace orvantix::test
