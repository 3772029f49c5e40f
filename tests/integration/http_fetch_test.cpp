// Blocking HTTP fetches against nginx (what users meet) and against a scripted server (the exact
// request bytes, and the faults a real server will not produce).

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <random>
#include <thread>
#include <vector>

#include "net/connection_pool.h"
#include "net/cookies.h"
#include "net/host_cache.h"
#include "net/http_connection.h"
#include "net/socket_io.h"
#include "testkit/nginx_server.h"
#include "testkit/open_files.h"
#include "testkit/scripted_http_server.h"
#include "testkit/suite_server.h"
#include "testkit/temp_dir.h"

namespace sondrel {
namespace {

using testkit::HttpReply;
using testkit::ScriptedHttpServer;
using testkit::ScriptedReply;
using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string RandomBytes(std::size_t n, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(n, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

// What the progress callback saw.
struct Seen {
  std::vector<int> states;
  std::int64_t transferred = 0;
  std::int64_t total = -1;
};

void Record(NetProgress& progress) {
  Seen& seen = *static_cast<Seen*>(progress.userData);
  if (seen.states.empty() || seen.states.back() != progress.state) {
    seen.states.push_back(progress.state);
  }
  seen.transferred = progress.transferred;
  seen.total = progress.total;
}

NetProgress MakeProgress(Seen* seen, int timeoutSeconds = 5) {
  NetProgress progress;
  progress.userData = seen;
  progress.onProgress = seen ? Record : nullptr;
  progress.timeoutOn = true;
  progress.timeoutSeconds = timeoutSeconds;
  return progress;
}

class NginxFetch : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!testkit::NginxServer::Installed()) return;
    server_ = new testkit::NginxServer(
        "    location = /moved { return 301 /small.txt; }\n"
        "    location = /loop { return 302 /loop; }\n");
    big_ = RandomBytes(6 * 1024 * 1024 + 123, 7);
    std::ofstream(server_->Root() + "/big.bin", std::ios::binary) << big_;
    std::ofstream(server_->Root() + "/small.txt", std::ios::binary) << std::string(5000, 's');
    testkit::KeepIfStarted(server_, [](auto& server) { return server.Start(); });
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    if (!server_) GTEST_SKIP() << "nginx is not installed";
  }

  static testkit::NginxServer* server_;
  static std::string big_;
  testkit::TempDir dir_;
};
testkit::NginxServer* NginxFetch::server_ = nullptr;
std::string NginxFetch::big_;

TEST_F(NginxFetch, LargeFileArrivesWhole) {
  Seen seen;
  std::string file = dir_.File("big.bin");
  EXPECT_EQ(HttpFetchToFile(file, server_->Url("/big.bin"), false, false, "", 0, 5, Record, nullptr,
                            &seen),
            kFetchDone);
  EXPECT_EQ(dir_.Read("big.bin"), big_);
  EXPECT_EQ(seen.transferred, static_cast<std::int64_t>(big_.size()));
  EXPECT_EQ(seen.total, static_cast<std::int64_t>(big_.size()));
  std::vector<int> expected = {kNetStateResolving, kNetStateConnecting, kNetStateConnected,
                               kNetStateSending,   kNetStateWaiting,    kNetStateReceived,
                               kNetStateData};
  EXPECT_EQ(seen.states, expected);
}

TEST_F(NginxFetch, ResumeAppendsTheRestFromTheRange) {
  std::string file = dir_.File("big.bin");
  dir_.Write("big.bin", big_.substr(0, 100000));
  Seen seen;
  EXPECT_EQ(HttpFetchToFile(file, server_->Url("/big.bin"), true, false, "", 0, 5, Record, nullptr,
                            &seen),
            kFetchDone);
  EXPECT_EQ(dir_.Read("big.bin"), big_);
  EXPECT_EQ(seen.transferred, static_cast<std::int64_t>(big_.size()));
  EXPECT_EQ(seen.total, static_cast<std::int64_t>(big_.size()));
}

TEST_F(NginxFetch, NotModifiedLeavesTheFileAndTouchesItsTime) {
  std::string file = dir_.File("small.txt");
  dir_.Write("small.txt", "local copy");
  ::utimensat(AT_FDCWD, file.c_str(), std::array<timespec, 2>{{{1000, 0}, {1000, 0}}}.data(), 0);
  HttpRequest request;
  request.url = server_->Url("/small.txt");
  request.fileName = file;
  DateStamp later = DateStamp::CurrentLocal();
  later.year = static_cast<std::int16_t>(later.year + 1);
  request.ifModifiedSince = later;
  NetProgress progress = MakeProgress(nullptr);
  EXPECT_EQ(HttpFetchIfModified(request, progress), kFetchNotModified);
  EXPECT_EQ(dir_.Read("small.txt"), "local copy");
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_GT(info.st_mtime, 1000);
  // An older date brings the body.
  request.ifModifiedSince = DateStamp{1, 1, 2000, 0, 0, 0};
  EXPECT_EQ(HttpFetchIfModified(request, progress), kFetchDone);
  EXPECT_EQ(dir_.Read("small.txt"), std::string(5000, 's'));
}

TEST_F(NginxFetch, StatusOutcomes) {
  std::string file = dir_.File("out");
  EXPECT_EQ(HttpFetchToFile(file, server_->Url("/missing"), false, false, "", 0, 5, nullptr,
                            nullptr, nullptr),
            kFetchFailed);
  EXPECT_EQ(HttpFetchToFile(file, server_->Url("/moved"), false, false, "", 0, 5, nullptr, nullptr,
                            nullptr),
            kFetchDone);
  EXPECT_EQ(dir_.Read("out"), std::string(5000, 's'));
  EXPECT_EQ(HttpFetchToFile(file, server_->Url("/loop"), false, false, "", 0, 5, nullptr, nullptr,
                            nullptr),
            kFetchFailed);
  // Nothing listens here any more: no response at all.
  int port = testkit::FreeLoopbackPort();
  EXPECT_EQ(HttpFetchToFile(file, "http://127.0.0.1:" + std::to_string(port) + "/", false, false,
                            "", 0, 5, nullptr, nullptr, nullptr),
            kFetchNoResponse);
}

TEST_F(NginxFetch, MemoryFetchNeedsRoomBeyondTheBody) {
  HttpRequest request;
  request.url = server_->Url("/small.txt");
  request.bodyCapacity = 5000;
  NetProgress progress = MakeProgress(nullptr);
  EXPECT_EQ(HttpFetchToMemory(request, progress), kFetchFailed);
  request.bodyCapacity = 5001;
  progress = MakeProgress(nullptr);
  EXPECT_EQ(HttpFetchToMemory(request, progress), kFetchDone);
  EXPECT_EQ(request.body, std::string(5000, 's'));
  EXPECT_EQ(request.contentType, "text/plain");
  EXPECT_TRUE(request.notHtml);
  request.url = server_->Url("/missing");
  progress = MakeProgress(nullptr);
  EXPECT_EQ(HttpFetchToMemory(request, progress), kFetchHttpError);
}

TEST_F(NginxFetch, ProbeReportsSizeAndType) {
  std::int64_t total = 0;
  std::string type;
  EXPECT_EQ(HttpProbe(total, type, server_->Url("/big.bin"), false, "", 0, std::nullopt,
                      std::nullopt, 5, true, nullptr, nullptr),
            1);
  EXPECT_EQ(total, static_cast<std::int64_t>(big_.size()));
  EXPECT_EQ(type, "application/octet-stream");
  EXPECT_EQ(HttpProbe(total, type, server_->Url("/missing"), false, "", 0, std::nullopt,
                      std::nullopt, 5, true, nullptr, nullptr),
            -1);
  EXPECT_EQ(total, -1);
}

// ---- scripted replies ----

const std::string kOk = HttpReply("HTTP/1.0 200 OK", "Content-Type: text/html\r\n", "hello");

TEST(ScriptedFetch, OneAuthorisationRetryAfter401) {
  ScriptedHttpServer server(std::vector<ScriptedReply>{
      {HttpReply("HTTP/1.0 401 Unauthorized", "WWW-Authenticate: Basic realm=x\r\n", "no")},
      {kOk}});
  HttpRequest request;
  request.url = server.Url("/private");
  request.user = "ann";
  request.password = "pw";
  request.bodyCapacity = 100;
  NetProgress progress = MakeProgress(nullptr);
  EXPECT_EQ(HttpFetchToMemory(request, progress), kFetchDone);
  EXPECT_EQ(request.body, "hello");
  EXPECT_FALSE(request.notHtml);
  std::vector<std::string> requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].find("Authorization"), std::string::npos);
  EXPECT_NE(requests[1].find("\r\nAuthorization: Basic YW5uOnB3\r\n"), std::string::npos);

  // A second 401 ends the fetch as refused, after exactly one retry.
  ScriptedHttpServer refusing(
      std::vector<ScriptedReply>{{HttpReply("HTTP/1.0 401 Unauthorized", "", "")}});
  request.url = refusing.Url("/private");
  progress = MakeProgress(nullptr);
  EXPECT_EQ(HttpFetchToMemory(request, progress), kFetchRefused);
  EXPECT_EQ(refusing.Connections(), 2);
}

TEST(ScriptedFetch, RedirectLoopStopsAfterTwentyRedirects) {
  ScriptedHttpServer server(std::vector<ScriptedReply>{
      {"HTTP/1.0 302 Found\r\nLocation: /loop\r\nContent-Length: 0\r\n\r\n"}});
  testkit::TempDir dir;
  EXPECT_EQ(HttpFetchToFile(dir.File("f"), server.Url("/loop"), false, false, "", 0, 5, nullptr,
                            nullptr, nullptr),
            kFetchFailed);
  EXPECT_EQ(server.Connections(), kMaxRedirects + 1);
}

TEST(ScriptedFetch, RedirectToWwwWithoutSchemeThroughTheProxy) {
  ScriptedHttpServer proxy(std::vector<ScriptedReply>{
      {"HTTP/1.0 302 Found\r\nLocation: www.other.example/f.mp3\r\n\r\n"}, {kOk}});
  HttpRequest request;
  request.url = "http://start.example/a";
  request.useProxy = true;
  request.proxyHost = "127.0.0.1";
  request.proxyPort = proxy.port();
  request.bodyCapacity = 100;
  NetProgress progress = MakeProgress(nullptr);
  EXPECT_EQ(HttpFetchToMemory(request, progress), kFetchDone);
  EXPECT_EQ(request.workUrl, "http://www.other.example/f.mp3");
  std::vector<std::string> requests = proxy.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_TRUE(requests[0].starts_with("GET http://start.example/a HTTP/1.1\r\n"));
  EXPECT_TRUE(requests[1].starts_with("GET http://www.other.example/f.mp3 HTTP/1.1\r\n"));
  EXPECT_NE(requests[1].find("\r\nHost: www.other.example\r\n"), std::string::npos);
}

TEST(ScriptedFetch, PostAnswered302IsRepeatedAsGetWithTheBody) {
  ScriptedHttpServer server(
      std::vector<ScriptedReply>{{"HTTP/1.0 302 Found\r\nLocation: /next\r\n\r\n"}, {kOk}});
  HttpRequest request;
  request.url = server.Url("/form");
  request.method = kHttpPost;
  request.postBody = "q=a+b&n=1";
  request.bodyCapacity = 100;
  NetProgress progress = MakeProgress(nullptr);
  EXPECT_EQ(HttpFetchToMemory(request, progress), kFetchDone);
  EXPECT_EQ(request.method, kHttpPost);  // restored for the next fetch
  std::vector<std::string> requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_TRUE(requests[0].starts_with("POST /form HTTP/1.1\r\n"));
  EXPECT_TRUE(requests[0].ends_with("Content-length: 9\r\n\r\nq=a+b&n=1"));
  EXPECT_TRUE(requests[1].starts_with("GET /next?q=a+b&n=1 HTTP/1.1\r\n"));
  EXPECT_EQ(requests[1].find("Content-length"), std::string::npos);
}

TEST(ScriptedFetch, ExactRequestBytesOfAPlainGet) {
  ScriptedHttpServer server(std::vector<ScriptedReply>{{kOk}});
  HttpRequest request;
  request.url = "127.0.0.1:" + std::to_string(server.port());
  request.bodyCapacity = 100;
  NetProgress progress = MakeProgress(nullptr);
  EXPECT_EQ(HttpFetchToMemory(request, progress), kFetchDone);
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(server.Requests()[0],
            "GET / HTTP/1.1\r\n"
            "Connection: Keep-Alive\r\n"
            "User-Agent: Sondrel/" SONDREL_VERSION
            "\r\n"
            "Host: 127.0.0.1:" +
                std::to_string(server.port()) +
                "\r\n"
                "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, image/png, */*\r\n"
                "Accept-Language: en\r\n"
                "Accept-Charset: iso-8859-1,*,utf-8\r\n"
                "\r\n");
}

TEST(ScriptedFetch, BrokenReplies) {
  struct Case {
    const char* name;
    std::string reply;
    int expected;
    const char* body;  // for a success
  } cases[] = {
      {"bare line feeds", "HTTP/1.0 200 OK\nContent-Length: 5\n\nhello", kFetchDone, "hello"},
      {"no length, close ends the body", "HTTP/1.0 200 OK\r\n\r\nuntil close", kFetchDone,
       "until close"},
      {"header past 4096 bytes",
       "HTTP/1.0 200 OK\r\nX-Long: " + std::string(5000, 'x') + "\r\n\r\nhello", kFetchFailed, ""},
      {"close mid-header", "HTTP/1.0 200 OK\r\nContent-Le", kFetchFailed, ""},
      {"nothing at all", "", kFetchNoResponse, ""},
      {"short body", "HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\nonly this", kFetchFailed, ""},
      {"forbidden", "HTTP/1.0 403 Forbidden\r\n\r\n", kFetchRefused, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::TempDir dir;
    int descriptors = testkit::OpenDescriptorCount();
    {
      ScriptedHttpServer server(std::vector<ScriptedReply>{{c.reply}});
      EXPECT_EQ(HttpFetchToFile(dir.File("f"), server.Url("/f"), false, false, "", 0, 5, nullptr,
                                nullptr, nullptr),
                c.expected);
    }
    EXPECT_EQ(testkit::OpenDescriptorCount(), descriptors);
    if (c.expected == kFetchDone) {
      EXPECT_EQ(dir.Read("f"), c.body);
    }
  }
}

double ThreadCpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_THREAD, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// HTTP/1.1 replies into a file and into memory: chunked bodies however they arrive, interim
// replies, lengths that cannot be trusted, and servers that never end.
TEST(ScriptedFetch, HttpOneOneRepliesAndHostileBodies) {
  const std::string chunkedHead = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  struct Case {
    const char* name;
    ScriptedReply reply;
    bool toMemory;  // else into a file
    int expected;
    std::string body;  // for a success
    FailureKind failure = FailureKind::kNone;
  } cases[] = {
      {"chunked with extensions and a trailer",
       {chunkedHead + "5;ext=1\r\nhello\r\n6\r\n world\r\n0\r\nX-T: 1\r\n\r\n"},
       false,
       kFetchDone,
       "hello world"},
      {"a chunk split across reads",
       {chunkedHead + "B\r\nhel", false, {"lo w", "orld\r", "\n0\r\n", "\r\n"}, 50},
       false,
       kFetchDone,
       "hello world"},
      {"a lying chunk size",
       {chunkedHead + "3\r\nhello\r\n0\r\n\r\n"},
       false,
       kFetchFailed,
       "",
       FailureKind::kProtocol},
      {"a negative chunk size",
       {chunkedHead + "-5\r\nhello\r\n0\r\n\r\n"},
       true,
       kFetchFailed,
       "",
       FailureKind::kProtocol},
      {"no final chunk",
       {chunkedHead + "5\r\nhello\r\n"},
       false,
       kFetchFailed,
       "",
       FailureKind::kProtocol},
      {"interim replies first",
       {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: </s.css>\r\n\r\n" +
        HttpReply("HTTP/1.1 200 OK", "", "final")},
       true,
       kFetchDone,
       "final"},
      {"lengths that differ",
       {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\nContent-Length: 5\r\n\r\nhello"},
       false,
       kFetchFailed,
       "",
       FailureKind::kProtocol},
      {"a length list",
       {"HTTP/1.1 200 OK\r\nContent-Length: 5, 100\r\n\r\nhello"},
       true,
       kFetchFailed,
       "",
       FailureKind::kProtocol},
      {"a negative length",
       {"HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\nhello"},
       true,
       kFetchFailed,
       "",
       FailureKind::kProtocol},
      // Memory bodies have a capacity (100 here) and a deadline as a whole (the 1 s timeout).
      {"an endless body into memory",
       {"HTTP/1.1 200 OK\r\n\r\n", false, {}, 0, std::string(512, 'e')},
       true,
       kFetchFailed,
       "",
       FailureKind::kTooLarge},
      {"a trickled body into memory",
       {"HTTP/1.1 200 OK\r\nContent-Length: 8\r\n\r\n",
        false,
        {"a", "b", "c", "d", "e", "f", "g", "h"},
        500},
       true,
       kFetchFailed,
       "",
       FailureKind::kTimedOut},
      {"a trickled header",
       {"HTTP/1.1 200 OK\r\n",
        false,
        {"X-A: 1\r\n", "X-B: 2\r\n", "X-C: 3\r\n", "X-D: 4\r\n", "X-E: 5\r\n", "\r\n"},
        500},
       false,
       kFetchFailed,
       "",
       FailureKind::kTimedOut},
      // A file download may be slow as long as it is steady.
      {"a slow but steady file",
       {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n", false, {"s", "t", "e", "a", "d"}, 500},
       false,
       kFetchDone,
       "stead"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::TempDir dir;
    int descriptors = testkit::OpenDescriptorCount();
    double cpu = ThreadCpuSeconds();
    Clock::time_point start = Clock::now();
    {
      ScriptedHttpServer server(std::vector<ScriptedReply>{c.reply});
      HttpRequest request;
      request.url = server.Url("/f");
      NetProgress progress = MakeProgress(nullptr, 1);
      int result = 0;
      std::string body;
      if (c.toMemory) {
        request.bodyCapacity = 100;
        result = HttpFetchToMemory(request, progress);
        body = request.body;
      } else {
        request.fileName = dir.File("f");
        result = HttpFetchFile(request, progress);
        if (result == kFetchDone) body = dir.Read("f");
      }
      EXPECT_EQ(result, c.expected) << DescribeFailure(progress.failure);
      if (c.expected == kFetchDone) EXPECT_EQ(body, c.body);
      EXPECT_EQ(progress.failure.kind, c.failure) << DescribeFailure(progress.failure);
    }
    EXPECT_LT(SecondsSince(start), 5.0);
    EXPECT_LT(ThreadCpuSeconds() - cpu, 0.3);
    EXPECT_EQ(testkit::OpenDescriptorCount(), descriptors);
  }
}

TEST(ScriptedFetch, RedirectsKeepOrChangeTheMethod) {
  struct Case {
    int status;
    const char* secondLine;
    bool bodyAgain;
  } cases[] = {
      {301, "GET /next?q=a HTTP/1.1\r\n", false}, {302, "GET /next?q=a HTTP/1.1\r\n", false},
      {303, "GET /next HTTP/1.1\r\n", false},     {307, "POST /next HTTP/1.1\r\n", true},
      {308, "POST /next HTTP/1.1\r\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    ScriptedHttpServer server(
        std::vector<ScriptedReply>{{"HTTP/1.1 " + std::to_string(c.status) +
                                    " Moved\r\nLocation: /next\r\nContent-Length: 0\r\n\r\n"},
                                   {kOk}});
    HttpRequest request;
    request.url = server.Url("/form");
    request.method = kHttpPost;
    request.postBody = "q=a";
    request.bodyCapacity = 100;
    NetProgress progress = MakeProgress(nullptr);
    EXPECT_EQ(HttpFetchToMemory(request, progress), kFetchDone);
    std::vector<std::string> requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_TRUE(requests[1].starts_with(c.secondLine)) << requests[1];
    EXPECT_EQ(requests[1].ends_with("Content-length: 3\r\n\r\nq=a"), c.bodyAgain) << requests[1];
  }
}

// Nothing from an address, a Location or an engine's header lines may add lines to a request,
// and a redirect goes to http or https only.
TEST(ScriptedFetch, RequestsThatWouldCarryForeignLinesAreRefused) {
  struct Case {
    const char* name;
    std::string location;  // of the first reply; empty: the request itself is refused
    std::string urlTail;
    HeaderList extra;
    std::size_t requestsSeen;
  } cases[] = {
      {"CR LF in the address", "", "/a\r\nX-Injected: 1", {}, 0},
      {"NUL in the address", "", std::string("/a\0b", 4), {}, 0},
      {"CR LF in a header value", "", "/a", {{"X-Engine", "v\r\nX-Injected: 1"}}, 0},
      {"a colon in a header name", "", "/a", {{"X-Injected: 1\r\nX", "v"}}, 0},
      {"a NUL in the Location", std::string("/b\0X-Injected: 1", 17), "/a", {}, 1},
      {"an escape byte in the Location", "/b\x1b[2J", "/a", {}, 1},
      {"a tab in the Location", "/b\tc", "/a", {}, 1},
      {"a redirect to gopher", "gopher://127.0.0.1:70/x", "/a", {}, 1},
      {"a redirect to smtp", "smtp://127.0.0.1:25/", "/a", {}, 1},
      {"a redirect to ftp", "ftp://127.0.0.1:21/f.mp3", "/a", {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedHttpServer server(std::vector<ScriptedReply>{
        {"HTTP/1.1 302 Found\r\nLocation: " + c.location + "\r\nContent-Length: 0\r\n\r\n"},
        {kOk}});
    HttpRequest request;
    request.url = server.Url() + c.urlTail.substr(1);
    request.extraHeaders = c.extra;
    request.bodyCapacity = 100;
    NetProgress progress = MakeProgress(nullptr);
    EXPECT_NE(HttpFetchToMemory(request, progress), kFetchDone);
    EXPECT_EQ(progress.failure.kind, FailureKind::kBadAddress);
    std::vector<std::string> requests = server.Requests();
    EXPECT_EQ(requests.size(), c.requestsSeen);
    for (const std::string& sent : requests) {
      EXPECT_EQ(sent.find("X-Injected"), std::string::npos) << sent;
    }
  }
}

TEST(ScriptedFetch, HostPortUserInfoAndTheAgentLine) {
  ScriptedHttpServer server(std::vector<ScriptedReply>{{kOk}});
  HttpRequest request;
  request.url = "http://ann:s%40cret@127.0.0.1:" + std::to_string(server.port()) + "/p";
  request.extraHeaders = {{"User-Agent", "EngineAgent/2"}, {"Accept-Language", "de"}};
  request.bodyCapacity = 100;
  NetProgress progress = MakeProgress(nullptr);
  EXPECT_EQ(HttpFetchToMemory(request, progress), kFetchDone);
  ASSERT_EQ(server.Requests().size(), 1u);
  const std::string sent = server.Requests()[0];
  EXPECT_TRUE(sent.starts_with("GET /p HTTP/1.1\r\n")) << sent;
  EXPECT_NE(sent.find("\r\nHost: 127.0.0.1:" + std::to_string(server.port()) + "\r\n"),
            std::string::npos);
  EXPECT_NE(sent.find("\r\nAuthorization: Basic " + Base64Encode("ann:s@cret") + "\r\n"),
            std::string::npos)
      << sent;
  // The engine's own agent replaces ours; there is one agent line.
  EXPECT_NE(sent.find("\r\nUser-Agent: EngineAgent/2\r\n"), std::string::npos) << sent;
  EXPECT_EQ(sent.find("Sondrel/"), std::string::npos) << sent;
  EXPECT_EQ(request.workUrl.find("ann"), std::string::npos);

  // A port past 65535 reaches nothing rather than the port it would wrap to.
  HttpRequest wrapped;
  wrapped.url = "http://127.0.0.1:" + std::to_string(server.port() + 65536) + "/p";
  wrapped.bodyCapacity = 100;
  progress = MakeProgress(nullptr);
  EXPECT_EQ(HttpFetchToMemory(wrapped, progress), kFetchNoResponse);
  EXPECT_EQ(progress.failure.kind, FailureKind::kBadAddress);
  EXPECT_EQ(server.Requests().size(), 1u);
}

// Every way a fetch can fail without a reply names its reason and the host it concerns.
TEST(ScriptedFetch, FailuresWithoutAReplyNameTheirReason) {
  ScriptedHttpServer silent(std::vector<ScriptedReply>{{"", true}});
  ScriptedHttpServer closing(std::vector<ScriptedReply>{{""}});
  struct Case {
    std::string url;
    FailureKind kind;
    std::string host;
  } cases[] = {
      {"http://no-such-host.invalid/f", FailureKind::kNameNotFound, "no-such-host.invalid"},
      {"http://127.0.0.1:" + std::to_string(testkit::FreeLoopbackPort()) + "/f",
       FailureKind::kRefused, "127.0.0.1"},
      {silent.Url("/f"), FailureKind::kTimedOut, "127.0.0.1"},
      {closing.Url("/f"), FailureKind::kNoResponse, "127.0.0.1"},
      {"gopher://127.0.0.1/f", FailureKind::kBadAddress, "127.0.0.1"},
  };
  NetStartup();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    HttpRequest request;
    request.url = c.url;
    request.bodyCapacity = 100;
    NetProgress progress = MakeProgress(nullptr, 1);
    EXPECT_EQ(HttpFetchToMemory(request, progress), kFetchNoResponse);
    EXPECT_EQ(progress.failure.kind, c.kind) << DescribeFailure(progress.failure);
    EXPECT_EQ(progress.failure.host, c.host);
  }
  NetShutdown();
}

// A kept connection the server has closed since is not reused: the next request opens another.
TEST(ScriptedFetch, AKeptConnectionTheServerClosedIsReplaced) {
  ScriptedHttpServer server(std::vector<ScriptedReply>{{HttpReply("HTTP/1.1 200 OK", "", "kept")}});
  ConnectionPool pool;
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    HttpRequest request;
    request.url = server.Url("/k");
    request.pool = &pool;
    request.bodyCapacity = 100;
    NetProgress progress = MakeProgress(nullptr);
    EXPECT_EQ(HttpFetchToMemory(request, progress), kFetchDone)
        << DescribeFailure(progress.failure);
    EXPECT_EQ(request.body, "kept");
    // The scripted server closes after each reply.
    for (int wait = 0; wait < 50 && server.Connections() == i; ++wait) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  EXPECT_EQ(server.Connections(), 2);
  EXPECT_EQ(pool.Reused(), 0u);
}

TEST(ScriptedFetch, ResumeAnsweredWithoutRangeRewritesTheFile) {
  ScriptedHttpServer server(
      std::vector<ScriptedReply>{{HttpReply("HTTP/1.1 200 OK", "", "whole")}});
  testkit::TempDir dir;
  dir.Write("f", "partial-old-data");
  Seen seen;
  EXPECT_EQ(HttpFetchToFile(dir.File("f"), server.Url("/f"), true, false, "", 0, 5, Record, nullptr,
                            &seen),
            kFetchDone);
  EXPECT_EQ(dir.Read("f"), "whole");
  EXPECT_EQ(seen.transferred, 5);
  std::string sent = server.Requests().at(0);
  EXPECT_TRUE(sent.starts_with("GET /f HTTP/1.1\r\n"));
  EXPECT_NE(sent.find("\r\nRange: bytes=16-\r\n"), std::string::npos);
}

TEST(ScriptedFetch, SilentServerTimesOut) {
  testkit::TempDir dir;
  int descriptors = testkit::OpenDescriptorCount();
  {
    ScriptedHttpServer server(std::vector<ScriptedReply>{{"", true}});
    auto start = Clock::now();
    EXPECT_EQ(HttpFetchToFile(dir.File("f"), server.Url("/f"), false, false, "", 0, 1, nullptr,
                              nullptr, nullptr),
              kFetchNoResponse);
    double waited = SecondsSince(start);
    EXPECT_GE(waited, 1.0);
    EXPECT_LT(waited, 2.0 + 0.3);
  }
  EXPECT_EQ(testkit::OpenDescriptorCount(), descriptors);
}

TEST(ScriptedFetch, CookiesGoBackOnTheNextRequest) {
  ClearCookies();
  ScriptedHttpServer server(std::vector<ScriptedReply>{
      {HttpReply("HTTP/1.0 200 OK", "Set-Cookie: sid=abc; path=/\r\n", "one")}, {kOk}});
  for (int i = 0; i < 2; ++i) {
    HttpRequest request;
    request.url = server.Url("/page");
    request.useCookies = true;
    request.bodyCapacity = 100;
    NetProgress progress = MakeProgress(nullptr);
    EXPECT_EQ(HttpFetchToMemory(request, progress), kFetchDone);
  }
  std::vector<std::string> requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].find("Cookie:"), std::string::npos);
  EXPECT_TRUE(requests[1].ends_with("\r\nCookie: sid=abc\r\n\r\n")) << requests[1];
  ClearCookies();
}

// ---- cancellation ----

std::atomic<bool> g_cancel{false};
bool CancelFlag(NetProgress&) {
  return g_cancel.load();
}

// A listener that never accepts: the first connections wait in its queue (so sends fill the
// buffers and stall), and once the queue is full further connects stay pending.
struct DeafListener {
  int fd = -1;
  int port = 0;
  std::vector<int> fillers;
  DeafListener() {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), length);
    ::listen(fd, 0);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
  }
  void FillQueue() {
    for (int i = 0; i < 4; ++i) {
      int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      address.sin_port = htons(static_cast<std::uint16_t>(port));
      ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
      fillers.push_back(s);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ~DeafListener() {
    for (int s : fillers) ::close(s);
    ::close(fd);
  }
};

// Runs the fetch, cancels it after a moment, and checks how fast it ended.
void ExpectPromptCancel(HttpRequest& request, int expectedState) {
  g_cancel = false;
  NetProgress progress = MakeProgress(nullptr, 30);
  progress.shouldCancel = CancelFlag;
  Clock::time_point cancelledAt;
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    cancelledAt = Clock::now();
    g_cancel = true;
  });
  int result = HttpFetchToMemory(request, progress);
  Clock::time_point returned = Clock::now();
  canceller.join();
  EXPECT_EQ(result, kFetchNoResponse);
  EXPECT_EQ(progress.state, expectedState);
  EXPECT_LT(std::chrono::duration<double>(returned - cancelledAt).count(), 0.1);
}

// Each case counts descriptors around its servers, so it sees what the client left open.
TEST(CancelFetch, WhileReceiving) {
  int descriptors = testkit::OpenDescriptorCount();
  {
    ScriptedHttpServer server(std::vector<ScriptedReply>{{"", true}});
    HttpRequest request;
    request.url = server.Url("/f");
    request.bodyCapacity = 100;
    ExpectPromptCancel(request, kNetStateWaiting);
  }
  EXPECT_EQ(testkit::OpenDescriptorCount(), descriptors);
}

TEST(CancelFetch, WhileSending) {
  int descriptors = testkit::OpenDescriptorCount();
  {
    DeafListener deaf;
    HttpRequest request;
    request.url = "http://127.0.0.1:" + std::to_string(deaf.port) + "/f";
    request.method = kHttpPost;
    request.postBody = std::string(16 * 1024 * 1024, 'p');
    request.bodyCapacity = 100;
    ExpectPromptCancel(request, kNetStateSending);
  }
  EXPECT_EQ(testkit::OpenDescriptorCount(), descriptors);
}

TEST(CancelFetch, WhileConnecting) {
  int descriptors = testkit::OpenDescriptorCount();
  {
    DeafListener deaf;
    deaf.FillQueue();
    HttpRequest request;
    request.url = "http://127.0.0.1:" + std::to_string(deaf.port) + "/f";
    request.bodyCapacity = 100;
    ExpectPromptCancel(request, kNetStateConnecting);
  }
  EXPECT_EQ(testkit::OpenDescriptorCount(), descriptors);
}

TEST(CancelFetch, BeforeTheNameIsLookedUp) {
  NetStartup();
  g_cancel = true;
  NetProgress progress = MakeProgress(nullptr);
  progress.shouldCancel = CancelFlag;
  HttpRequest request;
  request.url = "http://uncached-name.invalid/";
  request.bodyCapacity = 100;
  EXPECT_EQ(HttpFetchToMemory(request, progress), kFetchNoResponse);
  EXPECT_EQ(progress.state, kNetStateNone);  // nothing was started
  EXPECT_EQ(SharedHostCache()->Lookup("uncached-name.invalid"), kNoAddress);
  g_cancel = false;
  NetShutdown();
}

}  // namespace
}  // namespace sondrel
