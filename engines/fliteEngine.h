// The SAPI 4 engine behind the engine layer, and the speech platform it is written against:
// a mode enumerator, engine instances, their attributes and the two notification sinks, shaped
// after the single-byte text-to-speech interfaces. Flite stands behind them (fliteLibrary.h);
// tests put fakes there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engines/engineLayer.h"

struct GUID {
  uint32_t Data1 = 0;
  uint16_t Data2 = 0;
  uint16_t Data3 = 0;
  uint8_t Data4[8] = {};
  bool operator==(const GUID&) const = default;
};

constexpr size_t TTSI_NAMELEN = 262;
constexpr size_t LANG_LEN = 64;

struct LANGUAGEA {
  uint16_t LanguageID = 0;  // Windows LANGID
  char szDialect[LANG_LEN] = {};
};

// The description of one mode, laid out as the platform hands it over. Text fields end with a
// zero byte when shorter than their array; a field that fills its array has none.
struct TTSMODEINFOA {
  GUID gEngineID;
  char szMfgName[TTSI_NAMELEN] = {};
  char szProductName[TTSI_NAMELEN] = {};
  GUID gModeID;
  char szModeName[TTSI_NAMELEN] = {};
  LANGUAGEA language;
  char szSpeaker[TTSI_NAMELEN] = {};
  char szStyle[TTSI_NAMELEN] = {};
  uint16_t wGender = 0;
  uint16_t wAge = 0;
  uint32_t dwFeatures = 0;
  uint32_t dwInterfaces = 0;
  uint32_t dwEngineFeatures = 0;
};
static_assert(sizeof(TTSMODEINFOA) == 1424);

constexpr uint16_t GENDER_NEUTRAL = 0;
constexpr uint16_t GENDER_FEMALE = 1;
constexpr uint16_t GENDER_MALE = 2;
constexpr uint16_t TTSAGE_ADULT = 30;

constexpr uint32_t CHARSET_TEXT = 0;

// Copies text into a fixed field, cut to fit with its zero byte.
template <size_t N>
void setModeText(char (&field)[N], const std::string& text) {
  size_t n = text.size() < N ? text.size() : N - 1;
  text.copy(field, n);
  field[n] = '\0';
}

// Text buffer notifications. The platform calls them on the main thread only, while it pumps
// window messages.
class ITTSBufNotifySink {
 public:
  virtual ~ITTSBufNotifySink() = default;
  virtual void TextDataDone(uint64_t qTimeStamp, uint32_t dwFlags) = 0;
  virtual void TextDataStarted(uint64_t qTimeStamp) = 0;
  virtual void BookMark(uint64_t qTimeStamp, uint32_t dwMarkNum) = 0;
  virtual void WordPosition(uint64_t qTimeStamp, uint32_t dwByteOffset) = 0;
};

// Engine notifications, called like the buffer notifications.
class ITTSNotifySinkA {
 public:
  virtual ~ITTSNotifySinkA() = default;
  virtual void AttribChanged(uint32_t dwAttribID) = 0;
  virtual void AudioStart(uint64_t qTimeStamp) = 0;
  virtual void AudioStop(uint64_t qTimeStamp) = 0;
  virtual void Visual(uint64_t qTimeStamp, char cIPAPhoneme, char cEnginePhoneme, uint32_t dwHints) = 0;
};

// Speed in words per minute, pitch in hertz. A value beyond the engine's limits is set to the
// nearest limit.
class ITTSAttributesA {
 public:
  virtual ~ITTSAttributesA() = default;
  virtual bool SpeedGet(uint32_t& speed) = 0;
  virtual bool SpeedSet(uint32_t speed) = 0;
  virtual bool PitchGet(uint16_t& pitch) = 0;
  virtual bool PitchSet(uint16_t pitch) = 0;
};

// One selected mode. Releasing it (destroying it) ends its speech.
class ITTSCentralA {
 public:
  virtual ~ITTSCentralA() = default;
  virtual bool Register(std::shared_ptr<ITTSNotifySinkA> sink, uint32_t& key) = 0;
  virtual bool UnRegister(uint32_t key) = 0;
  // Queues `size` bytes of text (its terminating zero included); the engine copies them. The
  // buffer sink hears TextDataStarted, then TextDataDone once the engine has finished with it.
  virtual bool TextData(uint32_t characterSet, uint32_t flags, const char* text, size_t size,
                        std::shared_ptr<ITTSBufNotifySink> bufSink) = 0;
  // Drops the text queued and the audio queued or playing.
  virtual bool AudioReset() = 0;
  // The attributes interface of this instance; nullptr when it offers none. Valid while the
  // instance lives.
  virtual ITTSAttributesA* QueryAttributes() = 0;
};

// The default multimedia audio output a mode speaks through.
class IAudioMultiMediaDevice {
 public:
  virtual ~IAudioMultiMediaDevice() = default;
};

class ITTSEnumA {
 public:
  virtual ~ITTSEnumA() = default;
  virtual bool Reset() = 0;
  // Fetches up to `count` modes into `modes`. Past the end it succeeds with none fetched and
  // leaves `modes` untouched. `fetched` may be null.
  virtual bool Next(uint32_t count, TTSMODEINFOA* modes, uint32_t* fetched) = 0;
  // Makes a new engine instance for the mode, speaking through `audio`.
  virtual bool Select(const GUID& modeId, std::unique_ptr<ITTSCentralA>& central,
                      std::shared_ptr<IAudioMultiMediaDevice> audio) = 0;
};

// Object creation; either answers null when the platform is missing.
class Sapi4Platform {
 public:
  virtual ~Sapi4Platform() = default;
  virtual std::shared_ptr<IAudioMultiMediaDevice> CreateAudioDest() = 0;
  virtual std::unique_ptr<ITTSEnumA> CreateEnum() = 0;
};

// What the engine takes from the console; tests replace them.
struct Sapi4Console {
  std::function<bool()> keyWaiting;           // consolePoll
  std::function<void(uint16_t ms)> sleep;     // consoleSleep
  std::function<void()> pump;                 // consolePump
};

// Text handed to the engine is copied into a buffer of this many bytes, its zero byte included.
constexpr size_t kSapi4TextBufferSize = 64000;

std::unique_ptr<SpeechEngine> makeSapi4Engine(std::shared_ptr<Sapi4Platform> platform, Sapi4Console console = {});
// The engine over Flite.
std::unique_ptr<SpeechEngine> makeSapi4Engine();
