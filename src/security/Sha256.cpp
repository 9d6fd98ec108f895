/*
 * Wraps an OpenSSL digest context whose m_valid flag turns false at the first failure and stays
 * so, which makes later add() calls do nothing and hex() return a null QString.
 */
#include "security/Sha256.h"

#include <QByteArray>

#include <openssl/evp.h>

Sha256::Sha256()
    : m_context(EVP_MD_CTX_new())
    , m_valid(m_context && EVP_DigestInit_ex(m_context, EVP_sha256(), nullptr) == 1)
{
}

Sha256::~Sha256()
{
    EVP_MD_CTX_free(m_context);
}

void Sha256::add(QByteArrayView bytes)
{
    m_valid = m_valid && EVP_DigestUpdate(m_context, bytes.data(), size_t(bytes.size())) == 1;
}

QString Sha256::hex()
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    const bool ended = m_valid && EVP_DigestFinal_ex(m_context, digest, &length) == 1;
    // The context is finished, so a second hex() returns null too.
    m_valid = false;
    if (!ended)
        return QString();
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digest), int(length)).toHex());
}
