// lock: taking, releasing and waiting for the advisory file locks of
// shell scripts; each returns the command's exit status.
#pragma once

int lock_take(const char *path, bool shared);
int lock_release(const char *path);
int lock_wait_free(const char *path, bool shared);
