// The entry points of the plotting package. Plots are not drawn: every entry accepts its
// arguments and returns.
#include "control/plotting.h"

namespace zk {

void grhist2(int, std::string_view, int, float, float, int) {}
void grdelet(int) {}
void grlimit(int) {}
void grpax(std::string_view, std::string_view) {}
void grpcap() {}
void grpend() {}
void grpint(int) {}
void grpopt(std::string_view, int) {}
void grpdraw(int, std::string_view, std::string_view, int) {}
void grpset(std::string_view, float) {}
void grpsiz(float, float, std::string_view) {}
void grpsof(int, std::string_view, float, float) {}
void grtitle(std::string_view) {}
void gline(int, const float*, const float*) {}
void gmark(int, const float*, const float*) {}
void gselnt(int) {}
void gmeta(int, int) {}
void flush() {}

}  // namespace zk
