#ifndef CORVANE_REDUCTION_H
#define CORVANE_REDUCTION_H

#include <corvane.h>

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif
