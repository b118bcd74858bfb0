// A small machine set directly in the blocks, for the structure-expansion and per-position
// error tests: element rows by name, type and strengths, a structure of entries, and a pool
// of random numbers whose values show which slot a position read.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>

#include "captured_run.h"
#include "control/driver.h"
#include "control/machine_errors.h"
#include "optics/error_rules.h"
#include "state/blocks.h"

namespace zk::test {

// Puts the blocks the tests touch into a cleared state: one super-period, GO at 1, no ORGA.
inline void clear_machine() {
  zero_block(ell);
  zero_block(str);
  zero_block(tra1);
  zero_block(rand0);
  zero_block(rand1);
  zero_block(mult1);
  zero_block(multi);
  zero_block(pla);
  zero_block(xz);
  zero_block(combin);
  zero_block(main1);
  zero_block(error_rules::external_kicks);
  for (int j = 1; j <= 3; ++j)
    for (int n = 1; n <= norga; ++n) rand0.orga_name(j, n).blank();
  for (auto& n : linop.name) n.blank();
  rand1.tilt_cos.fill(1.0);
  str.superperiod_count = 1;
  str.period_symmetry(1) = 1;
  str.start_position = 1;
  rand0.orga_count = 0;  // the deck had no ORGA block (ord subtracts the closing line)
}

// Adds element row e and returns its structure entry (e + 400).
inline int element(int e, const char* name, int type, double strength = 0.0, double thin_strength = 0.0,
                   int role = 0) {
  linop.name(e) = name;
  ell.typ(e) = type;
  ell.strength(e) = strength;
  ell.thin_strength(e) = thin_strength;
  ell.role(e) = role;
  if (e > str.single_element_count) str.single_element_count = e;
  return e + 400;
}

// The period as read: entries 1..n.
inline void period(std::initializer_list<int> entries) {
  int j = 0;
  for (int v : entries) str.structure(++j) = v;
  str.period_length = j;
  str.structure_length = j;
}

// Pool value k at slot k, so that a read shows its offset.
inline void numbered_pool() {
  for (int k = 1; k <= nzfz; ++k) rand0.random_numbers(k) = k;
}

// Exit status of a stop raised by f, or -1 when f returns; its printout is swallowed.
inline int stop_status(const std::function<void()>& f) {
  return run_captured(f);
}

class MachineBlocks : public ::testing::Test {
 protected:
  void SetUp() override { clear_machine(); }
};

}  // namespace zk::test
