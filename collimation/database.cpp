// The collimator database: a free-format text file of one value per line, ten lines per row.
//
// Every value is checked as it is read: a gap, a length, a beta or a material that no jaw can
// have would otherwise reach the tracking as a NaN gap or a silently missing collimator. A bad
// value stops the run with the file, the line, the row and the field, on standard output and on
// the log.
#include <cmath>
#include <string>

#include "collimation/blocks.h"
#include "collimation/collimate2.h"
#include "collimation/collimators.h"
#include "collimation/halo.h"
#include "collimation/run.h"
#include "platform/io.h"
#include "platform/stop.h"
#include "state/blocks.h"

namespace zk {
namespace {

constexpr int unit_db = 53;
constexpr int unit_log = 54;

// Where a value of the file sits, for the messages: the row (0 for the row count) and the field.
struct Place {
  std::int32_t row;
  const char* field;
};

std::string where(const Place& at) {
  std::string s = "ERR>  Collimator database " + std::string(grd.coll_db.trimmed()) + ", line " +
                  std::to_string(io::record_number(unit_db));
  if (at.row > 0) s += ", collimator " + std::to_string(at.row);
  return s + ": " + at.field;
}

// The message of a file that ends before the field.
std::string ends_before(const Place& at) {
  std::string s = "ERR>  Collimator database " + std::string(grd.coll_db.trimmed()) + " ends after line " +
                  std::to_string(io::record_number(unit_db)) + ", before the ";
  s += at.field;
  if (at.row > 0) s += " of collimator " + std::to_string(at.row);
  return s;
}

// The line of a stop, on standard output and on the log; then the stop.
[[noreturn]] void refuse(const std::string& line) {
  io::close(unit_db);
  stop_reporting(line);
}

// A comment line; a file that ends there is cut short.
void skip_line(const Place& at) {
  std::string line;
  if (io::read_line(unit_db, line) == 0) return;
  refuse(ends_before(at));
}

// One value line; a value that cannot be read stops the run.
template <class T>
void read_value(T& v, const Place& at) {
  const int st = io::lread(unit_db, v);
  if (st == 0) return;
  const std::string why = st < 0 ? ends_before(at) : where(at) + " cannot be read";
  for (int u : {6, unit_log}) {
    if (at.row == 0)
      io::lwrite(u, "ERR>  Problem reading collimator DB ", st);
    else
      io::lwrite(u, "ERR>  Problem reading collimator DB ", at.row, st);
    io::lwrite(u, why);
  }
  io::close(unit_db);
  stop(1);
}

// A number that must be finite, and at least `low` (above it when `strict`) when `bounded`.
void read_number(double& v, const Place& at, bool bounded = false, double low = 0.0, bool strict = false) {
  read_value(v, at);
  const bool finite = std::isfinite(v);
  if (finite && (!bounded || (strict ? v > low : v >= low))) return;
  const std::string is = where(at) + " = " + io::number_text(v);
  if (!finite) refuse(is + " is not a finite number");
  refuse(is + (strict ? " must be above " : " must not be below ") + io::number_text(low));
}

}  // namespace

void readcollimator() {
  // A missing file is an error rather than an empty database.
  open_input(unit_db, grd.coll_db, "collimator database");
  Colldatabase& db = colldatabase;
  skip_line({0, "title line"});
  read_value(db.db_ncoll, {0, "number of collimators"});
  if (db.db_ncoll > max_ncoll) {
    io::lwrite(6, "ERR> db_ncoll > max_ncoll ");
    io::close(unit_db);
    stop(1);
  }
  if (db.db_ncoll < 0)
    refuse(where({0, "number of collimators"}) + " = " + std::to_string(db.db_ncoll) + " is below 0");
  for (std::int32_t k = 1; k <= db.db_ncoll; ++k) {
    skip_line({k, "comment line"});
    read_value(db.db_name1(k), {k, "name1"});
    read_value(db.db_name2(k), {k, "name2"});
    read_number(db.db_nsig(k), {k, "nsig [sigma]"}, true);
    read_value(db.db_material(k), {k, "material"});
    if (material_index_of(db.db_material(k)) == 0)
      refuse(where({k, "material"}) + " '" + std::string(db.db_material(k).view()) +
             "' is none of BE, AL, CU, W, PB, C, C2, VA, BL");
    read_number(db.db_length(k), {k, "length [m]"}, true);
    read_number(db.db_rotation(k), {k, "rotation [rad]"});
    read_number(db.db_offset(k), {k, "offset [m]"});
    read_number(db.db_design_beta_x(k), {k, "design beta x [m]"}, true, 0.0, true);
    read_number(db.db_design_beta_y(k), {k, "design beta y [m]"}, true, 0.0, true);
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
