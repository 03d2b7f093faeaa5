#include "http_server.h"

#include <sys/socket.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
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

// A head's buffer grows by this many bytes at a time: a whole request of a
// browser mostly, and few copies of a head that trickles in.
constexpr size_t HeadStep = 1024;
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

asio::ip::address PeerPrefix(const asio::ip::address& address) {
  if (address.is_v4()) return address;
  const asio::ip::address_v6 v6 = address.to_v6();
  if (v6.is_v4_mapped()) return v6.to_v4();
  asio::ip::address_v6::bytes_type bytes = v6.to_bytes();
  for (size_t i = 8; i < bytes.size(); ++i) bytes[i] = 0;
  return asio::ip::address_v6(bytes);
}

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
  Connection(HttpServer& server, tcp::socket socket, asio::ip::address prefix)
      : server_(server), stream_(std::move(socket)), prefix_(std::move(prefix)) {}
  ~Connection() { Forget(); }

  // The peer it counts against (PeerPrefix).
  const asio::ip::address& prefix() const { return prefix_; }
  // The bytes its head's buffer holds.
  size_t head_held() const { return head_.capacity(); }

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

  // Ends the connection at once: every operation under way ends aborted,
  // and the connection no longer counts against any bound.
  void Close() {
    if (closed_) return;
    closed_ = true;
    Forget();
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream_.close();
  }

 private:
  const HttpLimits& limits() const { return server_.limits_; }

  // Takes the connection out of the lists and the counts of the server, and
  // gives back its head's buffer; once only.
  void Forget() {
    if (forgotten_) return;
    forgotten_ = true;
    EndHead();
    if (streaming_) server_.streams_.erase(stream_at_);
    streaming_ = false;
    server_.Release(this);
  }

  // Waits for the first byte of a request, up to the idle deadline.
  void WaitForRequest() {
    stream_.expires_after(limits().idle_deadline);
    ReadHead();
  }

  // Reads the request's head: its request line and header fields, up to the
  // bound in bytes, and up to the header deadline from its first byte. The
  // wait is for one byte, so that a connection holds no buffer until bytes
  // come; then what has come is taken into a buffer grown to fit it. The
  // head is taken whole before it is parsed, so the bound is exact.
  void ReadHead() {
    stream_.async_read_some(asio::buffer(&first_, 1),
                            [self = shared_from_this()](beast::error_code error, size_t n) {
                              if (error || n != 1) return self->Close();  // gone, idle or too slow
                              self->TakeBytes();
                            });
  }

  void TakeBytes() {
    if (!in_head_) {
      in_head_ = true;
      server_.heads_.push_back(this);
      head_at_ = std::prev(server_.heads_.end());
      stream_.expires_after(limits().header_deadline);
    }
    beast::error_code error;
    const size_t ready = stream_.socket().available(error);
    const size_t size = head_.size();
    const size_t take = std::min(1 + (error ? 0 : ready), limits().header_bytes - size);
    if (size + take > head_.capacity()) {
      const size_t before = head_.capacity();
      head_.reserve(
          std::min(limits().header_bytes, (size + take + HeadStep - 1) / HeadStep * HeadStep));
      // May drop this very head, the oldest.
      server_.HeadHeld(before, head_.capacity());
      if (closed_) return;
    }
    head_.push_back(first_);
    if (take > 1) {
      head_.resize(size + take);
      const size_t got =
          stream_.socket().read_some(asio::buffer(head_.data() + size + 1, take - 1), error);
      head_.resize(size + 1 + (error ? 0 : got));
    }
    OnBytes(size);
  }

  // Looks at the head after the bytes from `from` came.
  void OnBytes(size_t from) {
    const std::string_view seen(head_.data(), head_.size());
    const size_t end = seen.find("\r\n\r\n", from < 3 ? 0 : from - 3);
    // A line ended by a line feed alone is no line of a request.
    const size_t checked = end == std::string_view::npos ? seen.size() : end + 4;
    for (size_t i = from; i < checked; ++i) {
      if (seen[i] == '\n' && (i == 0 || seen[i - 1] != '\r')) {
        EndHead();
        return Refuse(http::status::bad_request, "not a request\n");
      }
    }
    if (end == std::string_view::npos) {
      if (seen.size() < limits().header_bytes) return ReadHead();
      const bool one_line = seen.find('\n') == std::string_view::npos;
      EndHead();
      // A request line longer than the whole bound has no line feed yet.
      if (one_line) return Refuse(http::status::uri_too_long, "the request line is too long\n");
      return Refuse(http::status::request_header_fields_too_large, "the request is too large\n");
    }
    // Bytes past the request's head are a second request sent before the
    // first was answered: the first is answered, and the rest never read.
    const bool hidden = seen.size() > end + 4;
    http::request_parser<http::empty_body> parser;
    parser.header_limit(static_cast<std::uint32_t>(limits().header_bytes));
    beast::error_code error;
    parser.put(asio::buffer(seen.data(), end + 4), error);
    EndHead();
    if ((error && error != http::error::need_more) || !parser.is_header_done()) {
      return Refuse(http::status::bad_request, "not a request\n");
    }
    const http::request<http::empty_body>& request = parser.get();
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
    // Any transfer coding announces a body, whatever its last coding: a
    // request whose body's end cannot be told is refused and closed.
    if (request.count(http::field::transfer_encoding) > 0 ||
        parser.content_length().value_or(0) > 0) {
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
    const bool last = !request.keep_alive() || hidden;
    const bool head = request.method() == http::verb::head;
    HttpReply reply = server_.router_(target.substr(0, target.find('?')));
    if (reply.stream && !head) return StartStream(reply, hidden);
    Answer(std::move(reply), head, last);
  }

  // The head is whole, refused or dropped: its buffer goes, and it no longer
  // counts among the unfinished heads.
  void EndHead() {
    if (in_head_) {
      server_.heads_.erase(head_at_);
      server_.head_bytes_ -= head_.capacity();
      in_head_ = false;
    }
    std::vector<char>().swap(head_);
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
    stream_.expires_after(limits().linger);
    Discard();
  }
  void Discard() {
    stream_.async_read_some(asio::buffer(server_.discard_),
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
    // leaves too much untaken, is the one closed to make room for a new
    // client, or the server stops.
    stream_.expires_never();
    // The kernel's buffer of a stream is bounded like its queue here, so
    // that a silent client holds no more there either.
    beast::error_code ignored;
    stream_.socket().set_option(
        asio::socket_base::send_buffer_size(static_cast<int>(limits().stream_unsent)), ignored);
    streaming_ = true;
    server_.streams_.push_back(this);
    stream_at_ = std::prev(server_.streams_.end());
    unsent_ = 0;
    for (auto part : {std::make_shared<const std::string>(out.str()), RetryLine, reply.body}) {
      unsent_ += part->size();
      queue_.push_back(std::move(part));
    }
    WriteQueue();
    AwaitLeaving();
  }

  // The client of a stream sends nothing more: closes the stream once the
  // client goes away or sends anything. The wait may end with nothing to
  // read (the head was read past the I/O loop's view), so a peek tells.
  void AwaitLeaving() {
    stream_.socket().async_wait(
        tcp::socket::wait_read, [self = shared_from_this()](beast::error_code error) {
          if (error) return self->Close();
          char byte = 0;
          const ssize_t n =
              recv(self->stream_.socket().native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
          if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return self->AwaitLeaving();
          self->Close();
        });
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
  const asio::ip::address prefix_;
  // The request head under way: its bytes so far, and the one byte the wait
  // for more takes. While in_head_, the connection is at head_at_ in the
  // server's heads_, and head_'s capacity counts in its head_bytes_.
  std::vector<char> head_;
  char first_ = 0;
  bool in_head_ = false;
  std::list<Connection*>::iterator head_at_;
  unsigned version_ = 11;
  std::optional<http::response<http::span_body<const char>>> response_;
  std::shared_ptr<const std::string> body_;  // what response_ points into
  bool closed_ = false;
  bool forgotten_ = false;
  // An event stream: at stream_at_ in the server's streams_ while streaming_;
  // its output, shared buffers, the first being written.
  bool streaming_ = false;
  std::list<Connection*>::iterator stream_at_;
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
      // Out of memory, or the system out of descriptors (this process keeps
      // within its own: see HttpLimits): the pending connection stays queued,
      // so wait a little rather than be woken for it again at once.
      accept_pause_.expires_after(AcceptPause);
      accept_pause_.async_wait([this](boost::system::error_code aborted) {
        if (!aborted && !stopping_) Accept();
      });
      return;
    }
    Admit(std::move(socket));
    Accept();
  });
}

void HttpServer::Admit(tcp::socket socket) {
  boost::system::error_code no_peer;
  const asio::ip::address peer = socket.remote_endpoint(no_peer).address();
  if (no_peer) return;
  asio::ip::address prefix = PeerPrefix(peer);
  const auto found = per_peer_.find(prefix);
  const size_t from_peer = found == per_peer_.end() ? 0 : found->second;
  bool refuse = from_peer >= limits_.connections_per_peer;
  if (!refuse && connections_.size() >= limits_.connections) refuse = !CloseAStream();
  if (!refuse) {
    auto connection = std::make_shared<Connection>(*this, std::move(socket), prefix);
    ++per_peer_[std::move(prefix)];
    connections_.insert(connection.get());
    connection->Start();
    return;
  }
  if (refused_.size() < limits_.refusing) {
    auto connection = std::make_shared<Connection>(*this, std::move(socket), std::move(prefix));
    refused_.insert(connection.get());
    connection->RefuseBusy();
    return;
  }
  // Refusing too many already: what the socket takes of the reply now, and
  // the close. What the client sent so far is read first, so that the close
  // does not reset the connection before the reply is taken.
  boost::system::error_code ignored;
  socket.non_blocking(true, ignored);
  for (int i = 0; i < 4 && socket.available(ignored) > 0; ++i) {
    socket.read_some(asio::buffer(discard_), ignored);
  }
  socket.write_some(asio::buffer(BusyReply()), ignored);
  socket.shutdown(tcp::socket::shutdown_both, ignored);
  socket.close(ignored);
}

bool HttpServer::CloseAStream() {
  if (streams_.empty()) return false;
  // Each peer's count of streams and its oldest, the first seen.
  struct Held {
    size_t streams = 0;
    size_t oldest = 0;  // its place in streams_
    Connection* first = nullptr;
  };
  std::map<asio::ip::address, Held> peers;
  size_t place = 0;
  for (Connection* stream : streams_) {
    Held& held = peers[stream->prefix()];
    if (held.streams++ == 0) {
      held.oldest = place;
      held.first = stream;
    }
    ++place;
  }
  const Held* busiest = nullptr;
  for (const auto& [prefix, held] : peers) {
    if (!busiest || held.streams > busiest->streams ||
        (held.streams == busiest->streams && held.oldest < busiest->oldest)) {
      busiest = &held;
    }
  }
  busiest->first->Close();
  return true;
}

void HttpServer::Release(Connection* connection) {
  if (refused_.erase(connection) > 0) return;
  if (connections_.erase(connection) == 0) return;
  const auto peer = per_peer_.find(connection->prefix());
  if (peer != per_peer_.end() && --peer->second == 0) per_peer_.erase(peer);
}

void HttpServer::HeadHeld(size_t before, size_t after) {
  head_bytes_ += after;
  head_bytes_ -= before;
  // Each close takes its head out of heads_ and its bytes out of head_bytes_.
  while (head_bytes_ > limits_.unfinished_heads && !heads_.empty()) heads_.front()->Close();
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
