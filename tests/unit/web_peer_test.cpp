// Which peer a connection counts against: an IPv4 address alone, an IPv6
// address by its /64.
#include <gtest/gtest.h>

#include <boost/asio/ip/address.hpp>

#include "http_server.h"

namespace korvu {
namespace {

TEST(PeerPrefixTest, IPv4AloneAndIPv6ByItsSlash64) {
  struct Case {
    const char* address;
    const char* peer;
  };
  const Case cases[] = {
      {"127.0.0.9", "127.0.0.9"},
      {"::ffff:127.0.0.9", "127.0.0.9"},
      {"::1", "::"},
      {"2001:db8:1:2:aaaa:bbbb:cccc:dddd", "2001:db8:1:2::"},
      {"2001:db8:1:2::1", "2001:db8:1:2::"},
      {"2001:db8:1:3::1", "2001:db8:1:3::"},
      {"fe80::1%1", "fe80::"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PeerPrefix(boost::asio::ip::make_address(c.address)).to_string(), c.peer)
        << c.address;
  }
}

}  // namespace
}  // namespace korvu
