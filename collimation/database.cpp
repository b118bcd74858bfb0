// The collimator database: a free-format text file of one value per line, ten lines per row.
#include <string>

#include "collimation/blocks.h"
#include "collimation/collimators.h"
#include "collimation/halo.h"
#include "platform/io.h"
#include "platform/stop.h"
#include "state/blocks.h"

namespace zk {
namespace {

constexpr int unit_db = 53;
constexpr int unit_log = 54;

// A comment line, read without a status: a file that ends there is the I/O layer's error.
void skip_line() {
  std::string line;
  io::or_stop(unit_db, io::read_line(unit_db, line));
}

// One value line of row `row` (0 for the row count); a bad value stops the run with a log line.
template <class T>
void read_value(T& v, std::int32_t row) {
  const int st = io::lread(unit_db, v);
  if (st == 0) return;
  if (row == 0)
    io::lwrite(unit_log, "ERR>  Problem reading collimator DB ", st);
  else
    io::lwrite(unit_log, "ERR>  Problem reading collimator DB ", row, st);
  io::close(unit_db);
  stop(1);
}

}  // namespace

void readcollimator() {
  // A missing file is an error rather than an empty database.
  open_input(unit_db, grd.coll_db, "collimator database");
  Colldatabase& db = colldatabase;
  skip_line();
  read_value(db.db_ncoll, 0);
  if (db.db_ncoll > max_ncoll) {
    io::lwrite(6, "ERR> db_ncoll > max_ncoll ");
    io::close(unit_db);
    stop(1);
  }
  for (std::int32_t k = 1; k <= db.db_ncoll; ++k) {
    skip_line();
    read_value(db.db_name1(k), k);
    read_value(db.db_name2(k), k);
    read_value(db.db_nsig(k), k);
    read_value(db.db_material(k), k);
    read_value(db.db_length(k), k);
    read_value(db.db_rotation(k), k);
    read_value(db.db_offset(k), k);
    read_value(db.db_design_beta_x(k), k);
    read_value(db.db_design_beta_y(k), k);
  }
  io::close(unit_db);
}

bool collimator_row_matches(std::int32_t j, const FixedText<16>& name) {
  const auto same = [&name](const FixedText<16>& a) {
    return a.view().substr(0, 11) == name.view().substr(0, 11);
  };
  return (same(colldatabase.db_name1(j)) || same(colldatabase.db_name2(j))) &&
         colldatabase.db_length(j) > 0.0;
}

std::int32_t collimator_row(const FixedText<16>& name) {
  std::int32_t row = 0;
  for (std::int32_t j = 1; j <= colldatabase.db_ncoll; ++j)
    if (collimator_row_matches(j, name)) row = j;
  return row;
}

}  // namespace zk
