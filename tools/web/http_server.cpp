#include "http_server.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/http/span_body.hpp>
#include <cerrno>
#include <cstdio>
#include <deque>
#include <optional>
#include <sstream>
#include <utility>

#include "web_assets.h"

namespace korvu {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

// Bytes taken by the first read of a request: a whole request of a browser
// mostly, and no more than that held by an idle connection; then by each
// read of the rest of a longer head.
constexpr size_t FirstRead = 1024;
constexpr size_t HeadRead = 4096;
// Buffers of an event stream handed to one write.
constexpr size_t GatherLimit = 16;
// How long accepting pauses when the process has no descriptor to spare.
constexpr std::chrono::milliseconds AcceptPause{100};
// How long a browser waits before it reconnects a dropped stream.
const auto RetryLine = std::make_shared<const std::string>("retry: 1000\n");
const auto HeartbeatLine = std::make_shared<const std::string>(": still here\n\n");

std::shared_ptr<const std::string> Text(const char* text) {
  return std::make_shared<const std::string>(text);
}

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

// The host of a Host header or of an address given to serve on: its port
// and an IPv6 address's brackets taken off, in lower case.
std::string HostPart(std::string_view host) {
  if (!host.empty() && host.front() == '[') {
    const size_t close = host.find(']');
    return Lower(host.substr(1, close == std::string_view::npos ? host.npos : close - 1));
  }
  const size_t colon = host.find(':');
  if (colon != std::string_view::npos && host.find(':', colon + 1) == std::string_view::npos) {
    host = host.substr(0, colon);
  }
  return Lower(host);
}

// The fields every reply carries: nothing runs but the server's own script.
template <class Message>
void SetCommonFields(Message& message, const char* type) {
  message.set(http::field::content_type, type);
  message.set("Content-Security-Policy", ContentSecurityPolicy);
  message.set("X-Content-Type-Options", "nosniff");
  message.set("Referrer-Policy", "no-referrer");
  message.set(http::field::cache_control, "no-store");
}

// The reply to a connection past a bound, the same for every such one.
const std::string& BusyReply() {
  static const std::string reply = [] {
    http::response<http::string_body> busy{http::status::service_unavailable, 11};
    SetCommonFields(busy, "text/plain; charset=utf-8");
    busy.set(http::field::retry_after, "2");
    busy.keep_alive(false);
    busy.body() = "busy: too many connections\n";
    busy.prepare_payload();
    std::ostringstream out;
    out << busy;
    return out.str();
  }();
  return reply;
}

}  // namespace

bool HostAllowed(std::string_view host, std::string_view listen, std::string_view local,
                 const std::vector<std::string>& allowed) {
  const std::string name = HostPart(host);
  if (name.empty()) return false;
  if (name == "localhost" || name == HostPart(listen) || name == Lower(local)) return true;
  boost::system::error_code error;
  const asio::ip::address address = asio::ip::make_address(name, error);
  if (!error && address.is_loopback()) return true;
  for (const std::string& allow : allowed) {
    if (name == Lower(allow)) return true;
  }
  return false;
}

// One client's connection, from its accept to its close. Owned by the
// operations it has under way: each holds a shared_ptr, so the connection
// goes when its last one ends. One operation at a time reads, one writes.
class HttpServer::Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(HttpServer& server, tcp::socket socket, asio::ip::address peer)
      : server_(server),
        stream_(std::move(socket)),
        peer_(std::move(peer)),
        buffer_(limits().header_bytes) {}
  ~Connection() { server_.Release(this); }

  const asio::ip::address& peer() const { return peer_; }

  void Start() { WaitForRequest(); }

  // Answers 503 without reading the request, and closes.
  void RefuseBusy() {
    stream_.expires_after(limits().linger);
    asio::async_write(stream_, asio::buffer(BusyReply()),
                      [self = shared_from_this()](beast::error_code error, size_t) {
                        if (error) return self->Close();
                        self->Linger();
                      });
  }

  // Adds `event` to an event stream's output; drops a stream whose client
  // has left more than its bound untaken.
  void Send(const std::shared_ptr<const std::string>& event) {
    if (closed_) return;
    if (unsent_ + event->size() > limits().stream_unsent) {
      Close();
      return;
    }
    unsent_ += event->size();
    queue_.push_back(event);
    if (!writing_) WriteQueue();
  }

  // Ends the connection at once: every operation under way ends aborted.
  void Close() {
    if (closed_) return;
    closed_ = true;
    server_.streams_.erase(this);
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream_.close();
  }

 private:
  const HttpLimits& limits() const { return server_.limits_; }

  // Waits for the first byte of a request, up to the idle deadline.
  void WaitForRequest() {
    buffer_.clear();
    stream_.expires_after(limits().idle_deadline);
    ReadHead();
  }

  // Reads the request's head: its request line and header fields, up to the
  // bound in bytes, and up to the header deadline from its first byte. The
  // head is taken whole before it is parsed, so the bound is exact.
  void ReadHead() {
    const size_t room = limits().header_bytes - buffer_.size();
    stream_.async_read_some(
        buffer_.prepare(std::min(room, buffer_.size() == 0 ? FirstRead : HeadRead)),
        [self = shared_from_this()](beast::error_code error, size_t n) {
          if (error) return self->Close();  // gone, idle or too slow
          if (self->buffer_.size() == 0)
            self->stream_.expires_after(self->limits().header_deadline);
          self->buffer_.commit(n);
          self->OnBytes();
        });
  }

  void OnBytes() {
    const std::string_view seen(static_cast<const char*>(buffer_.data().data()), buffer_.size());
    const size_t end = seen.find("\r\n\r\n");
    if (end == std::string_view::npos) {
      if (buffer_.size() < limits().header_bytes) return ReadHead();
      // A request line longer than the whole bound has no line feed yet.
      if (seen.find('\n') == std::string_view::npos) {
        return Refuse(http::status::uri_too_long, "the request line is too long\n");
      }
      return Refuse(http::status::request_header_fields_too_large, "the request is too large\n");
    }
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(limits().header_bytes));
    beast::error_code error;
    parser_->put(asio::buffer(seen.data(), end + 4), error);
    buffer_.consume(end + 4);
    if ((error && error != http::error::need_more) || !parser_->is_header_done()) {
      return Refuse(http::status::bad_request, "not a request\n");
    }
    const http::request<http::empty_body>& request = parser_->get();
    version_ = request.version();
    if (static_cast<size_t>(std::distance(request.begin(), request.end())) >
        limits().header_fields) {
      return Refuse(http::status::request_header_fields_too_large, "too many header fields\n");
    }
    if (request.method() == http::verb::unknown) {
      return Refuse(http::status::bad_request, "not a request\n");
    }
    if (request.method() != http::verb::get && request.method() != http::verb::head) {
      return Refuse(http::status::method_not_allowed, "only GET and HEAD\n");
    }
    if (parser_->chunked() || parser_->content_length().value_or(0) > 0) {
      return Refuse(http::status::bad_request, "a request here has no body\n");
    }
    const size_t hosts = request.count(http::field::host);
    if (hosts > 1 || (hosts == 0 && version_ >= 11)) {
      return Refuse(http::status::bad_request, "one Host header, please\n");
    }
    beast::error_code no_address;
    const tcp::endpoint local = stream_.socket().local_endpoint(no_address);
    const std::string local_address = no_address ? std::string() : local.address().to_string();
    if (hosts == 1 && !HostAllowed(request[http::field::host], server_.listen_host_, local_address,
                                   server_.allowed_hosts_)) {
      return Refuse(http::status::misdirected_request, "not a name of this server\n");
    }
    const std::string_view target = request.target();
    if (target.empty() || target.front() != '/') {
      return Refuse(http::status::bad_request, "not a path\n");
    }
    // Bytes past the request's head are a second request sent before the
    // first was answered: the first is answered, and the rest never read.
    const bool hidden = buffer_.size() > 0;
    const bool last = !request.keep_alive() || hidden;
    const bool head = request.method() == http::verb::head;
    HttpReply reply = server_.router_(target.substr(0, target.find('?')));
    parser_.reset();
    if (reply.stream && !head) return StartStream(reply, hidden);
    Answer(std::move(reply), head, last);
  }

  // Writes `reply` (its head alone for HEAD); then waits for the next
  // request, or closes after the last.
  void Answer(HttpReply reply, bool head, bool last) {
    body_ = reply.body ? std::move(reply.body) : std::make_shared<const std::string>();
    response_.emplace(static_cast<http::status>(reply.status), version_);
    SetCommonFields(*response_, reply.type);
    if (reply.status == 405) response_->set(http::field::allow, "GET, HEAD");
    response_->keep_alive(!last && !reply.stream);
    if (reply.stream) {
      response_->body() = {};
    } else {
      response_->content_length(body_->size());
      response_->body() = {body_->data(), head ? 0 : body_->size()};
    }
    stream_.expires_after(limits().idle_deadline);
    http::async_write(stream_, *response_,
                      [self = shared_from_this(), last](beast::error_code error, size_t) {
                        self->response_.reset();
                        self->body_.reset();
                        if (error) return self->Close();
                        if (last) return self->Linger();
                        self->buffer_.shrink_to_fit();
                        self->WaitForRequest();
                      });
  }

  // Answers a refused request and closes the connection.
  void Refuse(http::status status, const char* why) {
    HttpReply reply;
    reply.status = static_cast<unsigned>(status);
    reply.body = Text(why);
    Answer(std::move(reply), false, true);
  }

  // Closes the sending side and reads whatever the client still sends, for
  // the linger time at most, so that the client takes the reply before the
  // connection is reset.
  void Linger() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    buffer_.clear();
    stream_.expires_after(limits().linger);
    Discard();
  }
  void Discard() {
    buffer_.clear();
    stream_.async_read_some(buffer_.prepare(FirstRead),
                            [self = shared_from_this()](beast::error_code error, size_t) {
                              if (error) return self->Close();
                              self->Discard();
                            });
  }

  // Turns the connection into an event stream: its head, the retry time and
  // the first event, then every event Publish() sends.
  void StartStream(const HttpReply& reply, bool hidden_request) {
    if (hidden_request) return Close();
    http::response<http::empty_body> head{http::status::ok, version_};
    SetCommonFields(head, "text/event-stream");
    head.set("X-Accel-Buffering", "no");
    head.keep_alive(false);
    std::ostringstream out;
    out << head.base();
    // No deadline of the stream's own: a stream ends when its client goes,
    // leaves too much untaken, or the server stops.
    stream_.expires_never();
    // The kernel's buffer of a stream is bounded like its queue here, so
    // that a silent client holds no more there either.
    beast::error_code ignored;
    stream_.socket().set_option(
        asio::socket_base::send_buffer_size(static_cast<int>(limits().stream_unsent)), ignored);
    buffer_.clear();
    buffer_.shrink_to_fit();
    server_.streams_.insert(this);
    unsent_ = 0;
    for (auto part : {std::make_shared<const std::string>(out.str()), RetryLine, reply.body}) {
      unsent_ += part->size();
      queue_.push_back(std::move(part));
    }
    WriteQueue();
    // The client sends nothing more; a read ends when it goes away.
    stream_.socket().async_wait(tcp::socket::wait_read,
                                [self = shared_from_this()](beast::error_code) { self->Close(); });
  }

  void WriteQueue() {
    writing_ = true;
    std::vector<asio::const_buffer> buffers;
    size_t bytes = 0;
    for (size_t i = 0; i < queue_.size() && i < GatherLimit; ++i) {
      buffers.emplace_back(queue_[i]->data(), queue_[i]->size());
      bytes += queue_[i]->size();
    }
    asio::async_write(stream_.socket(), buffers,
                      [self = shared_from_this(), count = buffers.size(), bytes](
                          beast::error_code error, size_t) {
                        self->writing_ = false;
                        self->queue_.erase(self->queue_.begin(),
                                           self->queue_.begin() + static_cast<long>(count));
                        self->unsent_ -= bytes;
                        if (error) return self->Close();
                        if (!self->queue_.empty() && !self->closed_) self->WriteQueue();
                      });
  }

  HttpServer& server_;
  beast::tcp_stream stream_;
  const asio::ip::address peer_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::empty_body>> parser_;
  unsigned version_ = 11;
  std::optional<http::response<http::span_body<const char>>> response_;
  std::shared_ptr<const std::string> body_;  // what response_ points into
  bool closed_ = false;
  // An event stream's output: shared buffers, the first being written.
  std::deque<std::shared_ptr<const std::string>> queue_;
  size_t unsent_ = 0;  // bytes of queue_
  bool writing_ = false;
};

HttpServer::HttpServer(asio::io_context& io, HttpLimits limits, std::string listen_host,
                       std::vector<std::string> allowed_hosts, HttpRouter router)
    : io_(io),
      limits_(limits),
      listen_host_(std::move(listen_host)),
      allowed_hosts_(std::move(allowed_hosts)),
      router_(std::move(router)),
      acceptor_(io),
      accept_pause_(io),
      heartbeat_(io) {}

HttpServer::~HttpServer() = default;

bool HttpServer::Listen(const std::string& host, int port, std::string& error) {
  boost::system::error_code failure;
  tcp::resolver resolver(io_);
  const auto found = resolver.resolve(
      host, std::to_string(port), tcp::resolver::passive | tcp::resolver::numeric_service, failure);
  if (failure || found.empty()) {
    error = failure ? failure.message() : "no such address";
    return false;
  }
  const tcp::endpoint endpoint = *found.begin();
  // SO_REUSEADDR lets a restart bind while connections of the last run wait
  // out their close; on Linux it never lets two programs listen on one port.
  if (acceptor_.open(endpoint.protocol(), failure) ||
      acceptor_.set_option(tcp::acceptor::reuse_address(true), failure) ||
      acceptor_.bind(endpoint, failure) ||
      acceptor_.listen(asio::socket_base::max_listen_connections, failure)) {
    error = failure.message();
    acceptor_.close(failure);
    return false;
  }
  return true;
}

int HttpServer::port() const {
  boost::system::error_code ignored;
  return acceptor_.local_endpoint(ignored).port();
}

bool HttpServer::loopback() const {
  boost::system::error_code ignored;
  return acceptor_.local_endpoint(ignored).address().is_loopback();
}

void HttpServer::Start() {
  Accept();
  Beat();
}

void HttpServer::Accept() {
  acceptor_.async_accept([this](boost::system::error_code error, tcp::socket socket) {
    if (stopping_) return;
    if (error) {
      // Out of descriptors or memory: the pending connection stays queued,
      // so wait a little rather than be woken for it again at once.
      accept_pause_.expires_after(AcceptPause);
      accept_pause_.async_wait([this](boost::system::error_code aborted) {
        if (!aborted && !stopping_) Accept();
      });
      return;
    }
    boost::system::error_code no_peer;
    asio::ip::address peer = socket.remote_endpoint(no_peer).address();
    if (peer.is_v6() && peer.to_v6().is_v4_mapped()) {
      peer = peer.to_v6().to_v4();
    }
    if (!no_peer) {
      auto connection = std::make_shared<Connection>(*this, std::move(socket), peer);
      size_t& from_peer = per_peer_[peer];
      if (connections_.size() >= limits_.connections || from_peer >= limits_.connections_per_peer) {
        refused_.insert(connection.get());
        connection->RefuseBusy();
      } else {
        ++from_peer;
        connections_.insert(connection.get());
        connection->Start();
      }
    }
    Accept();
  });
}

void HttpServer::Release(Connection* connection) {
  streams_.erase(connection);
  if (refused_.erase(connection) > 0) return;
  if (connections_.erase(connection) == 0) return;
  const auto peer = per_peer_.find(connection->peer());
  if (peer != per_peer_.end() && --peer->second == 0) per_peer_.erase(peer);
}

void HttpServer::Beat() {
  heartbeat_.expires_after(limits_.heartbeat);
  heartbeat_.async_wait([this](boost::system::error_code aborted) {
    if (aborted || stopping_) return;
    Publish(HeartbeatLine);
    Beat();
  });
}

void HttpServer::Publish(const std::shared_ptr<const std::string>& event) {
  // Send() may drop a stream, which takes it out of streams_.
  const std::vector<Connection*> streams(streams_.begin(), streams_.end());
  for (Connection* stream : streams) stream->Send(event);
}

void HttpServer::Stop() {
  stopping_ = true;
  boost::system::error_code ignored;
  acceptor_.close(ignored);
  accept_pause_.cancel();
  heartbeat_.cancel();
  const std::vector<Connection*> open(connections_.begin(), connections_.end());
  for (Connection* connection : open) connection->Close();
  const std::vector<Connection*> refused(refused_.begin(), refused_.end());
  for (Connection* connection : refused) connection->Close();
}

}  // namespace korvu
