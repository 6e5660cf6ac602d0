#pragma once

#include <curl/curl.h>

#include <vector>

namespace toolprime {

/// Opens and closes the sockets of libcurl's connections, so that the time limits can see the
/// moment a TCP connection stands: libcurl itself reports its connect time only once any TLS
/// handshake has finished too. Installed as CURLOPT_OPENSOCKETFUNCTION and
/// CURLOPT_CLOSESOCKETFUNCTION; it must outlive every connection libcurl keeps, because each
/// connection holds on to it until it is closed.
class SocketWatch {
 public:
  SocketWatch() = default;
  SocketWatch(const SocketWatch&) = delete;
  SocketWatch& operator=(const SocketWatch&) = delete;

  /// Installs the watch on a request's handle and forgets the sockets of earlier requests.
  void watch(CURL* easy);
  /// Whether a socket opened for the current request is connected.
  bool anyConnected() const;

 private:
  static curl_socket_t open(void* self, curlsocktype purpose, curl_sockaddr* address);
  static int close(void* self, curl_socket_t socket);

  std::vector<curl_socket_t> opened_;
};

}  // namespace toolprime
