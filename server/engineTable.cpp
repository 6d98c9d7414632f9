/*
 * Turns protocol numbers into engine objects. row() finds the description, and engine() uses that
 * row's place to find or make the object. The lists point into rows_, which stays unchanged after
 * construction.
 */
#include "server/engineTable.h"

#include <algorithm>

#include "engines/builtinEngine.h"
#include "engines/espeakEngine.h"
#include "engines/fliteEngine.h"

std::vector<EngineRow> standardEngineRows() {
  return {
      {ekEspeak, "eSpeak NG", [](EngineHooks hooks) { return makeEspeakEngine(std::move(hooks)); }, 1},
      {ekFlite, "Flite", [](EngineHooks hooks) { return makeFliteEngine(std::move(hooks)); }, 2},
      {ekBuiltin, "Velisa", [](EngineHooks hooks) { return makeBuiltinEngine(std::move(hooks)); }, 3},
  };
}

// engines_ is sized from rows_, so rows_ must stay declared before it.
EngineTable::EngineTable(std::vector<EngineRow> rows, EngineHooks hooks)
    : rows_(std::move(rows)), engines_(rows_.size()), hooks_(std::move(hooks)) {}

EngineTable::~EngineTable() { closeAll(); }

const EngineRow* EngineTable::row(int32_t id) const {
  for (const EngineRow& r : rows_)
    if (r.id == id) return &r;
  // The retry with Flite's number cannot recurse again.
  if (id != ekFlite) return row(ekFlite);
  return nullptr;
}

Engine& EngineTable::engine(const EngineRow& row) {
  // The place comes from the row's address, so a copied row would index wrongly.
  auto& engine = engines_[static_cast<size_t>(&row - rows_.data())];
  if (!engine) engine = row.make(hooks_);
  return *engine;
}

std::vector<const EngineRow*> EngineTable::byNumber() const {
  std::vector<const EngineRow*> rows;
  for (const EngineRow& r : rows_) rows.push_back(&r);
  std::sort(rows.begin(), rows.end(), [](const EngineRow* a, const EngineRow* b) { return a->id < b->id; });
  return rows;
}

std::vector<const EngineRow*> EngineTable::byStartup() const {
  std::vector<const EngineRow*> rows;
  for (const EngineRow& r : rows_) rows.push_back(&r);
  std::stable_sort(rows.begin(), rows.end(),
                   [](const EngineRow* a, const EngineRow* b) { return a->startupRank < b->startupRank; });
  return rows;
}

// The engines stay allocated and the destructor calls this again, so close() must bear repeating.
void EngineTable::closeAll() {
  for (auto& engine : engines_)
    if (engine) engine->close();
}
