// The engines the server speaks with: one row each (protocol number, name, factory, start-up
// order), each engine made when first needed and kept for the run, so that listing the voices
// never restarts one.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engines/engine.h"

// eSpeak NG (5), Flite (4) and Velisa (3), tried at start-up in that order.
std::vector<EngineRow> standardEngineRows();

class EngineTable {
 public:
  EngineTable(std::vector<EngineRow> rows, EngineHooks hooks);
  ~EngineTable();
  EngineTable(const EngineTable&) = delete;
  EngineTable& operator=(const EngineTable&) = delete;

  // The row of protocol number `id`; a number no row has is Flite's (4), as it always was. Null
  // when there is none of either.
  const EngineRow* row(int32_t id) const;
  // The engine of a row of this table, made at its first use.
  Engine& engine(const EngineRow& row);

  // The rows by protocol number, and in start-up order.
  std::vector<const EngineRow*> byNumber() const;
  std::vector<const EngineRow*> byStartup() const;

  // Ends every engine's speech and gives back their libraries.
  void closeAll();

 private:
  std::vector<EngineRow> rows_;
  std::vector<std::unique_ptr<Engine>> engines_;  // by the rows' places
  EngineHooks hooks_;
};
