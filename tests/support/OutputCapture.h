#pragma once

// Captures what the process writes to standard output and standard error
// (the file descriptors themselves, so printf, std::cout, Qt's messages and
// the log's fallback are all caught) from construction until `stop()`.

#include <QByteArray>
#include <QTemporaryFile>

#include <cstdio>
#include <unistd.h>

namespace orvantix::test {

class OutputCapture {
public:
    OutputCapture()
    {
        for (int i = 0; i < 2; ++i) {
            m_files[i].open();
            std::fflush(i == 0 ? stdout : stderr);
            m_saved[i] = ::dup(i + 1);
            ::dup2(m_files[i].handle(), i + 1);
        }
    }
    ~OutputCapture() { stop(); }
    OutputCapture(const OutputCapture&) = delete;
    OutputCapture& operator=(const OutputCapture&) = delete;

    // Restores the descriptors; returns standard output and standard error
    // as written.
    QByteArray stop()
    {
        if (m_saved[0] >= 0) {
            for (int i = 0; i < 2; ++i) {
                std::fflush(i == 0 ? stdout : stderr);
                ::dup2(m_saved[i], i + 1);
                ::close(m_saved[i]);
                m_saved[i] = -1;
                m_files[i].seek(0);
                m_text[i] = m_files[i].readAll();
            }
        }
        return m_text[0] + m_text[1];
    }
    QByteArray standardOutput()
    {
        stop();
        return m_text[0];
    }

private:
    QTemporaryFile m_files[2];
    int m_saved[2] = {-1, -1};
    QByteArray m_text[2];
};

} // namespace orvantix::test
