#include "VevuvezWebServer/HTTP/Server.hpp"

#include <malloc.h>

#include <csignal>
#include <ctime>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "VevuvezKit/Core/Localisation.hpp"

namespace vevuvez::web::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;

std::string ServerError::description() const {
    if (case_ == Case::addressInUse) return tr("Address already in use (%@).", {address_});
    return tr("Couldn't listen on %@: %@", {address_, detail_});
}

std::string ServerError::caseName() const { return case_ == Case::addressInUse ? "addressInUse" : "cannotListen"; }

// Changing calls wait for the one store lock and reads share a few readers; more workers than this
// only add wake-ups.
unsigned Server::defaultWorkerCount() { return std::clamp(std::thread::hardware_concurrency(), 4u, 8u); }

namespace {

std::string httpDate() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char out[64];
    std::strftime(out, sizeof out, "%a, %d %b %Y %H:%M:%S GMT", &tm);
    return out;
}

// An answer this large (a whole listing) leaves tens of megabytes freed in the arena of the worker
// that built it; glibc keeps them, so every worker's arena would stay at its own peak.
constexpr size_t largeAnswer = 1024 * 1024;

bool isSafeHeaderText(std::string_view s) {
    for (char c : s) {
        if (c == '\r' || c == '\n' || c == '\0') return false;
    }
    return true;
}

}  // namespace

struct Server::Core {
    class Connection;

    Core(Router r, Configuration c, Logger l) : router(std::move(r)), config(std::move(c)), logger(std::move(l)) {
        if (config.ioThreads == 0) config.ioThreads = 1;
        if (config.workerThreads == 0) config.workerThreads = defaultWorkerCount();
    }

    void start();
    void accept();
    void shutdownGracefully();
    void stopAccepting();
    void wait();
    void connectionStarted(uint64_t id, const std::shared_ptr<Connection>& c);
    void connectionEnded(uint64_t id);

    Router router;
    Configuration config;
    Logger logger;
    std::string address;  // "host:port" for messages

    std::mutex lock;
    std::condition_variable changed;
    bool started = false, stopRequested = false, draining = false, finished = false;
    std::atomic<bool> shuttingDown{false};
    std::atomic<bool> trimQueued{false};

    // Hands the freed pages of every arena back to the system, once at a time, off the event loop.
    void releaseFreedMemory() {
        if (trimQueued.exchange(true)) return;
        asio::post(*workers, [this] {
            trimQueued = false;
            malloc_trim(0);
        });
    }
    std::unordered_map<uint64_t, std::weak_ptr<Connection>> connections;  // under lock
    uint64_t nextConnectionID = 1;                                         // under lock
    std::atomic<uint16_t> boundPort{0};

    // Destroyed in reverse: the workers are joined before the event loop that they answer through
    // goes, and queued connections die while the fields above still exist.
    asio::io_context ioc{int(std::max(1u, config.ioThreads))};
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
    std::optional<tcp::acceptor> acceptor;
    std::vector<std::thread> ioThreads;
    std::unique_ptr<asio::thread_pool> workers;
};

class Server::Core::Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(Core& core, tcp::socket socket, uint64_t id) : core_(core), stream_(std::move(socket)), id_(id) {
        beast::error_code ec;
        auto remote = stream_.socket().remote_endpoint(ec);
        if (!ec) remote_ = remote.address().to_string();
    }
    ~Connection() { core_.connectionEnded(id_); }

    void start() { readHeader(); }

    // From any thread: a connection waiting for a request closes; one busy with a request closes
    // after its answer.
    void shutdown() {
        asio::post(stream_.get_executor(), [self = shared_from_this()] {
            if (self->state_ == State::idle) self->close();
        });
    }

private:
    enum class State { idle, reading, handling, writing, closing };

    void readHeader() {
        if (core_.shuttingDown) return close();
        state_ = State::idle;
        route_ = nullptr;
        parser_.emplace();
        parser_->header_limit(std::uint32_t(core_.config.headerLimit));
        parser_->body_limit(boost::none);  // our own limit is set once the route is known
        stream_.expires_after(core_.config.idleTimeout);
        bhttp::async_read_header(stream_, buffer_, *parser_,
                                 [self = shared_from_this()](beast::error_code ec, size_t) { self->onHeader(ec); });
    }

    void onHeader(beast::error_code ec) {
        if (ec) {
            if (ec == bhttp::error::header_limit) return refuse(431);
            if (ec == bhttp::error::end_of_stream || ec == beast::error::timeout || ec == asio::error::operation_aborted ||
                ec == asio::error::connection_reset || ec == asio::error::eof) {
                return close();
            }
            return refuse(400);
        }
        state_ = State::reading;
        const auto& head = parser_->get();
        request_ = Request{};
        request_.method = std::string(head.method_string());
        request_.setTarget(std::string(head.target()));
        for (const auto& f : head) request_.headers.add(std::string(f.name_string()), std::string(f.value()));
        request_.remoteAddress = remote_;
        keepAlive_ = parser_->keep_alive();

        route_ = nullptr;
        size_t limit = defaultBodyLimit;
        if (auto m = core_.router.match(request_.method, request_.path)) {
            route_ = m->route;
            request_.params = std::move(m->params);
            limit = route_->limitFor(request_);
        }
        if (auto length = parser_->content_length(); length && *length > limit) return refuse(413);
        parser_->body_limit(limit);

        auto expect = request_.header("Expect");
        if (expect && equalsIgnoringASCIICase(*expect, "100-continue") && !parser_->is_done()) {
            static const std::string proceed = "HTTP/1.1 100 Continue\r\n\r\n";
            stream_.expires_after(core_.config.writeTimeout);
            asio::async_write(stream_, asio::buffer(proceed), [self = shared_from_this()](beast::error_code e, size_t) {
                if (e) return self->close();
                self->readBody();
            });
            return;
        }
        readBody();
    }

    void readBody() {
        if (parser_->is_done()) return dispatch();
        stream_.expires_after(core_.config.readTimeout);
        bhttp::async_read_some(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, size_t) {
            if (ec == bhttp::error::body_limit) return self->refuse(413);
            if (ec) return self->close();
            self->readBody();
        });
    }

    void dispatch() {
        state_ = State::handling;
        request_.body = std::move(parser_->get().body());
        if (!route_) return write(Response(404, "Not Found"));
        if (route_->answersInline) return write(answer());
        asio::post(*core_.workers, [self = shared_from_this()] {
            Response answer = self->answer();
            asio::post(self->stream_.get_executor(),
                       [self, answer = std::move(answer)]() mutable { self->write(std::move(answer)); });
        });
    }

    Response answer() {
        try {
            return route_->handler(request_);
        } catch (const PayloadTooLarge&) {
            return Response(413, std::string(reasonPhrase(413)));
        } catch (const std::exception& e) {
            core_.logger.error(request_.method + " " + request_.path + " failed: " + e.what());
        } catch (...) {
            core_.logger.error(request_.method + " " + request_.path + " failed");
        }
        return Response(500, "Internal Server Error");
    }

    // An answer to a request whose body is not read: the connection ends after it.
    void refuse(int status) {
        keepAlive_ = false;
        lingerAfterWrite_ = true;
        if (route_ && route_->refusal) {
            try {
                return write(route_->refusal(status));
            } catch (...) {
            }
        }
        write(Response(status, std::string(reasonPhrase(status))));
    }

    void write(Response answer) {
        state_ = State::writing;
        response_ = std::make_unique<bhttp::response<bhttp::string_body>>();
        auto& res = *response_;
        res.version(11);
        res.result(unsigned(answer.status));
        if (!answer.reason.empty() && isSafeHeaderText(answer.reason)) res.reason(answer.reason);
        for (const auto& [name, value] : answer.headers.fields()) {
            if (name.empty() || !isSafeHeaderText(name) || !isSafeHeaderText(value)) {
                core_.logger.error("Dropped a header with a line break from the answer to " + request_.path);
                continue;
            }
            res.insert(name, value);
        }
        if (res.find(bhttp::field::server) == res.end()) res.set(bhttp::field::server, core_.config.serverName);
        res.set(bhttp::field::date, httpDate());
        res.body() = std::move(answer.body);
        res.keep_alive(keepAlive_ && !core_.shuttingDown);
        res.prepare_payload();
        serializer_ = std::make_unique<bhttp::response_serializer<bhttp::string_body>>(res);
        writeSome();
    }

    void writeSome() {
        stream_.expires_after(core_.config.writeTimeout);
        bhttp::async_write_some(stream_, *serializer_, [self = shared_from_this()](beast::error_code ec, size_t) {
            if (ec) return self->close();
            if (!self->serializer_->is_done()) return self->writeSome();
            self->afterWrite();
        });
    }

    void afterWrite() {
        bool again = response_->keep_alive();
        bool large = response_->body().size() >= largeAnswer;
        serializer_.reset();
        response_.reset();
        if (large) core_.releaseFreedMemory();
        if (lingerAfterWrite_) return linger();
        if (!again) {
            beast::error_code ec;
            stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
            return close();
        }
        readHeader();
    }

    // After refusing a request whose body is still coming, the rest is read and dropped for a
    // moment, so that the client sees the answer rather than a reset connection.
    void linger() {
        state_ = State::closing;
        beast::error_code ec;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
        lingerUntil_ = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        lingerRead();
    }

    void lingerRead() {
        auto left = lingerUntil_ - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) return close();
        stream_.expires_after(left);
        scratch_.resize(64 * 1024);
        stream_.async_read_some(asio::buffer(scratch_), [self = shared_from_this()](beast::error_code ec, size_t) {
            if (ec) return self->close();
            self->lingerRead();
        });
    }

    void close() {
        state_ = State::closing;
        beast::error_code ec;
        stream_.socket().close(ec);
    }

    Core& core_;
    beast::tcp_stream stream_;
    uint64_t id_;
    std::string remote_;
    beast::flat_buffer buffer_;
    std::optional<bhttp::request_parser<bhttp::string_body>> parser_;
    Request request_;
    const Route* route_ = nullptr;
    bool keepAlive_ = true;
    bool lingerAfterWrite_ = false;
    State state_ = State::idle;
    std::unique_ptr<bhttp::response<bhttp::string_body>> response_;
    std::unique_ptr<bhttp::response_serializer<bhttp::string_body>> serializer_;
    std::chrono::steady_clock::time_point lingerUntil_;
    std::vector<char> scratch_;
};

void Server::Core::start() {
    {
        std::lock_guard guard(lock);
        if (started) return;
    }
    address = config.host + ":" + std::to_string(config.port);
    beast::error_code ec;
    tcp::resolver resolver(ioc);
    auto results = resolver.resolve(config.host, std::to_string(config.port),
                                    tcp::resolver::passive | tcp::resolver::numeric_service, ec);
    if (ec || results.empty()) throw ServerError(ServerError::Case::cannotListen, address, ec.message());
    tcp::endpoint endpoint = results.begin()->endpoint();

    acceptor.emplace(asio::make_strand(ioc));
    auto fail = [&](const beast::error_code& e) {
        acceptor.reset();
        if (e == asio::error::address_in_use) throw ServerError(ServerError::Case::addressInUse, address, e.message());
        throw ServerError(ServerError::Case::cannotListen, address, e.message());
    };
    if (acceptor->open(endpoint.protocol(), ec)) fail(ec);
    acceptor->set_option(asio::socket_base::reuse_address(true), ec);
    if (acceptor->bind(endpoint, ec)) fail(ec);
    if (acceptor->listen(asio::socket_base::max_listen_connections, ec)) fail(ec);
    boundPort = acceptor->local_endpoint().port();
    address = config.host + ":" + std::to_string(boundPort.load());

    // A peer that goes away must not end the process while an answer is written.
    std::signal(SIGPIPE, SIG_IGN);

    workers = std::make_unique<asio::thread_pool>(config.workerThreads);
    work.emplace(ioc.get_executor());
    accept();
    for (unsigned i = 0; i < config.ioThreads; ++i) {
        ioThreads.emplace_back([this] {
            for (;;) {
                try {
                    ioc.run();
                    return;
                } catch (const std::exception& e) {
                    logger.error(std::string("Event loop: ") + e.what());
                }
            }
        });
    }
    {
        std::lock_guard guard(lock);
        started = true;
    }
    logger.notice("Server started and listening on " + address);
}

void Server::Core::accept() {
    acceptor->async_accept(asio::make_strand(ioc), [this](beast::error_code ec, tcp::socket s) {
        if (ec == asio::error::operation_aborted || !acceptor->is_open()) return;
        if (ec) {
            // Out of descriptors and the like: try again shortly rather than spin.
            logger.warning("Accepting a connection failed: " + ec.message());
            auto timer = std::make_shared<asio::steady_timer>(acceptor->get_executor(), std::chrono::milliseconds(50));
            timer->async_wait([this, timer](beast::error_code) {
                if (!shuttingDown) accept();
            });
            return;
        }
        if (shuttingDown) return;
        uint64_t id;
        {
            std::lock_guard guard(lock);
            id = nextConnectionID++;
        }
        auto connection = std::make_shared<Connection>(*this, std::move(s), id);
        connectionStarted(id, connection);
        connection->start();
        accept();
    });
}

void Server::Core::connectionStarted(uint64_t id, const std::shared_ptr<Connection>& c) {
    std::lock_guard guard(lock);
    connections[id] = c;
}

void Server::Core::connectionEnded(uint64_t id) {
    std::lock_guard guard(lock);
    connections.erase(id);
    changed.notify_all();
}

void Server::Core::shutdownGracefully() {
    {
        std::lock_guard guard(lock);
        shuttingDown = true;
        stopRequested = true;
        changed.notify_all();
        if (!started) return;
    }
    stopAccepting();
}

void Server::Core::stopAccepting() {
    asio::post(acceptor->get_executor(), [this] {
        beast::error_code ec;
        acceptor->close(ec);
    });
    std::vector<std::shared_ptr<Connection>> open;
    {
        std::lock_guard guard(lock);
        for (auto& [id, weak] : connections) {
            if (auto c = weak.lock()) open.push_back(std::move(c));
        }
    }
    for (auto& c : open) c->shutdown();
}

void Server::Core::wait() {
    std::unique_lock guard(lock);
    if (!started) return;
    changed.wait(guard, [&] { return stopRequested; });
    if (draining) {
        changed.wait(guard, [&] { return finished; });
        return;
    }
    draining = true;
    guard.unlock();

    logger.notice("Server shutting down");
    stopAccepting();  // again: a stop asked for during start() came before the acceptor existed

    guard.lock();
    if (!changed.wait_for(guard, config.shutdownGrace, [&] { return connections.empty(); })) {
        logger.warning("Cutting " + std::to_string(connections.size()) + " connections still open after the grace time");
    }
    guard.unlock();

    work.reset();
    ioc.stop();
    for (auto& t : ioThreads) t.join();
    ioThreads.clear();
    workers->join();
    logger.notice("Server stopped");

    guard.lock();
    finished = true;
    changed.notify_all();
}

Server::Server(Router router, Configuration configuration, Logger logger)
    : core_(std::make_shared<Core>(std::move(router), std::move(configuration), std::move(logger))) {}

Server::~Server() {
    bool running;
    {
        std::lock_guard guard(core_->lock);
        running = core_->started && !core_->finished;
    }
    if (running) {
        shutdownGracefully();
        wait();
    }
}

void Server::start() { core_->start(); }
uint16_t Server::port() const { return core_->boundPort; }
unsigned Server::workerCount() const { return core_->config.workerThreads; }
void Server::wait() { core_->wait(); }
void Server::shutdownGracefully() { core_->shutdownGracefully(); }

void Server::run() {
    start();
    wait();
}

}  // namespace vevuvez::web::http
