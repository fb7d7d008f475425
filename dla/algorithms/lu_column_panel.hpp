// Steps of the blocked LU for a panel that lies inside one column block,
// hence on one process column.
#pragma once

#include <corvane.h>

#include <initializer_list>
#include <vector>

namespace crv_lu {

// Factors panel = P * L * U in place on its process column. Every process
// receives the interchange offsets (returned, 0-based, relative to the
// panel's top row), L11\U11 in A11_dup, the offsets plus the template's
// index base in piv_dup, and its process row's rows of the factored panel in
// panel_col (the panel spread along the process rows).
std::vector<int> factor_panel_in_column(CRV_Obj panel, CRV_Obj A11_dup, CRV_Obj piv_dup,
                                        CRV_Obj panel_col);

// Applies the interchanges of one panel (offsets from the panel's top row)
// to views sharing the panel's rows, with one exchange per process column.
void interchange_rows(std::initializer_list<CRV_Obj> views, CRV_Obj panel,
                      const std::vector<int> &offsets);

}  // namespace crv_lu
