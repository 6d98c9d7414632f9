// The sound device through SDL2's audio.
#include <SDL.h>
#include <dlfcn.h>

#include <cstring>
#include <memory>
#include <string>

#include "audio/audioDevice.h"

namespace {

// ALSA's library prints every failed look for a missing card on standard error, and SDL asks it
// whenever no sound server answers. Those lines go nowhere: what matters reaches the user as
// SDL's error, in the sink's one message.
void ignoreAlsaMessage(const char*, int, const char*, int, const char*, ...) {}

void quietAlsa() {
  using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
  using SetHandler = int (*)(Handler);
  // Kept loaded: SDL loads the same library later and the handler stays set for it.
  static void* alsa = dlopen("libasound.so.2", RTLD_NOW);
  if (!alsa) return;
  if (auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler"))) set(ignoreAlsaMessage);
}

// A reference to SDL's audio subsystem: whoever else starts and stops SDL audio cannot end it
// under us. The output and each of its devices hold it, so that a device still closing on a
// thread of its own outlives no subsystem.
struct AudioSubsystem {
  AudioSubsystem() {
    quietAlsa();
    started = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    if (!started) error = SDL_GetError();
  }
  ~AudioSubsystem() {
    if (started) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
  bool started = false;
  std::string error;
};

class SdlAudioDevice final : public AudioDevice {
 public:
  SdlAudioDevice(std::shared_ptr<AudioSubsystem> audio, AudioOutput::Pull pull)
      : audio_(std::move(audio)), pull_(std::move(pull)) {}
  ~SdlAudioDevice() override {
    if (id_ != 0) SDL_CloseAudioDevice(id_);
  }

  bool open(uint32_t rate, uint32_t frames, std::string& error) {
    SDL_AudioSpec want{}, have{};
    want.freq = static_cast<int>(rate);
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = static_cast<Uint16>(frames);
    want.callback = &SdlAudioDevice::pull;
    want.userdata = this;
    // No changes allowed: SDL converts to whatever the hardware takes.
    id_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (id_ == 0) {
      error = SDL_GetError();
      return false;
    }
    frames_ = have.samples ? have.samples : frames;
    return true;
  }

  uint32_t bufferFrames() const override { return frames_; }
  void start() override { SDL_PauseAudioDevice(id_, 0); }
  // SDL marks a device it lost as stopped, and its thread pulls no more.
  bool lost() override { return SDL_GetAudioDeviceStatus(id_) == SDL_AUDIO_STOPPED; }

 private:
  static void SDLCALL pull(void* self, Uint8* stream, int length) {
    static_cast<SdlAudioDevice*>(self)->pull_(reinterpret_cast<int16_t*>(stream), static_cast<size_t>(length) / 2);
  }

  std::shared_ptr<AudioSubsystem> audio_;
  AudioOutput::Pull pull_;
  SDL_AudioDeviceID id_ = 0;
  uint32_t frames_ = 0;
};

class SdlAudioOutput final : public AudioOutput {
 public:
  SdlAudioOutput() {
    const char* driver = audio_->started ? SDL_GetCurrentAudioDriver() : nullptr;
    soundServer_ = driver && (std::strcmp(driver, "pulseaudio") == 0 || std::strcmp(driver, "pipewire") == 0);
  }

  std::unique_ptr<AudioDevice> open(uint32_t rate, uint32_t frames, Pull pull, std::string& error) override {
    if (!audio_->started) {
      error = audio_->error;
      return nullptr;
    }
    auto device = std::make_unique<SdlAudioDevice>(audio_, std::move(pull));
    if (!device->open(rate, frames, error)) return nullptr;
    return device;
  }

  bool freshDeviceStartsSooner() const override { return soundServer_; }

 private:
  const std::shared_ptr<AudioSubsystem> audio_ = std::make_shared<AudioSubsystem>();
  bool soundServer_ = false;
};

}  // namespace

std::unique_ptr<AudioOutput> makeSdlAudioOutput() { return std::make_unique<SdlAudioOutput>(); }
