/*
 * The constructor writes a minimal request config and then creates the authority's key and
 * certificate in a private temporary folder. Each later call to server() runs `openssl req` again
 * to make a new P-256 key and a certificate that is valid for two days. The certificate is signed
 * with the authority's files unless it is self-signed. Failures are reported as GoogleTest
 * failures and do not throw.
 */
#pragma once

// TLS certificates made at test time with the openssl command: a certificate
// authority of the test's own and server certificates for given names, signed
// by it or by themselves. Nothing is shipped that could expire, and nothing
// outside the test trusts the authority.

#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace orvantix::test {

class TestCertificates {
public:
    TestCertificates()
    {
        QFile config(m_dir.filePath(QStringLiteral("openssl.cnf")));
        if (config.open(QIODevice::WriteOnly))
            config.write("[req]\ndistinguished_name = dn\n[dn]\n");
        config.close();
        // If this fails, ready() stays false and every later signed server() call fails, because
        // ca.pem and ca.key are missing.
        m_ready = run({QStringLiteral("-subj"), QStringLiteral("/CN=Orvantix Test Authority"), QStringLiteral("-addext"),
                       QStringLiteral("basicConstraints=critical,CA:TRUE"), QStringLiteral("-addext"),
                       QStringLiteral("keyUsage=critical,keyCertSign"), QStringLiteral("-keyout"), path("ca.key"),
                       QStringLiteral("-out"), path("ca.pem")});
    }

    bool ready() const { return m_ready; }
    QSslCertificate authority() const { return read(QStringLiteral("ca")); }

    // A server's TLS configuration with a certificate for `name` (a DNS name),
    // signed by the test authority or, when `selfSigned`, by itself.
    QSslConfiguration server(const QString& name, bool selfSigned = false)
    {
        // The prefix keeps the signed and self-signed files for the same name apart. Asking twice
        // for the same name and kind overwrites the earlier files.
        const QString base = (selfSigned ? QStringLiteral("self-") : QStringLiteral("signed-")) + name;
        QStringList arguments{QStringLiteral("-subj"),    QStringLiteral("/CN=") + name,
                              QStringLiteral("-addext"), QStringLiteral("subjectAltName=DNS:") + name,
                              QStringLiteral("-addext"), QStringLiteral("basicConstraints=CA:FALSE"),
                              QStringLiteral("-addext"), QStringLiteral("extendedKeyUsage=serverAuth"),
                              QStringLiteral("-keyout"), path(base + QStringLiteral(".key")),
                              QStringLiteral("-out"),    path(base + QStringLiteral(".pem"))};
        if (!selfSigned)
            arguments << QStringLiteral("-CA") << path("ca.pem") << QStringLiteral("-CAkey") << path("ca.key");
        // The failure is only recorded. The configuration is still returned, possibly with a null
        // certificate and key.
        EXPECT_TRUE(run(arguments)) << "no certificate for " << name.toStdString();
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setLocalCertificate(read(base));
        QFile key(path(base + QStringLiteral(".key")));
        key.open(QIODevice::ReadOnly);
        // The key has to be EC to match `-newkey ec` in run().
        configuration.setPrivateKey(QSslKey(&key, QSsl::Ec));
        // This server asks for no client certificate.
        configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
        return configuration;
    }

private:
    QString path(const QString& file) const { return m_dir.filePath(file); }

    QSslCertificate read(const QString& base) const
    {
        const QList<QSslCertificate> certificates = QSslCertificate::fromPath(path(base + QStringLiteral(".pem")));
        // A missing or unreadable file gives a null certificate rather than an error.
        return certificates.isEmpty() ? QSslCertificate() : certificates.first();
    }

    bool run(const QStringList& arguments) const
    {
        QProcess openssl;
        openssl.setProcessChannelMode(QProcess::MergedChannels);
        openssl.start(QStringLiteral("openssl"),
                      QStringList{QStringLiteral("req"), QStringLiteral("-config"), path("openssl.cnf"),
                                  QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                                  QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"),
                                  QStringLiteral("-nodes"), QStringLiteral("-days"), QStringLiteral("2")}
                          + arguments);
        const bool done = openssl.waitForFinished(30000);
        if (!done || openssl.exitCode() != 0)
            ADD_FAILURE() << "openssl failed: " << openssl.readAll().toStdString();
        // A crash counts as a failure even when the exit code is zero.
        return done && openssl.exitStatus() == QProcess::NormalExit && openssl.exitCode() == 0;
    }

    // The folder and all generated files are removed when this object is destroyed.
    QTemporaryDir m_dir;
    bool m_ready = false;
};

// Adds the certificate to the authorities every TLS connection of the process
// trusts, for the guard's lifetime.
class TrustedAuthority {
public:
    explicit TrustedAuthority(const QSslCertificate& authority) : m_saved(QSslConfiguration::defaultConfiguration())
    {
        QSslConfiguration configuration = m_saved;
        configuration.addCaCertificate(authority);
        QSslConfiguration::setDefaultConfiguration(configuration);
    }
    // This restores the whole saved configuration, so any other change made to the default
    // configuration in the meantime is lost. Nested guards must therefore end in reverse order.
    ~TrustedAuthority() { QSslConfiguration::setDefaultConfiguration(m_saved); }
    TrustedAuthority(const TrustedAuthority&) = delete;
    TrustedAuthority& operator=(const TrustedAuthority&) = delete;

private:
    QSslConfiguration m_saved;
};

} // namespace orvantix::test
