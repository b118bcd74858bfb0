// Entry points of the plotting package, kept so that the driver's plot sequence reads as the
// system's; none of them draws anything.
#pragma once

#include <string_view>

namespace zk {

void grhist2(int id, std::string_view title, int nbins, float lo, float hi, int len);  //!< histogram
void grdelet(int id);                                                                  //!< delete a picture
void grlimit(int words);                                                               //!< workspace size
void grpax(std::string_view xlabel, std::string_view ylabel);                          //!< axis labels
void grpcap();                                                                         //!< caption
void grpend();                                                                         //!< end of plotting
void grpint(int device);                                                               //!< open a device
void grpopt(std::string_view option, int count);                                       //!< set an option
void grpdraw(int id, std::string_view o1, std::string_view o2, int n);                 //!< draw a picture
void grpset(std::string_view name, float value);                                       //!< set a parameter
void grpsiz(float x, float y, std::string_view option);                                //!< picture size
void grpsof(int pos, std::string_view text, float size, float v);                      //!< soft text
void grtitle(std::string_view title);                                                  //!< title
void gline(int n, const float* x, const float* y);                                     //!< poly-line
void gmark(int n, const float* x, const float* y);                                     //!< poly-marker
void gselnt(int n);        //!< normalisation transform
void gmeta(int a, int b);  //!< metafile control
void flush();              //!< no caller

}  // namespace zk
