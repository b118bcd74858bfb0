// Fixed limits of the shared tables. Input that would exceed one stops with its numbered
// message (or a clear one) before any table is overrun.
#pragma once

namespace zk {

inline constexpr int nele = 5000;         //!< single elements (4999 accepted)
inline constexpr int nblo = 400;          //!< linear blocks (399 accepted)
inline constexpr int nelb = 140;          //!< elements per linear block
inline constexpr int nblz = 15000;        //!< structure positions after expansion
inline constexpr int nper = 16;           //!< super-periods
inline constexpr int nmac = 1;            //!< random seeds
inline constexpr int npart = 64;          //!< particles tracked at once
inline constexpr int npair = 32;          //!< twin pairs
inline constexpr int nzfz = 300000;       //!< random numbers in the error pool
inline constexpr int mmul = 11;           //!< multipole orders per multipole block
inline constexpr int ntr = 20;            //!< phase trombones
inline constexpr int nbb = 160;           //!< beam-beam elements with coupling
inline constexpr int mbea = 15;           //!< slices per 6D beam-beam element
inline constexpr int ncor1 = 600;         //!< orbit monitors and correctors per plane
inline constexpr int max_ncoll = 100;     //!< collimators in the database
inline constexpr int npart_coll = 20000;  //!< collimation particles

inline constexpr int ncomb = 100;         //!< element combinations (COMB lines)
inline constexpr int ncomb_partner = 20;  //!< partners per combination
inline constexpr int norga = 5000;        //!< ORGA lines
inline constexpr int nerr_file = 40;      //!< multipole error values per fort.16 record
inline constexpr int nda_order = 15;      //!< highest order of the power-series map
inline constexpr int nda_scratch = 100;   //!< scratch handles of the power-series routines
inline constexpr int nextra = 10;         //!< extra parameters of the power-series map
inline constexpr int nthreshold = 19;     //!< amplitude thresholds of the collimation efficiency
inline constexpr int nwz_x = 492;         //!< error-function table points per row (x)
inline constexpr int nwz_y = 472;         //!< error-function table rows (y)

}  // namespace zk
