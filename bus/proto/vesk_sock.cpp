#include "vesk_sock.h"

#include "vesk_proto.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

ssize_t vesk_sock_send(int sock, const void *data, size_t len, int fd)
{
	iovec iov = {const_cast<void *>(data), len};
	msghdr mh;
	memset(&mh, 0, sizeof(mh));
	mh.msg_iov = &iov;
	mh.msg_iovlen = 1;
	union {
		cmsghdr align;
		char buf[CMSG_SPACE(sizeof(int))];
	} cbuf;
	if (fd >= 0) {
		memset(&cbuf, 0, sizeof(cbuf));
		mh.msg_control = cbuf.buf;
		mh.msg_controllen = sizeof(cbuf.buf);
		cmsghdr *cm = CMSG_FIRSTHDR(&mh);
		cm->cmsg_level = SOL_SOCKET;
		cm->cmsg_type = SCM_RIGHTS;
		cm->cmsg_len = CMSG_LEN(sizeof(int));
		memcpy(CMSG_DATA(cm), &fd, sizeof(int));
	}
	for (;;) {
		ssize_t n = sendmsg(sock, &mh, MSG_NOSIGNAL | MSG_DONTWAIT);
		if (n < 0 && errno == EINTR)
			continue;
		return n;
	}
}

ssize_t vesk_sock_recv(int sock, void *buf, size_t len, int *fds, size_t *nfds, bool *truncated)
{
	iovec iov = {buf, len};
	union {
		cmsghdr align;
		char buf[CMSG_SPACE(sizeof(int) * VESK_SOCK_MAX_FDS)];
	} cbuf;
	msghdr mh;
	memset(&mh, 0, sizeof(mh));
	mh.msg_iov = &iov;
	mh.msg_iovlen = 1;
	mh.msg_control = cbuf.buf;
	mh.msg_controllen = sizeof(cbuf.buf);
	*nfds = 0;
	*truncated = false;
	ssize_t n = recvmsg(sock, &mh, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
	if (n < 0)
		return n;
	for (cmsghdr *cm = CMSG_FIRSTHDR(&mh); cm; cm = CMSG_NXTHDR(&mh, cm)) {
		if (cm->cmsg_level != SOL_SOCKET || cm->cmsg_type != SCM_RIGHTS)
			continue;
		size_t count = (cm->cmsg_len - CMSG_LEN(0)) / sizeof(int);
		for (size_t i = 0; i < count; i++) {
			int fd;
			memcpy(&fd, CMSG_DATA(cm) + i * sizeof(int), sizeof(int));
			// The control buffer holds no more than fds does.
			if (*nfds < VESK_SOCK_MAX_FDS)
				fds[(*nfds)++] = fd;
			else
				close(fd);
		}
	}
	*truncated = mh.msg_flags & MSG_CTRUNC;
	return n;
}

int vesk_sock_next_msg(const void *buf, size_t avail, vesk_msghdr *hdr, size_t *len)
{
	if (avail < VESK_MSG_HDRLEN + BLOB_ATTR_HDRLEN)
		return 0;
	*len = vesk_proto_msg_len(buf);
	if (!*len || !vesk_proto_read_hdr(buf, hdr))
		return -1;
	return avail < *len ? 0 : 1;
}
