#ifndef CORVANE_HOUSEHOLDER_H
#define CORVANE_HOUSEHOLDER_H

#include <corvane.h>

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif
