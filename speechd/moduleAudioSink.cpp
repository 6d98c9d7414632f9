#include "speechd/moduleAudioSink.h"

ModuleAudioSink::ModuleAudioSink(ModuleOutput& out, std::shared_ptr<AudioSink> own) : server_(out), own_(std::move(own)) {}

void ModuleAudioSink::toServer(bool on) {
  std::lock_guard lock(mutex_);
  toServer_ = on;
}

bool ModuleAudioSink::toServer() {
  std::lock_guard lock(mutex_);
  return toServer_;
}

// The sink in use is never destroyed before this object, so it may be used after the lock is let
// go: a write that waits for the device must not hold up a change of method or a stop.
AudioSink& ModuleAudioSink::current() {
  std::lock_guard lock(mutex_);
  if (toServer_) return server_;
  if (!own_) own_ = makeSdlAudioSink();
  return *own_;
}
