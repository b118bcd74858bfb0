// Error monitor and parameter reports of the matrix kernel.
#include "optics/matrix/error_monitor.h"

#include <string>

#include "platform/io.h"
#include "runtime/runtime.h"

namespace zk {
namespace {

// The 6 characters of a code or routine name, blank-padded.
std::string six(std::string_view s) {
  std::string r(s.substr(0, 6));
  r.resize(6, ' ');
  return r;
}

// The abend text: prefix, name, blanks up to 50 characters.
std::string abend_text(std::string_view prefix, std::string_view name) {
  // The text is blank-padded to a fixed 50 characters. "VOSKLIB F010PR: " takes 16 and the name 6,
  // so 28 blanks follow.
  std::string t(prefix);
  t += six(name);
  t.resize(50, ' ');
  return t;
}

int out_unit(int logunit) {
  return logunit < 1 ? 6 : logunit;
}

}  // namespace

// Matches the padded code exactly against the table, then spends one unit of that code's return
// limit and one of its message limit. The callers act on the result themselves: they print their
// own details when message is 1 and call abend when cont is 0.
void vosmtr(std::string_view code, int& logunit, int& message, int& cont) {
  MonitorState& st = error_monitor;
  logunit = st.logunit;
  const std::string c = six(code);
  int ix = -1;
  for (int i = 0; i < monitor_code_count; ++i) {
    if (monitor_codes[i] == c) {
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
  // With a return limit of 2, two reports give cont 1 and leave 1 and then 0; the third finds 0
  // and gives cont 0. A limit of 255 is left untouched, so it never runs out.
  if (st.return_limit[ix] > 0) {
    cont = 1;
    if (st.return_limit[ix] < monitor_unlimited) --st.return_limit[ix];
  }
  message = 0;
  if (st.message_limit[ix] > 0) {
    message = 1;
    if (st.message_limit[ix] < monitor_unlimited) --st.message_limit[ix];
  }
  const int u = out_unit(logunit);
  // The termination line ignores the message limit, so a run that ends still names its code even
  // when the messages are used up.
  if (cont == 0) {
    io::write_line(u, "");
    io::write_line(u, " ***** RUN TERMINATED BY ORVA LIBRARY ERROR CONDITION " + c);
  } else if (message == 1) {
    io::write_line(u, "");
    io::write_line(u, " ***** ORVA LIBRARY ERROR CONDITION " + c);
  }
}

void vosset(std::string_view code, int logunit, int message_limit, int return_limit) {
  MonitorState& st = error_monitor;
  st.logunit = logunit;
  // Without its trailing blanks the code acts as a prefix: "F01" selects F010.1, F011.1 and
  // F012.1, and a blank code selects the whole table.
  std::string_view sel = code.substr(0, 6);
  while (!sel.empty() && sel.back() == ' ') sel.remove_suffix(1);
  for (int i = 0; i < monitor_code_count; ++i) {
    if (!sel.empty() && monitor_codes[i].substr(0, sel.size()) != sel) continue;
    if (message_limit >= 0) st.message_limit[i] = message_limit;
    if (return_limit >= 0) st.return_limit[i] = return_limit;
  }
}

// The monitor is asked first because its answer decides both whether the details are printed and
// whether control returns to the caller.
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
  // The kernel passes names with a leading blank, such as " DFACT", so the second character is the
  // precision letter. D and R both lead to F011.1.
  vosmtr(nm[1] == 'S' ? "F012.1" : "F011.1", logunit, message, cont);
  if (message == 1) {
    const int u = out_unit(logunit);
    // Characters 3 to 6 pick out the equation solvers, the routines for which k counts right-hand
    // sides and is worth printing.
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
