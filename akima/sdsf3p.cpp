#include "akima/sdsf3p.h"

#include "akima/AkimaSurface.h"

#include <vector>

// Every mode fits afresh, so the mode and the work arrays other than the grid's are not read.
extern "C" void sdsf3p_(const std::int32_t * /*md*/, const std::int32_t *ndp, const double *xd,
                        const double *yd, const double *zd, const std::int32_t *nxi, const double *xi,
                        const std::int32_t *nyi, const double *yi, double *zi, std::int32_t *ier,
                        double * /*wk*/, std::int32_t * /*iwk*/, std::int32_t *gridWork,
                        std::int32_t * /*work4*/, std::int32_t * /*work5*/, double * /*work6*/)
{
    using tarn::akima::AkimaSurface;

    if (*ndp < AkimaSurface::kMinimumPoints) {
        *ier = SDSF3P_TOO_FEW_POINTS;
        return;
    }
    if (*nxi < 0) {
        *ier = SDSF3P_NEGATIVE_COLUMNS;
        return;
    }
    if (*nyi < 0) {
        *ier = SDSF3P_NEGATIVE_ROWS;
        return;
    }
    const AkimaSurface surface = AkimaSurface::fit(xd, yd, zd, *ndp);
    if (!surface.isValid()) {
        *ier = SDSF3P_DEGENERATE_POINTS;
        return;
    }
    *ier = SDSF3P_OK;
    if (*nxi == 0 || *nyi == 0)
        return;
    const std::vector<double> columns(xi, xi + *nxi);
    const std::vector<double> rows(yi, yi + *nyi);
    surface.evaluateGrid(columns, rows, zi, gridWork);
}
