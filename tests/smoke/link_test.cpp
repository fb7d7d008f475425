// The static deliverables link into one program.
#include <gtest/gtest.h>
extern "C" int corvane_core_present(void);
extern "C" int velor_present(void);
extern "C" int qrx_present(void);
extern "C" int vrnx_present(void);
extern "C" int mkr_present(void);
extern "C" int geonum_present(void);

TEST(Smoke, AllLibrariesLink) {
  EXPECT_EQ(corvane_core_present() + velor_present() + qrx_present() + vrnx_present() +
                mkr_present() + geonum_present(),
            6);
}
