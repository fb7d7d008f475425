// The static deliverables link into one program through their public headers.
#include <corvane.h>
#include <geonum.h>
#include <mkr.h>
#include <qrx.h>
#include <velor.h>
#include <vrnx.h>
#include <gtest/gtest.h>

// Takes the addresses of six library entry points without calling them, so the link step is the
// real check: an unresolved symbol stops the program from being built before the null comparison
// runs.
TEST(Smoke, AllLibrariesLink) {
  const void *entries[] = {
      reinterpret_cast<const void *>(&CRV_Init),     reinterpret_cast<const void *>(&xdstemr_),
      reinterpret_cast<const void *>(&dsteqr_x_),    reinterpret_cast<const void *>(&vrnx_putn_int_double),
      reinterpret_cast<const void *>(&MKR_cpMBmm_b0), reinterpret_cast<const void *>(&dcancorxy_)};
  for (const void *entry : entries) EXPECT_NE(entry, nullptr);
}
