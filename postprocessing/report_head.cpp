// Head of the post-processing report: the header optics and the POST parameters in use.
#include <string>

#include "platform/io.h"
#include "postprocessing/blocks.h"
#include "postprocessing/post_file.h"
#include "postprocessing/report.h"

namespace zk {

namespace {

// Label after 10 blanks, value from column 102.
template <class T>
void value_line(const char* label, const char* edit, const T& value) {
  // The edit descriptor is spliced into the format, so "I3" gives (10X,A,T102,I3), and it must
  // suit the type T. The label is passed as data, so its characters are never parsed as format.
  // T102 is absolute: a label beyond 91 characters would run into the value.
  std::string fmt = "(10X,A,T102,";
  fmt += edit;
  fmt += ")";
  io::fwrite(6, fmt, label, value);
}

// Label after 10 blanks, the "NAME = " text and the value from the given column.
template <class T>
void param_line(const char* label, int column, const char* name, const char* edit, const T& value) {
  // Same scheme with a variable tab stop: the value follows directly after name, so column plus
  // the length of name fixes where it starts. "DPHIX = " at 94 puts it in column 102, in line with
  // value_line.
  std::string fmt = "(10X,A,T" + std::to_string(column) + ",A," + edit + ")";
  io::fwrite(6, fmt, label, name, value);
}

const char* const plane_name[3] = {"HORIZONTAL", "VERTICAL", "LONGITUDINAL"};
// Indexed by print position, not by mode number.
const char* const mode_suffix[3] = {"", "-II", "-III"};

// Modes in print order for each plane: its own first, then the other two.
constexpr int mode_order[3][3] = {{1, 2, 3}, {2, 1, 3}, {3, 1, 2}};

// Prints nine lines, three per plane, from a 1-based matrix m(plane, mode).
void optics_lines(const char* quantity, const Mat<double, 3, 3>& m) {
  for (int k = 1; k <= 3; ++k) {
    for (int j = 0; j < 3; ++j) {
      // The suffix counts positions in mode_order: for k = 2, j = 1 the label is VERTICAL with
      // "-II", yet the value is m(2,1), the coupling to mode 1.
      const std::string label = std::string(plane_name[k - 1]) + " " + quantity + mode_suffix[j];
      // F16.10 leaves five places before the decimal point, sign included; F20.10 leaves nine.
      // Starting the wide field at column 98 instead of 102 keeps both ending in column 117, so
      // the decimal points stay aligned.
      const double value = m(k, mode_order[k - 1][j]);
      // The longitudinal own-mode beta needs a wider field.
      if (k == 3 && j == 0 && std::string(quantity) == "BETA")
        io::fwrite(6, "(10X,A,T98,F20.10)", label, value);
      else
        value_line(label.c_str(), "F16.10", value);
    }
  }
}

}  // namespace

// Optics and header values come from f, the analysis parameters from the shared blocks posti1,
// posti2 and postr, so both must be filled before the call.
void post_print_head(const PostFile& f) {
  // The index is a bit sum: 1 for Hor, 2 for Ver, 4 for Syn. Code 5 = 1 + 4 therefore selects "Hor
  // Syn". Each text has 11 characters to fill the A11 field.
  static const char* const phase_text[8] = {"           ", "Hor        ", "    Ver    ", "Hor Ver    ",
                                            "        Syn", "Hor     Syn", "    Ver Syn", "Hor Ver Syn"};
  const int code = f.h.phase_space_code;
  // A code outside 1 to 7 prints blanks instead of indexing past the table.
  const char* space = (code >= 1 && code <= 7) ? phase_text[code] : phase_text[0];
  empty_lines(2);
  dash_line(131);
  empty_lines(2);
  report_line("OOOOOOOOOOOOOOOOOOOOOO");
  report_line("OO                  OO");
  report_line("OO  POSTPROCESSING  OO");
  report_line("OO                  OO");
  report_line("OOOOOOOOOOOOOOOOOOOOOO");
  empty_lines(2);
  report_line("TITLE AND COMMENT :");
  empty_lines(1);
  // Title and comment start in column 1, without the report margin, and take at most 80
  // characters.
  io::fwrite(6, "(A80)", f.h.title);
  empty_lines(1);
  io::fwrite(6, "(A80)", f.h.comment);
  empty_lines(1);
  report_line("THE FOLLOWING PARAMETERS ARE USED:");
  empty_lines(1);
  value_line("PROGRAM NAME", "A8", f.h.program);
  value_line("PARTICLE NUMBER", "I3", f.h.first_particle);
  value_line("TOTAL NUMBER OF PARTICLES", "I3", f.h.total_particles);
  value_line("PHASE SPACE", "A11", space);
  value_line("MAXIMUM NUMBER OF TURNS", "I8", f.h.turns);
  optics_lines("BETA", f.beta);
  optics_lines("ALFA", f.alfa);
  optics_lines("GAMMA", f.gamma);
  // Odd indices of orbit and disp hold the positions, even ones the slopes, hence the order 1, 3,
  // 5 and then 2, 4, 6.
  value_line("HORIZONTAL CLOSED ORBIT", "D16.10", f.orbit(1));
  value_line("VERTICAL CLOSED ORBIT", "D16.10", f.orbit(3));
  value_line("LONGITUDINAL CLOSED ORBIT", "D16.10", f.orbit(5));
  value_line("SLOPE OF HORIZONTAL CLOSED ORBIT", "D16.10", f.orbit(2));
  value_line("SLOPE OF VERTICAL CLOSED ORBIT", "D16.10", f.orbit(4));
  value_line("SLOPE OF LONGITUDINAL CLOSED ORBIT", "D16.10", f.orbit(6));
  value_line("HORIZONTAL DISPERSION", "F16.10", f.disp(1));
  value_line("VERTICAL DISPERSION", "F16.10", f.disp(3));
  value_line("SLOPE OF HORIZONTAL DISPERSION", "F16.10", f.disp(2));
  value_line("SLOPE OF VERTICAL DISPERSION", "F16.10", f.disp(4));
  // These tunes are read from the file header; they are not results of the analysis.
  value_line("LINEAR HORIZONTAL TUNE", "F16.10", f.h.tune(1));
  value_line("LINEAR VERTICAL TUNE", "F16.10", f.h.tune(2));
  value_line("LINEAR LONGITUDINAL TUNE", "F16.10", f.h.tune(3));
  // The three turn counts use wider fields that end together in column 111: I7 from column 105
  // here, I9 from column 103 for the next two.
  param_line("DATA IS AVERAGED IN SAMPLES OF IAV TURNS", 96, "IAV =    ", "I7", posti1.iav);
  param_line("START TURN NUMBER FOR THE ANALYSIS ", 93, "NSTART =  ", "I9", postr.nstart);
  param_line("THE ANALYSIS STOPS AFTER TURN NUMBER ", 94, "NSTOP =  ", "I9", postr.nstop);
  // The planes are crossed: the window on the horizontal angle selects points for the vertical
  // projection, and DPHIY does the reverse.
  param_line("HORIZONTAL ANGLE-INTERVAL FOR STROBOSCOPING THE VERTICAL PHASESPACE PROJECTION", 94,
             "DPHIX = ", "D16.10", postr.dphix);
  param_line("VERTICAL ANGLE-INTERVAL FOR STROBOSCOPING THE HORIZONTAL PHASESPACE PROJECTION", 94,
             "DPHIY = ", "D16.10", postr.dphiy);
  param_line("SWITCH FOR THE WEIGHTING OF THE LINEAR FIT FOR THE DISTANCE IN PHASESPACE ", 96, "IWG = ", "I4",
             posti1.iwg);
  param_line("INTEGER PART FOR THE HORIZONTAL TUNE ", 96, "QX0 = ", "F16.10", postr.qx0);
  param_line("INTEGER PART FOR THE VERTICAL TUNE ", 96, "QY0 = ", "F16.10", postr.qy0);
  param_line("SWITCH FOR THE QX-VALUE CLOSE TO AN HALF-INTEGER ( INT => 1 ; HALF-INT => 0 )", 95,
             "IVOX = ", "I4", posti1.ivox);
  param_line("SWITCH FOR THE QY-VALUE CLOSE TO AN HALF-INTEGER ( INT => 1 ; HALF-INT => 0 )", 95,
             "IVOY = ", "I4", posti1.ivoy);
  param_line("Q-VALUES ARE CHECKED FOR RESONANCES UP TO ORDER", 95, "IRES = ", "I4", posti1.ires);
  param_line("A RESONANCE IS CONSIDERED TO BE STRONG WHEN THE Q-VALUES ARE CLOSER TO IT THAN", 95,
             "DRES = ", "D16.10", postr.dres);
  param_line("SWITCH FOR FFT-RANGE ( IFH=0 => 0-1 ; IFH=1 => 0-.5 ; IFH=2 => .5-1 )", 96, "IFH = ", "I4",
             posti1.ifh);
  param_line("Q-PEAKS OF THE FFT ARE CONSIDERED IF THEY ARE LARGER THAN", 95, "DFFT = ", "D16.10",
             postr.dfft);
  param_line("SWITCH FOR PRINTING THE DISTANCE IN PHASE SPACE", 95, "IDIS = ", "I4", posti2.idis);
  param_line("SWITCH FOR PRINTING THE COORDINATES", 95, "ICOW = ", "I4", posti2.icow);
  param_line("SWITCH FOR PRINTING THE STROBOSCOPED PHASESPACES", 95, "ISTW = ", "I4", posti2.istw);
  param_line("SWITCH FOR PRINTING THE FFT-SIGNALS", 95, "IFFW = ", "I4", posti2.iffw);
  param_line("EVERY ISKIP VALUE IS USED FOR THE ANALYSIS", 94, "ISKIP = ", "I4", postr.iskip);
  param_line("SWITCH OF COURANT SYNDER TRANSFORMATION (ICONV = 1 => OFF)", 93, " ICONV = ", "I4",
             postr.iconv);
  param_line("SWITCH FOR READING QOD DATA ( IQOD = 1 => QOD-DATA WITH LYAPUNOV ANALYSIS )", 95,
             "IQOD = ", "I4", postr.iqod);
  param_line("SCALING OF MOMENTUM WITH LYAPUNOV ANALYSIS", 95, "CMA1 = ", "F16.10", postr.cma1);
  param_line("SCALING OF PATH-LENGTH WITH LYAPUNOV ANALYSIS", 95, "CMA2 = ", "F16.10", postr.cma2);
  param_line("SWITCH FOR PRINTING OF THE POSTPROCESSING OUTPUT NPRINT = ( 0 => OFF ; 1 => ON) ", 93,
             "NPRINT = ", "I4", posti2.nprint);
  // Units count downward from 90: NDAFI = 32 ends at 90 - 32 + 1 = 59, the lowest unit postpr
  // handles.
  param_line("NUMBER OF BINARY FILES TO BE PROCESSED ( 90 - [90-NDAFI+1] )", 94, "NDAFI = ", "I4",
             posti2.ndafi);
  empty_lines(2);
}

}  // namespace zk
