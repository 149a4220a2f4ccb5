/*
 * Accepts connections on a background thread and tries a TLS handshake on them with a certificate
 * made in memory at start. The constructor sets up the context and the listening socket before it
 * starts the thread, and the destructor joins the thread before it releases either. Two atomic
 * counters let a test tell a client that merely connected from one that finished the handshake.
 */
#include "tls_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "loopback_listener.hpp"

namespace qv::geo::cog::testing {

namespace {

SSL_CTX* make_context() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    if (!key || !cert) return nullptr;
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    // An issuer equal to the subject, signed with the certificate's own key, makes it self-signed.
    // The signature covers the fields set above, so signing comes last.
    X509_set_issuer_name(cert, name);
    X509_sign(cert, key, EVP_sha256());
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    const bool loaded = context && SSL_CTX_use_certificate(context, cert) == 1 && SSL_CTX_use_PrivateKey(context, key) == 1;
    // The context holds its own references to both, so these can go whether or not loading worked.
    X509_free(cert);
    EVP_PKEY_free(key);
    if (!loaded) {
        SSL_CTX_free(context);
        return nullptr;
    }
    return context;
}

}  // namespace

SelfSignedTlsServer::SelfSignedTlsServer() {
    context_ = make_context();
    const LoopbackListener listener = listen_on_loopback(4);
    listen_fd_ = listener.fd;
    port_ = listener.port;
    thread_ = std::thread([this] { run(); });
}

SelfSignedTlsServer::~SelfSignedTlsServer() {
    stop_ = true;
    thread_.join();
    ::close(listen_fd_);
    SSL_CTX_free(static_cast<SSL_CTX*>(context_));
}

void SelfSignedTlsServer::run() {
    while (!stop_) {
        pollfd p{listen_fd_, POLLIN, 0};
        // The 20 ms timeout lets the loop notice stop_ when nobody connects.
        if (::poll(&p, 1, 20) <= 0) continue;
        const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        ++connections_;
        // Without a context the connection is still counted, then closed at once.
        if (context_) {
            SSL* ssl = SSL_new(static_cast<SSL_CTX*>(context_));
            SSL_set_fd(ssl, fd);
            if (SSL_accept(ssl) == 1) {
                ++handshakes_;
                SSL_shutdown(ssl);
            }
            SSL_free(ssl);
        }
        ::close(fd);
    }
}

}  // namespace qv::geo::cog::testing
