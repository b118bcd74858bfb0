// Text layout of power-series vectors: one block per vector with a name line, one fixed-column
// line per term (for the eye) followed by the coefficient in free format (what the reader takes,
// so the value survives the file exactly). The one-turn map travels between runs in this form.
#include <cmath>
#include <string>

#include "platform/io.h"
#include "tpsa/internal.h"
#include "tpsa/tpsa.h"

namespace zk {

using namespace da_detail;

namespace {

const char* const column_header = "    I  COEFFICIENT          ORDER   EXPONENTS";
const char* const all_zero = "   ALL COMPONENTS ZERO ";

void check_handle(int ina, const char* msg) {
  if (!valid(ina)) {
    io::lwrite(6, msg, ina);
    stop_direct();
  }
}

// Term line: number, coefficient, order, then the exponents in pairs (one blank after each
// pair), 18 pairs per line.
void write_term(int unit, int i, double c, int order, const DaExp& j, int nv) {
  std::string line = io::fformat("(I6,2X,G20.14,I5)", i, c, order) + "    ";
  int on_line = 0;
  for (int k = 1; k <= nv; k += 2) {
    if (on_line == 18) {
      io::write_line(unit, line);
      line.clear();
      on_line = 0;
    }
    if (k + 1 <= nv)
      line += io::fformat("(2I2)", j(k), j(k + 1)) + " ";
    else
      line += io::fformat("(I2)", j(k));
    ++on_line;
  }
  io::write_line(unit, line);
  io::lwrite(unit, c);
}

void write_header(int unit, int ina) {
  const Desc A = desc(ina);
  io::write_line(unit, "");
  io::fwrite(unit, "(1X,A10,\", NO =\",I5,\", NV =\",I5,\", INA =\",I5)", daname.names(ina), A.order, A.nvar,
             ina);
  io::write_line(unit, " " + std::string(45, '*'));
  io::write_line(unit, "");
}

// The printed terms of a vector, in order: order by order, storage order within an order,
// only those above the tolerance; in a first-order package every position.
template <class F>
void for_each_printed(int ina, int max_order, F&& f) {
  const Desc A = desc(ina);
  DaExp j;
  if (dai.nomax == 1) {
    for (int k = 0; k < A.len; ++k) {
      j.fill(0);
      if (k > 0) j(k) = 1;
      f(da.pool(A.start + k), k > 0 ? 1 : 0, j);
    }
    return;
  }
  for (int o = 0; o <= max_order; ++o)
    for (int k = A.start; k < A.start + A.len; ++k) {
      if (term_order(k) != o || !(std::abs(da.pool(k)) > da.eps)) continue;
      dancd(dai.term_code1(k), dai.term_code2(k), j);
      f(da.pool(k), o, j);
    }
}

// Any status but 0 from a read ends the run with a clear message: the file is cut short or
// damaged, and reading on would fill the vector with garbage.
void read_ok(int st, int unit, const char* who, const char* tag) {
  if (st == 0) return;
  if (st < 0)
    io::lwrite(6, who, " UNEXPECTED END OF FILE ON UNIT ", unit);
  else
    io::lwrite(6, who, " UNREADABLE LINE ON UNIT ", unit);
  dadeb(31, tag, 1);
}

void skip_lines(int unit, int n, const char* who, const char* tag) {
  std::string rec;
  for (int k = 0; k < n; ++k) read_ok(io::read_line(unit, rec), unit, who, tag);
}

// The terms of a block after its five header lines: number, order and n exponents, each line
// followed by the coefficient; a number 0 ends the block. f(order, j, c) for each term.
template <class F>
void read_terms(int unit, int n, const char* who, F&& f) {
  skip_lines(unit, 5, who, "ERR DAREA ");
  for (;;) {
    int i = 0, io_order = 0;
    DaExp j;
    j.fill(0);
    read_ok(io::fread(unit, "(I6,22X,I5,4X,18(2I2,1X))", i, io_order, io::items(j.data(), n)), unit, who,
            "ERR DAREA ");
    if (i == 0) break;
    double c = 0.0;
    read_ok(io::lread(unit, c), unit, who, "ERR DAREA ");
    f(io_order, j, c);
  }
}

// The value lines of a vector without variables, or its printed terms.
void write_terms(int ina, int iunit) {
  const Desc A = desc(ina);
  if (A.nvar == 0) {
    for (int k = 0; k < A.len; ++k) io::fwrite(iunit, "(I6,2X,G20.14)", k, da.pool(A.start + k));
    return;
  }
  int i = 0;
  for_each_printed(ina, A.order,
                   [&](double c, int o, const DaExp& j) { write_term(iunit, ++i, c, o, j, dai.nvmax); });
}

// Stores a coefficient read from a file: directly into a dense vector, else into the work area.
// Exponents that are negative or above the package order are not a monomial of the package.
bool store_term(int ina, const DaExp& j, double c) {
  int sum = 0;
  for (int k = 1; k <= dai.nvmax; ++k) {
    if (j(k) < 0) return false;
    sum += j(k);
  }
  if (sum > dai.nomax) return false;
  const Desc A = desc(ina);
  if (dai.nomax == 1) {
    int slot = 0;
    for (int k = 1; k <= A.nvar; ++k)
      if (j(k) == 1) slot = k;
    da.pool(A.start + slot) = c;
    return true;
  }
  int c1, c2;
  dadcd(j, c1, c2);
  work()[mono(c1, c2) - 1] = c;
  return true;
}

}  // namespace

void dapri(int ina, int iunit) {
  check_handle(ina, "ERROR IN DAPRI, INA = ");
  const Desc A = desc(ina);
  write_header(iunit, ina);
  io::write_line(iunit, A.nvar == 0 ? "    I  VALUE  " : A.len == 0 ? all_zero : column_header);
  write_terms(ina, iunit);
  io::write_line(iunit, std::string(38, ' '));
}

void daprimax(int ina, int iunit) {
  check_handle(ina, "ERROR IN DAPRI, INA = ");
  write_terms(ina, iunit);
}

void darea(int ina, int iunit) {
  check_handle(ina, "ERROR IN DAREA, INA = ");
  const Desc A = desc(ina);
  clear_work();
  read_terms(iunit, A.nvar, "ERROR IN DAREA,", [&](int io_order, const DaExp& j, double c) {
    int sum = 0;
    for (int k = 1; k <= A.nvar; ++k) sum += j(k);
    if (sum == io_order && io_order <= A.order) store_term(ina, j, c);
  });
  if (dai.nomax != 1) dapac(ina);
}

void dapri77(int ina, int iunit) {
  check_handle(ina, "ERROR IN DAPRI, INA = ");
  if (iunit == 0) return;
  const Desc A = desc(ina);
  write_header(iunit, ina);
  io::write_line(iunit, A.len == 0 ? all_zero : column_header);
  io::fwrite(iunit, "(\"      NO =\",I6,\"      NV =\",I6)", A.order, A.nvar);
  const std::string fmt = "(1X,I3,1X,G23.16,1X," + std::to_string(A.nvar > 0 ? A.nvar : 1) + "(1X,I2))";
  int lines = 0;
  for_each_printed(ina, dai.nocut, [&](double c, int o, const DaExp& j) {
    io::fwrite(iunit, fmt, o, c, io::items(j.data(), A.nvar));
    ++lines;
  });
  DaExp zero;
  zero.fill(0);
  const std::string end = "(1X,I5,1X,G23.16,1X," + std::to_string(A.nvar > 0 ? A.nvar : 1) + "(1X,I2))";
  io::fwrite(iunit, end, lines == 0 ? -1 : -lines, 0.0, io::items(zero.data(), A.nvar));
}

void darea77(int ina, int iunit) {
  check_handle(ina, "ERROR IN DAPRI, INA = ");
  const Desc A = desc(ina);
  clear_work();
  skip_lines(iunit, 5, "ERROR IN DAREA77,", "ERR DAREA ");
  int nof = 0, nvf = 0;
  read_ok(io::fread(iunit, "(10X,I6,10X,I6)", nof, nvf), iunit, "ERROR IN DAREA77,", "ERR DAREA ");
  if (nvf < 0 || nvf > da_lnv) {
    io::lwrite(6, "ERROR IN DAREA77, NV = ", nvf);
    dadeb(31, "ERR DAREA ", 1);
  }
  for (;;) {
    int io_order = 0;
    double c = 0.0;
    DaExp j;
    j.fill(0);
    read_ok(io::lread(iunit, io_order, c, io::items(j.data(), nvf)), iunit, "ERROR IN DAREA77,",
            "ERR DAREA ");
    if (io_order < 0) break;
    bool beyond = false;
    for (int k = A.nvar + 1; k <= nvf; ++k) beyond = beyond || j(k) != 0;
    if (beyond) continue;
    for (int k = A.nvar + 1; k <= da_lnv; ++k) j(k) = 0;
    store_term(ina, j, c);
  }
  if (dai.nomax != 1) dapac(ina);
}

void daorder(int ina, int iunit, const std::int32_t* jx, int invo, int nchop) {
  check_handle(ina, "ERROR IN DAPRI, INA = ");
  const Desc A = desc(ina);
  if (invo < 0 || invo > da_lnv) {
    io::lwrite(6, "ERROR IN DAORDER, INVO = ", invo);
    dadeb(31, "ERR DAREA ", 1);
  }
  clear_work();
  read_terms(iunit, invo, "ERROR IN DAORDER,", [&](int, const DaExp& j, double c) {
    DaExp jt;
    jt.fill(0);
    bool ok = true;
    for (int k = 1; k <= invo; ++k) {
      if (jx[k - 1] < 1 || jx[k - 1] > invo) {
        ok = false;
        break;
      }
      jt(k) = j(jx[k - 1]);
    }
    for (int k = nchop + 1; k <= A.nvar; ++k)
      if (k >= 1) jt(k) = 0;
    if (ok) store_term(ina, jt, c);
  });
  if (dai.nomax != 1) dapac(ina);
}

void dashift(int ina, int inc, int ishift) {
  check_handle(ina, "ERROR IN DAPRI, INA = ");
  const Desc A = desc(ina);
  std::int32_t t = 0;
  daall(&t, 1, "$$DAJUNK$$", A.order, A.nvar);
  dacon(t, 0.0);
  for_each_printed(ina, dai.nocut, [&](double c, int, const DaExp& j) {
    for (int k = 1; k <= ishift && k <= da_lnv; ++k)
      if (j(k) != 0) return;
    DaExp jy;
    jy.fill(0);
    for (int k = ishift + 1; k <= da_lnv; ++k)
      if (k - ishift >= 1) jy(k - ishift) = j(k);
    dapok(t, jy, c);
  });
  dacop(t, inc);
  dadal(&t, 1);
}

}  // namespace zk
