/* Ready-made comparison functions for avl trees. */
#ifndef LIBSARN_AVL_CMP_H
#define LIBSARN_AVL_CMP_H

#ifdef __cplusplus
extern "C" {
#endif

/* Keys are NUL-terminated strings. */
int avl_strcmp(const void *k1, const void *k2, void *ptr);

#ifdef __cplusplus
}
#endif

#endif
