#pragma once

#include <QByteArrayView>
#include <QString>

struct evp_md_ctx_st;

// SHA-256 over bytes given piece by piece, through OpenSSL (which uses the processor's SHA
// instructions where it has them: several times the speed of a portable implementation, which
// matters where every byte of a large download or file is hashed).
class Sha256
{
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256 &) = delete;
    Sha256 &operator=(const Sha256 &) = delete;

    void add(QByteArrayView bytes);
    // The digest of everything added, in lower-case hexadecimal; empty when OpenSSL failed.
    // Ends the hash: nothing may be added afterwards.
    QString hex();

private:
    evp_md_ctx_st *m_context;
    bool m_valid;
};
