#pragma once

// Keeps the program-wide target-defaults table as it was before a test changes it, and puts it
// back when the test ends, also when an assertion ends it early, so that no test depends on
// what ran before it.

#include "foundation/tables/target_defaults.h"

class TSavedParamDefaults {
  public:
    TSavedParamDefaults() : FSaved(ParamDefaults) {}
    ~TSavedParamDefaults() { ParamDefaults = FSaved; }
    TSavedParamDefaults(const TSavedParamDefaults&) = delete;
    TSavedParamDefaults& operator=(const TSavedParamDefaults&) = delete;

  private:
    TParamDefaults FSaved;
};
