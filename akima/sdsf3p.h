#pragma once

#include <cstdint>

// The scattered-data surface fitting routine of our Akima library, with a plain C interface: every argument
// by address, 32-bit integers and doubles, no hidden arguments.
//
//   md        mode. Every mode fits afresh: the routine keeps nothing between calls.
//   ndp       number of data points (at least 10)
//   xd, yd    data point coordinates, ndp each
//   zd        data values, ndp
//   nxi, xi   number of grid columns and their x coordinates (need not be sorted; 0 is allowed)
//   nyi, yi   number of grid rows and their y coordinates (need not be sorted; 0 is allowed)
//   zi        out: nxi * nyi values, x fastest: zi[j * nxi + i] is the value at (xi[i], yi[j])
//   ier       out: 0, or one of the error codes below, in which case zi is not written
//   wk        17 * ndp doubles   } accepted for the interface; the routine does not use them
//   iwk       25 * ndp integers  }
//   gridWork  nxi * nyi words: where each grid point lies, written during the call
//   work4, work5, work6  ndp integers, ndp integers, ndp doubles: not used
//
// Of several data points at one position the earliest counts. The inputs are left unchanged.
extern "C" {

enum Sdsf3pError : std::int32_t
{
    SDSF3P_OK = 0,
    SDSF3P_TOO_FEW_POINTS = 1,    // ndp < 10
    SDSF3P_NEGATIVE_COLUMNS = 3,  // nxi < 0
    SDSF3P_NEGATIVE_ROWS = 4,     // nyi < 0
    SDSF3P_DEGENERATE_POINTS = 9, // fewer than 10 different positions, all on one line, or one not finite
};

void sdsf3p_(const std::int32_t *md, const std::int32_t *ndp, const double *xd, const double *yd,
             const double *zd, const std::int32_t *nxi, const double *xi, const std::int32_t *nyi,
             const double *yi, double *zi, std::int32_t *ier, double *wk, std::int32_t *iwk,
             std::int32_t *gridWork, std::int32_t *work4, std::int32_t *work5, double *work6);
}
