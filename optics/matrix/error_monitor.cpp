// Error monitor and parameter reports of the matrix kernel.
#include "optics/matrix/error_monitor.h"

#include <array>
#include <string>

#include "platform/io.h"
#include "runtime/runtime.h"

namespace zk {
namespace {

constexpr int ncodes = 27;
constexpr std::array<std::string_view, ncodes> codes = {
    "C204.1", "C204.2", "C204.3", "C205.1", "C205.2", "C305.1", "C308.1", "C312.1", "C313.1",
    "C336.1", "C337.1", "C341.1", "D103.1", "D106.1", "D209.1", "D509.1", "E100.1", "E104.1",
    "E105.1", "E208.1", "E208.2", "F010.1", "F011.1", "F012.1", "F406.1", "G100.1", "G100.2"};

// Limits of 255 or more are never counted down.
constexpr int unlimited = 255;

struct MonitorState {
  int logunit = 0;
  std::array<int, ncodes> message_limit;
  std::array<int, ncodes> return_limit;
  MonitorState() {
    message_limit.fill(unlimited);
    for (int i = 0; i < ncodes; ++i) {
      const auto c = codes[i];
      const bool fatal = c == "F010.1" || c == "F011.1" || c == "F012.1" || c == "F406.1";
      return_limit[i] = fatal ? 0 : unlimited;
    }
  }
};
MonitorState& state() {
  static MonitorState s;
  return s;
}

// The 6 characters of a code or routine name, blank-padded.
std::string six(std::string_view s) {
  std::string r(s.substr(0, 6));
  r.resize(6, ' ');
  return r;
}

// The abend text: prefix, name, blanks up to 50 characters.
std::string abend_text(std::string_view prefix, std::string_view name) {
  std::string t(prefix);
  t += six(name);
  t.resize(50, ' ');
  return t;
}

int out_unit(int logunit) {
  return logunit < 1 ? 6 : logunit;
}

}  // namespace

void vosmtr(std::string_view code, int& logunit, int& message, int& cont) {
  MonitorState& st = state();
  logunit = st.logunit;
  const std::string c = six(code);
  int ix = -1;
  for (int i = 0; i < ncodes; ++i) {
    if (codes[i] == c) {
      ix = i;
      break;
    }
  }
  if (ix < 0) {
    io::write_line(6, " VOSKLIB LIBRARY ERROR. ");
    io::write_line(6, " ERROR CODE " + c + " NOT RECOGNIZED BY VOSMTR ERROR MONITOR. RUN ABORTED.");
    std::string t = "VOSKLIB Library Error";
    t.resize(50, ' ');
    abend(t);
  }
  cont = 0;
  if (st.return_limit[ix] > 0) {
    cont = 1;
    if (st.return_limit[ix] < unlimited) --st.return_limit[ix];
  }
  message = 0;
  if (st.message_limit[ix] > 0) {
    message = 1;
    if (st.message_limit[ix] < unlimited) --st.message_limit[ix];
  }
  const int u = out_unit(logunit);
  if (cont == 0) {
    io::write_line(u, "");
    io::write_line(u, " ***** RUN TERMINATED BY ORVA LIBRARY ERROR CONDITION " + c);
  } else if (message == 1) {
    io::write_line(u, "");
    io::write_line(u, " ***** ORVA LIBRARY ERROR CONDITION " + c);
  }
}

void vosset(std::string_view code, int logunit, int message_limit, int return_limit) {
  MonitorState& st = state();
  st.logunit = logunit;
  std::string_view sel = code.substr(0, 6);
  while (!sel.empty() && sel.back() == ' ') sel.remove_suffix(1);
  for (int i = 0; i < ncodes; ++i) {
    if (!sel.empty() && codes[i].substr(0, sel.size()) != sel) continue;
    if (message_limit >= 0) st.message_limit[i] = message_limit;
    if (return_limit >= 0) st.return_limit[i] = return_limit;
  }
}

void f010pr(std::string_view name, int n, int idim, int k, int kprnt) {
  int logunit, message, cont;
  vosmtr("F010.1", logunit, message, cont);
  const std::string nm = six(name);
  if (message == 1) {
    const int u = out_unit(logunit);
    if (kprnt == 0) {
      io::fwrite(u,
                 "(7X,'subroutine ',A6,' ... parameter',' error (n.lt.1 or n.gt.idim).',6X,'n "
                 "=',I4,6X,'idim =',I4,'.')",
                 nm, n, idim);
    } else {
      io::fwrite(u,
                 "(7X,'subroutine ',A6,' ... parameter',' error (n.lt.1 or n.gt.idim or "
                 "k.lt.1).',6X,'n =',I4,6X,'idim =',I4,6X,'k =',I4,'.')",
                 nm, n, idim, k);
    }
  }
  if (cont == 0) abend(abend_text("VOSKLIB F010PR: ", nm));
}

void tmprnt(std::string_view name, int n, int idim, int k) {
  const std::string nm = six(name);
  int logunit, message, cont;
  vosmtr(nm[1] == 'S' ? "F012.1" : "F011.1", logunit, message, cont);
  if (message == 1) {
    const int u = out_unit(logunit);
    if (nm.substr(2, 4) == "FEQN") {
      io::fwrite(u,
                 "(7X,' parameter error in subroutine ',A6,' ... (n.lt.1 or idim.lt.n or "
                 "k.lt.1).',5X,'n =',I4,5X,'idim =',I4,5X,'k =',I4,'.')",
                 nm, n, idim, k);
    } else {
      io::fwrite(u,
                 "(7X,' parameter error in subroutine ',A6,' ... (n.lt.1 or idim.lt.n).',5X,'n "
                 "=',I4,5X,'idim =',I4,'.')",
                 nm, n, idim);
    }
  }
  if (cont == 0) abend(abend_text("VOSKLIB TMPRNT: ", nm));
}

}  // namespace zk
