// Recognition of collimators by name, and their half gaps by family. A collimator name starts with its family
// ("QWB", "QWZF", ...) and carries its insertion as "<digit>.B" at a fixed column; the COLL block gives one
// half gap (in beam sigma) per family and insertion. A name whose family or insertion has no setting keeps
// the half gap of the collimator met before it.
#include <array>
#include <string_view>

#include "collimation/blocks.h"
#include "collimation/collimators.h"
#include "state/blocks.h"

namespace zk {
namespace {

using Member = double Grd::*;

// One family: its name prefix (upper case; the all-lower-case form is accepted too), the
// columns (1-based, 0 unused) where the insertion text "<digit>.B" or "<digit>.b" may stand, the
// insertion digits tried in order with their settings, and the setting of any other insertion
// (nullptr: keep the previous half gap).
struct Family {
  std::string_view prefix;
  std::array<int, 2> at;
  std::string_view digits;
  std::array<Member, 4> by_digit;
  Member otherwise;
};

// Tried in this order; the first family whose prefix matches decides. The KOBR corner
// collimators ("WIK...") reuse the settings of the QWQJ and QWQU families.
constexpr Family families[] = {
    {"QWB", {7, 0}, "3", {&Grd::nsig_qwb3}, &Grd::nsig_qwb7},
    {"QWZF", {8, 9}, "3", {&Grd::nsig_qwzf3}, &Grd::nsig_qwzf7},
    {"QWZN", {8, 9}, "3", {&Grd::nsig_qwzn3}, &Grd::nsig_qwzn7},
    {"QWKE", {9, 0}, "7", {&Grd::nsig_qwke7}, &Grd::nsig_qwke3},
    {"QWMV", {0, 0}, "", {}, &Grd::nsig_qwmv},
    {"QWQJ",
     {8, 0},
     "1258",
     {&Grd::nsig_qwqj1, &Grd::nsig_qwqj2, &Grd::nsig_qwqj5, &Grd::nsig_qwqj8},
     nullptr},
    {"QWQU",
     {8, 9},
     "1258",
     {&Grd::nsig_qwqu1, &Grd::nsig_qwqu2, &Grd::nsig_qwqu5, &Grd::nsig_qwqu8},
     nullptr},
    {"QMY", {0, 0}, "", {}, &Grd::nsig_qmy},
    {"QWKB", {0, 0}, "", {}, &Grd::nsig_qwkb},
    {"QWK.", {0, 0}, "", {}, &Grd::nsig_qwkb},
    {"QWKY", {0, 0}, "", {}, &Grd::nsig_qwky},
    {"QWGH", {0, 0}, "", {}, &Grd::nsig_qwghb},
    {"QWHOI", {0, 0}, "", {}, &Grd::nsig_qwhob},
    {"WIKN", {0, 0}, "", {}, &Grd::nsig_qwqj1},
    {"WIKJ0", {0, 0}, "", {}, &Grd::nsig_qwqj1},
    {"WIKU0", {0, 0}, "", {}, &Grd::nsig_qwqj2},
    {"WIKJ1", {0, 0}, "", {}, &Grd::nsig_qwqj5},
    {"WIKU1", {0, 0}, "", {}, &Grd::nsig_qwqj8},
    {"WIKJ2", {0, 0}, "", {}, &Grd::nsig_qwqu1},
    {"WIK", {0, 0}, "", {}, nullptr},
};

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// The name begins with the prefix in upper case, or with its lower-case form.
bool begins(std::string_view name, std::string_view prefix) {
  if (name.substr(0, prefix.size()) == prefix) return true;
  if (name.size() < prefix.size()) return false;
  for (std::size_t k = 0; k < prefix.size(); ++k)
    if (name[k] != lower(prefix[k])) return false;
  return true;
}

// Columns col..col+2 (1-based) read "<digit>.B" or "<digit>.b".
bool insertion_at(std::string_view name, int col, char digit) {
  const std::size_t k = std::size_t(col - 1);
  return name.size() >= k + 3 && name[k] == digit && name[k + 1] == '.' &&
         (name[k + 2] == 'B' || name[k + 2] == 'b');
}

// The setting of a name; nullptr when the name keeps the previous half gap.
Member member_of(std::string_view name) {
  for (const Family& f : families) {
    if (!begins(name, f.prefix)) continue;
    Member m = f.otherwise;
    for (std::size_t d = 0; d < f.digits.size(); ++d) {
      bool found = false;
      for (int col : f.at)
        if (col > 0 && insertion_at(name, col, f.digits[d])) found = true;
      if (found) {
        m = f.by_digit[d];
        break;
      }
    }
    // The QWZF collimators at ".4" of insertion "6." are the QWMV-like ones.
    if (f.prefix == "QWZF" && name.substr(4, 2) == ".4" && name.substr(7, 2) == "6.") m = &Grd::nsig_qwzqwmv;
    return m;
  }
  return nullptr;
}

// The 18 name prefixes that make a position a drift-or-collimator position (kind 1).
constexpr std::string_view kind_prefixes[] = {"QWB", "QWZ", "QWK", "QWQ", "QWM", "QMY", "QWG", "QWH", "WIK"};

}  // namespace

bool collimator_kind_name(const FixedText<16>& name) {
  for (std::string_view p : kind_prefixes)
    if (begins(name.view(), p)) return true;
  return false;
}

bool collimator_passage_name(const FixedText<16>& name) {
  return begins(name.view(), "QW") || begins(name.view(), "QM") || begins(name.view(), "WIK");
}

std::int32_t naming_element(std::int32_t i, std::int32_t previous) {
  const std::int32_t entry = str.structure(i);
  if (entry > nblo) return entry - nblo;
  const std::int32_t b = entry < 0 ? -entry : entry;
  const std::int32_t n = str2.member_count(b);
  return n > 0 ? str2.member(b, n) : previous;
}

double family_nsig(const FixedText<16>& name, double keep) {
  const Member m = member_of(name.view());
  return m ? grd.*m : keep;
}

bool family_keeps_nsig(const FixedText<16>& name) {
  return member_of(name.view()) == nullptr;
}

void follow_family_nsig(const FixedText<16>& name) {
  const Member m = member_of(name.view());
  if (m == nullptr) return;
  collgap.nsig = grd.*m;
  collgap.nsig_from_family = true;
}

}  // namespace zk
