/*
 * Forwards plain function calls to a single diphone library object, kept with its factory in one
 * static shared by all callers. A factory counts only from the next MbrLoad, and init_MBR needs a
 * loaded library. With none loaded, calls do nothing or return a fixed value: -1, 0, an empty text
 * or kMbrNotLoaded.
 */
#include "synth/mbrola.h"

namespace {

struct Binding {
  DiphoneLibraryFactory factory;
  std::unique_ptr<DiphoneLibrary> library;
};

Binding& binding() {
  static Binding b;
  return b;
}

DiphoneLibrary* loaded() { return binding().library.get(); }

}  // namespace

void setDiphoneLibraryFactory(DiphoneLibraryFactory factory) { binding().factory = std::move(factory); }

bool MbrLoad() {
  auto& b = binding();
  // The old library is closed and released before its successor is made, so the two never overlap,
  // and a failed load leaves none.
  MbrUnload();
  b.library = b.factory ? b.factory() : makeMbrolaProcess();
  return b.library != nullptr;
}

void MbrUnload() {
  auto& b = binding();
  if (!b.library) return;
  b.library->close();
  b.library.reset();
}

bool MbrLoaded() { return loaded() != nullptr; }

void MbrInterrupt() {
  if (loaded()) loaded()->interrupt();
}

int init_MBR(const char* databasePath) {
  if (!loaded() || !databasePath) return -1;
  return loaded()->init(databasePath);
}

void setNoError_MBR(int noError) {
  if (loaded()) loaded()->setNoError(noError);
}

void reset_MBR() {
  if (loaded()) loaded()->reset();
}

int write_MBR(const char* lines) {
  if (!loaded() || !lines) return -1;
  return loaded()->write(lines);
}

int lastError_MBR() { return loaded() ? loaded()->lastError() : kMbrNotLoaded; }

void flush_MBR() {
  if (loaded()) loaded()->flush();
}

int read_MBR(int16_t* buffer, int capacity) {
  if (!loaded() || !buffer || capacity <= 0) return 0;
  return loaded()->read(buffer, capacity);
}

void close_MBR() {
  if (loaded()) loaded()->close();
}

std::string lastErrorStr_MBR() { return loaded() ? loaded()->lastErrorText() : std::string(); }

int getFreq_MBR() { return loaded() ? loaded()->sampleRate() : 0; }
