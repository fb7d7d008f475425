#ifndef CORVANE_LEVEL2_H
#define CORVANE_LEVEL2_H

#include <corvane.h>

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif
