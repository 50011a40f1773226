/*
 * From a record embedded in its owner (a loop registration, a list link, a
 * tree node) back to the owner: container_of(ptr, type, member).
 *
 * In C++ it is typed: `ptr` must point to the member's own type, so a
 * record passed with the wrong member or owner does not compile. The
 * owner may be any class (std::string members and the like); only the
 * member's offset is used.
 */
#ifndef LIBSARN_CONTAINER_OF_H
#define LIBSARN_CONTAINER_OF_H

#include <stddef.h>

#ifndef __cplusplus

#define container_of(ptr, type, member) ((type *)(void *)((char *)(ptr)-offsetof(type, member)))

#else

#include <type_traits>

namespace sarn_detail
{
template <typename P, typename M>
inline constexpr bool member_pointer_ok =
        std::is_same_v<std::remove_cv_t<std::remove_pointer_t<P>>, std::remove_cv_t<M>>;
}

#define container_of(ptr, type, member)                                                            \
	(__extension__({                                                                           \
		auto *sarn_ptr_ = (ptr);                                                           \
		static_assert(sarn_detail::member_pointer_ok<decltype(sarn_ptr_),                  \
		                                             decltype(((type *)nullptr)->member)>, \
		              "container_of: not a pointer to " #type "::" #member);               \
		_Pragma("GCC diagnostic push")                                                     \
		        _Pragma("GCC diagnostic ignored \"-Winvalid-offsetof\"")                   \
		                size_t sarn_off_ = offsetof(type, member);                         \
		_Pragma("GCC diagnostic pop")(type *)(void *)((char *)sarn_ptr_ - sarn_off_);      \
	}))

#endif

#endif
