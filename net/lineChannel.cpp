#include "net/lineChannel.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "common/eventLoop.h"

Socket netListen(uint16_t port, const std::string& address) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  if (inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1) return -1;
  Socket s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s < 0) return -1;
  // A restarted server may take the port again while old connections linger in TIME_WAIT.
  int on = 1;
  setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(s, 3) != 0) {
    ::close(s);
    return -1;
  }
  return s;
}

Socket netAccept(Socket listener) {
  Socket s = ::accept(listener, nullptr, nullptr);
  return s < 0 ? -1 : s;
}

void netClose(Socket socket) {
  if (socket >= 0) ::close(socket);
}

bool netReadable(Socket socket) {
  bool readable = false;
  if (socket >= 0 && socket < FD_SETSIZE) {
    fd_set readSet;
    FD_ZERO(&readSet);
    FD_SET(socket, &readSet);
    timeval zero{0, 0};
    readable = ::select(socket + 1, &readSet, nullptr, nullptr, &zero) > 0 && FD_ISSET(socket, &readSet);
  }
  loopPump();
  return readable;
}

bool netSendLine(Socket socket, const std::string& text) {
  std::string line = text + "\r\n";
  return ::send(socket, line.data(), line.size(), MSG_NOSIGNAL) > 0;
}

LineChannel* channelOpen(Socket socket) {
  auto* channel = new LineChannel;
  channel->socket = socket;
  return channel;
}

void channelFree(LineChannel* channel) { delete channel; }

bool channelHasData(LineChannel* channel) {
  if (!channel) return false;
  if (channel->pos < channel->count) return true;
  return netReadable(channel->socket);
}

bool channelReadByte(LineChannel* channel, char& byte) {
  byte = 0;
  if (!channel) return false;
  if (channel->pos >= channel->count) {
    channel->pos = 0;
    ssize_t got = ::recv(channel->socket, channel->buffer, sizeof channel->buffer, 0);
    channel->count = static_cast<int32_t>(got);
    if (got <= 0) {
      channel->closed = true;
      return false;
    }
  }
  byte = channel->buffer[channel->pos++];
  return true;
}

namespace {

// The one place lines are cut: at LF, dropping it and one CR before it. True when `byte` ended a
// line, which is then in `line`.
bool lineEnded(LineChannel* channel, char byte, std::string& line) {
  if (byte != '\n') {
    channel->partial += byte;
    return false;
  }
  if (!channel->partial.empty() && channel->partial.back() == '\r') channel->partial.pop_back();
  line = std::move(channel->partial);
  channel->partial.clear();
  return true;
}

}  // namespace

bool channelReadLine(LineChannel* channel, std::string& line, int timeoutSeconds) {
  line.clear();
  if (!channel) return false;  // nothing could ever arrive: do not wait for ever
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::seconds(timeoutSeconds);
  for (;;) {
    if (channel->pos >= channel->count) {
      // The socket and the main thread's events are waited on together: a line is taken the
      // moment it arrives, whatever else is going on.
      int wait = -1;
      if (timeoutSeconds != 0) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        wait = static_cast<int>(left);
      }
      if (!loopWaitReadable(channel->socket, wait)) continue;
    }
    char byte;
    if (!channelReadByte(channel, byte)) return false;
    if (lineEnded(channel, byte, line)) return true;
  }
}

bool channelTakeLines(LineChannel* channel, std::deque<std::string>& lines) {
  if (!channel) return false;
  while (!channel->closed && channelHasData(channel)) {
    char byte;
    std::string line;
    if (channelReadByte(channel, byte) && lineEnded(channel, byte, line)) lines.push_back(std::move(line));
  }
  return !channel->closed;
}
