/*
 * Runs a TLS client session as a pump between OpenSSL and a non-blocking descriptor. Start has to
 * succeed first, because the other methods use the session object unchecked; then Handshake is
 * called until it answers 1, and Read and Write carry plain text. OpenSSL works on its buffers,
 * Flush sends what that produced, and Fill brings in more input where it is needed. The ciphertext
 * left in m_out is shared, so a later call of any kind first sends what an earlier one could not.
 */
#include "net/tls_session.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cerrno>

#include "platform/sockets.h"

namespace {

constexpr size_t kTlsReadStep = 16u << 10;

bool IsAddressLiteral(const std::string& host)
{
    in6_addr a6;
    in_addr a4;
    return inet_pton(AF_INET, host.c_str(), &a4) == 1 || inet_pton(AF_INET6, host.c_str(), &a6) == 1;
}

} // namespace

void TlsSession::Free::operator()(ssl_ctx_st* p) const
{
    SSL_CTX_free(p);
}

void TlsSession::Free::operator()(ssl_st* p) const
{
    SSL_free(p);
}

TlsSession::TlsSession() = default;
TlsSession::~TlsSession() = default;

std::string TlsSession::Reason() const
{
    // A failed certificate check is looked at first, because its text says what was wrong with the
    // certificate, where the error queue has only a general failure.
    if (m_ssl) {
        const long verify = SSL_get_verify_result(m_ssl.get());
        if (verify != X509_V_OK) return X509_verify_cert_error_string(verify);
    }
    const unsigned long error = ERR_peek_last_error();
    ERR_clear_error();
    const char* text = error ? ERR_reason_error_string(error) : nullptr;
    return text ? text : "TLS failure";
}

bool TlsSession::Start(int fd, const std::string& host, const std::string& extraAuthorityPem, std::string* reason)
{
    ERR_clear_error();
    // The descriptor is borrowed: the session never closes it.
    m_fd = fd;
    m_ctx.reset(SSL_CTX_new(TLS_client_method()));
    if (!m_ctx) {
        *reason = Reason();
        return false;
    }
    SSL_CTX_set_min_proto_version(m_ctx.get(), TLS1_2_VERSION);
    SSL_CTX_set_verify(m_ctx.get(), SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_default_verify_paths(m_ctx.get());
    if (!extraAuthorityPem.empty()) {
        BIO* bio = BIO_new_mem_buf(extraAuthorityPem.data(), static_cast<int>(extraAuthorityPem.size()));
        X509* authority = bio ? PEM_read_bio_X509(bio, nullptr, nullptr, nullptr) : nullptr;
        BIO_free(bio);
        // The store takes its own reference to the certificate, so ours is freed whether or not
        // the add succeeded.
        const bool added = authority && X509_STORE_add_cert(SSL_CTX_get_cert_store(m_ctx.get()), authority) == 1;
        X509_free(authority);
        if (!added) {
            *reason = Reason();
            return false;
        }
    }
    m_ssl.reset(SSL_new(m_ctx.get()));
    BIO* in = BIO_new(BIO_s_mem());
    BIO* out = BIO_new(BIO_s_mem());
    if (!m_ssl || !in || !out) {
        // Until SSL_set_bio hands them over, the two buffers belong to this method; BIO_free
        // accepts null.
        BIO_free(in);
        BIO_free(out);
        *reason = Reason();
        return false;
    }
    SSL_set_bio(m_ssl.get(), in, out);
    bool named;
    if (IsAddressLiteral(host)) {
        named = X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(m_ssl.get()), host.c_str()) == 1;
    } else {
        named = SSL_set_tlsext_host_name(m_ssl.get(), host.c_str()) == 1 && SSL_set1_host(m_ssl.get(), host.c_str()) == 1;
    }
    if (!named) {
        *reason = Reason();
        return false;
    }
    SSL_set_connect_state(m_ssl.get());
    return true;
}

bool TlsSession::Flush()
{
    char block[kTlsReadStep];
    for (;;) {
        // Older bytes go first, or the records would arrive out of order. If 16384 bytes wait and
        // the socket takes 10000, the other 6384 stay here and the BIO is left alone. So an empty
        // m_out after success means the BIO is drained too.
        if (!m_out.empty()) {
            const int64_t n = Sockets_Send(m_fd, m_out.data(), m_out.size());
            if (n < 0) return false;
            m_out.erase(0, static_cast<size_t>(n));
            if (!m_out.empty()) return true;
        }
        const int got = BIO_read(SSL_get_wbio(m_ssl.get()), block, sizeof block);
        if (got <= 0) return true;
        m_out.append(block, static_cast<size_t>(got));
    }
}

int64_t TlsSession::Fill()
{
    char block[kTlsReadStep];
    const int64_t n = Sockets_Recv(m_fd, block, sizeof block);
    if (n > 0) BIO_write(SSL_get_rbio(m_ssl.get()), block, static_cast<int>(n));
    return n;
}

int TlsSession::Handshake(std::string* reason)
{
    for (;;) {
        ERR_clear_error();
        const int r = SSL_do_handshake(m_ssl.get());
        // Flushed before the result is judged, so that an alert explaining a failure still goes
        // out.
        const bool flushed = Flush();
        if (r == 1 && flushed) return 1;
        const int error = SSL_get_error(m_ssl.get(), r);
        if (!flushed || (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE)) {
            *reason = flushed ? Reason() : std::string("connection lost");
            return -1;
        }
        const int64_t n = Fill();
        if (n == 0) {
            *reason = "connection closed during the TLS handshake";
            return -1;
        }
        if (n < 0) {
            // Fill leaves errno as the receive set it; would-block means the caller tries again
            // later.
            if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
            *reason = "connection lost";
            return -1;
        }
    }
}

int64_t TlsSession::Read(void* out, size_t size)
{
    for (;;) {
        ERR_clear_error();
        const int r = SSL_read(m_ssl.get(), out, static_cast<int>(std::min<size_t>(size, 1u << 30)));
        if (r > 0) return r;
        const int error = SSL_get_error(m_ssl.get(), r);
        // Reading can also produce output, such as the answer to a key update.
        if (!Flush()) return -1;
        if (error == SSL_ERROR_ZERO_RETURN) return 0;
        if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) {
            errno = EPROTO;
            return -1;
        }
        const int64_t n = Fill();
        if (n <= 0) return n;
    }
}

int64_t TlsSession::Write(const void* data, size_t size)
{
    if (!Flush()) return -1;
    // Returning 0 here keeps the backlog bounded: no new text is encrypted while old records wait.
    if (!m_out.empty()) return 0;
    if (size == 0) return 0;
    ERR_clear_error();
    const int r = SSL_write(m_ssl.get(), data, static_cast<int>(std::min(size, kTlsWriteStep)));
    if (r <= 0) {
        errno = EPROTO;
        return -1;
    }
    if (!Flush()) return -1;
    // Counts plain bytes, even if their records still sit in m_out; the caller must not offer them
    // again.
    return r;
}
