#include "VevuvezWebServer/HTTP/Server.hpp"

#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string_view>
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

void relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// Runs the context until it stops; after each handler the thread polls for the next for a while
// rather than sleeping at once. Another process that needs the processor gets it at each yield.
void runPolling(asio::io_context& context, std::chrono::microseconds window) {
    if (window.count() <= 0) {
        context.run();
        return;
    }
    using clock = std::chrono::steady_clock;
    auto last = clock::now();
    unsigned idle = 0;
    while (!context.stopped()) {
        if (context.poll()) {
            last = clock::now();
            idle = 0;
        } else if (clock::now() - last < window) {
            if (++idle % 64 == 0) std::this_thread::yield();
            relax();
        } else {
            if (context.run_one() == 0) return;
            last = clock::now();
            idle = 0;
        }
    }
}

// An event loop or worker survives a handler's exception, which is logged.
void runLogging(asio::io_context& context, std::chrono::microseconds window, Logger& logger, const char* what) {
    for (;;) {
        try {
            runPolling(context, window);
            return;
        } catch (const std::exception& e) {
            logger.error(std::string(what) + ": " + e.what());
        }
    }
}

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

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// The directives of a Content-Security-Policy value, trimmed, the empty ones left out.
std::vector<std::string_view> splitDirectives(std::string_view policy) {
    std::vector<std::string_view> out;
    while (!policy.empty()) {
        size_t end = std::min(policy.find(';'), policy.size());
        if (auto piece = trimmed(policy.substr(0, end)); !piece.empty()) out.push_back(piece);
        policy.remove_prefix(std::min(end + 1, policy.size()));
    }
    return out;
}

std::string_view directiveName(std::string_view directive) {
    return directive.substr(0, std::min(directive.find_first_of(" \t"), directive.size()));
}

bool namesDirective(std::string_view policy, std::string_view name) {
    for (std::string_view piece : splitDirectives(policy)) {
        if (equalsIgnoringASCIICase(directiveName(piece), name)) return true;
    }
    return false;
}

// A header line that continues the one before (obsolete folding) is read differently by
// different parsers, so a request carrying one is refused whole.
bool hasFoldedLine(std::string_view head) {
    for (size_t at = head.find("\r\n"); at != std::string_view::npos; at = head.find("\r\n", at + 2)) {
        if (at + 2 < head.size() && (head[at + 2] == ' ' || head[at + 2] == '\t')) return true;
    }
    return false;
}

// A Host value as RFC 3986 allows it: a name or IPv4 address of unreserved, percent-encoded and
// sub-delimiter characters, or an IPv6 address in brackets; then an optional ":" and port digits.
// Empty is allowed, for a target without an authority.
bool isValidHost(std::string_view host) {
    auto digits = [](std::string_view s) {
        return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    std::string_view name = host;
    if (host.starts_with("[")) {
        auto close = host.find(']');
        if (close == std::string_view::npos || close < 3) return false;
        for (char c : host.substr(1, close - 1)) {
            if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.') return false;
        }
        std::string_view rest = host.substr(close + 1);
        return rest.empty() || (rest.front() == ':' && digits(rest.substr(1)));
    }
    if (auto colon = host.rfind(':'); colon != std::string_view::npos) {
        if (!digits(host.substr(colon + 1))) return false;
        name = host.substr(0, colon);
    }
    static constexpr std::string_view allowed = "-._~!$&'()*+,;=%";
    return std::all_of(name.begin(), name.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || allowed.find(c) != std::string_view::npos;
    });
}

// The connections the file limit leaves room for, keeping some descriptors for the library, logs
// and the body files. The soft limit is first raised to the hard one: a distribution's default
// soft limit leaves room for only a few hundred.
size_t connectionRoom() {
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
    size_t soft = 1024;
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0) {
        soft = files.rlim_cur == RLIM_INFINITY ? size_t(1) << 20 : size_t(files.rlim_cur);
    }
    return soft > 256 ? soft - 64 - soft / 4 : soft / 2;
}

// A peer's address, an IPv4 one mapped into IPv6 as itself.
std::string peerOf(const asio::ip::address& a) {
    if (a.is_v6() && a.to_v6().is_v4_mapped())
        return asio::ip::make_address_v4(asio::ip::v4_mapped, a.to_v6()).to_string();
    return a.to_string();
}

// A warning that could come many times a second is written once per interval, with a count of
// the ones held back.
class IntervalLog {
public:
    explicit IntervalLog(std::chrono::seconds interval = std::chrono::seconds(10)) : interval_(interval) {}

    void note(const Logger& logger, const std::string& message) {
        auto now = std::chrono::steady_clock::now();
        size_t held;
        {
            std::lock_guard guard(lock_);
            if (written_ && now - last_ < interval_) {
                ++held_;
                return;
            }
            written_ = true;
            last_ = now;
            held = std::exchange(held_, 0);
        }
        logger.warning(held ? message + " (and " + std::to_string(held) + " more since the last such message)"
                            : message);
    }

private:
    const std::chrono::seconds interval_;
    std::mutex lock_;
    bool written_ = false;
    std::chrono::steady_clock::time_point last_;
    size_t held_ = 0;
};

// The bytes of request bodies in memory, shared by every connection.
class BodyBudget {
public:
    explicit BodyBudget(size_t capacity) : capacity_(std::max<size_t>(capacity, 1)) {}
    size_t capacity() const { return capacity_; }
    bool take(size_t n) {
        std::lock_guard guard(lock_);
        if (n > capacity_ - used_) return false;
        used_ += n;
        return true;
    }
    void give(size_t n) {
        std::lock_guard guard(lock_);
        used_ -= std::min(n, used_);
    }

private:
    std::mutex lock_;
    const size_t capacity_;
    size_t used_ = 0;
};

// Bytes taken from the budget, given back with the object.
class BudgetShare {
public:
    BudgetShare() = default;
    BudgetShare(BudgetShare&& o) noexcept : budget_(o.budget_), bytes_(std::exchange(o.bytes_, 0)) {}
    BudgetShare& operator=(BudgetShare&& o) noexcept {
        if (this != &o) {
            release();
            budget_ = o.budget_;
            bytes_ = std::exchange(o.bytes_, 0);
        }
        return *this;
    }
    ~BudgetShare() { release(); }

    void setBudget(BodyBudget* budget) {
        release();
        budget_ = budget;
    }
    // Without a budget every growth is allowed.
    bool grow(size_t n) {
        if (!budget_) return true;
        if (!budget_->take(n)) return false;
        bytes_ += n;
        return true;
    }
    void release() {
        if (budget_ && bytes_) budget_->give(bytes_);
        bytes_ = 0;
    }

private:
    BodyBudget* budget_ = nullptr;
    size_t bytes_ = 0;
};

// What a handler's copies of the body take from the budget. Shared with the request's hold, so a
// copy of the request kept past its answer finds the hold let go and takes nothing.
class CopiesHold {
public:
    explicit CopiesHold(BodyBudget& budget) { share_.setBudget(&budget); }
    bool grow(size_t n) {
        std::lock_guard guard(lock_);
        return share_.grow(n);
    }
    void end() {
        std::lock_guard guard(lock_);
        share_.setBudget(nullptr);
    }

private:
    std::mutex lock_;
    BudgetShare share_;
};

// The server's private folder for bodies too long to keep in memory, made on first use. Each file
// loses its name as soon as it is open, so none outlives its request, however the process ends.
class BodyFiles {
public:
    explicit BodyFiles(std::filesystem::path base) : base_(std::move(base)) {}
    ~BodyFiles() {
        if (!folder_.empty()) ::rmdir(folder_.c_str());
    }

    // A new file open for reading and writing; -1 with errno set when none can be made.
    int open() {
        std::string pattern;
        {
            std::lock_guard guard(lock_);
            if (folder_.empty()) {
                std::error_code ec;
                auto base = base_.empty() ? std::filesystem::temp_directory_path(ec) : base_;
                std::string made = (base / "vevuvez-bodies-XXXXXX").string();
                if (!::mkdtemp(made.data())) return -1;  // mode 0700
                folder_ = made;
            }
            pattern = (folder_ / "body-XXXXXX").string();
        }
        int fd = ::mkostemp(pattern.data(), O_CLOEXEC);  // mode 0600
        if (fd >= 0) ::unlink(pattern.c_str());
        return fd;
    }

    std::filesystem::path folder() const {
        std::lock_guard guard(lock_);
        return folder_;
    }

private:
    mutable std::mutex lock_;
    std::filesystem::path base_;
    std::filesystem::path folder_;
};

bool writeAll(int fd, const char* data, size_t size) {
    while (size) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

// A request body as it arrives: in memory, within the server's budget, until it grows past the
// threshold, then in a body file.
struct BodyStore {
    enum class Failure { none, memory, file };

    std::string memory;
    int fd = -1;
    uint64_t size = 0;
    BudgetShare share;
    Failure failure = Failure::none;
    int fileError = 0;
    // Set once the route is known, before the first byte of the body.
    BodyFiles* files = nullptr;
    size_t threshold = SIZE_MAX;

    BodyStore() = default;
    BodyStore(BodyStore&& o) noexcept
        : memory(std::move(o.memory)),
          fd(std::exchange(o.fd, -1)),
          size(o.size),
          share(std::move(o.share)),
          failure(o.failure),
          fileError(o.fileError),
          files(o.files),
          threshold(o.threshold) {}
    BodyStore& operator=(BodyStore&& o) noexcept {
        if (this != &o) {
            if (fd >= 0) ::close(fd);
            memory = std::move(o.memory);
            fd = std::exchange(o.fd, -1);
            size = o.size;
            share = std::move(o.share);
            failure = o.failure;
            fileError = o.fileError;
            files = o.files;
            threshold = o.threshold;
        }
        return *this;
    }
    ~BodyStore() {
        if (fd >= 0) ::close(fd);
    }

    bool append(const char* data, size_t n) {
        if (fd < 0 && memory.size() + n > threshold && !spill()) return false;
        if (fd >= 0) {
            if (!writeAll(fd, data, n)) return fail(Failure::file);
        } else {
            if (!share.grow(n)) return fail(Failure::memory);
            memory.append(data, n);
        }
        size += n;
        return true;
    }

    // The whole body in memory for its handler, within the budget; none when the budget is busy.
    // A body file longer than the whole budget is read only while nothing else is held.
    std::optional<std::string> readBack(BodyBudget& budget, BudgetShare& into) {
        if (fd < 0) return std::move(memory);
        into.setBudget(&budget);
        if (!into.grow(size_t(std::min<uint64_t>(size, budget.capacity())))) return std::nullopt;
        std::string out(size_t(size), '\0');
        size_t done = 0;
        while (done < out.size()) {
            ssize_t n = ::pread(fd, out.data() + done, out.size() - done, off_t(done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                fileError = n < 0 ? errno : EIO;
                return std::nullopt;
            }
            done += size_t(n);
        }
        ::close(std::exchange(fd, -1));
        return out;
    }

private:
    bool fail(Failure f) {
        if (f == Failure::file && !fileError) fileError = errno ? errno : EIO;
        failure = f;
        return false;
    }
    bool spill() {
        fd = files ? files->open() : -1;
        if (fd < 0) return fail(Failure::file);
        if (!writeAll(fd, memory.data(), memory.size())) return fail(Failure::file);
        std::string().swap(memory);
        share.release();
        return true;
    }
};

// Beast's body type for BodyStore (reading only).
struct StoredBody {
    using value_type = BodyStore;

    class reader {
    public:
        template <bool isRequest, class Fields>
        reader(bhttp::header<isRequest, Fields>&, value_type& body) : body_(body) {}
        void init(const boost::optional<std::uint64_t>&, beast::error_code& ec) { ec = {}; }
        template <class ConstBufferSequence>
        size_t put(const ConstBufferSequence& buffers, beast::error_code& ec) {
            size_t n = 0;
            for (auto b : beast::buffers_range_ref(buffers)) {
                if (!body_.append(static_cast<const char*>(b.data()), b.size())) {
                    ec = make_error_code(boost::system::errc::not_enough_memory);
                    return n;
                }
                n += b.size();
            }
            ec = {};
            return n;
        }
        void finish(beast::error_code& ec) { ec = {}; }

    private:
        value_type& body_;
    };
};

}  // namespace

struct Server::Core {
    class Connection;

    Core(Router r, Configuration c, Logger l)
        : router(std::move(r)),
          config(std::move(c)),
          logger(std::move(l)),
          budget(config.bodyMemory),
          bodyFiles(config.bodyFolder) {
        if (config.ioThreads == 0) config.ioThreads = 1;
        if (config.workerThreads == 0) config.workerThreads = defaultWorkerCount();
        if (config.maxConnectionsPerClient == 0) config.maxConnectionsPerClient = 1;
    }

    void start();
    void accept();
    // Whether a connection of that client may open now; counted when it may.
    bool admit(const std::string& client, const std::string& remote, bool proxy);
    void shutdownGracefully();
    void stopAccepting();
    void wait();
    void connectionStarted(uint64_t id, const std::shared_ptr<Connection>& c);
    void connectionEnded(uint64_t id, const std::string& client);

    Router router;
    Configuration config;
    Logger logger;
    std::string address;  // "host:port" for messages
    BodyBudget budget;
    BodyFiles bodyFiles;
    IntervalLog acceptFailures, refusedConnections, bodyFileFailures;
    // A proxy in front that the configuration doesn't name makes every client this computer.
    IntervalLog untrustedProxy{std::chrono::hours(1)};
    size_t connectionCap = 0;  // set by start()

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
    std::unordered_map<std::string, size_t> perClient;                    // under lock
    size_t openConnections = 0;                                           // under lock
    uint64_t nextConnectionID = 1;                                        // under lock
    std::atomic<uint16_t> boundPort{0};

    // Destroyed in reverse: the workers are joined before the event loop that they answer through
    // goes, and queued connections die while the fields above still exist.
    asio::io_context ioc{int(std::max(1u, config.ioThreads))};
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
    std::optional<tcp::acceptor> acceptor;
    std::vector<std::thread> ioThreads;
    std::unique_ptr<asio::io_context> workers;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> workersWork;
    std::vector<std::thread> workerThreads;
    std::unique_ptr<asio::io_context> waiting;  // the routes that wait long; none without threads
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> waitingWork;
    std::vector<std::thread> waitingThreads;
};

class Server::Core::Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(Core& core, tcp::socket socket, uint64_t id, std::string remote, std::string client, bool proxy)
        : core_(core),
          stream_(std::move(socket)),
          id_(id),
          remote_(std::move(remote)),
          client_(std::move(client)),
          proxy_(proxy) {}
    ~Connection() { core_.connectionEnded(id_, client_); }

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

    // The header is gathered here rather than by Beast's reader, so that its raw lines can be
    // checked before they are parsed. The whole header must arrive within the idle time.
    void readHeader() {
        if (core_.shuttingDown) return close();
        state_ = State::idle;
        route_ = nullptr;
        parser_.emplace();
        parser_->header_limit(std::uint32_t(core_.config.headerLimit));
        parser_->body_limit(boost::none);  // our own limit is set once the route is known
        stream_.expires_after(core_.config.idleTimeout);
        scanned_ = 0;
        scanHeader();
    }

    void scanHeader() {
        // Empty lines before a request line are allowed, and skipped.
        while (buffer_.size() >= 2 && std::string_view(static_cast<const char*>(buffer_.data().data()), 2) == "\r\n") {
            buffer_.consume(2);
        }
        std::string_view held(static_cast<const char*>(buffer_.data().data()), buffer_.size());
        auto end = held.find("\r\n\r\n", scanned_ > 3 ? scanned_ - 3 : 0);
        if (end != std::string_view::npos && end + 4 <= core_.config.headerLimit) return onHeader(end + 4);
        if (held.size() >= core_.config.headerLimit) return refuse(431);
        scanned_ = held.size();
        size_t room = std::min<size_t>(core_.config.headerLimit - held.size(), 8192);
        stream_.async_read_some(buffer_.prepare(room), [self = shared_from_this()](beast::error_code ec, size_t n) {
            if (ec) return self->close();
            self->buffer_.commit(n);
            self->scanHeader();
        });
    }

    void onHeader(size_t headerSize) {
        state_ = State::reading;
        std::string_view raw(static_cast<const char*>(buffer_.data().data()), headerSize);
        if (hasFoldedLine(raw)) return refuse(400);
        beast::error_code ec;
        size_t used = parser_->put(asio::buffer(raw.data(), raw.size()), ec);
        if (ec || !parser_->is_header_done() || used != headerSize) return refuse(400);
        buffer_.consume(used);

        const auto& head = parser_->get();
        // Only a framing every reader agrees on: one Transfer-Encoding of exactly "chunked", and
        // no Content-Length beside it; one Host, which HTTP/1.1 requires.
        size_t encodings = 0;
        for (auto it = head.find(bhttp::field::transfer_encoding);
             it != head.end() && it->name() == bhttp::field::transfer_encoding; ++it) {
            ++encodings;
            if (!equalsIgnoringASCIICase(trimmed(it->value()), "chunked")) return refuse(400);
        }
        if (encodings > 1 || (encodings && head.count(bhttp::field::content_length))) return refuse(400);
        // HTTP/1.0 has no chunks: a reader before us may have framed the body by its length.
        if (encodings && head.version() < 11) return refuse(400);
        size_t hosts = head.count(bhttp::field::host);
        if (hosts > 1 || (hosts == 0 && head.version() >= 11)) return refuse(400);
        // Pages build links from it.
        if (hosts == 1 && !isValidHost(head[bhttp::field::host])) return refuse(400);

        request_ = Request{};
        request_.method = std::string(head.method_string());
        request_.setTarget(std::string(head.target()));
        for (const auto& f : head) request_.headers.add(std::string(f.name_string()), std::string(f.value()));
        request_.peerAddress = remote_;
        auto origin = requestOrigin(remote_, proxy_, request_.headers, core_.config.trustedProxies);
        request_.clientAddress = std::move(origin.clientAddress);
        request_.forwardedScheme = std::move(origin.scheme);
        if (core_.config.trustedProxies.empty() && isLoopback(remote_) && request_.headers.contains("X-Forwarded-For"))
            core_.untrustedProxy.note(core_.logger,
                                      "Requests from this computer carry X-Forwarded-For but \"trustedProxies\" is "
                                      "empty, so every client of the proxy in front counts as this computer in every "
                                      "limit and in the log. Name the proxy's address in \"trustedProxies\".");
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
        auto& body = parser_->get().body();
        body.share.setBudget(&core_.budget);
        body.files = &core_.bodyFiles;
        body.threshold = core_.config.bodyFileThreshold;
        bodyDeadline_ = std::chrono::steady_clock::now() + core_.config.bodyTimeout;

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
        // Each read waits at most the read time, and never past the whole body's deadline.
        auto now = std::chrono::steady_clock::now();
        stream_.expires_at(std::min(now + core_.config.readTimeout, std::max(bodyDeadline_, now)));
        bhttp::async_read_some(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, size_t) {
            if (ec == bhttp::error::body_limit) return self->refuse(413);
            if (ec) return self->bodyFailed();
            self->readBody();
        });
    }

    void bodyFailed() {
        const auto& body = parser_->get().body();
        if (body.failure == BodyStore::Failure::memory) return refuse(503);
        if (body.failure == BodyStore::Failure::file) {
            core_.bodyFileFailures.note(
                core_.logger,
                std::string("Couldn't keep a request body in a temporary file: ") + std::strerror(body.fileError));
            return refuse(503);
        }
        close();
    }

    void dispatch() {
        state_ = State::handling;
        auto body = std::make_shared<BodyStore>(std::move(parser_->get().body()));
        if (!route_) return write(core_.router.unmatched(request_));
        auto run = [self = shared_from_this(), body] {
            Response answer;
            BudgetShare readShare;
            auto copies = std::make_shared<CopiesHold>(self->core_.budget);
            auto text = body->readBack(self->core_.budget, readShare);
            if (!text) {
                if (body->fileError) {
                    self->core_.logger.error(
                        std::string("Couldn't read a request body back from its temporary file: ") +
                        std::strerror(body->fileError));
                }
                answer = busy();
            } else {
                self->request_.body = std::move(*text);
                self->request_.holdMemory = [copies](size_t n) { return copies->grow(n); };
                answer = self->handle();
                self->request_.holdMemory = nullptr;
            }
            // The body's share of the budget goes back before the answer is written, and the
            // memory of a large one (and of its copies) to the system.
            std::string().swap(self->request_.body);
            copies->end();
            readShare.release();
            body->share.release();
            if (body->size >= largeAnswer) self->core_.releaseFreedMemory();
            return answer;
        };
        if (route_->answersInline) return write(run());
        auto& pool = route_->waitsLong && core_.waiting ? *core_.waiting : *core_.workers;
        asio::post(pool, [self = shared_from_this(), run = std::move(run)] {
            Response answer = run();
            asio::post(self->stream_.get_executor(),
                       [self, answer = std::move(answer)]() mutable { self->write(std::move(answer)); });
        });
    }

    Response handle() {
        try {
            return route_->handler(request_);
        } catch (const PayloadTooLarge&) {
            return Response(413, std::string(reasonPhrase(413)));
        } catch (const BodyMemoryBusy&) {
            return busy();
        } catch (const std::exception& e) {
            core_.logger.error(request_.method + " " + request_.path + " failed: " + e.what());
        } catch (...) {
            core_.logger.error(request_.method + " " + request_.path + " failed");
        }
        return Response(500, "Internal Server Error");
    }

    static Response busy() {
        Response r(503, std::string(reasonPhrase(503)));
        r.headers.add("Retry-After", "5");
        return r;
    }

    // An answer to a request whose body is not read: the connection ends after it.
    void refuse(int status) {
        keepAlive_ = false;
        lingerAfterWrite_ = true;
        if (status == 503) return write(busy());
        if (status == 413 && route_ && route_->refusal) {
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
        protect(res);
        res.body() = std::move(answer.body);
        res.keep_alive(keepAlive_ && !core_.shuttingDown);
        res.prepare_payload();
        serializer_ = std::make_unique<bhttp::response_serializer<bhttp::string_body>>(res);
        writeSome();
    }

    // No answer is read as another type than it says, nor shown in another site's frame, and no
    // address of this site (a family link's token, a search) goes to another in a Referer.
    void protect(bhttp::response<bhttp::string_body>& res) const {
        res.set("X-Content-Type-Options", "nosniff");
        res.set("Referrer-Policy", "same-origin");
        bool sameOrigin = route_ && route_->framing == Framing::sameOrigin;
        res.set(bhttp::field::x_frame_options, sameOrigin ? "SAMEORIGIN" : "DENY");
        std::string ancestors = sameOrigin ? "frame-ancestors 'self'" : "frame-ancestors 'none'";
        static constexpr std::string_view policyField = "Content-Security-Policy";
        auto policy = res.find(policyField);
        std::string combined(policy == res.end() ? std::string_view() : trimmed(policy->value()));
        while (!combined.empty() && combined.back() == ';') combined.pop_back();
        for (std::string_view directive : {std::string_view(core_.config.contentPolicy), std::string_view(ancestors)}) {
            for (std::string_view piece : splitDirectives(directive)) {
                if (namesDirective(combined, directiveName(piece))) continue;
                combined += (combined.empty() ? "" : "; ") + std::string(piece);
            }
        }
        res.set(policyField, combined);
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
    // moment, so that the client sees the answer rather than a reset connection. It is drained
    // slowly: a client that keeps pouring bytes in is held back by its own full window, and costs
    // the event loop little.
    void linger() {
        state_ = State::closing;
        parser_.reset();  // a refused body's memory and file go now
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
            self->lingerPause_.expires_after(std::chrono::milliseconds(50));
            self->lingerPause_.async_wait([self](beast::error_code) { self->lingerRead(); });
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
    std::string client_;  // what the per-client cap counts
    bool proxy_;          // a trusted proxy, whose forwarding headers are believed
    beast::flat_buffer buffer_;
    size_t scanned_ = 0;  // bytes of buffer_ already searched for the header's end
    std::optional<bhttp::request_parser<StoredBody>> parser_;
    Request request_;
    const Route* route_ = nullptr;
    bool keepAlive_ = true;
    bool lingerAfterWrite_ = false;
    State state_ = State::idle;
    std::chrono::steady_clock::time_point bodyDeadline_;
    std::unique_ptr<bhttp::response<bhttp::string_body>> response_;
    std::unique_ptr<bhttp::response_serializer<bhttp::string_body>> serializer_;
    std::chrono::steady_clock::time_point lingerUntil_;
    asio::steady_timer lingerPause_{stream_.get_executor()};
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

    connectionCap = config.maxConnections ? std::min(config.maxConnections, connectionRoom()) : connectionRoom();

    // A peer that goes away must not end the process while an answer is written.
    std::signal(SIGPIPE, SIG_IGN);
    // Bodies, their copies and the files read from them come in blocks of megabytes on whichever
    // worker's arena; left to glibc's moving threshold they stay in those arenas once freed (two
    // 15 MB uploads kept 30 MB), so blocks from a megabyte on are always mapped on their own and
    // go back to the system when freed.
    mallopt(M_MMAP_THRESHOLD, int(largeAnswer));

    workers = std::make_unique<asio::io_context>(int(config.workerThreads));
    workersWork.emplace(workers->get_executor());
    for (unsigned i = 0; i < config.workerThreads; ++i)
        workerThreads.emplace_back([this] { runLogging(*workers, config.pollBeforeSleeping, logger, "Worker"); });
    if (config.waitingThreads) {
        waiting = std::make_unique<asio::io_context>(int(config.waitingThreads));
        waitingWork.emplace(waiting->get_executor());
        for (unsigned i = 0; i < config.waitingThreads; ++i)
            waitingThreads.emplace_back(
                [this] { runLogging(*waiting, std::chrono::microseconds(0), logger, "Worker"); });
    }
    work.emplace(ioc.get_executor());
    accept();
    for (unsigned i = 0; i < config.ioThreads; ++i)
        ioThreads.emplace_back([this] { runLogging(ioc, config.pollBeforeSleeping, logger, "Event loop"); });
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
            acceptFailures.note(logger, "Accepting a connection failed: " + ec.message());
            auto timer = std::make_shared<asio::steady_timer>(acceptor->get_executor(), std::chrono::milliseconds(50));
            timer->async_wait([this, timer](beast::error_code) {
                if (!shuttingDown) accept();
            });
            return;
        }
        if (shuttingDown) return;
        beast::error_code peerError;
        auto peer = s.remote_endpoint(peerError);
        std::string remote = peerError ? std::string() : peerOf(peer.address());
        std::string client = peerError ? std::string() : clientKey(remote);
        bool proxy = !peerError && config.trustedProxies.contains(remote);
        if (!admit(client, remote, proxy)) {
            beast::error_code ignored;
            s.close(ignored);
            refusedConnections.note(logger, "Refused a connection from " + client + ": too many open connections");
            return accept();
        }
        uint64_t id;
        {
            std::lock_guard guard(lock);
            id = nextConnectionID++;
        }
        auto connection =
            std::make_shared<Connection>(*this, std::move(s), id, std::move(remote), std::move(client), proxy);
        connectionStarted(id, connection);
        connection->start();
        accept();
    });
}

bool Server::Core::admit(const std::string& client, const std::string& remote, bool proxy) {
    bool reserved = proxy || (config.mayUseReserve && config.mayUseReserve(remote));
    std::lock_guard guard(lock);
    if (openConnections >= connectionCap) return false;
    if (config.mayUseReserve && !reserved && openConnections >= connectionCap - connectionCap / 10) return false;
    auto& fromClient = perClient[client];
    if (!proxy && fromClient >= config.maxConnectionsPerClient) return false;
    ++fromClient;
    ++openConnections;
    return true;
}

void Server::Core::connectionStarted(uint64_t id, const std::shared_ptr<Connection>& c) {
    std::lock_guard guard(lock);
    connections[id] = c;
}

void Server::Core::connectionEnded(uint64_t id, const std::string& client) {
    std::lock_guard guard(lock);
    connections.erase(id);
    --openConnections;
    if (auto it = perClient.find(client); it != perClient.end() && --it->second == 0) perClient.erase(it);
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
        logger.warning("Cutting " + std::to_string(connections.size()) +
                       " connections still open after the grace time");
    }
    guard.unlock();

    work.reset();
    ioc.stop();
    for (auto& t : ioThreads) t.join();
    ioThreads.clear();
    workersWork.reset();  // the workers finish what is queued, then end
    for (auto& t : workerThreads) t.join();
    workerThreads.clear();
    waitingWork.reset();
    for (auto& t : waitingThreads) t.join();
    waitingThreads.clear();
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
size_t Server::connectionLimit() const { return core_->connectionCap; }
std::filesystem::path Server::bodyFolder() const { return core_->bodyFiles.folder(); }
void Server::wait() { core_->wait(); }
void Server::shutdownGracefully() { core_->shutdownGracefully(); }

void Server::run() {
    start();
    wait();
}

}  // namespace vevuvez::web::http
