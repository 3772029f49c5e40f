#include "net/environment_proxy.h"

#include <gtest/gtest.h>

#include <string>

namespace sondrel {
namespace {

TEST(EnvironmentProxy, ValuesAsUsersWriteThem) {
  const struct {
    const char* value;
    const char* host;  // nullptr: no proxy
    int port;
  } cases[] = {
      {"http://proxy.lan:3128/", "proxy.lan", 3128},
      {"proxy.lan:8080", "proxy.lan", 8080},
      {"  HTTP://user:secret@proxy.lan:3128  ", "proxy.lan", 3128},
      {"http://proxy.lan", "proxy.lan", 80},
      {"http://[fd00::1]:3128", "[fd00::1]", 3128},
      {"socks5://proxy.lan:1080", nullptr, 0},
      {"http://", nullptr, 0},
      {"", nullptr, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const std::optional<ProxyAddress> proxy = ParseProxyValue(c.value);
    ASSERT_EQ(proxy.has_value(), c.host != nullptr);
    if (!proxy) continue;
    EXPECT_EQ(proxy->host, c.host);
    EXPECT_EQ(proxy->port, c.port);
  }
}

TEST(EnvironmentProxy, NoProxyAndSchemesChooseTheRoute) {
  const ProxyVariables variables{"http://plain:3128", "http://secure:3129",
                                 "intranet.example, .corp.example:8080,10.1.2.3"};
  const struct {
    const char* url;
    const char* host;  // nullptr: direct
  } cases[] = {
      {"http://music.example/a.mp3", "plain"},
      {"https://music.example/a.mp3", "secure"},
      {"http://intranet.example/x", nullptr},
      {"http://www.INTRANET.example/x", nullptr},
      {"http://notintranet.example/x", "plain"},  // a suffix, not a domain
      {"http://files.corp.example:8080/x", nullptr},
      {"http://10.1.2.3/x", nullptr},
      {"http://127.0.0.1:8080/x", nullptr},  // loopback is never proxied
      {"http://localhost/x", nullptr},
      {"http://[::1]:80/x", nullptr},
      {"ftp://music.example/a.mp3", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const std::optional<ProxyAddress> proxy = ProxyFor(c.url, variables);
    ASSERT_EQ(proxy.has_value(), c.host != nullptr);
    if (proxy) EXPECT_EQ(proxy->host, c.host);
  }
  EXPECT_FALSE(ProxyFor("http://music.example/", {"http://plain:3128", "", "*"}));
  EXPECT_FALSE(ProxyFor("https://music.example/", {"http://plain:3128", "", ""}));
}

}  // namespace
}  // namespace sondrel
