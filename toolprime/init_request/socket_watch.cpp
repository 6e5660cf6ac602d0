#include "toolprime/init_request/socket_watch.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include "toolprime/init_request/curl_library.h"

namespace toolprime {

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

}  // namespace toolprime
