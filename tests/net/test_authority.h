// Certificates in the PEM text that the wss client's test authority setting
// takes (tests and benchmarks make their own authorities with OpenSSL).
#pragma once

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <string>

inline std::string PemText(X509* cert)
{
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    std::string text(data, static_cast<size_t>(size));
    BIO_free(bio);
    return text;
}
