// The console's window and message queue over SDL2.
#include <SDL.h>
#include <signal.h>

#include <atomic>
#include <mutex>

#include "console/consolePlatform.h"

namespace {

// Close requests by signal: the handler only raises a flag, the pump turns it into WM_CLOSE.
volatile sig_atomic_t closeSignalled = 0;
void onCloseSignal(int) { closeSignalled = 1; }

void installSignalHandlers() {
  struct sigaction sa {};
  sa.sa_handler = onCloseSignal;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);  // a send to a closed peer is an error result, not the end
}

class SdlConsolePlatform final : public ConsolePlatform {
 public:
  SdlConsolePlatform() { installSignalHandlers(); }
  ~SdlConsolePlatform() override { destroyWindow(); }

  bool createWindow(const std::string& titleUtf8, int width, int height) override {
    if (!ensureVideo()) return false;
    window_ = SDL_CreateWindow(titleUtf8.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width,
                               height, SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE);
    return window_ != nullptr;
  }

  void destroyWindow() override {
    if (window_) SDL_DestroyWindow(window_);
    window_ = nullptr;
  }

  void* windowHandle() override { return window_; }

  void showWindow(bool visible) override {
    if (!window_) return;
    if (visible) SDL_ShowWindow(window_);
    else SDL_HideWindow(window_);
  }

  void setTitle(const std::string& titleUtf8) override {
    if (window_) SDL_SetWindowTitle(window_, titleUtf8.c_str());
  }

  bool peekMessage(ConsoleMessage& message) override {
    if (closeSignalled) {
      closeSignalled = 0;
      message = {WM_CLOSE, 0, 0};
      return true;
    }
    if (!ensureEvents()) return false;
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
      if (translate(e, message)) return true;
    }
    return false;
  }

  bool postMessage(const ConsoleMessage& message) override {
    if (!ensureEvents()) return false;
    SDL_Event e{};
    e.type = userEvent_;
    e.user.code = static_cast<Sint32>(message.message);
    e.user.data1 = reinterpret_cast<void*>(message.wParam);
    e.user.data2 = reinterpret_cast<void*>(message.lParam);
    // A full queue refuses the push; the main thread drains it, so try again shortly.
    for (int attempt = 0; attempt < 500; ++attempt) {
      if (SDL_PushEvent(&e) == 1) return true;
      SDL_Delay(2);
    }
    return false;
  }

  void sleep(unsigned milliseconds) override { SDL_Delay(milliseconds); }

  void beep() override {}

 private:
  bool ensureEvents() {
    std::call_once(eventsOnce_, [this] {
      SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
      if (SDL_InitSubSystem(SDL_INIT_EVENTS) == 0) {
        userEvent_ = SDL_RegisterEvents(1);
        eventsReady_ = userEvent_ != static_cast<Uint32>(-1);
      }
    });
    return eventsReady_;
  }

  // Without a display the offscreen driver (or the dummy one) still gives a window and a queue.
  bool ensureVideo() {
    if (!ensureEvents()) return false;
    if (SDL_WasInit(SDL_INIT_VIDEO)) return true;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
    for (const char* driver : {"offscreen", "dummy"}) {
      SDL_SetHint(SDL_HINT_VIDEODRIVER, driver);
      if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
    }
    return false;
  }

  bool translate(const SDL_Event& e, ConsoleMessage& message) {
    if (e.type == userEvent_) {
      message = {static_cast<uint32_t>(e.user.code), reinterpret_cast<uintptr_t>(e.user.data1),
                 reinterpret_cast<intptr_t>(e.user.data2)};
      return true;
    }
    switch (e.type) {
      case SDL_QUIT:
        message = {WM_CLOSE, 0, 0};
        return true;
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
          message = {WM_CLOSE, 0, 0};
          return true;
        }
        if (e.window.event == SDL_WINDOWEVENT_EXPOSED) {
          message = {WM_PAINT, 0, 0};
          return true;
        }
        return false;
      default:
        return false;
    }
  }

  SDL_Window* window_ = nullptr;
  std::once_flag eventsOnce_;
  bool eventsReady_ = false;
  Uint32 userEvent_ = static_cast<Uint32>(-1);
};

// Created on first use, thread-safely: another thread's post may be the first use.
std::unique_ptr<ConsolePlatform>& platformSlot() {
  static std::unique_ptr<ConsolePlatform> slot = makeSdlConsolePlatform();
  return slot;
}

}  // namespace

std::unique_ptr<ConsolePlatform> makeSdlConsolePlatform() { return std::make_unique<SdlConsolePlatform>(); }

ConsolePlatform& consolePlatform() { return *platformSlot(); }

void setConsolePlatform(std::unique_ptr<ConsolePlatform> platform) { platformSlot() = std::move(platform); }
