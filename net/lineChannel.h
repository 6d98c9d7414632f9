// TCP line transport: a listening socket, one client, and a buffered line reader.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

using Socket = int;  // -1 when there is none

// A connected socket and the bytes received from it, read one line at a time.
struct LineChannel {
  Socket socket = -1;
  char buffer[4096];
  int32_t pos = 4096;  // next unread byte
  int32_t count = 0;   // result of the last receive
  std::string partial;  // the start of a line whose end has not arrived yet
  bool closed = false;  // the peer has gone, or a receive failed
};

// The address the listener binds to: 127.0.0.1 unless `address` names another IPv4 address.
// -1 when the socket cannot be created, bound or set listening.
Socket netListen(uint16_t port, const std::string& address = "127.0.0.1");
Socket netAccept(Socket listener);
void netClose(Socket socket);
// Zero-timeout poll for readability; also pumps the main thread's events.
bool netReadable(Socket socket);
// Sends the text followed by CR LF.
bool netSendLine(Socket socket, const std::string& text);

LineChannel* channelOpen(Socket socket);
void channelFree(LineChannel* channel);
bool channelHasData(LineChannel* channel);
bool channelReadByte(LineChannel* channel, char& byte);
// Reads up to LF, dropping the LF and one CR before it, while the main thread's events go on being
// handled. timeoutSeconds bounds the whole wait; 0 waits for ever. A line cut by the time-out is
// finished by the next read.
bool channelReadLine(LineChannel* channel, std::string& line, int timeoutSeconds);
// Takes in what has arrived, without waiting: whole lines, cut as channelReadLine cuts them, go
// to the back of `lines`. False once the peer has gone.
bool channelTakeLines(LineChannel* channel, std::deque<std::string>& lines);
