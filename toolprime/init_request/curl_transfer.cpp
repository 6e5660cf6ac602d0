#include "toolprime/init_request/curl_transfer.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

#include "support/ascii_text.h"
#include "toolprime/init_request/curl_library.h"
#include "toolprime/log_text.h"
#include "toolprime/url_redaction.h"

namespace toolprime {
namespace {

using support::startsWithIgnoringCase;
using support::trimmed;

using Clock = std::chrono::steady_clock;

/// What the callbacks gather during one transfer.
struct Transfer {
  CURL* easy = nullptr;
  HopResponse response;
  bool headDone = false;
  bool headStart = true;  ///< the next line is the first of a head: its status line
  bool keepBody = false;
  bool stopAtHead = false;      ///< a HEAD sent with a body: libcurl would wait for an answer body
  bool decoding = false;        ///< libcurl was asked to decompress the answer
  std::string contentEncoding;  ///< of the head being read, every Content-Encoding line joined
  bool outOfMemory = false;     ///< a callback could not get memory; the transfer was ended
};

/// Whether a Content-Encoding value names one gzip coding and nothing else: only such an answer
/// is decompressed, since gzip alone is asked for.
bool isSingleGzip(std::string_view encoding) {
  const std::string_view coding = trimmed(encoding);
  const auto is = [&](std::string_view name) {
    return coding.size() == name.size() && startsWithIgnoringCase(coding, name);
  };
  return is("gzip") || is("x-gzip");
}

/// Room for the whole body from the start, so that it is never copied while it grows: the
/// announced length when the bytes are kept as they come, the limit otherwise (address space
/// only; pages are taken as the body fills them). A few bytes more let a message be put in
/// front of it in place.
void reserveBody(Transfer& transfer) {
  curl_off_t announced = -1;
  if (!transfer.decoding || transfer.contentEncoding.empty())
    libcurl().easy_getinfo(transfer.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
  const std::size_t room =
      announced >= 0 && static_cast<std::size_t>(announced) < kResponseBodyLimit
          ? static_cast<std::size_t>(announced)
          : kResponseBodyLimit;
  try {
    transfer.response.body.reserve(room + kBodyHeadroom);
  } catch (const std::bad_alloc&) {
    // Without the room the body still grows as it comes, for as long as memory lasts.
  }
}

/// The end of a final head: whether its body is kept, and how it is to be read.
void onFinalHead(Transfer& transfer) {
  HopResponse& response = transfer.response;
  transfer.headDone = true;
  response.headAt = Clock::now();
  transfer.keepBody = !(isFollowedRedirect(response.status) && response.location);
  // libcurl decodes every coding it knows once asked for one; any answer other than a single
  // gzip is read as it came.
  if (transfer.decoding && !transfer.contentEncoding.empty() &&
      !isSingleGzip(transfer.contentEncoding))
    libcurl().easy_setopt(transfer.easy, CURLOPT_HTTP_CONTENT_DECODING, 0L);
  if (transfer.keepBody) reserveBody(transfer);
}

/// Takes each header line of the answer; an interim (1xx) head is passed over, and the first
/// final head ends what is looked at.
std::size_t onHeaderLine(char* data, std::size_t size, std::size_t count, void* user) noexcept {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::string_view line(data, size * count);
  if (transfer.headDone) return line.size();
  HopResponse& response = transfer.response;
  try {
    // Only a head's first line is its status line: a header line that merely begins like one
    // ("HTTP/1.1 x: y") is a header like any other.
    if (transfer.headStart) {
      transfer.headStart = false;
      response.status = statusOf(line);
      response.location.reset();
      transfer.contentEncoding.clear();
    } else if (trimmed(line).empty()) {
      transfer.headStart = true;  // an interim head ends; the next one follows
      if (response.status >= 200) {
        onFinalHead(transfer);
        if (transfer.stopAtHead) return 0;  // ends the transfer; the head is all there is
      }
    } else if (startsWithIgnoringCase(line, "location:")) {
      // An empty Location names nothing: the answer is a redirect without a location.
      const std::string_view value = trimmed(line.substr(9));
      if (value.empty()) {
        response.location.reset();
      } else {
        response.location = std::string(value);
      }
    } else if (startsWithIgnoringCase(line, "content-encoding:")) {
      if (!transfer.contentEncoding.empty()) transfer.contentEncoding.append(",");
      transfer.contentEncoding.append(trimmed(line.substr(17)));
    }
  } catch (const std::bad_alloc&) {
    transfer.outOfMemory = true;
    return 0;
  }
  return line.size();
}

/// Keeps the body of a final answer up to the limit; returning less than given ends the
/// transfer there, also when no memory is left for it.
std::size_t onBodyData(char* data, std::size_t size, std::size_t count, void* user) noexcept {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  if (!transfer.keepBody) return length;
  std::string& body = transfer.response.body;
  try {
    if (body.size() + length > kResponseBodyLimit) {
      body.append(data, kResponseBodyLimit - body.size());
      transfer.response.bodyCut = true;
      return 0;
    }
    body.append(data, length);
  } catch (const std::bad_alloc&) {
    transfer.outOfMemory = true;
    return 0;
  }
  return length;
}

/// Sets the method and the body: the method text is sent exactly as given, a body with its
/// length, and POST, PUT and PATCH without a body announce a length of 0. No body is read in
/// answer to HEAD.
void setMethodAndBody(CURL* easy, const HopRequest& request, Transfer& transfer) {
  const bool head = request.method == "HEAD";
  // libcurl sends no body with its own HEAD; a HEAD with a body goes as a custom method
  // instead, and the transfer stops once the head has arrived.
  if (head && request.body == nullptr) libcurl().easy_setopt(easy, CURLOPT_NOBODY, 1L);
  transfer.stopAtHead = head && request.body != nullptr;
  if (request.body != nullptr) {
    libcurl().easy_setopt(easy, CURLOPT_POSTFIELDS, request.body->data());
    libcurl().easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                          static_cast<curl_off_t>(request.body->size()));
  } else if (request.method == "POST" || request.method == "PUT" || request.method == "PATCH") {
    libcurl().easy_setopt(easy, CURLOPT_POSTFIELDS, "");
    libcurl().easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t{0});
  } else if (!head) {
    libcurl().easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  }
  libcurl().easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
}

/// Protocols, TLS trust, proxy and timeouts: everything that does not depend on the request's
/// headers is set explicitly, so that no default of libcurl and none of its environment
/// variables decide.
void setTransport(CURL* easy, const TransportOptions& transport, const HopRequest& request) {
  libcurl().easy_setopt(easy, CURLOPT_URL, request.url.c_str());
  libcurl().easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  libcurl().easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  libcurl().easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  libcurl().easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  libcurl().easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  libcurl().easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  libcurl().easy_setopt(easy, CURLOPT_PROXY_SSL_VERIFYPEER, 1L);
  libcurl().easy_setopt(easy, CURLOPT_PROXY_SSL_VERIFYHOST, 2L);
  if (!transport.caFile.empty()) {
    libcurl().easy_setopt(easy, CURLOPT_CAINFO, transport.caFile.c_str());
    libcurl().easy_setopt(easy, CURLOPT_PROXY_CAINFO, transport.caFile.c_str());
  }
  if (!transport.caDir.empty()) {
    libcurl().easy_setopt(easy, CURLOPT_CAPATH, transport.caDir.c_str());
    libcurl().easy_setopt(easy, CURLOPT_PROXY_CAPATH, transport.caDir.c_str());
  }
  libcurl().easy_setopt(easy, CURLOPT_PROXY, request.proxy.c_str());
  libcurl().easy_setopt(easy, CURLOPT_NOPROXY, "");
  libcurl().easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  // The phases are held to their own limits in runTransfer; this only bounds both together.
  const auto bothLimits = std::chrono::milliseconds(kConnectLimit + kHandshakeLimit);
  libcurl().easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(bothLimits.count()));
}

void setHeaders(CURL* easy, const TransportOptions& transport, const CurlHeaders& headers,
                curl_slist* list) {
  libcurl().easy_setopt(easy, CURLOPT_HTTPHEADER, list);
  if (headers.defaultUserAgent)
    libcurl().easy_setopt(easy, CURLOPT_USERAGENT, transport.userAgent.c_str());
  if (headers.askGzip) {
    libcurl().easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "gzip");
    libcurl().easy_setopt(easy, CURLOPT_HTTP_CONTENT_DECODING, 1L);
  } else {
    libcurl().easy_setopt(easy, CURLOPT_HTTP_CONTENT_DECODING, 0L);
  }
}

void setCallbacks(CURL* easy, Transfer& transfer, char* errorText) {
  libcurl().easy_setopt(easy, CURLOPT_HEADERFUNCTION, &onHeaderLine);
  libcurl().easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
  libcurl().easy_setopt(easy, CURLOPT_WRITEFUNCTION, &onBodyData);
  libcurl().easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
  libcurl().easy_setopt(easy, CURLOPT_ERRORBUFFER, errorText);
}

/// The handle's membership of the multi handle, for the length of one transfer.
class Attachment {
 public:
  Attachment(CURLM* multi, CURL* easy)
      : multi_(multi), easy_(easy), code_(libcurl().multi_add_handle(multi, easy)) {}
  Attachment(const Attachment&) = delete;
  Attachment& operator=(const Attachment&) = delete;
  ~Attachment() {
    if (code_ == CURLM_OK) libcurl().multi_remove_handle(multi_, easy_);
  }
  CURLMcode code() const { return code_; }

 private:
  CURLM* multi_;
  CURL* easy_;
  CURLMcode code_;
};

SetupProgress progressOf(CURL* easy, const SocketWatch& sockets, Clock::time_point start,
                         std::optional<std::chrono::nanoseconds>& connectedAt, bool tls) {
  const auto sinceStart = Clock::now() - start;
  if (!connectedAt && sockets.anyConnected()) connectedAt = sinceStart;
  curl_off_t pretransfer = 0;
  libcurl().easy_getinfo(easy, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
  return {sinceStart, connectedAt, pretransfer > 0, tls};
}

/// Drives the transfer to its end; the result is libcurl's, or a time limit's reason.
support::Result<CURLcode> runTransfer(CURLM* multi, CURL* easy, const SocketWatch& sockets,
                                      bool tls) {
  const Attachment attachment(multi, easy);
  if (attachment.code() != CURLM_OK)
    return support::failure(libcurl().multi_strerror(attachment.code()));
  const Clock::time_point start = Clock::now();
  std::optional<std::chrono::nanoseconds> connectedAt;
  for (int running = 1;;) {
    const CURLMcode code = libcurl().multi_perform(multi, &running);
    if (code != CURLM_OK) return support::failure(libcurl().multi_strerror(code));
    if (running == 0) break;
    const SetupProgress progress = progressOf(easy, sockets, start, connectedAt, tls);
    if (std::optional<std::string> reason = setupTimeout(progress))
      return support::failure(std::move(*reason));
    // While setting up, wake often enough to see the connect; afterwards only for traffic.
    libcurl().multi_poll(multi, nullptr, 0, progress.ready ? 1000 : 50, nullptr);
  }
  int queued = 0;
  while (CURLMsg* message = libcurl().multi_info_read(multi, &queued))
    if (message->msg == CURLMSG_DONE && message->easy_handle == easy) return message->data.result;
  return support::failure("transfer ended without a result");
}

bool needsTls(const HopRequest& request) {
  return request.url.starts_with("https:") || request.proxy.starts_with("https:");
}

}  // namespace

void SocketWatch::watch(CURL* easy) {
  opened_.clear();
  libcurl().easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, &SocketWatch::open);
  libcurl().easy_setopt(easy, CURLOPT_OPENSOCKETDATA, this);
  libcurl().easy_setopt(easy, CURLOPT_CLOSESOCKETFUNCTION, &SocketWatch::close);
  libcurl().easy_setopt(easy, CURLOPT_CLOSESOCKETDATA, this);
}

bool SocketWatch::anyConnected() const {
  return std::ranges::any_of(opened_, [](curl_socket_t socket) {
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    // A connect still in progress has no peer yet.
    return ::getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &length) == 0;
  });
}

curl_socket_t SocketWatch::open(void* self, curlsocktype, curl_sockaddr* address) {
  const int socket = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
  if (socket < 0) return CURL_SOCKET_BAD;
  static_cast<SocketWatch*>(self)->opened_.push_back(socket);
  return socket;
}

int SocketWatch::close(void* self, curl_socket_t socket) {
  std::erase(static_cast<SocketWatch*>(self)->opened_, socket);
  return ::close(socket);
}

long statusOf(std::string_view statusLine) {
  const std::size_t space = statusLine.find(' ');
  long status = 0;
  for (std::size_t i = space + 1; space != std::string_view::npos && i < space + 4; ++i) {
    if (i >= statusLine.size() || !std::isdigit(static_cast<unsigned char>(statusLine[i])))
      return 0;
    status = status * 10 + (statusLine[i] - '0');
  }
  return status;
}

bool isFollowedRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::optional<std::string> setupTimeout(const SetupProgress& progress) {
  if (progress.ready) return std::nullopt;
  if (progress.tls && progress.connectedAt) {
    if (progress.sinceStart - *progress.connectedAt > kHandshakeLimit)
      return "TLS handshake timeout: no handshake within " + durationText(kHandshakeLimit);
    return std::nullopt;
  }
  if (progress.sinceStart > kConnectLimit)
    return "connect timeout: no connection within " + durationText(kConnectLimit);
  return std::nullopt;
}

support::Result<HopResponse> exchangeHop(CURLM* multi, CURL* easy, SocketWatch& sockets,
                                         const TransportOptions& transport,
                                         const HopRequest& request) {
  libcurl().easy_reset(easy);
  Transfer transfer;
  transfer.easy = easy;
  transfer.decoding = request.headers.askGzip;
  char errorText[CURL_ERROR_SIZE] = {};
  const HeaderList headerList = makeHeaderList(request.headers.lines);
  setTransport(easy, transport, request);
  setMethodAndBody(easy, request, transfer);
  setHeaders(easy, transport, request.headers, headerList.get());
  setCallbacks(easy, transfer, errorText);
  sockets.watch(easy);

  const support::Result<CURLcode> result = runTransfer(multi, easy, sockets, needsTls(request));
  libcurl().easy_reset(easy);  // nothing of this call's stack stays behind in the handle
  if (!result) return support::failure(result.error());
  if (transfer.outOfMemory) return support::failure("reading the answer: out of memory");
  if (!transfer.headDone) {
    if (*result == CURLE_OK) return support::failure("connection closed before the response head");
    // libcurl's own words may quote the proxy URL, and with it the proxy's password.
    const char* cause = errorText[0] != '\0' ? errorText : libcurl().easy_strerror(*result);
    return support::failure(withURLPasswordHidden(cause, request.proxy));
  }
  return std::move(transfer.response);
}

}  // namespace toolprime
