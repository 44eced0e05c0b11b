// Saved states of one run, kept as the show plays and filled in ahead of it when there is
// time, every so many retraces, within a memory budget: a seek, a part jump or a step back
// puts back the nearest earlier state and runs on from there with nobody looking.
#pragma once

#include <cstdint>
#include <map>

#include "conductor/run.h"

class StateStore {
 public:
  // `budget` bytes for the states of a show `length` retraces long (0: not known, as for
  // the hidden part, which runs until Escape).
  StateStore(size_t budget, uint64_t length);

  // Retraces between two states kept; set by the size of the first state, and doubled
  // whenever the states outgrow the budget.
  uint64_t Interval() const { return interval_; }
  // Whether a state taken at `retrace` is one to keep.
  bool Wants(uint64_t retrace) const;
  void Keep(RunState state);
  // The latest state at or before `retrace`, or null.
  const RunState* AtOrBefore(uint64_t retrace) const;
  // The latest state of all, or null.
  const RunState* Last() const;
  // The state to fill in from: the last before the first gap (a seek far ahead keeps states
  // there, past states not yet kept), else the latest; null when there is none.
  const RunState* FillFrom() const;
  // Whether states are kept up to the end of the show (the fill-in has nothing left to do).
  bool Complete() const { return complete_; }
  void MarkComplete() { complete_ = true; }
  size_t Bytes() const { return bytes_; }
  size_t Count() const { return states_.size(); }
  size_t Budget() const { return budget_; }

 private:
  void Thin();

  size_t budget_;
  uint64_t length_;
  uint64_t interval_ = 0;
  size_t bytes_ = 0;
  bool complete_ = false;
  std::map<uint64_t, RunState> states_;
};
