/* Small tests on names and addresses. */
#ifndef ZUM_FOUNDATION_TEXTUTIL_H
#define ZUM_FOUNDATION_TEXTUTIL_H

#include "foundation/api.h"

ZUM_BEGIN_DECLS

/* Points into name after its last '.'; "" when there is no dot or the only dot leads. */
ZUM_API const char *_get_filename_ext(const char *name);
/* 1 if text is a dotted IPv4 address, else 0. */
ZUM_API int isip4str(const char *text);

ZUM_END_DECLS

#endif
