// The series coordinates and scratch of the map's thin kicks (order 2 in 6 variables), made for a
// test of kickda and freed with the walk's state after it.
#pragma once

#include <cstdint>
#include <utility>

#include "damap/blocks.h"
#include "damap/walk_state.h"
#include "normalform/blocks.h"
#include "normalform/normalform.h"
#include "tpsa/tpsa.h"

namespace zk::test {

inline void open_kick_series() {
  lieinit(2, 6, 2, 0, 0, 0);
  daall(dascr.handles.data(), nda_scratch, "$$IS", 2, 6);
  const std::pair<std::int32_t*, int> vectors[] = {
      {walk.x.data(), 2}, {walk.y.data(), 2}, {&walk.ekk, 1},     {&walk.xl, 1},   {&walk.zl, 1},
      {&walk.crkve, 1},   {&walk.cikve, 1},   {&walk.crkveuk, 1}, {&walk.yv1j, 1}, {&walk.yv2j, 1},
      {&walk.dkip, 1},    {&daele.dpda, 1},   {&daele.sigmda, 1}, {&daele.rv, 1},  {daele.smida.data(), 2}};
  for (const auto& [h, n] : vectors) daall(h, n, "KICK", 2, 6);
}

inline void close_kick_series() {
  walk = WalkState{};
  daele = Daele{};
  dascr.handles.fill(0);
}

}  // namespace zk::test
