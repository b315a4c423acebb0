// A file system for tests: every folder and file of a backing folder, passed through as it is, except
// that a rename with any flag (RENAME_NOREPLACE, RENAME_EXCHANGE, RENAME_WHITEOUT) is answered with
// EINVAL, as network file systems answer it. Everything else (reads and writes, links, locks held by
// the kernel, flush and fsync of files and folders) goes to the backing folder.
//
//     flaglessfs BACKING MOUNTPOINT [FUSE OPTIONS...]
//
// Run as root with allow_other and default_permissions, the kernel checks every access against the
// modes and owners the backing folder keeps, and a file or folder made through the mount belongs to
// the user who made it. Attributes and names are not cached (attr_timeout, entry_timeout and
// negative_timeout 0), so that what a test changes in the backing folder is seen at once.
#define FUSE_USE_VERSION 31

#include <dirent.h>
#include <fcntl.h>
#include <fuse.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

int backing = -1;  // the backing folder, opened once

// The path below the backing folder ("." for the root).
const char* rel(const char* path) {
    while (*path == '/') ++path;
    return *path ? path : ".";
}

int fail(int r) { return r < 0 ? -errno : r; }

// A file or folder made through the mount belongs to its maker.
void own(const char* path) {
    if (geteuid() != 0) return;
    const struct fuse_context* c = fuse_get_context();
    (void)fchownat(backing, rel(path), c->uid, c->gid, AT_SYMLINK_NOFOLLOW);
}

void* fs_init(fuse_conn_info*, struct fuse_config* cfg) {
    cfg->use_ino = 1;
    cfg->attr_timeout = 0;
    cfg->entry_timeout = 0;
    cfg->negative_timeout = 0;
    cfg->kernel_cache = 0;
    cfg->hard_remove = 1;  // a removed file that is still open stays readable through its descriptor
    return nullptr;
}

int fs_getattr(const char* path, struct stat* st, struct fuse_file_info* fi) {
    if (fi) return fail(fstat(int(fi->fh), st));
    return fail(fstatat(backing, rel(path), st, AT_SYMLINK_NOFOLLOW));
}

int fs_access(const char* path, int mask) { return fail(faccessat(backing, rel(path), mask, 0)); }

int fs_readlink(const char* path, char* buf, size_t size) {
    const ssize_t n = readlinkat(backing, rel(path), buf, size - 1);
    if (n < 0) return -errno;
    buf[n] = '\0';
    return 0;
}

int fs_opendir(const char* path, struct fuse_file_info* fi) {
    const int fd = openat(backing, rel(path), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -errno;
    DIR* d = fdopendir(fd);
    if (!d) {
        const int e = errno;
        close(fd);
        return -e;
    }
    fi->fh = uint64_t(uintptr_t(d));
    return 0;
}

int fs_readdir(const char*, void* buf, fuse_fill_dir_t fill, off_t, struct fuse_file_info* fi, fuse_readdir_flags) {
    DIR* d = reinterpret_cast<DIR*>(uintptr_t(fi->fh));
    rewinddir(d);
    for (struct dirent* e; (e = readdir(d)) != nullptr;) {
        struct stat st {};
        st.st_ino = e->d_ino;
        st.st_mode = mode_t(DTTOIF(e->d_type));
        if (fill(buf, e->d_name, &st, 0, fuse_fill_dir_flags(0))) break;
    }
    return 0;
}

int fs_releasedir(const char*, struct fuse_file_info* fi) {
    closedir(reinterpret_cast<DIR*>(uintptr_t(fi->fh)));
    return 0;
}

// The folder's names to the disk.
int fs_fsyncdir(const char*, int datasync, struct fuse_file_info* fi) {
    const int fd = dirfd(reinterpret_cast<DIR*>(uintptr_t(fi->fh)));
    return fail(datasync ? fdatasync(fd) : fsync(fd));
}

int fs_mknod(const char* path, mode_t mode, dev_t rdev) {
    const int r = fail(mknodat(backing, rel(path), mode, rdev));
    if (r == 0) own(path);
    return r;
}

int fs_mkdir(const char* path, mode_t mode) {
    const int r = fail(mkdirat(backing, rel(path), mode));
    if (r == 0) own(path);
    return r;
}

int fs_unlink(const char* path) { return fail(unlinkat(backing, rel(path), 0)); }
int fs_rmdir(const char* path) { return fail(unlinkat(backing, rel(path), AT_REMOVEDIR)); }

int fs_symlink(const char* from, const char* to) {
    const int r = fail(symlinkat(from, backing, rel(to)));
    if (r == 0) own(to);
    return r;
}

// The point of this file system: a rename with any flag is refused.
int fs_rename(const char* from, const char* to, unsigned int flags) {
    if (flags) return -EINVAL;
    return fail(renameat(backing, rel(from), backing, rel(to)));
}

int fs_link(const char* from, const char* to) { return fail(linkat(backing, rel(from), backing, rel(to), 0)); }

int fs_chmod(const char* path, mode_t mode, struct fuse_file_info* fi) {
    if (fi) return fail(fchmod(int(fi->fh), mode));
    return fail(fchmodat(backing, rel(path), mode, 0));
}

int fs_chown(const char* path, uid_t uid, gid_t gid, struct fuse_file_info* fi) {
    if (fi) return fail(fchown(int(fi->fh), uid, gid));
    return fail(fchownat(backing, rel(path), uid, gid, AT_SYMLINK_NOFOLLOW));
}

int fs_truncate(const char* path, off_t size, struct fuse_file_info* fi) {
    if (fi) return fail(ftruncate(int(fi->fh), size));
    const int fd = openat(backing, rel(path), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return -errno;
    const int r = fail(ftruncate(fd, size));
    close(fd);
    return r;
}

int fs_utimens(const char* path, const struct timespec tv[2], struct fuse_file_info* fi) {
    if (fi) return fail(futimens(int(fi->fh), tv));
    return fail(utimensat(backing, rel(path), tv, AT_SYMLINK_NOFOLLOW));
}

int fs_create(const char* path, mode_t mode, struct fuse_file_info* fi) {
    const int fd = openat(backing, rel(path), (fi->flags & ~O_NOFOLLOW) | O_CLOEXEC, mode);
    if (fd < 0) return -errno;
    own(path);
    fi->fh = uint64_t(fd);
    return 0;
}

int fs_open(const char* path, struct fuse_file_info* fi) {
    const int fd = openat(backing, rel(path), (fi->flags & ~(O_NOFOLLOW | O_CREAT | O_EXCL)) | O_CLOEXEC);
    if (fd < 0) return -errno;
    fi->fh = uint64_t(fd);
    return 0;
}

int fs_read(const char*, char* buf, size_t size, off_t offset, struct fuse_file_info* fi) {
    return fail(int(pread(int(fi->fh), buf, size, offset)));
}

int fs_write(const char*, const char* buf, size_t size, off_t offset, struct fuse_file_info* fi) {
    return fail(int(pwrite(int(fi->fh), buf, size, offset)));
}

int fs_statfs(const char*, struct statvfs* st) { return fail(fstatvfs(backing, st)); }

// A close of one descriptor of the file (flush): what the backing file holds stays.
int fs_flush(const char*, struct fuse_file_info* fi) {
    const int fd = dup(int(fi->fh));
    if (fd < 0) return -errno;
    return fail(close(fd));
}

int fs_release(const char*, struct fuse_file_info* fi) {
    close(int(fi->fh));
    return 0;
}

int fs_fsync(const char*, int datasync, struct fuse_file_info* fi) {
    return fail(datasync ? fdatasync(int(fi->fh)) : fsync(int(fi->fh)));
}

int fs_fallocate(const char*, int mode, off_t offset, off_t length, struct fuse_file_info* fi) {
    return fail(fallocate(int(fi->fh), mode, offset, length));
}

int fs_setxattr(const char* path, const char* name, const char* value, size_t size, int flags) {
    char p[PATH_MAX];
    snprintf(p, sizeof p, "/proc/self/fd/%d/%s", backing, rel(path));
    return fail(lsetxattr(p, name, value, size, flags));
}

int fs_getxattr(const char* path, const char* name, char* value, size_t size) {
    char p[PATH_MAX];
    snprintf(p, sizeof p, "/proc/self/fd/%d/%s", backing, rel(path));
    return fail(int(lgetxattr(p, name, value, size)));
}

int fs_listxattr(const char* path, char* list, size_t size) {
    char p[PATH_MAX];
    snprintf(p, sizeof p, "/proc/self/fd/%d/%s", backing, rel(path));
    return fail(int(llistxattr(p, list, size)));
}

int fs_removexattr(const char* path, const char* name) {
    char p[PATH_MAX];
    snprintf(p, sizeof p, "/proc/self/fd/%d/%s", backing, rel(path));
    return fail(lremovexattr(p, name));
}

off_t fs_lseek(const char*, off_t off, int whence, struct fuse_file_info* fi) {
    const off_t r = lseek(int(fi->fh), off, whence);
    return r < 0 ? -errno : r;
}

const fuse_operations operations = {
    .getattr = fs_getattr,
    .readlink = fs_readlink,
    .mknod = fs_mknod,
    .mkdir = fs_mkdir,
    .unlink = fs_unlink,
    .rmdir = fs_rmdir,
    .symlink = fs_symlink,
    .rename = fs_rename,
    .link = fs_link,
    .chmod = fs_chmod,
    .chown = fs_chown,
    .truncate = fs_truncate,
    .open = fs_open,
    .read = fs_read,
    .write = fs_write,
    .statfs = fs_statfs,
    .flush = fs_flush,
    .release = fs_release,
    .fsync = fs_fsync,
    .setxattr = fs_setxattr,
    .getxattr = fs_getxattr,
    .listxattr = fs_listxattr,
    .removexattr = fs_removexattr,
    .opendir = fs_opendir,
    .readdir = fs_readdir,
    .releasedir = fs_releasedir,
    .fsyncdir = fs_fsyncdir,
    .init = fs_init,
    .access = fs_access,
    .create = fs_create,
    .utimens = fs_utimens,
    .fallocate = fs_fallocate,
    .lseek = fs_lseek,
};

}  // namespace

int main(int argc, char* argv[]) {
    if (argc < 3) {
        fprintf(stderr, "usage: %s BACKING MOUNTPOINT [FUSE OPTIONS...]\n", argv[0]);
        return 2;
    }
    backing = open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (backing < 0) {
        perror(argv[1]);
        return 2;
    }
    // fuse_main gets the mount point and the options; the backing folder is ours.
    std::vector<char*> args{argv[0]};
    for (int i = 2; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    return fuse_main(int(args.size()) - 1, args.data(), &operations, nullptr);
}
