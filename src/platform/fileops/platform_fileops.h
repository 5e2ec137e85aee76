// File moves and copies as the log rotation needs them.
#ifndef PLATFORM_FILEOPS_PLATFORM_FILEOPS_H_
#define PLATFORM_FILEOPS_PLATFORM_FILEOPS_H_

// Copies from into to (created, or emptied first) in chunks of chunk bytes
// until a read gives no data or fails. 0, or -1 when either file cannot be opened.
int PlatformCopyFile(const char *from, const char *to, unsigned chunk = 1024);

// Moves from to to, replacing an existing file; across file systems it copies and unlinks.
// 0, or -1 with errno set.
int PlatformMoveFile(const char *from, const char *to);

// Removes the folder and everything under it. Symbolic links are removed as links, never
// followed, so nothing outside the folder is touched (a link given as path is removed itself).
// 0, or -1 when something could not be removed (the rest is still removed).
int PlatformRemoveTree(const char *path);

#endif
