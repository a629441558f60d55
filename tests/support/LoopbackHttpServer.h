#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

// An HTTP/1.1 server on 127.0.0.1 at a port the system picks. It records every request and answers
// each path from the test's script; a path without a script gets 200 with an empty body. Every
// connection has its own thread, so a held answer does not hold the others.
class LoopbackHttpServer {
public:
    struct Recorded {
        std::string method;
        std::string path;
        std::vector<std::pair<std::string, std::string>> headers; // names in lower case, in order
        std::string body;
        std::string header(const std::string& name) const;
    };
    struct Answer {
        int status = 200;
        std::string body;
        std::chrono::milliseconds delay{0};
        bool hold = false;             // waits for release() before answering
        bool close_unanswered = false; // closes the connection without a word

        static Answer reply(int status, std::string body = {}) {
            Answer answer;
            answer.status = status;
            answer.body = std::move(body);
            return answer;
        }
        static Answer delayed(std::chrono::milliseconds delay, int status = 200) {
            Answer answer = reply(status);
            answer.delay = delay;
            return answer;
        }
        static Answer held(int status = 200, std::string body = {}) {
            Answer answer = reply(status, std::move(body));
            answer.hold = true;
            return answer;
        }
        static Answer closed() {
            Answer answer;
            answer.close_unanswered = true;
            return answer;
        }
    };

    LoopbackHttpServer();
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    int port() const { return m_port; }
    // "http://127.0.0.1:<port>"
    std::string base_url() const;

    // The answer for every later request to the path.
    void script(const std::string& path, Answer answer);
    void release();

    std::vector<Recorded> requests() const;
    std::vector<Recorded> requests_to(const std::string& path) const;
    // Waits, with the shared bound, until `count` requests to the path have arrived.
    bool wait_for(const std::string& path, std::size_t count) const;
    // Waits until a held request to the path is waiting for release().
    bool wait_held(std::size_t count = 1) const;

private:
    void accept_loop();
    void serve(int connection);
    Answer answer_for(const std::string& path) const;

    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_ending{false};
    std::thread m_acceptor;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::map<std::string, Answer> m_script; // guarded by m_mutex
    std::vector<Recorded> m_requests;       // guarded by m_mutex
    std::vector<std::thread> m_connections; // guarded by m_mutex
    std::vector<int> m_open;                // guarded by m_mutex: sockets of running connections
    bool m_released = false;                // guarded by m_mutex
    std::size_t m_held = 0;                 // guarded by m_mutex
};

// A TLS listener on 127.0.0.1 with a self-signed certificate made when it starts: a client that
// verifies its peer fails the handshake.
class SelfSignedTlsListener {
public:
    SelfSignedTlsListener();
    ~SelfSignedTlsListener();
    SelfSignedTlsListener(const SelfSignedTlsListener&) = delete;
    SelfSignedTlsListener& operator=(const SelfSignedTlsListener&) = delete;

    std::string base_url() const;
    int handshakes() const { return m_handshakes; }

private:
    void accept_loop();

    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_ending{false};
    std::atomic<int> m_handshakes{0};
    void* m_context = nullptr; // SSL_CTX, kept opaque here
    std::thread m_acceptor;
};

} // namespace testsupport
