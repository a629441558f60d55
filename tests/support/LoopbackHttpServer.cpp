#include "support/LoopbackHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "support/Eventually.h"

namespace testsupport {

namespace {

// This poll timeout bounds how long `accept_until` takes to notice `ending`, so each destructor's
// join of the acceptor returns within about this many milliseconds.
constexpr int kPollMs = 50;

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::string trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return {};
    }
    // Strips leading spaces and tabs and trailing spaces, tabs and CR, so "  gzip\r" becomes
    // "gzip"; an all-blank text gives an empty string.
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// A listening socket on 127.0.0.1 at a port the system picks.
int listen_on_loopback(int& port) {
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0) {
        throw std::runtime_error("socket failed");
    }
    const int yes = 1;
    // Its result is ignored; a failure here does not stop the listener.
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The zeroed port asks the system for a free one, and `getsockname` below reads back the port
    // it chose.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(listener, 64) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        close(listener);
        throw std::runtime_error("listen failed");
    }
    port = ntohs(address.sin_port);
    return listener;
}

// The next accepted connection, or -1 once `ending` is set.
int accept_until(int listener, const std::atomic<bool>& ending) {
    // An `accept4` that fails after a ready poll just goes round again; only `ending` ends the
    // loop.
    while (!ending) {
        pollfd fd{listener, POLLIN, 0};
        if (poll(&fd, 1, kPollMs) > 0) {
            const int connection = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection >= 0) {
                return connection;
            }
        }
    }
    return -1;
}

void send_all(int connection, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a client that already closed into an error return instead
        // of SIGPIPE; any error or zero stops sending without reporting it.
        const ssize_t n = send(connection, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            return;
        }
        sent += static_cast<std::size_t>(n);
    }
}

} // namespace

std::string LoopbackHttpServer::Recorded::header(const std::string& name) const {
    for (const auto& [key, value] : headers) {
        // `serve` stores header names in lower case, so the lookup ignores case; the first match
        // wins and a missing header gives an empty string.
        if (key == lower(name)) {
            return value;
        }
    }
    return {};
}

LoopbackHttpServer::LoopbackHttpServer() {
    m_listener = listen_on_loopback(m_port);
    m_acceptor = std::thread([this] { accept_loop(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
    m_ending = true;
    // Wakes connections held by a scripted `hold` and ones waiting out a delay, which then see
    // `m_ending` and drop their reply.
    release();
    m_acceptor.join();
    std::vector<std::thread> connections;
    {
        std::lock_guard guard(m_mutex);
        for (int open : m_open) {
            // Shutting the sockets down unblocks any `recv` in `serve`; each serve thread then
            // removes and closes its own descriptor.
            shutdown(open, SHUT_RDWR);
        }
        // The acceptor is already joined, so no thread can be added; joining happens outside the
        // lock because serve threads take `m_mutex` on their way out.
        connections = std::move(m_connections);
    }
    for (auto& connection : connections) {
        connection.join();
    }
    close(m_listener);
}

std::string LoopbackHttpServer::base_url() const {
    return "http://127.0.0.1:" + std::to_string(m_port);
}

void LoopbackHttpServer::script(const std::string& path, Answer answer) {
    std::lock_guard guard(m_mutex);
    // A later call for the same exact path, query included, replaces the earlier answer.
    m_script[path] = std::move(answer);
}

void LoopbackHttpServer::release() {
    {
        std::lock_guard guard(m_mutex);
        // Release is never undone: a request scripted to hold after this passes straight through.
        m_released = true;
    }
    m_changed.notify_all();
}

std::vector<LoopbackHttpServer::Recorded> LoopbackHttpServer::requests() const {
    std::lock_guard guard(m_mutex);
    return m_requests;
}

std::vector<LoopbackHttpServer::Recorded> LoopbackHttpServer::requests_to(const std::string& path) const {
    std::vector<Recorded> found;
    for (auto& request : requests()) {
        if (request.path == path) {
            found.push_back(request);
        }
    }
    return found;
}

bool LoopbackHttpServer::wait_for(const std::string& path, std::size_t count) const {
    return eventually([&] { return requests_to(path).size() >= count; });
}

bool LoopbackHttpServer::wait_held(std::size_t count) const {
    std::unique_lock guard(m_mutex);
    // `m_held` is never decremented, so it counts every request that has entered a hold since
    // start, released ones included; false if the bound runs out first.
    return m_changed.wait_for(guard, kEventBound, [&] { return m_held >= count; });
}

LoopbackHttpServer::Answer LoopbackHttpServer::answer_for(const std::string& path) const {
    std::lock_guard guard(m_mutex);
    auto found = m_script.find(path);
    // A path with no script gets a default-built `Answer`.
    return found == m_script.end() ? Answer{} : found->second;
}

void LoopbackHttpServer::accept_loop() {
    for (;;) {
        const int connection = accept_until(m_listener, m_ending);
        if (connection < 0) {
            return;
        }
        std::lock_guard guard(m_mutex);
        m_open.push_back(connection);
        // Added under the lock so that the destructor sees every connection in both lists.
        m_connections.emplace_back([this, connection] { serve(connection); });
    }
}

void LoopbackHttpServer::serve(int connection) {
    std::string received;
    char buffer[65536];
    std::size_t header_end = std::string::npos;
    // If the client closes before a blank line arrives, `header_end` stays npos and the request is
    // neither recorded nor answered.
    while ((header_end = received.find("\r\n\r\n")) == std::string::npos) {
        const ssize_t n = recv(connection, buffer, sizeof(buffer), 0);
        if (n <= 0) {
            break;
        }
        received.append(buffer, static_cast<std::size_t>(n));
    }
    Recorded request;
    if (header_end != std::string::npos) {
        std::size_t line_end = received.find("\r\n");
        const std::string request_line = received.substr(0, line_end);
        const auto first_space = request_line.find(' ');
        request.method = request_line.substr(0, first_space);
        // The target is what lies between the first and last space, so "GET /a?b=1 HTTP/1.1" gives
        // "/a?b=1".
        request.path = request_line.substr(first_space + 1, request_line.rfind(' ') - first_space - 1);
        std::size_t content_length = 0;
        for (std::size_t start = line_end + 2; start < header_end; start = line_end + 2) {
            line_end = received.find("\r\n", start);
            const std::string line = received.substr(start, line_end - start);
            const auto colon = line.find(':');
            request.headers.emplace_back(lower(line.substr(0, colon)), trim(line.substr(colon + 1)));
            if (request.headers.back().first == "content-length") {
                content_length = std::stoul(request.headers.back().second);
            }
        }
        // Body bytes already read past the headers come first; a body cut short by the client
        // closing is recorded as far as it got.
        request.body = received.substr(header_end + 4);
        while (request.body.size() < content_length) {
            const ssize_t n = recv(connection, buffer, sizeof(buffer), 0);
            if (n <= 0) {
                break;
            }
            request.body.append(buffer, static_cast<std::size_t>(n));
        }
        const Answer answer = answer_for(request.path);
        {
            std::unique_lock guard(m_mutex);
            // Recorded before any hold, so tests can see a held request in `requests()` while it
            // is still blocked.
            m_requests.push_back(request);
            if (answer.hold) {
                ++m_held;
                m_changed.notify_all();
                m_changed.wait(guard, [&] { return m_released; });
            }
        }
        m_changed.notify_all();
        if (answer.delay.count() > 0) {
            std::unique_lock guard(m_mutex);
            // The destructor sets `m_ending` just before `release` notifies, so a pending delay
            // ends early and the reply is skipped.
            m_changed.wait_for(guard, answer.delay, [&] { return m_ending.load(); });
        }
        // `close_unanswered` lets a test see a connection that is dropped with no reply.
        if (!answer.close_unanswered && !m_ending) {
            send_all(connection, "HTTP/1.1 " + std::to_string(answer.status) + " Scripted\r\nContent-Length: " +
                                     std::to_string(answer.body.size()) + "\r\nConnection: close\r\n\r\n" +
                                     answer.body);
        }
    }
    std::lock_guard guard(m_mutex);
    // The descriptor leaves `m_open` under the lock before it is closed, so the destructor never
    // shuts down a number already closed here.
    std::erase(m_open, connection);
    close(connection);
}

SelfSignedTlsListener::SelfSignedTlsListener() {
    m_listener = listen_on_loopback(m_port);
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* certificate = X509_new();
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
    X509_gmtime_adj(X509_getm_notBefore(certificate), 0);
    // The certificate is valid from now for 3600 seconds.
    X509_gmtime_adj(X509_getm_notAfter(certificate), 3600);
    X509_set_pubkey(certificate, key);
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1,
                               -1, 0);
    // Issuer equals subject, making the certificate self-signed.
    X509_set_issuer_name(certificate, name);
    X509_sign(certificate, key, EVP_sha256());
    SSL_CTX_use_certificate(context, certificate);
    SSL_CTX_use_PrivateKey(context, key);
    // The context keeps its own references, so the local ones are released here.
    X509_free(certificate);
    EVP_PKEY_free(key);
    m_context = context;
    m_acceptor = std::thread([this] { accept_loop(); });
}

SelfSignedTlsListener::~SelfSignedTlsListener() {
    m_ending = true;
    m_acceptor.join();
    close(m_listener);
    SSL_CTX_free(static_cast<SSL_CTX*>(m_context));
}

std::string SelfSignedTlsListener::base_url() const {
    return "https://127.0.0.1:" + std::to_string(m_port);
}

void SelfSignedTlsListener::accept_loop() {
    for (;;) {
        const int connection = accept_until(m_listener, m_ending);
        if (connection < 0) {
            return;
        }
        // A 5-second receive timeout keeps a client that never sends its hello from blocking this
        // thread, and so the destructor's join, indefinitely.
        timeval bound{5, 0};
        setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof(bound));
        SSL* session = SSL_new(static_cast<SSL_CTX*>(m_context));
        SSL_set_fd(session, connection);
        // The result is ignored: every accepted connection counts as a handshake whether it
        // succeeded or the client aborted, and no data is exchanged before closing.
        SSL_accept(session);
        ++m_handshakes;
        SSL_free(session);
        close(connection);
    }
}

} // namespace testsupport
