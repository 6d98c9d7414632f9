// The console's window, drawing, message queue and sounds over SDL2 and SDL2_ttf.
//
// The window keeps its image in a surface that the console draws text into, as it would draw on
// a window's device context; every flush copies it to the screen through the renderer. Keyboard,
// mouse and window events become the window messages the console's window procedure expects.
#include <SDL.h>
#include <SDL_ttf.h>
#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <mutex>

#include "common/ansi.h"
#include "common/speechText.h"
#include "common/eventLoop.h"
#include "console/consoleFontconfig.h"
#include "console/consoleKeys.h"
#include "console/consolePlatform.h"
#include "console/consoleTone.h"

namespace {

// Close requests by signal: the handler only raises a flag, the pump turns it into WM_CLOSE.
volatile sig_atomic_t closeSignalled = 0;
void onCloseSignal(int) {
  closeSignalled = 1;
  loopWake();  // the main thread may be waiting on the client: it must look now
}

void installSignalHandlers() {
  struct sigaction sa {};
  sa.sa_handler = onCloseSignal;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);  // a send to a closed peer is an error result, not the end
}

constexpr char kWindowClass[] = "ReZuzOvi";
constexpr int kStockFontHeight = 16;
constexpr unsigned kBeepHz = 880, kBeepMs = 150;

// Modifiers as the console sees them. The right Alt key is left out: on most layouts it is
// AltGr, which selects characters rather than Alt codes.
unsigned keyModifiers(Uint16 mod) {
  unsigned m = 0;
  if (mod & KMOD_SHIFT) m |= kKeyShift;
  if (mod & KMOD_CTRL) m |= kKeyCtrl;
  if (mod & KMOD_LALT) m |= kKeyAlt;
  return m;
}

uint8_t keypadKey(SDL_Keycode sym, bool numLock) {
  static constexpr struct {
    SDL_Keycode sym;
    uint8_t navigation;
    uint8_t digit;
  } keys[] = {
      {SDLK_KP_0, VK_INSERT, 0},  {SDLK_KP_1, VK_END, 1},   {SDLK_KP_2, VK_DOWN, 2},
      {SDLK_KP_3, VK_NEXT, 3},    {SDLK_KP_4, VK_LEFT, 4},  {SDLK_KP_5, VK_UNKNOWN, 5},
      {SDLK_KP_6, VK_RIGHT, 6},   {SDLK_KP_7, VK_HOME, 7},  {SDLK_KP_8, VK_UP, 8},
      {SDLK_KP_9, VK_PRIOR, 9},
  };
  for (const auto& k : keys) {
    if (k.sym == sym) return numLock ? static_cast<uint8_t>(VK_NUMPAD0 + k.digit) : k.navigation;
  }
  if (sym == SDLK_KP_PERIOD) return numLock ? VK_UNKNOWN : VK_DELETE;
  if (sym == SDLK_KP_ENTER) return VK_RETURN;
  return 0;
}

// The virtual key of an SDL key. Letters come from the layout, as virtual keys do; a layout
// without Latin letters falls back to the key's position.
uint8_t virtualKey(const SDL_Keysym& k) {
  const SDL_Keycode sym = k.sym;
  if (sym >= SDLK_a && sym <= SDLK_z) return static_cast<uint8_t>('A' + (sym - SDLK_a));
  if (sym >= SDLK_0 && sym <= SDLK_9) return static_cast<uint8_t>(sym);
  if (sym >= SDLK_F1 && sym <= SDLK_F12) return static_cast<uint8_t>(VK_F1 + (sym - SDLK_F1));
  if (uint8_t kp = keypadKey(sym, k.mod & KMOD_NUM)) return kp;
  switch (sym) {
    case SDLK_INSERT: return VK_INSERT;
    case SDLK_DELETE: return VK_DELETE;
    case SDLK_HOME: return VK_HOME;
    case SDLK_END: return VK_END;
    case SDLK_PAGEUP: return VK_PRIOR;
    case SDLK_PAGEDOWN: return VK_NEXT;
    case SDLK_UP: return VK_UP;
    case SDLK_DOWN: return VK_DOWN;
    case SDLK_LEFT: return VK_LEFT;
    case SDLK_RIGHT: return VK_RIGHT;
    case SDLK_SPACE: return VK_SPACE;
    case SDLK_RETURN: return VK_RETURN;
    case SDLK_BACKSPACE: return VK_BACK;
    case SDLK_TAB: return VK_TAB;
    case SDLK_ESCAPE: return VK_ESCAPE;
    case SDLK_PAUSE: return (k.mod & KMOD_CTRL) ? VK_CANCEL : VK_PAUSE;  // Ctrl+Pause is Break
    case SDLK_LSHIFT:
    case SDLK_RSHIFT: return VK_SHIFT;
    case SDLK_LCTRL:
    case SDLK_RCTRL: return VK_CONTROL;
    case SDLK_LALT: return VK_MENU;
    case SDLK_CAPSLOCK: return VK_CAPITAL;
    default: break;
  }
  if (k.scancode >= SDL_SCANCODE_A && k.scancode <= SDL_SCANCODE_Z && sym >= 0x80 && !(sym & SDLK_SCANCODE_MASK)) {
    return static_cast<uint8_t>('A' + (k.scancode - SDL_SCANCODE_A));
  }
  return VK_UNKNOWN;
}

SDL_Rect toSdl(const ConsoleRect& r) { return {r.left, r.top, r.width(), r.height()}; }

class SdlConsolePlatform final : public ConsolePlatform {
 public:
  SdlConsolePlatform() { installSignalHandlers(); }
  ~SdlConsolePlatform() override {
    stopSound();
    destroyWindow();
    if (font_) TTF_CloseFont(font_);
  }

  // ---- font ----

  ConsoleFontMetrics selectFont(const ConsoleFontRequest* request) override {
    if (font_) TTF_CloseFont(font_);
    font_ = nullptr;
    ConsoleFontMetrics metrics;
    if (!ensureTtf()) return metrics;
    if (request) font_ = openFont(ansi::toUtf8(request->face), request->height, request->width, request->weight);
    // No font asked for, or none could be made: the stock fixed-pitch font.
    if (!font_) font_ = openFont("monospace", kStockFontHeight, 0, 400);
    if (!font_) return metrics;
    int advance = 0;
    TTF_GlyphMetrics32(font_, 'x', nullptr, nullptr, nullptr, nullptr, &advance);
    metrics.cellWidth = std::max(advance, 1);
    metrics.cellHeight = std::max(TTF_FontLineSkip(font_), TTF_FontHeight(font_));
    metrics.ascent = TTF_FontAscent(font_);
    metrics.overhang = 0;
    return metrics;
  }

  // ---- window ----

  bool createWindow(const std::string& titleUtf8, int width, int height) override {
    destroyWindow();
    if (!ensureVideo()) return false;
    window_ = SDL_CreateWindow(titleUtf8.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height,
                               SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE);
    if (!window_) return false;
    const char* driver = SDL_GetCurrentVideoDriver();
    const bool headless = driver && (SDL_strcmp(driver, "offscreen") == 0 || SDL_strcmp(driver, "dummy") == 0);
    // Headless, the window's pixels need no graphics driver behind them: loading one would
    // only cost start-up time and memory.
    if (headless) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (!headless) renderer_ = SDL_CreateRenderer(window_, -1, 0);
    if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    resizeImage(width, height);
    SDL_StartTextInput();
    return true;
  }

  void destroyWindow() override {
    freeSnapshot();
    if (texture_) SDL_DestroyTexture(texture_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) SDL_DestroyWindow(window_);
    if (image_) SDL_FreeSurface(image_);
    texture_ = nullptr;
    renderer_ = nullptr;
    window_ = nullptr;
    image_ = nullptr;
    visible_ = false;
    invalid_ = paintDue_ = false;
  }

  void* windowHandle() override { return window_; }

  void showWindow(bool visible) override {
    if (!window_) return;
    visible_ = visible;
    if (!visible) {
      SDL_HideWindow(window_);
      return;
    }
    SDL_ShowWindow(window_);
    invalidate(nullptr, false);
  }

  void maximiseWindow() override {
    if (window_) SDL_MaximizeWindow(window_);
  }

  void setTitle(const std::string& titleUtf8) override {
    if (window_) SDL_SetWindowTitle(window_, titleUtf8.c_str());
  }

  void setSizeLimits(int minWidth, int minHeight, int maxWidth, int maxHeight) override {
    if (!window_) return;
    minWidth = std::min(minWidth, maxWidth);
    minHeight = std::min(minHeight, maxHeight);
    SDL_SetWindowMinimumSize(window_, std::max(minWidth, 1), std::max(minHeight, 1));
    SDL_SetWindowMaximumSize(window_, std::max(maxWidth, 1), std::max(maxHeight, 1));
    if (image_) resizeImage(std::max(image_->w, maxWidth), std::max(image_->h, maxHeight));
  }

  bool isActiveWindow() override { return window_ && (SDL_GetWindowFlags(window_) & SDL_WINDOW_INPUT_FOCUS); }

  ConsoleRect windowRect() override {
    if (!window_) return {};
    int x = 0, y = 0, w = 0, h = 0, top = 0, left = 0, bottom = 0, right = 0;
    SDL_GetWindowPosition(window_, &x, &y);
    SDL_GetWindowSize(window_, &w, &h);
    SDL_GetWindowBordersSize(window_, &top, &left, &bottom, &right);
    return {x - left, y - top, x + w + right, y + h + bottom};
  }

  ConsoleRect screenRect() override {
    SDL_Rect r{0, 0, 1024, 768};
    if (ensureVideo()) {
      int display = window_ ? SDL_GetWindowDisplayIndex(window_) : 0;
      SDL_GetDisplayBounds(display < 0 ? 0 : display, &r);
    }
    return {r.x, r.y, r.x + r.w, r.y + r.h};
  }

  // ---- drawing ----

  void drawText(int x, int y, int width, int height, std::string_view text, ConsoleRgb fg, ConsoleRgb bg) override {
    if (!image_) return;
    SDL_Rect box{x, y, width, height};
    SDL_FillRect(image_, &box, mapRgb(bg));
    if (!font_ || text.empty()) return;
    const std::string utf8 = ansi::toUtf8(text);
    SDL_Surface* run = TTF_RenderUTF8_Shaded(font_, utf8.c_str(), {fg.r, fg.g, fg.b, 255}, {bg.r, bg.g, bg.b, 255});
    if (!run) return;
    // Clipped to the cells, so a face wider than its cells cannot smear the next run.
    SDL_Rect source{0, 0, std::min(run->w, width), std::min(run->h, height)};
    SDL_Rect target{x, y, source.w, source.h};
    SDL_BlitSurface(run, &source, image_, &target);
    SDL_FreeSurface(run);
  }

  void fillRect(const ConsoleRect& rect, ConsoleRgb colour) override {
    if (!image_) return;
    SDL_Rect r = toSdl(rect);
    SDL_FillRect(image_, &r, mapRgb(colour));
  }

  void scrollUp(int pixels) override {
    if (!image_ || pixels <= 0 || pixels >= image_->h) return;
    auto* bytes = static_cast<uint8_t*>(image_->pixels);
    SDL_memmove(bytes, bytes + static_cast<size_t>(pixels) * image_->pitch,
                static_cast<size_t>(image_->h - pixels) * image_->pitch);
  }

  void invalidate(const ConsoleRect* rect, bool erase) override {
    if (!window_) return;
    ConsoleRect r = rect ? *rect : ConsoleRect{0, 0, image_ ? image_->w : 0, image_ ? image_->h : 0};
    if (invalid_) {
      invalidRect_ = {std::min(invalidRect_.left, r.left), std::min(invalidRect_.top, r.top),
                      std::max(invalidRect_.right, r.right), std::max(invalidRect_.bottom, r.bottom)};
    } else {
      invalidRect_ = r;
    }
    invalid_ = paintDue_ = true;
    erase_ = erase_ || erase;
  }

  bool beginPaint(ConsoleRect& damaged) override {
    if (!invalid_) return false;
    damaged = invalidRect_;
    if (erase_) fillRect(damaged, {0, 0, 0});  // the class's black background
    invalid_ = paintDue_ = erase_ = false;
    return true;
  }

  void flush() override {
    if (!visible_ || !render()) return;
    SDL_RenderPresent(renderer_);
  }

  void showCaret(int x, int y, int width, int height) override {
    caret_ = {x, y, width, height};
    caretShown_ = true;
  }

  void hideCaret() override { caretShown_ = false; }

  // ---- magnifier ----

  void takeSnapshot(int width, int height) override {
    freeSnapshot();
    if (!renderer_ || !image_) return;
    SDL_Surface* copy = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_RGB888);
    if (!copy) return;
    SDL_Rect source{0, 0, width, height};
    SDL_BlitSurface(image_, &source, copy, nullptr);
    snapshot_ = SDL_CreateTextureFromSurface(renderer_, copy);
    SDL_FreeSurface(copy);
  }

  void drawSnapshot(const ConsoleRect& source, const ConsoleRect& target) override {
    snapshotSource_ = toSdl(source);
    snapshotTarget_ = toSdl(target);
    showSnapshot_ = snapshot_ != nullptr;
  }

  void freeSnapshot() override {
    if (snapshot_) SDL_DestroyTexture(snapshot_);
    snapshot_ = nullptr;
    showSnapshot_ = false;
  }

  // ---- messages ----

  bool peekMessage(ConsoleMessage& message) override {
    closeFinishedBeep();
    if (closeSignalled) {
      closeSignalled = 0;
      message = {WM_CLOSE, 0, 0};
      return true;
    }
    if (pending_.empty() && ensureEvents()) {
      SDL_Event e;
      while (pending_.empty() && SDL_PollEvent(&e)) translate(e);
    }
    if (!pending_.empty()) {
      message = pending_.front();
      pending_.pop_front();
      return true;
    }
    // A paint comes when nothing else is waiting, once for each invalidation.
    if (paintDue_) {
      paintDue_ = false;
      message = {WM_PAINT, 0, 0};
      return true;
    }
    return false;
  }

  void waitMessage(unsigned milliseconds) override {
    if (closeSignalled || !pending_.empty() || paintDue_) return;
    if (ensureEvents()) SDL_WaitEventTimeout(nullptr, static_cast<int>(milliseconds));
    else SDL_Delay(milliseconds);
  }

  void sleep(unsigned milliseconds) override { SDL_Delay(milliseconds); }

  // ---- sounds ----

  void beep() override {
    if (audio_) return;  // a tone is playing: the beep would cut it
    std::vector<uint8_t> image = toneImage(kBeepHz);
    image.resize(kWaveHeaderSize + waveDataSize(image));
    play(image, false, kToneRate * kBeepMs / 1000);
  }

  void playLoop(std::vector<uint8_t> waveImage) override { play(waveImage, true, 0); }

  void stopSound() override {
    if (audio_) SDL_CloseAudioDevice(audio_);  // waits for the callback to return
    audio_ = 0;
    sound_.clear();
    // Audio is held only while a sound plays, so the wave player may restart it as it likes.
    if (holdsAudio_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    holdsAudio_ = false;
  }

  bool readPixels(std::vector<uint32_t>& pixels, int& width, int& height) override {
    if (!render()) return false;
    if (SDL_GetRendererOutputSize(renderer_, &width, &height) != 0 || width <= 0 || height <= 0) return false;
    pixels.assign(static_cast<size_t>(width) * height, 0);
    if (SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_RGB888, pixels.data(), width * 4) != 0) return false;
    for (auto& p : pixels) p &= 0xFFFFFF;
    if (visible_) SDL_RenderPresent(renderer_);
    return true;
  }

 private:
  static constexpr unsigned kToneRate = 11025;

  bool ensureEvents() {
    std::call_once(eventsOnce_, [this] {
      SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
      SDL_SetHint(SDL_HINT_APP_NAME, kWindowClass);
      setenv("SDL_VIDEO_X11_WMCLASS", kWindowClass, 0);  // the class other programs find the window by
      eventsReady_ = SDL_InitSubSystem(SDL_INIT_EVENTS) == 0;
    });
    return eventsReady_;
  }

  // Without a display the offscreen driver (or the dummy one) still gives a window and a queue.
  bool ensureVideo() {
    if (!ensureEvents()) return false;
    if (SDL_WasInit(SDL_INIT_VIDEO)) return true;
    // With no display to show on, asking X11 and Wayland first would only fill standard error
    // with their complaints (Wayland's about XDG_RUNTIME_DIR): the offscreen driver is taken.
    const char* chosen = SDL_getenv("SDL_VIDEODRIVER");
    const bool display = SDL_getenv("DISPLAY") || SDL_getenv("WAYLAND_DISPLAY");
    if (display || (chosen && *chosen)) {
      if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
    }
    for (const char* driver : {"offscreen", "dummy"}) {
      SDL_SetHint(SDL_HINT_VIDEODRIVER, driver);
      if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
    }
    return false;
  }

  bool ensureTtf() { return TTF_WasInit() > 0 || TTF_Init() == 0; }

  // The font file fontconfig gives for the face, at the height asked for, squeezed or
  // stretched to the width asked for (0: the face's own width).
  TTF_Font* openFont(const std::string& faceUtf8, int height, int width, int weight) {
    auto file = findConsoleFont(faceUtf8, weight);
    if (!file || height <= 0) return nullptr;
    TTF_Font* font = TTF_OpenFontIndexDPI(file->path.c_str(), height, file->index, 72, 72);
    if (!font) return nullptr;
    // The largest size whose line spacing fits the height.
    int low = 1, high = 4 * height, size = 1;
    while (low <= high) {
      int mid = (low + high) / 2;
      TTF_SetFontSizeDPI(font, mid, 72, 72);
      if (std::max(TTF_FontLineSkip(font), TTF_FontHeight(font)) <= height) {
        size = mid;
        low = mid + 1;
      } else {
        high = mid - 1;
      }
    }
    unsigned hdpi = 72;
    if (width > 0) {
      // The horizontal resolution whose character advance is the widest that fits the width.
      unsigned lo = 1, hi = 72 * 16;
      while (lo <= hi) {
        unsigned mid = (lo + hi) / 2;
        TTF_SetFontSizeDPI(font, size, mid, 72);
        int advance = 0;
        TTF_GlyphMetrics32(font, 'x', nullptr, nullptr, nullptr, nullptr, &advance);
        if (advance <= width) {
          hdpi = mid;
          lo = mid + 1;
        } else {
          hi = mid - 1;
        }
      }
    }
    TTF_SetFontSizeDPI(font, size, hdpi, 72);
    if (weight >= 600 && file->weight < 600) TTF_SetFontStyle(font, TTF_STYLE_BOLD);
    return font;
  }

  void resizeImage(int width, int height) {
    width = std::max(width, 1);
    height = std::max(height, 1);
    SDL_Surface* image = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_RGB888);
    if (!image) return;
    SDL_FillRect(image, nullptr, SDL_MapRGB(image->format, 0, 0, 0));
    if (image_) {
      SDL_BlitSurface(image_, nullptr, image, nullptr);
      SDL_FreeSurface(image_);
    }
    image_ = image;
    if (texture_) SDL_DestroyTexture(texture_);
    texture_ = renderer_ ? SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, width, height)
                         : nullptr;
  }

  Uint32 mapRgb(ConsoleRgb c) const { return SDL_MapRGB(image_->format, c.r, c.g, c.b); }

  // Draws the frame the window shows: the image, or the magnified snapshot, and the caret.
  bool render() {
    if (!renderer_ || !image_ || !texture_) return false;
    SDL_UpdateTexture(texture_, nullptr, image_->pixels, image_->pitch);
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    if (showSnapshot_) {
      SDL_RenderCopy(renderer_, snapshot_, &snapshotSource_, &snapshotTarget_);
      return true;
    }
    SDL_Rect all{0, 0, image_->w, image_->h};
    SDL_RenderCopy(renderer_, texture_, nullptr, &all);
    if (caretShown_) {
      // The caret inverts what it covers, so it shows on any background.
      Uint8 r = 255, g = 255, b = 255;
      const int px = std::clamp(caret_.x, 0, image_->w - 1), py = std::clamp(caret_.y, 0, image_->h - 1);
      const auto* row = static_cast<const uint8_t*>(image_->pixels) + static_cast<size_t>(py) * image_->pitch;
      SDL_GetRGB(reinterpret_cast<const Uint32*>(row)[px], image_->format, &r, &g, &b);
      SDL_SetRenderDrawColor(renderer_, 255 - r, 255 - g, 255 - b, 255);
      SDL_RenderFillRect(renderer_, &caret_);
    }
    return true;
  }

  void translate(const SDL_Event& e) {
    switch (e.type) {
      case SDL_QUIT:
        pending_.push_back({WM_CLOSE, 0, 0});
        break;
      case SDL_WINDOWEVENT:
        switch (e.window.event) {
          case SDL_WINDOWEVENT_CLOSE: pending_.push_back({WM_CLOSE, 0, 0}); break;
          case SDL_WINDOWEVENT_FOCUS_GAINED: pending_.push_back({WM_SETFOCUS, 0, 0}); break;
          case SDL_WINDOWEVENT_FOCUS_LOST: pending_.push_back({WM_KILLFOCUS, 0, 0}); break;
          case SDL_WINDOWEVENT_SIZE_CHANGED: invalidate(nullptr, true); break;
          case SDL_WINDOWEVENT_EXPOSED:
          case SDL_WINDOWEVENT_SHOWN:
          case SDL_WINDOWEVENT_RESTORED: invalidate(nullptr, false); break;
          default: break;
        }
        break;
      case SDL_KEYDOWN: {
        lastKeyMod_ = e.key.keysym.mod;
        const uint8_t vk = virtualKey(e.key.keysym);
        const unsigned mods = keyModifiers(e.key.keysym.mod);
        pending_.push_back({isSystemKey(vk, mods) ? WM_SYSKEYDOWN : WM_KEYDOWN, vk, static_cast<intptr_t>(mods)});
        break;
      }
      case SDL_KEYUP: {
        lastKeyMod_ = e.key.keysym.mod;
        const uint8_t vk = virtualKey(e.key.keysym);
        const unsigned mods = keyModifiers(e.key.keysym.mod);
        const bool system = (mods & kKeyAlt) && !(mods & kKeyCtrl);
        pending_.push_back({system ? WM_SYSKEYUP : WM_KEYUP, vk, static_cast<intptr_t>(mods)});
        break;
      }
      case SDL_TEXTINPUT: {
        // Ctrl and Alt combinations are keys, not text; their characters come from the key-down.
        if (lastKeyMod_ & (KMOD_CTRL | KMOD_LALT)) break;
        const unsigned mods = keyModifiers(lastKeyMod_);
        for (char c : ansi::speechTextFromUtf8(e.text.text)) {
          pending_.push_back({WM_CHAR, static_cast<uint8_t>(c), static_cast<intptr_t>(mods)});
        }
        break;
      }
      case SDL_MOUSEBUTTONDOWN:
        if (e.button.button == SDL_BUTTON_RIGHT) pending_.push_back({WM_RBUTTONDOWN, 0, mouseParam(e.button.x, e.button.y)});
        break;
      case SDL_MOUSEBUTTONUP:
        if (e.button.button == SDL_BUTTON_RIGHT) pending_.push_back({WM_RBUTTONUP, 0, mouseParam(e.button.x, e.button.y)});
        break;
      case SDL_MOUSEMOTION:
        pending_.push_back({WM_MOUSEMOVE, 0, mouseParam(e.motion.x, e.motion.y)});
        break;
      default:
        break;
    }
  }

  // Plays a WAVE image from memory; a device that cannot be opened leaves the console silent.
  void play(const std::vector<uint8_t>& image, bool loop, size_t limit) {
    stopSound();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return;
    holdsAudio_ = true;
    SDL_AudioSpec spec{};
    Uint8* data = nullptr;
    Uint32 length = 0;
    if (!SDL_LoadWAV_RW(SDL_RWFromConstMem(image.data(), static_cast<int>(image.size())), 1, &spec, &data, &length)) {
      stopSound();
      return;
    }
    sound_.assign(data, data + length);
    SDL_FreeWAV(data);
    if (limit && sound_.size() > limit) sound_.resize(limit);
    if (sound_.empty()) {
      stopSound();
      return;
    }
    soundPosition_ = 0;
    soundLoops_ = loop;
    spec.samples = 512;
    spec.callback = &SdlConsolePlatform::fillAudio;
    spec.userdata = this;
    audio_ = SDL_OpenAudioDevice(nullptr, 0, &spec, nullptr, 0);
    if (!audio_) {
      stopSound();
      return;
    }
    // A single sound frees its device soon after it ends, for the wave player's sake.
    soundEnds_ = loop ? 0 : SDL_GetTicks() + static_cast<Uint32>(sound_.size() * 1000 / spec.freq) + 100;
    SDL_PauseAudioDevice(audio_, 0);
  }

  void closeFinishedBeep() {
    if (audio_ && soundEnds_ && SDL_TICKS_PASSED(SDL_GetTicks(), soundEnds_)) stopSound();
  }

  static void SDLCALL fillAudio(void* userdata, Uint8* stream, int length) {
    auto* self = static_cast<SdlConsolePlatform*>(userdata);
    const auto& sound = self->sound_;
    for (int i = 0; i < length; ++i) {
      if (self->soundPosition_ >= sound.size()) {
        if (!self->soundLoops_) {
          SDL_memset(stream + i, 0x80, static_cast<size_t>(length - i));  // 8-bit silence
          return;
        }
        self->soundPosition_ = 0;
      }
      stream[i] = sound[self->soundPosition_++];
    }
  }

  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  SDL_Surface* image_ = nullptr;
  TTF_Font* font_ = nullptr;
  bool visible_ = false;

  bool invalid_ = false, paintDue_ = false, erase_ = false;
  ConsoleRect invalidRect_;

  bool caretShown_ = false;
  SDL_Rect caret_{};

  SDL_Texture* snapshot_ = nullptr;
  bool showSnapshot_ = false;
  SDL_Rect snapshotSource_{}, snapshotTarget_{};

  std::once_flag eventsOnce_;
  bool eventsReady_ = false;
  std::deque<ConsoleMessage> pending_;
  Uint16 lastKeyMod_ = 0;

  bool holdsAudio_ = false;
  SDL_AudioDeviceID audio_ = 0;
  std::vector<uint8_t> sound_;
  size_t soundPosition_ = 0;
  bool soundLoops_ = false;
  Uint32 soundEnds_ = 0;
};

// Created on first use, thread-safely: another thread's post may be the first use. The slot
// itself is never destroyed: the sound thread and late output may still use the platform
// while the process ends.
std::unique_ptr<ConsolePlatform>& platformSlot() {
  static auto* slot = new std::unique_ptr<ConsolePlatform>(makeSdlConsolePlatform());
  return *slot;
}

}  // namespace

std::unique_ptr<ConsolePlatform> makeSdlConsolePlatform() { return std::make_unique<SdlConsolePlatform>(); }

ConsolePlatform& consolePlatform() { return *platformSlot(); }

void setConsolePlatform(std::unique_ptr<ConsolePlatform> platform) { platformSlot() = std::move(platform); }
