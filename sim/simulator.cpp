#include "sim/simulator.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <limits>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <utility>

#include "sim/connection_sockets.h"
#include "sim/endpoint.h"
#include "sim/loopback.h"
#include "sim/reply.h"
#include "sim/scenario.h"

namespace offerscan::sim {

namespace {

// Enough workers that a few dripping or endless answers and the client's
// keep-alive connection never starve one another.
constexpr std::size_t worker_count = 16;
// The client keeps one connection for a whole run; the library's default of
// five requests per connection would make it reconnect, and so would any bound
// a long list can reach (five requests per subscriber: 100,000 requests end
// after 20,000 subscribers).
constexpr std::size_t keep_alive_requests = std::numeric_limits<std::size_t>::max();
constexpr std::size_t stream_block = 64 * 1024;
constexpr auto poll_step = std::chrono::milliseconds(10);

// cpp-httplib 0.11.4 has no hook for accepted connections, but it hands each
// one to its task queue exactly once: counting the hand-overs counts them.
class CountingQueue : public httplib::TaskQueue {
 public:
  CountingQueue(std::atomic<std::size_t>& count, std::size_t threads)
      : count_(count), pool_(threads) {}
  void enqueue(std::function<void()> fn) override {
    ++count_;
    pool_.enqueue(std::move(fn));
  }
  void shutdown() override { pool_.shutdown(); }

 private:
  std::atomic<std::size_t>& count_;
  httplib::ThreadPool pool_;
};

// Headers the library adds to a request itself; the client never sent them.
bool is_library_header(const std::string& name) {
  return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
         name == "LOCAL_PORT";
}

}  // namespace

struct Simulator::Impl {
  explicit Impl(const nlohmann::ordered_json& json) : scenario(json) {}

  Scenario scenario;
  httplib::Server server;
  std::thread thread;
  std::string host;
  int port = 0;
  bool started = false;
  bool stopped = false;
  std::atomic<bool> stopping{false};
  std::atomic<bool> listen_done{false};
  std::atomic<std::size_t> connections{0};
  std::atomic<std::size_t> request_number{0};
  RequestLogger logger;

  mutable std::mutex mutex;
  std::vector<RecordedRequest> recorded;

  void install_routes();
  void handle(const httplib::Request& req, httplib::Response& res);
  void record(const httplib::Request& req);
  void send(const Reply& reply, const httplib::Request& req, httplib::Response& res);
  void log(const httplib::Request& req, int status) const;
  // False when the simulator is stopping before the time is up.
  bool wait(std::chrono::milliseconds duration) const;
};

void Simulator::Impl::install_routes() {
  // Which path is which endpoint is the scenario's to decide.
  auto handler = [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); };
  server.Get(".*", handler);
  server.Post(".*", handler);
}

void Simulator::Impl::record(const httplib::Request& req) {
  RecordedRequest r;
  r.method = req.method;
  r.target = req.target;
  for (const auto& [name, value] : req.headers) {
    if (!is_library_header(name)) r.headers.emplace(name, value);
  }
  r.body = req.body;
  std::lock_guard lock(mutex);
  recorded.push_back(std::move(r));
}

void Simulator::Impl::handle(const httplib::Request& req, httplib::Response& res) {
  record(req);
  const std::size_t number = ++request_number;
  Request request{req.method, req.target, {}, req.body};
  for (std::size_t i = 0, n = req.get_header_value_count("Cookie"); i < n; ++i) {
    request.cookie_headers.push_back(req.get_header_value("Cookie", i));
  }
  const Reply& reply = scenario.answer(request, number);
  if (reply.delay_ms > 0 && !wait(std::chrono::milliseconds(reply.delay_ms))) return;
  send(reply, req, res);
}

void Simulator::Impl::send(const Reply& reply, const httplib::Request& req,
                           httplib::Response& res) {
  res.status = reply.status;
  switch (reply.kind) {
    case ReplyKind::whole:
      if (!reply.content_type.empty()) res.set_header("Content-Type", reply.content_type);
      if (reply.location) res.set_header("Location", *reply.location);
      res.body = reply.body;
      break;
    case ReplyKind::reset:
      log(req, 0);
      // Found by its addresses, the connection is aborted before the library
      // writes anything; its own write then fails and it closes the socket.
      // Should the socket not be found, the headers go out and the body is cut.
      if (!abort_connection(port, req.remote_addr, req.remote_port)) {
        res.set_chunked_content_provider(json_utf8,
                                         [](std::size_t, httplib::DataSink&) { return false; });
      }
      return;
    case ReplyKind::drip:
      res.set_chunked_content_provider(
          reply.content_type,
          [this, limit = reply.size](std::size_t offset, httplib::DataSink& sink) {
            if (stopping) return false;
            if (limit != 0 && offset >= limit) {
              sink.done();
              return true;
            }
            // The write fails once the client has gone; the pause ends early on stop().
            return sink.write(" ", 1) && wait(std::chrono::seconds(1));
          });
      break;
    case ReplyKind::endless:
      res.set_chunked_content_provider(reply.content_type,
                                       [this](std::size_t, httplib::DataSink& sink) {
                                         static const std::string block(stream_block, ' ');
                                         return !stopping && sink.write(block.data(), block.size());
                                       });
      break;
    case ReplyKind::huge: {
      HugeBody body(reply.body, reply.size);
      res.set_content_provider(
          body.size(), reply.content_type,
          [this, body](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            if (stopping) return false;
            std::string block(std::min(length, stream_block), '\0');
            for (std::size_t i = 0; i < block.size(); ++i) block[i] = body.at(offset + i);
            return sink.write(block.data(), block.size());
          });
      break;
    }
  }
  log(req, res.status);
}

void Simulator::Impl::log(const httplib::Request& req, int status) const {
  if (logger) logger(req.method, req.target, status);
}

bool Simulator::Impl::wait(std::chrono::milliseconds duration) const {
  const auto until = std::chrono::steady_clock::now() + duration;
  while (std::chrono::steady_clock::now() < until) {
    if (stopping) return false;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
        poll_step, until - std::chrono::steady_clock::now()));
  }
  return !stopping;
}

Simulator::Simulator(nlohmann::ordered_json scenario) : impl_(std::make_unique<Impl>(scenario)) {}

Simulator Simulator::from_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("scenario file " + path + ": cannot be opened");
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) throw std::runtime_error("scenario file " + path + ": cannot be read");
  nlohmann::ordered_json json;
  try {
    json = nlohmann::ordered_json::parse(text.str());
  } catch (const nlohmann::json::parse_error& e) {
    throw std::runtime_error("scenario file " + path + ": not JSON (" + e.what() + ")");
  }
  try {
    return Simulator(std::move(json));
  } catch (const std::invalid_argument& e) {
    throw std::runtime_error("scenario file " + path + ": " + e.what());
  }
}

Simulator::Simulator(Simulator&&) noexcept = default;

Simulator::~Simulator() {
  if (impl_) stop();
}

void Simulator::set_request_logger(RequestLogger logger) {
  impl_->logger = std::move(logger);
}

int Simulator::start(const std::string& host, int port) {
  Impl& s = *impl_;
  if (!is_loopback_host(host)) {
    throw std::invalid_argument("simulator: host \"" + host + "\" is not a loopback address");
  }
  if (s.started) throw std::logic_error("simulator: already started");

  s.server.new_task_queue = [&s] { return new CountingQueue(s.connections, worker_count); };
  s.server.set_keep_alive_max_count(keep_alive_requests);
  // The library writes an answer's headers and body separately; with Nagle's
  // algorithm on, the body waits for the client's delayed ACK (40 ms on Linux)
  // on a kept-alive connection, so every exchange would take 40 ms that no
  // real web server (they all set TCP_NODELAY) makes a client wait.
  s.server.set_tcp_nodelay(true);
  s.install_routes();
  const int bound =
      port == 0 ? s.server.bind_to_any_port(host) : (s.server.bind_to_port(host, port) ? port : -1);
  if (bound < 0) {
    throw std::runtime_error("simulator: cannot listen on " + host + ":" + std::to_string(port) +
                             " (address in use or not available)");
  }
  s.host = host;
  s.port = bound;
  s.started = true;
  s.thread = std::thread([&s] {
    s.server.listen_after_bind();
    s.listen_done = true;
  });
  // stop() only closes the listening socket once the server runs; stopping
  // earlier would leave the thread listening forever.
  while (!s.server.is_running() && !s.listen_done) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return bound;
}

void Simulator::stop() {
  Impl& s = *impl_;
  if (!s.started || s.stopped) return;
  s.stopped = true;
  s.stopping = true;
  s.server.stop();
  shut_down_connections(s.port);
  s.thread.join();
}

std::string Simulator::base_url() const {
  const std::string& host = impl_->host;
  const bool v6 = host.find(':') != std::string::npos;
  return "http://" + (v6 ? "[" + host + "]" : host) + ":" + std::to_string(impl_->port);
}

std::vector<RecordedRequest> Simulator::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->recorded;
}

std::size_t Simulator::connection_count() const {
  return impl_->connections;
}

void Simulator::clear_requests() {
  std::lock_guard lock(impl_->mutex);
  impl_->recorded.clear();
}

}  // namespace offerscan::sim
