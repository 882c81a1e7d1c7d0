/* Export and linkage macros shared by every public header of libzum. */
#ifndef ZUM_FOUNDATION_API_H
#define ZUM_FOUNDATION_API_H

#define ZUM_API __attribute__((visibility("default")))

#ifdef __cplusplus
#define ZUM_BEGIN_DECLS extern "C" {
#define ZUM_END_DECLS }
#else
#define ZUM_BEGIN_DECLS
#define ZUM_END_DECLS
#endif

#endif
