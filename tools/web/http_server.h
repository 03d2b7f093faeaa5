// korvu-web's HTTP server: asynchronous, on one I/O thread, over Boost.Beast
// and Asio. It serves GET and HEAD of a few fixed routes and event streams,
// and holds every client to the limits of HttpLimits, so that no client, slow,
// silent or hostile, can make it hold more than those or keep it from
// answering another.
//
// Threads: every member function runs on the thread that runs the
// io_context given to the constructor (post to it from elsewhere), with one
// exception: Listen() runs before that thread starts. The router is called on
// that thread too. Nothing here blocks that thread: a connection waits for
// its socket, never for a condition.
#pragma once

#include <array>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <cstddef>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace korvu {

// What the server lets one client make it hold or wait for. The program
// keeps the defaults; only tests shorten the deadlines (through the
// environment: see main.cpp).
struct HttpLimits {
  // A request line and its header fields: far more than a browser sends,
  // cookies of other programs on this host included. Past it: 431 (414 when
  // the request line alone is longer), then the connection is closed.
  size_t header_bytes = size_t{16} * 1024;
  // Header fields of one request; past it: 431, then close.
  size_t header_fields = 64;
  // From a request's first byte to the end of its header fields, however
  // slowly they come.
  std::chrono::milliseconds header_deadline{10'000};
  // A connection with no request under way: before its first request and
  // between two; also the longest a reply may take to be taken by its client.
  std::chrono::milliseconds idle_deadline{5'000};
  // Connections served at once, event streams included, and of them from one
  // peer (a prefix of addresses: see PeerPrefix); past either: 503, then
  // close. The per-peer bound is what leaves room for every other client
  // while one peer holds its share. When every connection is taken and a
  // new client comes, the oldest event stream of the peer with the most
  // streams is closed to make room (its page reconnects), so that streams,
  // which have no deadline, never keep the page or the API from a client.
  size_t connections = 4096;
  size_t connections_per_peer = 64;
  // Connections being answered 503 at once, each given `linger` to take its
  // reply. Past it, a refused connection is sent what its socket takes of
  // the reply and closed at once, so that a flood of refused connections
  // holds no more descriptors than this.
  size_t refusing = 64;
  // Bytes held by every request head not yet whole, together: a head's
  // buffer grows as its bytes come, and past this bound the oldest head is
  // dropped first (its connection closed). A thousand heads of the largest
  // size, far more than browsers keep half-sent.
  size_t unfinished_heads = size_t{16} * 1024 * 1024;
  // Bytes of an event stream not yet taken by its client, past which the
  // stream is dropped: a few dozen changes of the largest page.
  size_t stream_unsent = size_t{64} * 1024;
  // An event stream with no change sends a comment this often, which also
  // finds out a client that has gone.
  std::chrono::milliseconds heartbeat{15'000};
  // After a refusal, the reply's client gets this long to take it before the
  // connection is closed.
  std::chrono::milliseconds linger{1'000};
};

// One reply of a route, shared by every request that gets it.
struct HttpReply {
  unsigned status = 200;
  const char* type = "text/plain; charset=utf-8";  // its Content-Type
  std::shared_ptr<const std::string> body;
  // An event stream: `body` is its first event; Publish() sends the next.
  bool stream = false;
};

// Maps a request's path (without its query) to its reply: 404 for a path
// that is no route.
using HttpRouter = std::function<HttpReply(std::string_view path)>;

// The Host header a request may name, against rebinding names: the address
// served, the address the connection reached, localhost, a loopback address,
// or one of `allowed`. `host` is the header's value, a port and brackets
// included; `listen` the address given to serve on; `local` the address the
// connection reached, numeric.
bool HostAllowed(std::string_view host, std::string_view listen, std::string_view local,
                 const std::vector<std::string>& allowed);

// The peer a connection from `address` counts against: an IPv4 address is a
// peer of its own (an IPv4-mapped IPv6 address included), and an IPv6
// address counts as its /64, the least one host is given.
boost::asio::ip::address PeerPrefix(const boost::asio::ip::address& address);

class HttpServer {
 public:
  HttpServer(boost::asio::io_context& io, HttpLimits limits, std::string listen_host,
             std::vector<std::string> allowed_hosts, HttpRouter router);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds and listens on `host` port `port` (0: any free port), never on a
  // port another program serves. On failure, `error` says why.
  bool Listen(const std::string& host, int port, std::string& error);
  // The port served, once Listen() succeeded.
  int port() const;
  // Whether the address served reaches beyond this machine.
  bool loopback() const;

  // Begins accepting connections.
  void Start();
  // Sends `event` to every open event stream: the same buffer to each.
  void Publish(const std::shared_ptr<const std::string>& event);
  // Stops accepting and closes every connection; the io_context then runs
  // out of work.
  void Stop();

 private:
  class Connection;
  friend class Connection;

  void Accept();
  void Admit(boost::asio::ip::tcp::socket socket);
  // Closes the oldest event stream of the peer with the most streams; false
  // when there is none.
  bool CloseAStream();
  void Beat();
  // Takes `connection` out of every count; once only, whichever comes first
  // of its close and its end.
  void Release(Connection* connection);
  // A head's buffer grew or shrank from `before` to `after` bytes; drops the
  // oldest unfinished heads while all of them hold more than their bound.
  void HeadHeld(size_t before, size_t after);

  boost::asio::io_context& io_;
  const HttpLimits limits_;
  const std::string listen_host_;
  const std::vector<std::string> allowed_hosts_;
  const HttpRouter router_;
  boost::asio::ip::tcp::acceptor acceptor_;
  boost::asio::steady_timer accept_pause_;
  boost::asio::steady_timer heartbeat_;
  bool stopping_ = false;
  std::unordered_set<Connection*> connections_;  // counted against limits_
  std::unordered_set<Connection*> refused_;      // being answered 503
  // Of connections_, oldest first: the event streams, and the connections
  // with a head under way (its first byte come, its end not yet).
  std::list<Connection*> streams_;
  std::list<Connection*> heads_;
  size_t head_bytes_ = 0;  // what the heads' buffers hold together
  // Connections counted against each peer (PeerPrefix); a peer with none has
  // no entry.
  std::map<boost::asio::ip::address, size_t> per_peer_;
  // Where lingering connections read what their clients still send, to drop
  // it: every read runs on the one I/O thread.
  std::array<char, 4096> discard_{};
};

}  // namespace korvu
